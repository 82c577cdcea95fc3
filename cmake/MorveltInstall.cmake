# Install rules: the shared library, both headers, a CMake package
# (morvelt::morvelt) and a pkg-config file, all placed by GNUInstallDirs.

if(NOT MORVELT_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

# The compile options and the core objects stay behind: the library links them
# privately, so nothing of them reaches a consumer.
install(TARGETS morvelt EXPORT morveltTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
          NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/morvelt.h" "${PROJECT_SOURCE_DIR}/include/morvelt.hpp"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)

install(EXPORT morveltTargets
  NAMESPACE morvelt::
  FILE morveltTargets.cmake
  DESTINATION "${MORVELT_INSTALL_CMAKEDIR}"
  COMPONENT Development)

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/morveltConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/morveltConfig.cmake"
  INSTALL_DESTINATION "${MORVELT_INSTALL_CMAKEDIR}")
# Before 1.0 a minor release may change the C++ layer, so only the same
# major.minor satisfies a request; from 1.0 on, the same major does.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_morvelt_compatibility SameMinorVersion)
else()
  set(_morvelt_compatibility SameMajorVersion)
endif()
write_basic_package_version_file("${PROJECT_BINARY_DIR}/morveltConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${_morvelt_compatibility})
install(FILES "${PROJECT_BINARY_DIR}/morveltConfig.cmake"
              "${PROJECT_BINARY_DIR}/morveltConfigVersion.cmake"
  DESTINATION "${MORVELT_INSTALL_CMAKEDIR}" COMPONENT Development)

# pkg-config wants absolute paths, and the prefix is only known when
# installing (cmake --install --prefix may override the configured one). So the
# template is filled in two steps: everything but the prefix now, the prefix
# at install time. Relative directories are written relative to ${prefix}.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(MORVELT_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(MORVELT_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
set(MORVELT_PC_PREFIX "@MORVELT_PC_PREFIX@")
configure_file("${CMAKE_CURRENT_LIST_DIR}/morvelt.pc.in" "${PROJECT_BINARY_DIR}/morvelt.pc.in" @ONLY)
install(CODE "
  set(MORVELT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/morvelt.pc.in\" \"${PROJECT_BINARY_DIR}/morvelt.pc\" @ONLY)
  " COMPONENT Development)
install(FILES "${PROJECT_BINARY_DIR}/morvelt.pc"
  DESTINATION "${MORVELT_INSTALL_PKGCONFIGDIR}" COMPONENT Development)
