#include <cmath>
#include <limits>

#include "service/batch.hpp"
#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

namespace fs = std::filesystem;

// Arguments travel as JSON, so a text needs its quotes: left becomes "left" with the quotes
// included, and special characters come out escaped.
std::string Text(const std::string& s) { return json::Dump(json::Value(s)); }

// The folder is put before the name, and the expected strings below rely on that key order.
std::string File(const std::string& folder, const std::string& name) {
  return json::Dump(json::Value{{"folder", folder}, {"name", name}});
}

// Each expected string holds the position, the rows offered, the cloud count and, in brackets,
// what the page receives: the record, the whole-folder flag and the summary. A position that is
// missing or an empty record reads as 0,0.
TEST_F(ServiceTest, FileMenuRowsFollowTheNameOrTheFolderSummary) {
  clouds_.connected = 2;
  struct Case {
    std::vector<std::string> args;
    std::string opened;  // what the window manager was asked to show
  } cases[] = {
      {{File("Tovik", "photo.jpg"), R"({"x": 1, "y": 2})"},
       R"(OpenFileActions 1,2 edit zip createPdf clouds=2 [{"folder":"Tovik","name":"photo.jpg"},false,null])"},
      {{File("Tovik", "archive.zip")},
       R"(OpenFileActions 0,0 clouds=2 [{"folder":"Tovik","name":"archive.zip"},false,null])"},
      {{File("Tovik", "doc.pdf")},
       R"(OpenFileActions 0,0 edit zip pdfTools clouds=2 [{"folder":"Tovik","name":"doc.pdf"},false,null])"},
      // A summary counts only for a whole folder, and goes to the page as it was sent.
      {{File("Work", "a.png"), "{}", "true", R"({"hasZip": true, "count": 3})"},
       R"(OpenFileActions 0,0 zip clouds=2 [{"folder":"Work","name":"a.png"},true,{"hasZip":true,"count":3}])"},
      {{File("Work", "a.png"), "{}", "false", R"({"hasZip": true})"},
       R"(OpenFileActions 0,0 edit zip createPdf clouds=2 [{"folder":"Work","name":"a.png"},false,null])"},
      {{File("Work", "a.png"), "{}", "true", "null"},
       R"(OpenFileActions 0,0 clouds=2 [{"folder":"Work","name":"a.png"},true,null])"},
      {{"[]"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    menus_.Clear();
    auto r = Call("open-file-actions", c.args);
    // An empty expectation marks input that must be refused. A list in place of the file record is
    // an error, and no menu may open for it.
    if (c.opened.empty()) {
      EXPECT_FALSE(r);
      EXPECT_TRUE(menus_.Calls().empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    // Comparing the full list also shows that the menu was opened just once.
    EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{c.opened}));
  }
}

// A row needs the agreement of the whole selection: a.pdf with b.png can become a PDF but gets no
// PDF tools, while a.pdf with b.PDF does, so the extension's case doesn't matter. Two archives, or
// no files, leave no rows.
TEST_F(ServiceTest, MultiFileMenuRowsFollowAllNames) {
  struct Case {
    std::vector<std::string> names;
    std::string rows;
  } cases[] = {
      {{"a.zip", "b.zip"}, "clouds=0"},
      {{"a.pdf", "b.png"}, "zip createPdf clouds=0"},
      {{"a.pdf", "b.PDF"}, "zip pdfTools clouds=0"},
      {{}, "clouds=0"},
  };
  for (const auto& c : cases) {
    menus_.Clear();
    // Starting from an explicit array makes the case without names dump as [] and not as null.
    json::Value files = json::Value::array();
    for (const auto& n : c.names) files.push_back({{"folder", "Tovik"}, {"name", n}});
    Ok("open-multi-file-actions", {json::Dump(files), R"({"x": 5, "y": 6})"});
    // The page gets one argument, the list itself, hence the second pair of brackets around it.
    EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"OpenMultiFileActions 5,6 " + c.rows +
                                                        " [" + json::Dump(files) + "]"}));
  }
}

