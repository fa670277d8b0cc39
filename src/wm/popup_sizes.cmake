# The popup sizes live in popup_sizes.json, which the page tests read as well. They are read here
# at configure time into a generated header, so the manager and the pages share one table.
set(tovik_popup_json "${CMAKE_CURRENT_SOURCE_DIR}/popup_sizes.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tovik_popup_json}")
file(READ "${tovik_popup_json}" tovik_popup_sizes)

# A whole number of DIP at the JSON path given, or a configure error naming it.
function(tovik_popup_number out)
  string(JSON value ERROR_VARIABLE err GET "${tovik_popup_sizes}" ${ARGN})
  if(err OR NOT value MATCHES "^[0-9]+$")
    string(REPLACE ";" "." where "${ARGN}")
    message(FATAL_ERROR "popup_sizes.json: ${where} must be a whole number (${err})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(tovik_popup_size out)
  tovik_popup_number(width ${ARGN} width)
  tovik_popup_number(height ${ARGN} height)
  set(${out} "shell::Size{${width}, ${height}}" PARENT_SCOPE)
endfunction()

string(JSON tovik_popup_count LENGTH "${tovik_popup_sizes}" popups)
math(EXPR tovik_popup_last "${tovik_popup_count} - 1")
set(TOVIK_POPUP_ROWS "")
foreach(i RANGE ${tovik_popup_last})
  string(JSON name MEMBER "${tovik_popup_sizes}" popups ${i})
  tovik_popup_size(size popups ${name})
  string(APPEND TOVIK_POPUP_ROWS "    Row{\"${name}\", ${size}},\n")
endforeach()
tovik_popup_size(TOVIK_PDF_TOOLS_MANY pdfToolsMany)
tovik_popup_size(TOVIK_FOLDER_RENAME_PICKER folderRenamePicker)
tovik_popup_number(TOVIK_OPTIONAL_ROW fileMenuRows optionalRow)
tovik_popup_number(TOVIK_CLOUDS_BASE fileMenuRows cloudsBase)
tovik_popup_number(TOVIK_CLOUD_ROW fileMenuRows cloudRow)

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/popup_sizes.hpp.in"
  "${CMAKE_CURRENT_BINARY_DIR}/generated/wm/popup_sizes.hpp" @ONLY)
