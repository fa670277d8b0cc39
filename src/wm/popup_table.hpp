// The popup table: every popup window by name, with its page, the size it is made with and
// whether it is destroyed after a while hidden. The sizes come from popup_sizes.json.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "service/interfaces.hpp"
#include "shell/types.hpp"

namespace tovik::wm {

struct menuSpec {
  std::string entry;  // the page folder; the window's URL is "/" + entry + "/"
  shell::Size size;
  bool idle = false;  // destroyed after a while hidden
};

// Keyed by window name; built once.
const std::map<std::string, menuSpec, std::less<>>& menuSpecs();
// The row of a popup; null for a name outside the table.
const menuSpec* findMenuSpec(std::string_view name);

// A file menu ("file_actions" or "multi_file_actions") with its optional rows: the height the
// page's rows take, so that none is clipped.
shell::Size fileActionsSizeFor(std::string_view menu, const service::MenuRows& rows);
shell::Size pdfToolsSizeFor(int pdf_count);
shell::Size folderRenameSizeFor(bool picker);

}  // namespace tovik::wm
