# What the readers and the tool need, for a Windows cross build, where the
# sysroot has none of it:
#  - pugixml: its one source file, from Debian's source package (scripts/
#    setup.sh puts it in MORVELT_PUGIXML_SOURCE_DIR), built here into a
#    static library for the target;
#  - Eigen, CLI11 and nlohmann-json: header-only, the host's Debian headers, seen
#    through a folder that holds just them (the host's /usr/include as a
#    whole would shadow the target's C library).
# Defines pugixml::pugixml, Eigen3::Eigen, CLI11::CLI11 and nlohmann_json::nlohmann_json
# where it finds them.

set(MORVELT_PUGIXML_SOURCE_DIR /usr/src/pugixml CACHE PATH
    "pugixml's sources, built for cross builds (Debian source package pugixml)")
if(EXISTS "${MORVELT_PUGIXML_SOURCE_DIR}/src/pugixml.cpp" AND NOT TARGET pugixml::pugixml)
  add_library(morvelt_pugixml STATIC "${MORVELT_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
  target_include_directories(morvelt_pugixml SYSTEM PUBLIC "${MORVELT_PUGIXML_SOURCE_DIR}/src")
  add_library(pugixml::pugixml ALIAS morvelt_pugixml)
endif()

set(_morvelt_host_headers "${CMAKE_BINARY_DIR}/host_headers")
foreach(_dir CLI nlohmann eigen3)
  if(EXISTS "/usr/include/${_dir}" AND NOT EXISTS "${_morvelt_host_headers}/${_dir}")
    file(MAKE_DIRECTORY "${_morvelt_host_headers}")
    file(CREATE_LINK "/usr/include/${_dir}" "${_morvelt_host_headers}/${_dir}" SYMBOLIC)
  endif()
endforeach()
if(EXISTS "${_morvelt_host_headers}/CLI/CLI.hpp" AND NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_morvelt_host_headers}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_morvelt_host_headers}")
endif()
if(EXISTS "${_morvelt_host_headers}/eigen3/Eigen/Dense" AND NOT TARGET Eigen3::Eigen)
  add_library(Eigen3::Eigen INTERFACE IMPORTED GLOBAL)
  set_target_properties(Eigen3::Eigen PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_morvelt_host_headers}/eigen3"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_morvelt_host_headers}/eigen3")
endif()
if(EXISTS "${_morvelt_host_headers}/nlohmann/json.hpp" AND NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_morvelt_host_headers}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_morvelt_host_headers}")
endif()
