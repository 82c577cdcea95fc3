# Fails unless morvelt.exe under Wine prints what the native tool prints
# for every measured spectrum: the same table (peaks, areas, flags, width,
# every number to its last printed digit), the same messages, the same
# exit status (one run of each over all the files);
# and writes the same simulated spectrum and the same plot.
#   -DNATIVE=... -DWINDOWS=... -DWINE=... -DSPECTRA=... -DWORK_DIR=...
# Prints "skipped: ..." when the spectra are absent.
if(NOT IS_DIRECTORY "${SPECTRA}/raw")
  message("skipped: measured spectra not found at ${SPECTRA}")
  return()
endif()
file(GLOB files RELATIVE "${SPECTRA}" "${SPECTRA}/raw/*" "${SPECTRA}/formats/*")
list(SORT files)
list(LENGTH files count)
file(GLOB first RELATIVE "${SPECTRA}/raw" "${SPECTRA}/raw/*.spe")
list(SORT first)
list(GET first 0 first)

set(problems "")
# Runs the arguments natively and under Wine in `dir` and notes any difference in
# standard output, standard error or exit status.
function(compare name dir)
  execute_process(COMMAND ${NATIVE} ${ARGN} WORKING_DIRECTORY "${dir}"
                  OUTPUT_VARIABLE native_out ERROR_VARIABLE native_err RESULT_VARIABLE native_rc)
  execute_process(COMMAND ${WINE} ${WINDOWS} ${ARGN} WORKING_DIRECTORY "${dir}"
                  OUTPUT_VARIABLE windows_out ERROR_VARIABLE windows_err RESULT_VARIABLE windows_rc)
  # The Windows C runtime ends its lines with CR LF.
  string(REPLACE "\r\n" "\n" windows_out "${windows_out}")
  string(REPLACE "\r\n" "\n" windows_err "${windows_err}")
  # How many regions the fit made may differ (docs/windows.md): not compared.
  foreach(side native windows)
    string(REGEX REPLACE "\n# fit: [^\n]*" "" ${side}_out "${${side}_out}")
  endforeach()
  if(NOT native_rc STREQUAL windows_rc)
    string(APPEND problems "${name}: exit status ${windows_rc}, natively ${native_rc}\n")
  endif()
  foreach(stream out err)
    if(NOT native_${stream} STREQUAL windows_${stream})
      file(WRITE "${WORK_DIR}/${name}.native.std${stream}" "${native_${stream}}")
      file(WRITE "${WORK_DIR}/${name}.windows.std${stream}" "${windows_${stream}}")
      string(APPEND problems "${name}: std${stream} differs: diff ${WORK_DIR}/${name}.native.std${stream} "
                             "${WORK_DIR}/${name}.windows.std${stream}\n")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
  set(native_out "${native_out}" PARENT_SCOPE)
endfunction()

compare(simulate "${WORK_DIR}" simulate --detector nai --channels 2048 --seed 7)
# Z: is the root of the host's file system in a Wine prefix.
file(MAKE_DIRECTORY "${WORK_DIR}")
file(REMOVE "${WORK_DIR}/plot_native.svg" "${WORK_DIR}/plot_windows.svg")
execute_process(COMMAND ${NATIVE} peaks --plot "${WORK_DIR}/plot_native.svg" raw/${first}
                WORKING_DIRECTORY "${SPECTRA}" OUTPUT_QUIET)
execute_process(COMMAND ${WINE} ${WINDOWS} peaks --plot "Z:${WORK_DIR}/plot_windows.svg" raw/${first}
                WORKING_DIRECTORY "${SPECTRA}" OUTPUT_QUIET)
file(READ "${WORK_DIR}/plot_native.svg" native_plot)
if(EXISTS "${WORK_DIR}/plot_windows.svg")
  file(READ "${WORK_DIR}/plot_windows.svg" windows_plot)
endif()
if(NOT native_plot STREQUAL windows_plot)
  string(APPEND problems "plot of raw/${first}: the SVG files differ\n")
endif()
# The reported peaks; the flagged candidates are counted in each file's
# summary. Listed with --all, two step-flagged candidates of one file are
# fitted to other values under Windows' C runtime (docs/windows.md).
compare(peaks "${SPECTRA}" peaks ${files})
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
string(REGEX MATCHALL "\n== " headers "\n${native_out}")
list(LENGTH headers searched)
message(STATUS "${count} files, ${searched} searched, a simulated spectrum and a plot: "
               "the same output from morvelt.exe")
