# Sanitizer and fuzzing builds.
#
#   MORVELT_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer; any
#                              finding aborts the test (-fno-sanitize-recover=all).
#   MORVELT_SANITIZE=thread    ThreadSanitizer.
#   MORVELT_BUILD_FUZZERS=ON   libFuzzer harnesses in fuzz/ (clang only); implies
#                              address, and instruments every target for coverage.
#
# The flags go on morvelt_compile_options, which every target of ours links,
# so the library, its tests and the harnesses are instrumented alike.

# (Both options are declared in MorveltOptions.cmake.)

if(MORVELT_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MORVELT_BUILD_FUZZERS needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(MORVELT_BUILD_TESTS)
    # Coverage instrumentation exports section markers from the library,
    # which the exported-symbols test rightly refuses: a fuzz build is for
    # the harnesses only.
    message(WARNING "MORVELT_BUILD_FUZZERS: the tests are not built in a fuzz build")
    set(MORVELT_BUILD_TESTS OFF)
  endif()
  if(MORVELT_SANITIZE STREQUAL "")
    # A normal variable: seen by every directory below, gone from the cache
    # when the fuzzers are switched off again.
    set(MORVELT_SANITIZE address)
  elseif(NOT MORVELT_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "MORVELT_BUILD_FUZZERS runs under address, not ${MORVELT_SANITIZE}")
  endif()
endif()

if(MORVELT_SANITIZE STREQUAL "address")
  set(_morvelt_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang's function-type check exports type information for every function
    # type it sees, which the exported-symbols test rightly refuses; the
    # library makes no indirect calls for it to check.
    list(APPEND _morvelt_sanitize_flags -fno-sanitize=function)
  endif()
elseif(MORVELT_SANITIZE STREQUAL "thread")
  set(_morvelt_sanitize_flags -fsanitize=thread)
elseif(NOT MORVELT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MORVELT_SANITIZE must be empty, address or thread, not '${MORVELT_SANITIZE}'")
endif()

if(_morvelt_sanitize_flags)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "MORVELT_SANITIZE needs GCC or clang")
  endif()
  # Readable stacks in reports.
  list(APPEND _morvelt_sanitize_flags -fno-omit-frame-pointer -g)
  target_compile_options(morvelt_compile_options INTERFACE ${_morvelt_sanitize_flags})
  target_link_options(morvelt_compile_options INTERFACE ${_morvelt_sanitize_flags})
  message(STATUS "morvelt: sanitizer build (${MORVELT_SANITIZE})")
endif()

if(MORVELT_BUILD_FUZZERS)
  # Coverage for libFuzzer in every object; only the harnesses link its main.
  target_compile_options(morvelt_compile_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
