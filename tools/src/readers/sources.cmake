# The reader sources, listed once for the reader library and for the fuzz
# harnesses' instrumented copy of it.
set(MORVELT_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spectrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spe_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chn_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/n42_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detect.cpp)
# Headers are included as "readers/...".
set(MORVELT_READER_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