// Keys keep the order the page sent them in.
TEST_F(ServiceTest, RawArgumentsAreRelayedAsSent) {
  // No argument, an empty or blank text and a plain null all reach the drop page as null; other
  // JSON values pass through whatever their type.
  struct Case {
    std::vector<std::string> args;
    std::string event;
  } cases[] = {
      {{}, "drop file-rename-selected [null]"},
      {{""}, "drop file-rename-selected [null]"},
      {{"  "}, "drop file-rename-selected [null]"},
      {{"null"}, "drop file-rename-selected [null]"},
      {{R"({"name": "a.txt", "extra": [1, 2]})"},
       R"(drop file-rename-selected [{"name":"a.txt","extra":[1,2]}])"},
      {{"42"}, "drop file-rename-selected [42]"},
  };
  for (const auto& c : cases) {
    events_.Clear();
    menus_.Clear();
    Ok("file-rename-selected", c.args);
    EXPECT_EQ(events_.Calls(), (std::vector<std::string>{c.event}));
    // The order counts: the menu is hidden before the drop window takes the focus.
    EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"HideFileActions", "FocusDrop"}));
  }
  // Blank text counts as null, but text that isn't valid JSON is still an error.
  EXPECT_FALSE(Call("file-rename-selected", {"{not json"}));
}

// With an empty list the rename falls back on the target remembered by open-file-actions. Here
// that is the whole folder Work, because the third argument is true.
TEST_F(ServiceTest, BatchRenameTakesTheFolderOfTheLastFileMenu) {
  Stored("Work", "a.txt", "a");
  Ok("open-file-actions", {File("Work", "a.txt"), "{}", "true"});
  Ok("multi-file-rename-selected", {"[]"});
  auto calls = events_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // other fields of the listed record are left open.
  EXPECT_EQ(calls[0].rfind(R"(drop multi-file-rename-selected [[{"name":"a.txt")", 0), 0u)
      << calls[0];
  // The folder is listed afresh: emptied in between, nothing is sent.
  fs::remove(root_ + "/storage/Work/a.txt");
  events_.Clear();
  // Leaving the argument out works like the empty list: the remembered folder is used.
  Ok("multi-file-rename-selected");
  EXPECT_TRUE(events_.Calls().empty());
  // A list given is relayed as sent; both file menus hide first.
  menus_.Clear();
  Ok("multi-file-rename-selected", {R"([{"name": "b.txt"}])"});
  EXPECT_EQ(events_.Calls(),
            (std::vector<std::string>{R"(drop multi-file-rename-selected [[{"name":"b.txt"}]])"}));
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"HideMultiFileActions", "HideFileActions"}));
  // A whole-folder menu for a record without a folder acts on that one file.
  events_.Clear();
  // An empty folder name can't be listed, so the flag is overruled and the record itself becomes
  // the selection.
  Ok("open-file-actions", {File("", "c.txt"), "{}", "true"});
  Ok("multi-file-rename-selected");
  EXPECT_EQ(events_.Calls().size(), 1u);
  EXPECT_NE(events_.Calls()[0].find(R"("name":"c.txt")"), std::string::npos);
}

// The menu is asked to open in each case. Whether it has anything to show is decided by its
// content function, which returns no value unless all targets are PDFs and there is at least one.
TEST_F(ServiceTest, PdfToolsOpenOnlyForPdfTargets) {
  struct Case {
    std::vector<std::string> names;
    int pdfs;  // -1: the sub-menu shows nothing
  } cases[] = {{{"a.pdf", "b.pdf"}, 2}, {{"a.pdf", "b.png"}, -1}, {{}, -1}};
  for (const auto& c : cases) {
    json::Value files = json::Value::array();
    for (const auto& n : c.names) files.push_back({{"folder", "Tovik"}, {"name", n}});
    Ok("open-multi-file-actions", {json::Dump(files)});
    Ok("open-pdf-tools", {R"({"x": 3, "y": 4})"}, "multiFileActions");
    EXPECT_EQ(menus_.Calls().back(), "OpenPdfTools multiFileActions 3,4");
    // The first call fetches the function handed over with the menu, the second runs it against
    // the target remembered at that moment.
    auto content = menus_.PdfToolsContentFunc()();
    if (c.pdfs < 0) {
      EXPECT_FALSE(content.has_value());
      continue;
    }
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->PdfCount, c.pdfs);
    EXPECT_EQ(content->Data.size(), c.names.size());
  }
  // A folder target that can't be listed gives nothing.
  Ok("open-file-actions", {File("..", "x.pdf"), "{}", "true"});
  // Opening still succeeds for the folder "..", and only the content stays empty.
  Ok("open-pdf-tools");
  EXPECT_FALSE(menus_.PdfToolsContentFunc()().has_value());
}

