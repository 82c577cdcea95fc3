# Reads the version from the one place it is written, the macros at the top
# of include/morvelt.h, into MORVELT_HEADER_VERSION (major.minor.patch).
# Everything else takes it from there: project(), the CMake package's
# version file, the pkg-config files and the Python package.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../include/morvelt.h" _morvelt_version_lines
     REGEX "^#define MORVELT_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(_line IN LISTS _morvelt_version_lines)
  string(REGEX MATCH "MORVELT_VERSION_([A-Z]+) ([0-9]+)" _ "${_line}")
  set(_morvelt_version_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT DEFINED _morvelt_version_MAJOR OR NOT DEFINED _morvelt_version_MINOR
   OR NOT DEFINED _morvelt_version_PATCH)
  message(FATAL_ERROR "include/morvelt.h defines no MORVELT_VERSION_MAJOR/MINOR/PATCH")
endif()
set(MORVELT_HEADER_VERSION
    "${_morvelt_version_MAJOR}.${_morvelt_version_MINOR}.${_morvelt_version_PATCH}")
# A new version in the header reconfigures the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/../include/morvelt.h")
