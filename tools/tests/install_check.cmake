# `cmake --install` into a fresh prefix, then the installed tool runs a
# search there: it must find the installed shared library on its own.
# -DBUILD_DIR=... -DPREFIX=... -DEXAMPLE=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
find_program(tool morvelt PATHS "${PREFIX}/bin" NO_DEFAULT_PATH)
if(NOT tool)
  message(FATAL_ERROR "no morvelt in ${PREFIX}/bin")
endif()
execute_process(COMMAND "${tool}" peaks "${EXAMPLE}" --format csv
                RESULT_VARIABLE searched OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT searched EQUAL 0 OR NOT out MATCHES "file,channel,position")
  message(FATAL_ERROR "the installed tool failed (${searched}): ${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
