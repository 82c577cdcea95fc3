# Fails unless morvelt.exe under Wine prints what the native tool prints
# for every measured spectrum: the same table (peaks, areas, flags, width,
# every number to its last printed digit), the same messages, the same
# exit status. One run of each over all the files, flagged ones listed.
#   -DNATIVE=... -DWINDOWS=... -DWINE=... -DSPECTRA=... -DWORK_DIR=...
# Prints "skipped: ..." when the spectra are absent.
if(NOT IS_DIRECTORY "${SPECTRA}/raw")
  message("skipped: measured spectra not found at ${SPECTRA}")
  return()
endif()
file(GLOB files RELATIVE "${SPECTRA}" "${SPECTRA}/raw/*" "${SPECTRA}/formats/*")
list(SORT files)
list(LENGTH files count)

execute_process(COMMAND ${NATIVE} peaks --all ${files} WORKING_DIRECTORY "${SPECTRA}"
                OUTPUT_VARIABLE native_out ERROR_VARIABLE native_err RESULT_VARIABLE native_rc)
execute_process(COMMAND ${WINE} ${WINDOWS} peaks --all ${files} WORKING_DIRECTORY "${SPECTRA}"
                OUTPUT_VARIABLE windows_out ERROR_VARIABLE windows_err RESULT_VARIABLE windows_rc)
# The Windows C runtime ends its lines with CR LF.
string(REPLACE "\r\n" "\n" windows_out "${windows_out}")
string(REPLACE "\r\n" "\n" windows_err "${windows_err}")

set(problems "")
if(NOT native_rc STREQUAL windows_rc)
  string(APPEND problems "exit status ${windows_rc}, natively ${native_rc}\n")
endif()
foreach(stream out err)
  if(NOT native_${stream} STREQUAL windows_${stream})
    file(WRITE "${WORK_DIR}/native.std${stream}" "${native_${stream}}")
    file(WRITE "${WORK_DIR}/windows.std${stream}" "${windows_${stream}}")
    string(APPEND problems "std${stream} differs: diff ${WORK_DIR}/native.std${stream} "
                           "${WORK_DIR}/windows.std${stream}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
string(REGEX MATCHALL "\n== " headers "\n${native_out}")
list(LENGTH headers searched)
message(STATUS "${count} files, ${searched} searched: the same output from morvelt.exe")
