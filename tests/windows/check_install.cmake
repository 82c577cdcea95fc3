# Installs the cross-built DLL into PREFIX and fails unless the install holds
# the DLL without debug sections, still exporting exactly the names of
# src/api/morvelt.def, with its import library, its .def and morvelt.h (and
# nothing of the analysis layer, which the default thread model does not
# build; check_layer_install.cmake checks the posix model's install).
#   -DOBJDUMP=... -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} failed")
endif()

set(problems "")
foreach(file bin/morvelt.dll lib/libmorvelt.dll.a lib/morvelt.def include/morvelt.h
             lib/cmake/morvelt/morveltConfig.cmake lib/pkgconfig/morvelt.pc)
  if(NOT EXISTS "${PREFIX}/${file}")
    string(APPEND problems "not installed: ${file}\n")
  endif()
endforeach()
if(EXISTS "${PREFIX}/include/morvelt.hpp" OR EXISTS "${PREFIX}/lib/pkgconfig/morvelt-analysis.pc")
  string(APPEND problems "the analysis layer's files are installed, but it is not built\n")
endif()

set(dll "${PREFIX}/bin/morvelt.dll")
execute_process(COMMAND ${OBJDUMP} -h ${dll} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${dll}")
endif()
if(sections MATCHES "\\.debug_")
  string(APPEND problems "the installed DLL carries debug sections\n")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/MorveltExports.cmake)
morvelt_list_symbols(PE_EXPORTS "${OBJDUMP}" "${dll}" exported)
morvelt_read_def("${MORVELT_DEF_FILE}" expected itanium)
list(SORT expected)
if(NOT exported STREQUAL expected)
  string(APPEND problems "the installed DLL exports\n  ${exported}\nexpected\n  ${expected}\n")
endif()

if(problems)
  message(FATAL_ERROR "${PREFIX}:\n${problems}")
endif()
file(SIZE "${dll}" size)
file(SIZE "${BUILD_DIR}/bin/morvelt.dll" built_size)
message(STATUS "installed morvelt.dll: ${size} bytes (built: ${built_size}), exports ${exported}")
