# Fails unless LIBRARY exports exactly the two functions, under their
# decorated names, and no other symbol of ours.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ([A-Za-z]) ")
    # Weak and unique symbols of libstdc++ inlines would be ours too.
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
set(expected "_Z11morvelt_dllPdS_S_S_did;_Z12morvelt_fwhmPdS_S_S_PididS_i")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols are\n  ${names}\nexpected exactly\n  ${expected}")
endif()
message(STATUS "exports: ${names}")
