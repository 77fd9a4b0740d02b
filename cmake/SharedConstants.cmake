# The values that the core and the page share live once, in config/constants.json.
# This turns them into a header for the core; the page imports the JSON file itself.
set(_constants_json "${PROJECT_SOURCE_DIR}/config/constants.json")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_constants_json}")
file(READ "${_constants_json}" _constants)
string(JSON _count LENGTH "${_constants}")
math(EXPR _last "${_count} - 1")
set(VELLORAN_SHARED_CONSTANTS "")
foreach(_i RANGE ${_last})
  string(JSON _name MEMBER "${_constants}" ${_i})
  string(JSON _value GET "${_constants}" "${_name}")
  string(APPEND VELLORAN_SHARED_CONSTANTS
    "inline constexpr std::string_view ${_name} = \"${_value}\";\n")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/cmake/shared_constants.h.in"
               "${PROJECT_BINARY_DIR}/generated/shared_constants.h" @ONLY)
