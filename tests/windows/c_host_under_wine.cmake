# Cross-compiles the C example (examples/c/find_peaks.c) against
# morvelt_analysis.dll through its import library, runs it under Wine on the bundled spectrum and fails
# unless it prints exactly what the native C example prints.
#   -DCC=... -DINCLUDE_DIR=... -DSOURCE=... -DIMPORT_DIR=... -DBIN_DIR=... -DNATIVE=...
#   -DWINE=... -DDATA_DIR=...
set(exe "${BIN_DIR}/find_peaks_c.exe")
execute_process(COMMAND ${CC} -std=c99 -O2 -Wall -Wextra -Werror -I${INCLUDE_DIR} ${SOURCE}
                        -L${IMPORT_DIR} -lmorvelt_analysis -static-libgcc -o ${exe}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot build the C host for Windows:\n${err}")
endif()
execute_process(COMMAND ${NATIVE} hpge_example.txt WORKING_DIRECTORY "${DATA_DIR}"
                OUTPUT_VARIABLE native RESULT_VARIABLE native_rc)
execute_process(COMMAND ${WINE} ${exe} hpge_example.txt WORKING_DIRECTORY "${DATA_DIR}"
                OUTPUT_VARIABLE windows ERROR_VARIABLE err RESULT_VARIABLE windows_rc)
string(REPLACE "\r\n" "\n" windows "${windows}")
if(NOT native_rc EQUAL 0 OR NOT windows_rc EQUAL 0 OR NOT windows STREQUAL native)
  message(FATAL_ERROR "natively (${native_rc}):\n${native}\nunder Wine (${windows_rc}):\n${windows}${err}")
endif()
message(STATUS "the same peaks through morvelt_analysis.dll:\n${windows}")
