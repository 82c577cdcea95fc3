# Builds and runs an outside project against morvelt, as a host would:
#   MODE=find_package  examples/find_package against the installed prefix
#   MODE=pkg_config    examples/pkg_config (make + pkg-config) against it
#   MODE=subproject    the source tree embedded with FetchContent
# Prints "morvelt-skip: ..." when a tool it needs is missing. Run with cmake -P.

cmake_minimum_required(VERSION 3.16)

function(run output_variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}")
  endif()
  set(${output_variable} "${out}" PARENT_SCOPE)
endfunction()

function(expect_output text what regex)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: output does not match\n  ${regex}\n---\n${text}")
  endif()
endfunction()

function(expect_text text what expected)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: output lacks\n  ${expected}\n---\n${text}")
  endif()
endfunction()

# A macro, so that its return() ends the script.
macro(skip why)
  message("morvelt-skip: ${why}")
  return()
endmacro()

set(prefix "${WORK_DIR}/prefix")
set(dir "${WORK_DIR}/${MODE}")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")

string(REPLACE "." "\\." version_regex "${MORVELT_VERSION}")
set(peaks_regex "peak at channel 120, [^\n]*\npeak at channel 302, [^\n]*\n")

set(cmake_args -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
               "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
if(MAKE_PROGRAM)
  list(APPEND cmake_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()

if(MODE STREQUAL "find_package")
  # Only the fresh prefix may satisfy find_package.
  run(configured "${CMAKE_COMMAND}" -S "${MORVELT_SOURCE_DIR}/examples/find_package" -B "${dir}"
      ${cmake_args} "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_PREFIX_PATH=${prefix}"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  expect_text("${configured}" "configure" "Found morvelt ${MORVELT_VERSION} in ${prefix}/${CMAKEDIR}")
  run(built "${CMAKE_COMMAND}" --build "${dir}")
  file(GLOB_RECURSE host "${dir}/find_package_host" "${dir}/find_package_host.exe")
  run(printed ${host})
  expect_output("${printed}" "find_package_host"
                "^morvelt ${version_regex}\n${peaks_regex}rejected: fwhm must be positive ")

elseif(MODE STREQUAL "pkg_config")
  if(NOT PKG_CONFIG)
    skip("pkg-config not found")
  endif()
  if(NOT MAKE)
    skip("make not found")
  endif()
  # pkg-config sees this prefix and nothing else.
  set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/${PKGCONFIGDIR}")
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${PKGCONFIGDIR}")
  run(modversion "${PKG_CONFIG}" --modversion morvelt morvelt-analysis)
  expect_output("${modversion}" "pkg-config --modversion" "^${version_regex}\n${version_regex}\n$")
  run(cflags "${PKG_CONFIG}" --cflags --libs morvelt-analysis)
  expect_text("${cflags}" "pkg-config --cflags --libs" "-I${prefix}/${INCLUDEDIR} ")
  # The static layer before the shared library it calls.
  expect_output("${cflags}" "pkg-config --libs" "-lmorvelt_analysis_cxx .*-lmorvelt( |\n|$)")
  if(cflags MATCHES "MORVELT_BUILDING|-D")
    message(FATAL_ERROR "pkg-config flags define macros: ${cflags}")
  endif()
  run(built "${MAKE}" -C "${dir}" -f "${MORVELT_SOURCE_DIR}/examples/pkg_config/Makefile"
      "CXX=${CXX_COMPILER}" "PKG_CONFIG=${PKG_CONFIG}" "CXXFLAGS=-O2 -Wall -Wextra ${CXX_FLAGS}"
      "LDFLAGS=${LINK_FLAGS}")
  # The Makefile's rpath finds the library; no LD_LIBRARY_PATH.
  run(printed "${dir}/pkg_config_host")
  expect_output("${printed}" "pkg_config_host" "^morvelt ${version_regex}\n${peaks_regex}$")

elseif(MODE STREQUAL "subproject")
  run(configured "${CMAKE_COMMAND}" -S "${MORVELT_SOURCE_DIR}/tests/cpp_layer/subproject"
      -B "${dir}/build" ${cmake_args} "-DMORVELT_SOURCE_DIR=${MORVELT_SOURCE_DIR}")
  run(built "${CMAKE_COMMAND}" --build "${dir}/build")
  file(GLOB_RECURSE host "${dir}/build/subproject_host" "${dir}/build/subproject_host.exe")
  run(printed ${host})
  expect_output("${printed}" "subproject_host" "^morvelt ${version_regex}\n${peaks_regex}")
  # An embedded morvelt installs nothing unless asked to.
  run(installed "${CMAKE_COMMAND}" --install "${dir}/build" --prefix "${dir}/prefix")
  file(GLOB_RECURSE leaked "${dir}/prefix/*")
  if(leaked)
    message(FATAL_ERROR "an embedded morvelt installed files: ${leaked}")
  endif()

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

message(STATUS "${MODE}: ok")
