# Install rules, all placed by GNUInstallDirs: the shared library and
# morvelt.h; where it is built, the analysis layer (morvelt_analysis, a
# static library beside the shared one, over the spectrum types of
# morvelt_spectrum) with morvelt.hpp and morvelt/*.hpp; a CMake package
# (morvelt::morvelt, morvelt::analysis, morvelt::spectrum) and a pkg-config file
# for each library (morvelt, morvelt-analysis). Where the readers are built
# too, the layer's C interface: libmorvelt_analysis / morvelt_analysis.dll
# with morvelt_analysis.h (morvelt::c_interface). On Windows: the DLLs,
# stripped in release builds, their import libraries and their .def files.

if(NOT MORVELT_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

set(_morvelt_targets morvelt)
if(TARGET morvelt_analysis)
  set(MORVELT_WITH_ANALYSIS ON)
  # The layer and the spectrum types beneath it.
  list(APPEND _morvelt_targets morvelt_analysis morvelt_spectrum)
  set_target_properties(morvelt_analysis PROPERTIES EXPORT_NAME analysis)
  set_target_properties(morvelt_spectrum PROPERTIES EXPORT_NAME spectrum)
else()
  set(MORVELT_WITH_ANALYSIS OFF)
endif()
if(TARGET morvelt_c_interface)
  list(APPEND _morvelt_targets morvelt_c_interface)
  set_target_properties(morvelt_c_interface PROPERTIES EXPORT_NAME c_interface)
  # It finds libmorvelt beside itself wherever the prefix is.
  set_target_properties(morvelt_c_interface PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(FILES "${PROJECT_SOURCE_DIR}/include/morvelt_analysis.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
endif()

# The compile options and the core objects stay behind: the libraries link
# them privately, so nothing of them reaches a consumer.
install(TARGETS ${_morvelt_targets} EXPORT morveltTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
          NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/morvelt.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
if(MORVELT_WITH_ANALYSIS)
  install(FILES "${PROJECT_SOURCE_DIR}/include/morvelt.hpp"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/morvelt"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development
    FILES_MATCHING PATTERN "*.hpp")
endif()

if(WIN32)
  # The .def lets an MSVC host make its own import library
  # (lib /def:morvelt.def /machine:x86); the DLL ships without debug sections.
  install(FILES "${PROJECT_SOURCE_DIR}/src/api/morvelt.def"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development)
  set(_morvelt_dlls morvelt)
  if(TARGET morvelt_c_interface)
    install(FILES "${PROJECT_SOURCE_DIR}/src/capi/morvelt_analysis.def"
      DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development)
    list(APPEND _morvelt_dlls morvelt_c_interface)
  endif()
  if(CMAKE_STRIP)
    foreach(_dll IN LISTS _morvelt_dlls)
      install(CODE "
        if(CMAKE_INSTALL_CONFIG_NAME MATCHES \"^(Release|MinSizeRel)$\")
          execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${_dll}>\"
            RESULT_VARIABLE rc)
          if(NOT rc EQUAL 0)
            message(FATAL_ERROR \"stripping the installed DLL failed\")
          endif()
        endif()
        " COMPONENT Runtime)
    endforeach()
  endif()
endif()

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
# templates are filled in two steps: everything but the prefix now, the prefix
# at install time. Relative directories are written relative to ${prefix}.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(MORVELT_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(MORVELT_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
set(MORVELT_PC_PREFIX "@MORVELT_PC_PREFIX@")
set(_morvelt_pc_files morvelt)
if(MORVELT_WITH_ANALYSIS)
  list(APPEND _morvelt_pc_files morvelt-analysis)
endif()
foreach(_pc IN LISTS _morvelt_pc_files)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in" "${PROJECT_BINARY_DIR}/${_pc}.pc.in" @ONLY)
  install(CODE "
    set(MORVELT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/${_pc}.pc.in\" \"${PROJECT_BINARY_DIR}/${_pc}.pc\" @ONLY)
    " COMPONENT Development)
  install(FILES "${PROJECT_BINARY_DIR}/${_pc}.pc"
    DESTINATION "${MORVELT_INSTALL_PKGCONFIGDIR}" COMPONENT Development)
endforeach()
