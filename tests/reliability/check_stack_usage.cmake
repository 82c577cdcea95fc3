# Fails unless every function compiled into the library has a static stack
# frame within LIMIT bytes, and one call can use no more than LIMIT bytes.
#
# OBJECTS: the library's object files, separated by |. The compiler wrote a
# .su file beside each (-fstack-usage); a missing one means a stale or
# uninstrumented object, which fails too.
#
# No function of ours recurses and the exported functions never call each
# other, so the deepest call is bounded by the largest exported frame plus
# every internal frame, plus the 128-byte red zone a leaf may use unreported.

if(NOT OBJECTS OR NOT LIMIT)
  message(FATAL_ERROR "usage: cmake -DOBJECTS=a.o|b.o -DLIMIT=bytes -P check_stack_usage.cmake")
endif()
string(REPLACE "|" ";" objects "${OBJECTS}")

set(failures "")
set(largest_entry 0)
set(entries 0)
set(internal_total 0)
set(report "")
set(files 0)
foreach(object IN LISTS objects)
  string(REGEX REPLACE "\\.(o|obj)$" ".su" su "${object}")
  if(NOT EXISTS "${su}")
    list(APPEND failures "no stack usage file for ${object} (expected ${su})")
    continue()
  endif()
  math(EXPR files "${files} + 1")
  file(STRINGS "${su}" lines)
  foreach(line IN LISTS lines)
    # file:line[:column]:function <TAB> bytes <TAB> static | dynamic | dynamic,bounded
    if(NOT line MATCHES "^(.*)\t([0-9]+)\t([a-z,]+)$")
      list(APPEND failures "unreadable line in ${su}: ${line}")
      continue()
    endif()
    set(where "${CMAKE_MATCH_1}")
    set(bytes "${CMAKE_MATCH_2}")
    set(kind "${CMAKE_MATCH_3}")
    string(APPEND report "  ${bytes}\t${kind}\t${where}\n")
    if(kind STREQUAL "dynamic")
      list(APPEND failures "unbounded dynamic stack in ${where}")
    endif()
    if(bytes GREATER LIMIT)
      list(APPEND failures "${where} uses ${bytes} bytes, more than ${LIMIT}")
    endif()
    # GCC names the function as declared, clang by its mangled name; a lambda
    # inside an exported function is an internal frame.
    string(REGEX REPLACE "^[^:]*:[0-9]+:([0-9]+:)?" "" function "${where}")
    if(function MATCHES "^(int )?morvelt_(dll|fwhm)\\([^)]*\\)$"
       OR function MATCHES "^_Z1[12]morvelt_(dll|fwhm)[A-Za-z_0-9]*$")
      math(EXPR entries "${entries} + 1")
      if(bytes GREATER largest_entry)
        set(largest_entry ${bytes})
      endif()
    else()
      math(EXPR internal_total "${internal_total} + ${bytes}")
    endif()
  endforeach()
endforeach()

if(entries LESS 2)
  list(APPEND failures "the stack usage files lack an exported function (found ${entries})")
endif()
math(EXPR per_call "${largest_entry} + ${internal_total} + 128")
if(per_call GREATER LIMIT)
  list(APPEND failures "one call may use ${per_call} bytes, more than ${LIMIT}")
endif()

message(STATUS "stack usage per function (bytes, kind, function), ${files} objects:\n${report}"
               "bound for one call: ${per_call} bytes (limit ${LIMIT})")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "stack check failed:\n  ${text}")
endif()
