# Configures and builds the cross build: the DLL and the Windows host.
#   -DSOURCE_DIR=... -DBINARY_DIR=... -DTOOLCHAIN=... -DGENERATOR=... -DWERROR=ON|OFF
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
                        -DMORVELT_WERROR=${WERROR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the cross build in ${BINARY_DIR} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the cross build in ${BINARY_DIR} failed")
endif()
