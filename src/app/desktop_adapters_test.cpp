/*
 * Runs the adapters against a fake shell app and against real parts of the system: files in
 * temporary folders, a forked child seen through /proc, and the platform's thumbnail functions.
 * The dialog tests begin with the fake's unanswered state, then install an answer and read back
 * what was shown. The autostart test changes a process-wide environment variable and puts it back
 * at the end, and the executable test has a child process to kill and reap.
 */
#include "app/desktop_adapters.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/files.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/testing/fake_app.hpp"
#include "thumbs/cache.hpp"

namespace tovik::app {
namespace {

// The adapters hold only a reference to the app, so each test declares this pointer before its
// adapter and thereby destroys it later.
std::unique_ptr<shell::fake::App> NewApp() {
  auto app = shell::fake::App::New({});
  EXPECT_TRUE(app);
  return std::move(*app);
}

TEST(ShellDialogs, ConfirmAsksTheQuestionAndOnlyTheConfirmingButtonSaysYes) {
  auto app = NewApp();
  ASSERT_TRUE(app->NewWindow({.name = "drop", .hidden = true}));
  shellDialogs dialogs(*app);
  // Nobody answers: what Escape and closing choose.
  EXPECT_FALSE(
      dialogs.Confirm("drop", {.Message = "Delete 2 files?", .Detail = "", .OK = "Delete"}));
  auto shown = app->MessagesShown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Tovik");
  EXPECT_EQ(shown[0].message, "Delete 2 files?\n\n");
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
  EXPECT_EQ(shown[0].default_button, 1);
  EXPECT_EQ(shown[0].cancel_button, 1);
  EXPECT_EQ(shown[0].owner, "drop");
  EXPECT_EQ(shown[0].kind, shell::MessageDialog::Kind::Question);

  // From here on the fake answers 0, the index of the confirming button and the one answer that
  // Confirm turns into true.
  app->AnswerMessages([](const shell::MessageDialog&) { return 0; });
  EXPECT_TRUE(dialogs.Confirm("settings", {.Message = "M", .Detail = "D", .OK = "OK"}));
  EXPECT_EQ(app->MessagesShown().back().message, "M\n\nD");
}

TEST(ShellDialogs, PickersGiveThePathAndNothingWhenCancelled) {
  auto app = NewApp();
  shellDialogs dialogs(*app);
  auto none = dialogs.PickFile("Select application", "Programs", "");
  ASSERT_FALSE(none);
  EXPECT_TRUE(Is(none.error(), ErrNoPattern));
  EXPECT_EQ(none.error().Message(), "app: file dialog needs a pattern");
  EXPECT_TRUE(app->FileDialogsShown().empty());

  auto cancelled = dialogs.PickFolder("Copy to", "");
  // Cancelling is a success with an empty path, not an error, so callers have to look for the
  // empty text themselves.
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");

  app->AnswerFileDialogs([](const shell::FileDialog& d) { return d.folders ? "/dir" : "/a.exe"; });
  // The "?" stands in for a failure and can't equal the expected path, so one comparison checks
  // both success and value.
  EXPECT_EQ(dialogs.PickFolder("Move to", "/shelf").value_or("?"), "/dir");
  EXPECT_EQ(dialogs.PickFile("Select application", "Programs", "*.exe").value_or("?"), "/a.exe");
  auto shown = app->FileDialogsShown();
  // The refused PickFile left no entry: index 0 is the cancelled folder dialog, 1 the answered one
  // and 2 the file dialog.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].title, "Move to");
  EXPECT_TRUE(shown[1].folders);
  EXPECT_TRUE(shown[1].create_folders);
  EXPECT_EQ(shown[1].folder, "/shelf");
  EXPECT_FALSE(shown[2].folders);
  ASSERT_EQ(shown[2].filters.size(), 1u);
  EXPECT_EQ(shown[2].filters[0].name, "Programs");
  EXPECT_EQ(shown[2].filters[0].pattern, "*.exe");
}

TEST(DesktopShell, TheClipboardGoesThroughTheShell) {
  auto app = NewApp();
  desktopShell shell(*app);
  ASSERT_TRUE(shell.WriteClipboardText("hello"));
  EXPECT_EQ(shell.ReadClipboardText().value_or("?"), "hello");
  ASSERT_TRUE(shell.WriteClipboardFiles({"/tmp/a b.png"}));
  EXPECT_EQ(shell.ReadClipboardFiles().value_or(std::vector<std::string>{}),
            std::vector<std::string>{"/tmp/a b.png"});
  auto png = shell.ReadClipboardPNG();
  // The clipboard holds files and no picture now, which is an empty optional inside a success.
  ASSERT_TRUE(png);
  EXPECT_FALSE(png->has_value());
  app->MuteClipboard(true);
  auto busy = shell.ReadClipboardText();
  // A clipboard that doesn't answer has to give an error, so that it stays distinct from one that
  // holds no text.
  ASSERT_FALSE(busy);
  EXPECT_TRUE(Is(busy.error(), platform::ErrClipboardBusy));
}

TEST(DesktopSystem, LaunchAtLoginWritesItsEntryOnlyOnTheDirectChannel) {
  test::TempDir temp("autostart");
  const std::string& dir = temp.path();
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // The old value is copied because setenv may invalidate the pointer from getenv. The optional
  // keeps "was not set" apart from "was empty", which decides between setenv and unsetenv at the
  // end.
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  std::string entry = dir + "/autostart/Tovik.desktop";

  // The call succeeds on this channel too; only the missing file shows that it did nothing.
  ASSERT_TRUE(desktopSystem("store", executablePath()).SetLaunchOnStartup(true));
  EXPECT_FALSE(std::filesystem::exists(entry));

  ASSERT_TRUE(desktopSystem("direct", executablePath()).SetLaunchOnStartup(true));
  auto text = ReadFile(entry);
  ASSERT_TRUE(text);
  auto exe = executablePath();
  ASSERT_TRUE(exe);
  // The closing quote and newline are part of the match, so an argument added after the path would
  // fail it.
  EXPECT_NE(text->find("Exec=\"" + *exe + "\"\n"), std::string::npos) << *text;
  ASSERT_TRUE(desktopSystem("direct", executablePath()).SetLaunchOnStartup(false));
  EXPECT_FALSE(std::filesystem::exists(entry));

  if (saved) {
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

// A program started from a file that an upgrade then replaced, as "cp" over it or an install
// does (a new file under the old name).
TEST(ExecutablePath, AReplacedFileIsStillNamedByThePathItWasStartedFrom) {
  test::TempDir temp("exe");
  // The name has a space in it, as the kernel's mark does, so cutting at the first space would be
  // noticed.
  std::string program = temp.Path("tovik copy");
  std::filesystem::copy_file("/bin/sleep", program);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // If the exec fails, _exit ends the child without running the exit handlers and buffers it
  // inherited from the test binary.
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), "30", nullptr);
    ::_exit(127);
  }
  std::string link = "/proc/" + std::to_string(child) + "/exe";
  // Until the exec is done the child still runs the test binary.
  EXPECT_TRUE(test::Eventually([&] { return executablePath(link).value_or("") == program; }));
  ASSERT_EQ(executablePath(link).value_or(""), program);