TEST_F(ServiceTest, OptionsFolderRenameAndQuickActionsOpenWithTheirValues) {
  // Offsets are rounded to the nearest whole number, not cut off: 1.4 becomes 1 and 2.6 becomes 3.
  // The call without arguments opens at 0,0 and without the folders option.
  Ok("open-options", {R"({"offset": {"x": 1.4, "y": 2.6}, "showFolders": true})"});
  Ok("open-options");
  Ok("open-folder-rename", {Text("Work"), R"({"x": 7, "y": 8})"});
  Ok("open-quick-actions", {Text("left"), R"({"x": 3, "y": 4})"});
  Ok("open-quick-actions", {Text("anything")});
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{
                                "OpenOptions drop 1,3 folders", "OpenOptions drop 0,0",
                                R"(OpenFolderRename "Work" 7,8)", R"(OpenQuickActions "left" 3,4)",
                                R"(OpenQuickActions "anything" 0,0)"}));
  // Both arguments have the wrong type, a number for the folder's name and another for the
  // position, so there are two failures to report together.
  auto bad = Call("open-folder-rename", {"1", "2"});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find('\n'), std::string::npos) << "both failures, one a line";
}

// Anchors are matched exactly, so the capitals in Top-Left are enough to have it refused. The
// message ends with the quoted value, which keeps even an empty one visible.
TEST_F(ServiceTest, WindowPositionMustBeAnAnchor) {
  menus_.Clear();
  for (std::string value : {"middle", "", "Top-Left"}) {
    auto r = Call("set-window-position", {Text(value)});
    ASSERT_FALSE(r) << value;
    EXPECT_TRUE(Is(r.error(), ipc::ErrBadArgument));
    EXPECT_TRUE(r.error().Message().ends_with(Quote(value))) << r.error().Message();
  }
  EXPECT_TRUE(menus_.Calls().empty());
  Ok("set-window-position", {Text("bottom-right")});
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"SetWindowPosition bottom-right"}));
  // From here the window manager itself fails, and its error must come back with the handler's own
  // prefix.
  menus_.window_position_answer = Fail(Error("disk full"));
  auto r = Call("set-window-position", {Text("top-left")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "saving window position: disk full");
}

TEST_F(ServiceTest, RenameFolderAnswersTheNameUsedAndMakesItActive) {
  Stored("Work", "a.txt", "a");
  Stored("Done", "b.txt", "b");
  // Done already exists, so the renamed folder gets the next free name, and the page has to use
  // the answer instead of the name it asked for.
  EXPECT_EQ(Ok("rename-folder", {Text("Work"), Text("Done")}), "Done (1)");
  EXPECT_EQ(settings_->Get().Folder, "Done (1)");
  EXPECT_TRUE(fs::exists(root_ + "/storage/Done (1)/a.txt"));
  ASSERT_EQ(events_.Calls().size(), 1u);
  EXPECT_EQ(events_.Calls()[0].rfind("drop refresh-stored-files [[", 0), 0u);

  // A failed rename is only logged: null, and nothing else changes.
  events_.Clear();
  EXPECT_EQ(Ok("rename-folder", {Text("Missing"), Text("New")}), nullptr);
  // A name with a slash would point into another folder, so it is refused like the missing source
  // above.
  EXPECT_EQ(Ok("rename-folder", {Text("Done"), Text("a/b")}), nullptr);
  EXPECT_EQ(settings_->Get().Folder, "Done (1)");
  EXPECT_TRUE(events_.Calls().empty());
}

TEST_F(ServiceTest, HolderColoursAreStoredAsGivenAndBroadcast) {
  // Neither the folder nor the colour is checked: an empty text, a folder that was never created
  // and a colour name are all accepted, and a later value replaces the earlier one.
  Ok("set-holder-color", {Text("Work"), Text("")});
  Ok("set-holder-color", {Text("Nowhere"), Text("#ff0000")});
  Ok("set-holder-color", {Text("Work"), Text("blue")});
  auto colors = settings_->Get().HolderColor;
  EXPECT_EQ(colors, (std::map<std::string, std::string>{{"Nowhere", "#ff0000"}, {"Work", "blue"}}));
  EXPECT_EQ(Ok("get-holder-color", {Text("Work")}), "blue");
  EXPECT_EQ(events_.Calls(),
            (std::vector<std::string>{R"(* holder-color-changed ["Work",""])",
                                      R"(* holder-color-changed ["Nowhere","#ff0000"])",
                                      R"(* holder-color-changed ["Work","blue"])"}));
}

