# Fails unless LIBRARY exports exactly the functions DEF lists.
#   -DLIBRARY=... -DNM=... -DDEF=...
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/MorveltExports.cmake)
file(STRINGS "${DEF}" lines REGEX "^  morvelt_")
set(expected "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  list(APPEND expected "${name}")
endforeach()
list(SORT expected)
morvelt_list_symbols(ELF_DYNAMIC "${NM}" "${LIBRARY}" exported)
morvelt_expect_names("exported symbols" "${exported}" "${expected}")
