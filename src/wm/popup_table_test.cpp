/*
 * Checks the popup table and the placement arithmetic without making a window. The sizes are
 * pinned twice, by the shared JSON file and by pixel values written out here, so a change to a
 * file menu's height has to be made in the table, the file and these cases together. The menu
 * heights are built up from a base plus rows, and fitInside is run on a fixed area with its edges
 * approached from both sides.
 */
#include "wm/popup_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "wm/popup_place.hpp"

namespace tovik::wm {
namespace {

using service::MenuRows;

TEST(PopupTable, EveryPopupWithItsPageAndIdleFlag) {
  const std::map<std::string, bool> idle = {
      {"file_actions", false},   {"multi_file_actions", false}, {"options", false},
      {"general_actions", true}, {"position_actions", true},    {"pdf_tools", false},
      {"cloud_actions", false},  {"quick_actions", false},      {"folder_rename", true},
      {"toast", false}};
  // With equal counts and a lookup of each expected name, a popup added to the table fails here as
  // well as one removed from it.
  ASSERT_EQ(menuSpecs().size(), idle.size());
  for (const auto& [name, is_idle] : idle) {
    SCOPED_TRACE(name);
    const menuSpec* spec = findMenuSpec(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->entry, name + "_window");
    EXPECT_EQ(spec->idle, is_idle);
  }
  // Null for these two is what lets Popups::watchMenu skip windows that are not popups.
  EXPECT_EQ(findMenuSpec("drop"), nullptr);
  EXPECT_EQ(findMenuSpec("settings"), nullptr);
}

// The sizes the manager builds in are the ones in the JSON file the page tests read.
TEST(PopupTable, SizesAreTheSharedFiles) {
  auto text = ReadFile(TOVIK_POPUP_SIZES_JSON);
  ASSERT_TRUE(text);
  auto doc = json::Parse(*text);
  ASSERT_TRUE(doc);
  const auto& popups = (*doc)["popups"];
  ASSERT_EQ(popups.size(), menuSpecs().size());
  for (const auto& [name, size] : popups.items()) {
    SCOPED_TRACE(name);
    const menuSpec* spec = findMenuSpec(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->size, (shell::Size{size["width"].get<int>(), size["height"].get<int>()}));
  }
  const auto& many = (*doc)["pdfToolsMany"];
  EXPECT_EQ(pdfToolsSizeFor(2), (shell::Size{many["width"].get<int>(), many["height"].get<int>()}));
  const auto& picker = (*doc)["folderRenamePicker"];
  EXPECT_EQ(folderRenameSizeFor(true),
            (shell::Size{picker["width"].get<int>(), picker["height"].get<int>()}));
  const auto& rows = (*doc)["fileMenuRows"];
  EXPECT_EQ(fileActionsSizeFor("file_actions", MenuRows{.Edit = true}).height,
            popups["file_actions"]["height"].get<int>() + rows["optionalRow"].get<int>());
  // One cloud adds the block's base and one row: 230 + 14 + 34 = 278.
  EXPECT_EQ(fileActionsSizeFor("file_actions", MenuRows{.Clouds = 1}).height,
            popups["file_actions"]["height"].get<int>() + rows["cloudsBase"].get<int>() +
                rows["cloudRow"].get<int>());
}

// Each optional row takes 34 px and the cloud block 14 + 34 per cloud, as the page lays them out.
TEST(PopupTable, FileMenuHeights) {
  struct Case {
    MenuRows rows;
    int height;
  };
  // Three optional rows and two clouds give 230 + 3 * 34 + (14 + 2 * 34) = 414. With no clouds the
  // 14 px base goes too, so the height stays 230.
  const Case cases[] = {
      {{}, 230},
      {{.Edit = true}, 264},
      {{.Zip = true, .CreatePdf = true}, 298},
      {{.Edit = true, .Zip = true, .PdfTools = true, .Clouds = 2}, 230 + 102 + 82},
      {{.Edit = true, .Zip = true, .CreatePdf = true, .PdfTools = true}, 366},
      {{.Clouds = 1}, 278},
      {{.Clouds = 3}, 346},
      {{.Clouds = 0}, 230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(fileActionsSizeFor("file_actions", c.rows), (shell::Size{184, c.height}));
    // The size function counts an Edit row for this menu too; OpenMultiFileActions is what clears
    // the flag beforehand.
    EXPECT_EQ(fileActionsSizeFor("multi_file_actions", c.rows), (shell::Size{184, c.height}));
  }
}

TEST(PopupTable, PdfToolsAndFolderRenameSizes) {
  EXPECT_EQ(pdfToolsSizeFor(0), (shell::Size{200, 136}));
  EXPECT_EQ(pdfToolsSizeFor(1), (shell::Size{200, 136}));
  EXPECT_EQ(pdfToolsSizeFor(2), (shell::Size{200, 328}));
  EXPECT_EQ(folderRenameSizeFor(false), (shell::Size{240, 132}));
  EXPECT_EQ(folderRenameSizeFor(true), (shell::Size{240, 420}));
}

TEST(PopupPlace, FitInside) {
  const shell::Rect area{100, 50, 1000, 600};  // right edge 1100, bottom 650
  struct Case {
    const char* name;
    shell::Point origin;
    shell::Size size;
    int margin;
    shell::Point want;
  };
  // With margin 10 the last x that fits a 184 px width is 1100 - 10 - 184 = 906, so 906 stays and
  // 907 moves back by one. A size that cannot fit is held to the left and top margins, 100 + 10
  // and 50 + 10.
  const Case cases[] = {
      {"inside", {300, 200}, {184, 272}, 10, {300, 200}},
      {"past the right edge", {1000, 200}, {184, 272}, 10, {1100 - 10 - 184, 200}},
      {"past the right edge, no margin", {1000, 200}, {184, 272}, 0, {1100 - 184, 200}},
      {"ends exactly at the margin", {906, 200}, {184, 272}, 10, {906, 200}},
      {"one past the margin", {907, 200}, {184, 272}, 10, {906, 200}},
      {"past the bottom", {300, 500}, {184, 272}, 0, {300, 650 - 272}},
      {"before the left and top", {0, 0}, {184, 272}, 10, {110, 60}},
      {"wider and taller than the area", {500, 500}, {1200, 700}, 10, {110, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitInside(c.origin, c.size, area, c.margin), c.want);
  }
}

}  // namespace
}  // namespace tovik::wm
