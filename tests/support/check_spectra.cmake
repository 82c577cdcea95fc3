# Reports where the measured spectra are, or why the tests that read them skip.
if(DEFINED ENV{MORVELT_SPECTRA_DIR} AND NOT "$ENV{MORVELT_SPECTRA_DIR}" STREQUAL "")
  set(DIR "$ENV{MORVELT_SPECTRA_DIR}")
endif()
if(DIR STREQUAL "")
  message("no measured spectra: none beside the project (../shared/spectra) at configure time; "
          "the reader, tool, Python and quality tests that read them skip. Configure with "
          "-DMORVELT_SPECTRA_DIR=DIR or set MORVELT_SPECTRA_DIR in the environment.")
elseif(NOT IS_DIRECTORY "${DIR}/raw")
  message("no measured spectra at '${DIR}' (no raw/ folder): the reader, tool, Python and "
          "quality tests that read them skip.")
else()
  message("measured spectra found at '${DIR}'")
endif()