  // The link now reads as the path plus " (deleted)", and no file has that longer name, so the
  // mark is cut off.
  std::filesystem::remove(program);
  EXPECT_EQ(executablePath(link).value_or(""), program) << "removed";
  // The link still leads to the removed file and keeps its mark although the old name exists
  // again, so the same cut has to happen.
  std::filesystem::copy_file("/bin/true", program);
  EXPECT_EQ(executablePath(link).value_or(""), program) << "replaced";

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

class ThumbnailSources : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = temp_.Path(name);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path) << bytes;
    return path;
  }
  test::TempDir temp_{"sources"};
  // Initialised from `temp_`, so it has to stay declared after it.
  const std::string dir_ = temp_.path();
};

TEST_F(ThumbnailSources, OnlyPdfsGoToThePdfRenderer) {
  Context live = Context::Background();
  // A backslash is an ordinary character here, so the last name does not end in ".pdf". The last
  // two paths don't exist on disk: the answer comes from the path alone.
  for (std::string path : {Write("notes.txt", "x"), dir_ + "/folder.pdf/", dir_ + "/a.pdf\\"}) {
    auto r = pdfThumbnail(live, path, 64);
    ASSERT_TRUE(r) << path;
    EXPECT_FALSE(r->has_value()) << path;
  }
}

TEST_F(ThumbnailSources, AFailedRenderIsNoPreviewForNowUnlessShuttingDown) {
  // The upper-case extension has to count as a PDF; otherwise the calls below would give an empty
  // optional and no error.
  std::string pdf = Write("report.PDF", "%PDF-1.4\n");
  // A renderer path that doesn't exist makes the render fail whether or not the machine has
  // pdftocairo.
  platform::RendererOptions missing{.pdftocairo = dir_ + "/no-such-renderer"};
  auto live = pdfThumbnail(Context::Background(), pdf, 64, missing);
  ASSERT_FALSE(live);
  EXPECT_TRUE(Is(live.error(), thumbs::ErrSourceUnavailable));
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(live.error().Message().rfind("thumbs: source unavailable: ", 0), 0u)
      << live.error().Message();

  Context ending = Context::Background().WithCancel();
  // The same failing call, but with the context cancelled beforehand: the context's own message
  // has to come out with nothing in front.
  ending.Cancel();
  auto cancelled = pdfThumbnail(ending, pdf, 64, missing);
  ASSERT_FALSE(cancelled);
  EXPECT_FALSE(Is(cancelled.error(), thumbs::ErrSourceUnavailable));
  EXPECT_EQ(cancelled.error().Message(), "context cancelled");
}

TEST_F(ThumbnailSources, AFileWithoutAThumbnailerHasNoShellPreview) {
  auto r = shellThumbnail(Context::Background(), Write("data.tovik-unknown-kind", "\x01\x02"), 64);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace tovik::app
