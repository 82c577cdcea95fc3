# Installs the posix-model cross build into PREFIX and fails unless it holds
# morvelt_analysis.dll without debug sections, exporting exactly the names
# of src/capi/morvelt_analysis.def, with its import library, its .def and
# morvelt_analysis.h, beside morvelt.dll and morvelt.exe.
#   -DOBJDUMP=... -DBUILD_DIR=... -DPREFIX=... -DDEF=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} failed")
endif()

set(problems "")
foreach(file bin/morvelt.dll bin/morvelt_analysis.dll bin/morvelt.exe lib/libmorvelt.dll.a
             lib/libmorvelt_analysis.dll.a lib/morvelt_analysis.def include/morvelt_analysis.h
             include/morvelt.h)
  if(NOT EXISTS "${PREFIX}/${file}")
    string(APPEND problems "not installed: ${file}\n")
  endif()
endforeach()

set(dll "${PREFIX}/bin/morvelt_analysis.dll")
execute_process(COMMAND ${OBJDUMP} -h ${dll} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${dll}")
endif()
if(sections MATCHES "\\.debug_")
  string(APPEND problems "the installed DLL carries debug sections\n")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/MorveltExports.cmake)
morvelt_list_symbols(PE_EXPORTS "${OBJDUMP}" "${dll}" exported)
file(STRINGS "${DEF}" expected REGEX "^  morvelt_")
list(TRANSFORM expected STRIP)
list(SORT expected)
if(NOT exported STREQUAL expected)
  string(APPEND problems "the installed DLL exports\n  ${exported}\nexpected\n  ${expected}\n")
endif()

if(problems)
  message(FATAL_ERROR "${PREFIX}:\n${problems}")
endif()
file(SIZE "${dll}" size)
message(STATUS "installed morvelt_analysis.dll: ${size} bytes, with its import library and .def")
