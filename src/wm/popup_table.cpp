/*
 * Builds the popup table once from popup_sizes and derives from it the sizes that depend on a
 * menu's content.
 */
#include "wm/popup_table.hpp"

#include <set>

#include "wm/popup_sizes.hpp"

namespace tovik::wm {
namespace {

// Rarely used popups that free their web views when left hidden.
const std::set<std::string_view> kIdleRows = {"general_actions", "position_actions",
                                              "folder_rename"};

}  // namespace

const std::map<std::string, menuSpec, std::less<>>& menuSpecs() {
  // Allocated once and never freed, so the references and row pointers handed out stay valid until
  // the process ends.
  static const auto* specs = [] {
    auto* table = new std::map<std::string, menuSpec, std::less<>>;
    for (const auto& row : popup_sizes::kPopups) {
      (*table)[std::string(row.name)] =
          menuSpec{std::string(row.name) + "_window", row.size, kIdleRows.contains(row.name)};
    }
    return table;
  }();
  return *specs;
}

const menuSpec* findMenuSpec(std::string_view name) {
  const auto& specs = menuSpecs();
  auto it = specs.find(name);
  return it == specs.end() ? nullptr : &it->second;
}

// A menu outside the table takes the size of "file_actions". With Edit and Zip on and two clouds,
// the height grows by two optional rows, the clouds base and two cloud rows; with no clouds the
// base is left out too.
shell::Size fileActionsSizeFor(std::string_view menu, const service::MenuRows& rows) {
  const menuSpec* spec = findMenuSpec(menu);
  shell::Size size = spec != nullptr ? spec->size : findMenuSpec("file_actions")->size;
  for (bool on : {rows.Edit, rows.Zip, rows.CreatePdf, rows.PdfTools}) {
    if (on) size.height += popup_sizes::kOptionalRow;
  }
  if (rows.Clouds > 0) {
    size.height += popup_sizes::kCloudsBase + popup_sizes::kCloudRow * rows.Clouds;
  }
  return size;
}

shell::Size pdfToolsSizeFor(int pdf_count) {
  return pdf_count > 1 ? popup_sizes::kPdfToolsMany : findMenuSpec("pdf_tools")->size;
}

shell::Size folderRenameSizeFor(bool picker) {
  return picker ? popup_sizes::kFolderRenamePicker : findMenuSpec("folder_rename")->size;
}

}  // namespace tovik::wm
