# What both install checks ask of an installed DLL, so the two cannot drift:
# morvelt_install_into(BUILD_DIR PREFIX) installs a fresh tree;
# morvelt_check_installed_dll(PREFIX DLL FILES EXPECTED PROBLEMS) appends to
# PROBLEMS every file of FILES missing under PREFIX, debug sections left in
# DLL, and any difference between its exports and the sorted list EXPECTED.
# Needs OBJDUMP.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/MorveltExports.cmake)

function(morvelt_install_into build_dir prefix)
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build_dir} --prefix ${prefix}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing ${build_dir} failed")
  endif()
endfunction()

function(morvelt_check_installed_dll prefix dll files expected problems_var)
  set(problems "${${problems_var}}")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${prefix}/${file}")
      string(APPEND problems "not installed: ${file}\n")
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -h ${dll} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${dll}")
  endif()
  if(sections MATCHES "\\.debug_")
    string(APPEND problems "the installed DLL carries debug sections\n")
  endif()
  morvelt_list_symbols(PE_EXPORTS "${OBJDUMP}" "${dll}" exported)
  if(NOT exported STREQUAL expected)
    string(APPEND problems "the installed DLL exports\n  ${exported}\nexpected\n  ${expected}\n")
  endif()
  set(${problems_var} "${problems}" PARENT_SCOPE)
endfunction()
