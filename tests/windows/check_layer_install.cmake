# Installs the posix-model cross build into PREFIX and fails unless it holds
# morvelt_analysis.dll without debug sections, exporting exactly the names
# of src/capi/morvelt_analysis.def, with its import library, its .def and
# morvelt_analysis.h, beside morvelt.dll and morvelt.exe.
#   -DOBJDUMP=... -DBUILD_DIR=... -DPREFIX=... -DDEF=...
include(${CMAKE_CURRENT_LIST_DIR}/installed_dll.cmake)
morvelt_install_into("${BUILD_DIR}" "${PREFIX}")

set(dll "${PREFIX}/bin/morvelt_analysis.dll")
file(STRINGS "${DEF}" expected REGEX "^  morvelt_")
list(TRANSFORM expected STRIP)
list(SORT expected)
set(problems "")
morvelt_check_installed_dll(
  "${PREFIX}" "${dll}"
  "bin/morvelt.dll;bin/morvelt_analysis.dll;bin/morvelt.exe;lib/libmorvelt.dll.a;lib/libmorvelt_analysis.dll.a;lib/morvelt_analysis.def;include/morvelt_analysis.h;include/morvelt.h"
  "${expected}" problems)

if(problems)
  message(FATAL_ERROR "${PREFIX}:\n${problems}")
endif()
file(SIZE "${dll}" size)
message(STATUS "installed morvelt_analysis.dll: ${size} bytes, with its import library and .def")
