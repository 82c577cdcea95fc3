# Runs morvelt_quality --output on a file with text of its own around the
# marks and fails unless that text survives and the report lands between them.
#   cmake -DQUALITY=path/to/morvelt_quality -DFILE=scratch.md -P keeps_sections.cmake
file(WRITE "${FILE}" "Written by hand above.\n<!-- morvelt_quality: begin -->\nold report\n<!-- morvelt_quality: end -->\nWritten by hand below.\n")
execute_process(COMMAND "${QUALITY}" --quick --count 1 --output "${FILE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "morvelt_quality failed: ${status}")
endif()
file(READ "${FILE}" text)
foreach(wanted "^Written by hand above\\.\n<!-- morvelt_quality: begin -->\n# Detection quality"
               "<!-- morvelt_quality: end -->\nWritten by hand below\\.\n$")
  if(NOT text MATCHES "${wanted}")
    message(FATAL_ERROR "not kept: ${wanted}")
  endif()
endforeach()
if(text MATCHES "old report")
  message(FATAL_ERROR "the old report was not replaced")
endif()
