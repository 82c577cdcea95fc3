# Floating-point policy and warnings for the project's own targets.
#
# Every result is specified bit for bit, so the compiler may neither fuse a
# multiplication into an addition (GCC does by default where the target has
# FMA) nor use x87 extended precision on 32-bit x86.

# The standard travels with the options to every target of ours that links
# them; visibility and position independence are properties of the library
# targets (src/CMakeLists.txt), not of the directory.
add_library(morvelt_compile_options INTERFACE)
target_compile_features(morvelt_compile_options INTERFACE cxx_std_17)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(morvelt_compile_options INTERFACE
    -ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wdouble-promotion)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
    target_compile_options(morvelt_compile_options INTERFACE -msse2 -mfpmath=sse)
  endif()
  if(MORVELT_WERROR)
    target_compile_options(morvelt_compile_options INTERFACE -Werror)
  endif()
elseif(MSVC)
  target_compile_options(morvelt_compile_options INTERFACE /fp:precise /W4)
  if(MORVELT_WERROR)
    target_compile_options(morvelt_compile_options INTERFACE /WX)
  endif()
endif()
