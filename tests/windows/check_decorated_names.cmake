# Fails unless the names that the module-definition file exports are exactly
# the names that the Windows (MSVC) toolchain gives the header's declarations.
#   -DCLANG=... -DNM=... [-DUNDNAME=...] -DINCLUDE_DIR=... -DSOURCE=... -DDEF=... -DWORK_DIR=...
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
execute_process(COMMAND ${NM} ${WORK_DIR}/decorated_names.obj
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on decorated_names.obj")
endif()

# A host sees the functions as dllimport: undefined __imp_ references.
string(REPLACE "\n" ";" symbols "${symbols}")
set(decorated "")
foreach(line IN LISTS symbols)
  if(line MATCHES "^ *U __imp_(\\?morvelt_[^ ]+)$")
    list(APPEND decorated "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT decorated)

file(STRINGS ${DEF} def_lines)
set(exported "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]*\"([^\"]+)\"[ \t]*=")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

list(LENGTH decorated decorated_count)
if(NOT decorated_count EQUAL 2 OR NOT decorated STREQUAL exported)
  message(FATAL_ERROR "the header's declarations decorate to\n  ${decorated}\n"
                      "the module-definition file exports\n  ${exported}")
endif()
foreach(name IN LISTS decorated)
  if(UNDNAME)
    execute_process(COMMAND ${UNDNAME} ${name} OUTPUT_VARIABLE plain OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" " = " plain "${plain}")
    message(STATUS "${plain}")
  else()
    message(STATUS "${name}")
  endif()
endforeach()
