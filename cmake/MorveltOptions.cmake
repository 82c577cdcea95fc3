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
option(MORVELT_BUILD_EXAMPLES "Build the example hosts" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_TOOLS "Build the morvelt command-line tool" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)" ${MORVELT_TOP_LEVEL})
option(MORVELT_BUILD_FUZZERS "Build the libFuzzer harnesses (needs clang)" OFF)
option(MORVELT_INSTALL "Generate the install rules" ${MORVELT_TOP_LEVEL})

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
if(MORVELT_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  set(MORVELT_PYTHON "${Python3_EXECUTABLE}" CACHE FILEPATH
      "Python interpreter for the package's tests")
endif()
