# Every option of the build, in one place. The presets in CMakePresets.json
# set them; nothing else declares one.

if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(MORVELT_TOP_LEVEL ON)
else()
  set(MORVELT_TOP_LEVEL OFF)
endif()

# What is built. Tests, examples, tool and benchmarks only by default when
# this is the top-level project, not when it is embedded.
option(MORVELT_BUILD_TESTS "Build the tests" ${MORVELT_TOP_LEVEL})
# The measured spectra of other projects' test data, found beside the project
# when they are there; the tests that read them skip, and say so, otherwise.
get_filename_component(_morvelt_spectra_beside "${PROJECT_SOURCE_DIR}/../shared/spectra" ABSOLUTE)
if(IS_DIRECTORY "${_morvelt_spectra_beside}")
  set(_morvelt_spectra_default "${_morvelt_spectra_beside}")
else()
  set(_morvelt_spectra_default "")
endif()
set(MORVELT_SPECTRA_DIR "${_morvelt_spectra_default}" CACHE PATH
    "Measured spectra for the reader, tool, Python and quality tests (skipped when absent)")
option(MORVELT_BUILD_EXAMPLES "Build the example hosts" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_TOOLS "Build the morvelt command-line tool" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_FUZZERS "Build the libFuzzer harnesses (needs clang)" OFF)
option(MORVELT_INSTALL "Generate the install rules" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_PYTHON "Build the Python extension (needs pybind11 and the Python headers)"
       ${MORVELT_TOP_LEVEL})
# Set by the Python package's build backend: the extension is then required.
option(MORVELT_PYTHON_WHEEL "Build the extension for a Python wheel" OFF)

# How it is built.
option(MORVELT_WERROR "Treat warnings in our code as errors" OFF)
set(MORVELT_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE MORVELT_SANITIZE PROPERTY STRINGS "" address thread)

# Where things go, relative to the install prefix.
include(GNUInstallDirs)
set(MORVELT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/morvelt" CACHE STRING
    "Where morveltConfig.cmake goes, relative to the prefix")
set(MORVELT_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where the pkg-config files go, relative to the prefix")

# What the tests need.
set(MORVELT_STACK_LIMIT 16384 CACHE STRING "Largest stack use, in bytes, allowed for one call")
set(MORVELT_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
    "GoogleTest sources, built for cross builds (Debian package googletest)")
if((MORVELT_BUILD_TESTS OR MORVELT_BUILD_PYTHON) AND NOT CMAKE_CROSSCOMPILING)
  # Debian's interpreter carries the python3-* packages the Python package and
  # its tests use; it is preferred to another python3 earlier on PATH unless
  # one is named (Python3_EXECUTABLE, Python3_ROOT_DIR, a virtual environment).
  if(NOT DEFINED Python3_EXECUTABLE AND NOT DEFINED Python3_ROOT_DIR
     AND NOT DEFINED ENV{VIRTUAL_ENV} AND EXISTS /usr/bin/python3)
    set(Python3_ROOT_DIR /usr)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module)
  set(MORVELT_PYTHON "${Python3_EXECUTABLE}" CACHE FILEPATH
      "Python interpreter for the package's tests")
endif()
