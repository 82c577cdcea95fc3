# The exported names, read from the one place that states them: the
# module-definition file, src/api/morvelt.def, whose lines pair each name the
# Windows toolchain gives a declaration of morvelt.h with the name the
# Itanium C++ ABI (GCC, clang; MinGW internally) gives it. The checks of
# export tables read the names here and compare lists here.
# Usable from a project (include()) and from a script (cmake -P).

get_filename_component(MORVELT_DEF_FILE "${CMAKE_CURRENT_LIST_DIR}/../src/api/morvelt.def" ABSOLUTE)

# Sets <windows_var> and <itanium_var> to the sorted names of `def`, and
# <pairs_var> to "windows=itanium" pairs in file order (morvelt_dll first).
function(morvelt_read_def def windows_var itanium_var)
  file(STRINGS "${def}" lines)
  set(windows "")
  set(itanium "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*\"([^\"]+)\"[ \t]*=[ \t]*([^ \t;]+)")
      list(APPEND windows "${CMAKE_MATCH_1}")
      list(APPEND itanium "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${windows_var} "${windows}" PARENT_SCOPE)
  set(${itanium_var} "${itanium}" PARENT_SCOPE)
endfunction()

# The names a host looks the two functions up by on this platform:
# MORVELT_DLL_SYMBOL and MORVELT_FWHM_SYMBOL.
function(morvelt_platform_symbols windows)
  morvelt_read_def("${MORVELT_DEF_FILE}" windows_names itanium_names)
  if(windows)
    set(names ${windows_names})
  else()
    set(names ${itanium_names})
  endif()
  list(GET names 0 dll)
  list(GET names 1 fwhm)
  set(MORVELT_DLL_SYMBOL "${dll}" PARENT_SCOPE)
  set(MORVELT_FWHM_SYMBOL "${fwhm}" PARENT_SCOPE)
endfunction()

# Lists the names that `file` exports or refers to:
#   ELF_DYNAMIC   defined dynamic symbols of a shared library (nm -D)
#   PE_EXPORTS    the export table of a DLL (objdump -p)
#   COFF_IMPORTS  the functions an object file imports from a DLL (nm, __imp_)
function(morvelt_list_symbols kind tool file out_var)
  if(kind STREQUAL "ELF_DYNAMIC")
    set(command ${tool} -D --defined-only --format=posix ${file})
  elseif(kind STREQUAL "PE_EXPORTS")
    set(command ${tool} -p ${file})
  elseif(kind STREQUAL "COFF_IMPORTS")
    set(command ${tool} ${file})
  else()
    message(FATAL_ERROR "morvelt_list_symbols: unknown kind ${kind}")
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool} failed on ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(names "")
  set(in_table OFF)
  foreach(line IN LISTS lines)
    if(kind STREQUAL "ELF_DYNAMIC")
      # Weak and unique symbols of libstdc++ inlines count too: they would be ours.
      if(line MATCHES "^([^ ]+) ([A-Za-z]) ")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    elseif(kind STREQUAL "PE_EXPORTS")
      if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_table ON)
      elseif(in_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
      elseif(in_table)
        set(in_table OFF)
      endif()
    elseif(line MATCHES "^ *U __imp_(\\?morvelt_[^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Fails, naming both lists, unless `actual` and `expected` hold the same names.
function(morvelt_expect_names what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what} are\n  ${actual}\nexpected exactly\n  ${expected}")
  endif()
  message(STATUS "${what}: ${actual}")
endfunction()

# Writes a module-definition file for dlltool: an import library through
# which a host compiled by GCC (MinGW), whose references carry the Itanium
# names, imports the functions under the names the DLL exports.
function(morvelt_write_import_def path dll_name)
  morvelt_read_def("${MORVELT_DEF_FILE}" windows itanium)
  set(text "LIBRARY ${dll_name}\nEXPORTS\n")
  foreach(windows_name itanium_name IN ZIP_LISTS windows itanium)
    string(APPEND text "  ${itanium_name} == \"${windows_name}\"\n")
  endforeach()
  file(WRITE "${path}" "${text}")
endfunction()

# Gives `target` the names a host on the target platform looks the functions
# up by, as the string macros MORVELT_DLL_SYMBOL and MORVELT_FWHM_SYMBOL.
function(morvelt_symbol_definitions target)
  morvelt_platform_symbols("${WIN32}")
  target_compile_definitions(${target} PRIVATE MORVELT_DLL_SYMBOL="${MORVELT_DLL_SYMBOL}"
                                               MORVELT_FWHM_SYMBOL="${MORVELT_FWHM_SYMBOL}")
endfunction()
