# Fails unless the names that the module-definition file exports are exactly
# the names that the Windows (MSVC) toolchain gives the header's declarations.
#   -DCLANG=... -DNM=... [-DUNDNAME=...] -DINCLUDE_DIR=... -DSOURCE=... -DWORK_DIR=...
# Prints "skipped: ..." when clang cannot compile for that target.
set(target i686-pc-windows-msvc)
file(WRITE ${WORK_DIR}/target_probe.cpp "int morvelt_probe;\n")
execute_process(COMMAND ${CLANG} --target=${target} -c ${WORK_DIR}/target_probe.cpp
                        -o ${WORK_DIR}/target_probe.obj
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE probe_error)
if(NOT rc EQUAL 0)
  message("skipped: ${CLANG} cannot compile for ${target}:\n${probe_error}")
  return()
endif()

execute_process(COMMAND ${CLANG} --target=${target} -std=c++17 -I${INCLUDE_DIR} -c ${SOURCE}
                        -o ${WORK_DIR}/decorated_names.obj
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot compile ${SOURCE} for ${target}")
endif()
# A host sees the functions as dllimport: undefined __imp_ references.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/MorveltExports.cmake)
morvelt_list_symbols(COFF_IMPORTS "${NM}" ${WORK_DIR}/decorated_names.obj decorated)
morvelt_read_def("${MORVELT_DEF_FILE}" exported itanium)
list(LENGTH decorated decorated_count)
if(NOT decorated_count EQUAL 2)
  message(FATAL_ERROR "the header's declarations decorate to\n  ${decorated}")
endif()
morvelt_expect_names("names the header's declarations decorate to" "${decorated}" "${exported}")
foreach(name IN LISTS decorated)
  if(UNDNAME)
    execute_process(COMMAND ${UNDNAME} ${name} OUTPUT_VARIABLE plain OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" " = " plain "${plain}")
    message(STATUS "${plain}")
  else()
    message(STATUS "${name}")
  endif()
endforeach()
