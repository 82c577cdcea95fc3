# Configures and builds the two cross builds under BINARY_DIR:
#  dll/   the DLL as it ships, in the toolchain's default thread model;
#  tests/ the project with its tests, in the posix thread model that
#         GoogleTest and the analysis layer need. Its binaries run against dll/'s morvelt.dll,
#         copied over its own: the tests exercise the DLL that ships.
#   -DSOURCE_DIR=... -DBINARY_DIR=... -DTOOLCHAIN=... -DGENERATOR=... -DWERROR=ON|OFF -DWINE=...
# One job per core: a bare --parallel lets make start any number of them.
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)

function(cross_build dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}/${dir} -G ${GENERATOR}
                          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
                          -DMORVELT_WERROR=${WERROR} -DMORVELT_BUILD_EXAMPLES=OFF
                          -DMORVELT_BUILD_TOOLS=OFF -DMORVELT_BUILD_BENCHMARKS=OFF
                          # The DLL beside the programs that load it.
                          -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${BINARY_DIR}/${dir}/bin ${ARGN}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the cross build in ${BINARY_DIR}/${dir} failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR}/${dir} --parallel ${jobs}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the cross build in ${BINARY_DIR}/${dir} failed")
  endif()
endfunction()

cross_build(dll -DMORVELT_BUILD_TESTS=OFF -DMORVELT_INSTALL=ON)
# In the posix model the layer, the readers, their C interface
# (morvelt_analysis.dll) and the tool (morvelt.exe) are built too.
cross_build(tests -DMORVELT_BUILD_TESTS=ON -DMORVELT_INSTALL=ON -DMORVELT_MINGW_THREADS=posix
            -DMORVELT_BUILD_TOOLS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=${WINE})
file(COPY_FILE ${BINARY_DIR}/dll/bin/morvelt.dll ${BINARY_DIR}/tests/bin/morvelt.dll)
