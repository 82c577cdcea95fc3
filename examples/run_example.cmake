# Runs one language's example on the bundled spectrum and fails unless it
# prints exactly what the C example printed (EXPECTED), or, for the C
# example itself (no EXPECTED), a width line and that many peak lines; then
# keeps its output in OUTPUT.
#   -DCOMMAND=<;-list> -DWORK_DIR=... -DOUTPUT=... [-DEXPECTED=...]
#   [-DLIBRARY_DIR=...] [-DSETUP=<;-list, run first in WORK_DIR>]
# Prints "skipped: ..." when the language's tools are missing (TOOL).
if(DEFINED TOOL AND NOT TOOL)
  message("skipped: ${TOOL_NAME} not found")
  return()
endif()
if(LIBRARY_DIR)
  set(ENV{LD_LIBRARY_PATH} "${LIBRARY_DIR}:$ENV{LD_LIBRARY_PATH}")
  set(ENV{PKG_CPPFLAGS} "-I${INCLUDE_DIR}")
  set(ENV{PKG_LIBS} "-L${LIBRARY_DIR} -lmorvelt_analysis")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}")
if(SETUP)
  execute_process(COMMAND ${SETUP} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SETUP} failed (${rc}):\n${out}${err}")
  endif()
endif()
execute_process(COMMAND ${COMMAND} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMMAND} failed (${rc}):\n${out}${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
if(EXPECTED)
  file(READ "${EXPECTED}" expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "printed\n${out}\nbut the C example printed\n${expected}")
  endif()
else()
  if(NOT out MATCHES "^width: [^\n]+\n([0-9]+) peaks\n")
    message(FATAL_ERROR "unexpected output:\n${out}")
  endif()
  set(peaks ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "\n-?[0-9]+ -?[0-9.]+ -?[0-9.]+ -?[0-9.]+ -?[0-9.]+" rows "${out}")
  list(LENGTH rows n)
  if(peaks LESS 5 OR NOT n EQUAL peaks)
    message(FATAL_ERROR "${peaks} peaks announced, ${n} listed:\n${out}")
  endif()
endif()
file(WRITE "${OUTPUT}" "${out}")
message(STATUS "${out}")
