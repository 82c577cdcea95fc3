# Installs the cross-built DLL into PREFIX and fails unless the install holds
# the DLL without debug sections, still exporting exactly the names of
# src/api/morvelt.def, with its import library, its .def and morvelt.h (and
# nothing of the analysis layer, which the default thread model does not
# build; check_layer_install.cmake checks the posix model's install).
#   -DOBJDUMP=... -DBUILD_DIR=... -DPREFIX=...
include(${CMAKE_CURRENT_LIST_DIR}/installed_dll.cmake)
morvelt_install_into("${BUILD_DIR}" "${PREFIX}")

set(dll "${PREFIX}/bin/morvelt.dll")
morvelt_read_def("${MORVELT_DEF_FILE}" expected itanium)
list(SORT expected)
set(problems "")
morvelt_check_installed_dll(
  "${PREFIX}" "${dll}"
  "bin/morvelt.dll;lib/libmorvelt.dll.a;lib/morvelt.def;include/morvelt.h;lib/cmake/morvelt/morveltConfig.cmake;lib/pkgconfig/morvelt.pc"
  "${expected}" problems)
if(EXISTS "${PREFIX}/include/morvelt.hpp" OR EXISTS "${PREFIX}/lib/pkgconfig/morvelt-analysis.pc")
  string(APPEND problems "the analysis layer's files are installed, but it is not built\n")
endif()

if(problems)
  message(FATAL_ERROR "${PREFIX}:\n${problems}")
endif()
file(SIZE "${dll}" size)
file(SIZE "${BUILD_DIR}/bin/morvelt.dll" built_size)
message(STATUS "installed morvelt.dll: ${size} bytes (built: ${built_size})")