// Both slots share one check of the value. Each change sends an event without a payload, and a
// refused value leaves the slot as it was and sends none.
TEST_F(ServiceTest, QuickActionSlotsTakeOnlyQuickActions) {
  Ok("set-quick-action-right", {Text("move-to")});
  Ok("set-quick-action-left", {Text("clear-folder")});
  EXPECT_EQ(Ok("get-quick-action-right"), "move-to");
  EXPECT_EQ(Ok("get-quick-action-left"), "clear-folder");
  EXPECT_EQ(events_.Calls(), (std::vector<std::string>{"drop quick-actions-changed []",
                                                       "drop quick-actions-changed []"}));
  events_.Clear();
  auto r = Call("set-quick-action-right", {Text("paste")});
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ipc::ErrBadArgument));
  EXPECT_EQ(r.error().Message(), R"(ipc: bad argument: unknown quick action "paste")");
  EXPECT_EQ(settings_->Get().QuickActionRight, "move-to");
  EXPECT_TRUE(events_.Calls().empty());
}

// Clamping to 0 to 100 has to come first, because converting a double as large as 1e300 to int is
// undefined. Truncating afterwards keeps 99.99 at 99, so 100 appears only when it is reached.
TEST_F(ServiceTest, ToastProgressIsClampedThenTruncated) {
  struct Case {
    std::string arg;
    int shown;
  } cases[] = {{"99.99", 99}, {"57.9", 57}, {"-0.5", 0},   {"1e300", 100}, {"-1e300", 0},
               {"100", 100},  {"0", 0},     {"1e-300", 0}, {"", 0}};
  for (const auto& c : cases) {
    toast_.Clear();
    Ok("update-toast-progress", {c.arg});
    EXPECT_EQ(toast_.Calls(),
              (std::vector<std::string>{"ToastProgress " + std::to_string(c.shown)}))
        << c.arg;
  }
  // JSON can't express these values, so the function is called directly. NaN fails every ordered
  // comparison and needs its own way to 0.
  EXPECT_EQ(toastPercent(std::nan("")), 0);
  EXPECT_EQ(toastPercent(std::numeric_limits<double>::infinity()), 100);
  EXPECT_EQ(toastPercent(-std::numeric_limits<double>::infinity()), 0);
}

TEST_F(ServiceTest, ToastHandlersPassTheirTexts) {
  Ok("show-toast", {Text("a.png"), Text("Work"), Text("/x/Work"), Text("Adding")});
  // Missing arguments become empty texts, which leaves just the three separators.
  Ok("show-toast");
  Ok("toast-error", {Text("2 of 3 files failed")});
  Ok("toast-done");
  EXPECT_EQ(toast_.Calls(),
            (std::vector<std::string>{"ShowToast a.png|Work|/x/Work|Adding", "ShowToast |||",
                                      "ToastError 2 of 3 files failed", "ToastDone"}));
  // The toast's folder opens only when it has one.
  EXPECT_EQ(Ok("toast-open-folder"), nullptr);
  EXPECT_TRUE(shell_.Calls().empty());
  toast_.folder = "/x/Work";
  Ok("toast-open-folder");
  EXPECT_EQ(shell_.Calls(), (std::vector<std::string>{"OpenPath /x/Work"}));
  // With the shell set to fail, its error must reach the caller behind the handler's prefix.
  shell_.failing = {"OpenPath"};
  auto r = Call("toast-open-folder");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "opening toast folder: shell: OpenPath failed");
}

// Percentages are truncated, capped at 100 and sent only when they change. An empty job, 0 of 0,
// counts as finished. Half of the largest int64 is just under one half of it, giving 49, and
// multiplying it by 100 first would overflow.
TEST(PercentReporterTest, ReportsEachNewPercentOnce) {
  struct Case {
    std::vector<std::pair<int64_t, int64_t>> reports;  // done, total
    std::vector<int> sent;
  } cases[] = {
      {{{0, 0}, {0, 0}}, {100}},
      {{{1, 3}, {2, 3}, {3, 3}}, {33, 66, 100}},
      {{{0, 10}, {0, 10}, {5, 10}, {20, 10}}, {0, 50, 100}},
      {{{std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}},
       {49, 100}},
  };
  for (const auto& c : cases) {
    std::vector<int> sent;
    percentReporter report([&](int p) { sent.push_back(p); });
    for (auto [done, total] : c.reports) report(done, total);
    EXPECT_EQ(sent, c.sent);
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Sums stop at the largest value instead of wrapping round, and a negative size adds nothing.
  EXPECT_EQ(addSize(kMax, 1), kMax);
  EXPECT_EQ(addSize(5, -3), 5);
  EXPECT_EQ(addSize(5, 3), 8);
}

}  // namespace
}  // namespace tovik::service::testing
