# Fails unless LIBRARY exports exactly the two functions, under their
# decorated names, and no other symbol of ours.
#   -DLIBRARY=... -DNM=...
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/MorveltExports.cmake)
morvelt_read_def("${MORVELT_DEF_FILE}" windows itanium)
morvelt_list_symbols(ELF_DYNAMIC "${NM}" "${LIBRARY}" exported)
morvelt_expect_names("exported symbols" "${exported}" "${itanium}")
