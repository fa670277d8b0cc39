// The native drag and the clipboard of the GTK shell against other programs on the display (run
// under tests/with-display): a drop target that accepts, refuses or takes only a move, played
// by xdotool as a hand would, each step once the drag or the target has said it took the last; the
// clipboard with xclip as the other client, and an owner that never answers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "assets/file_set.hpp"
#include "base/files.hpp"
#include "imaging/imaging.hpp"
#include "platform/clipboard.hpp"
#include "platform/drag_out.hpp"
#include "shell/gtk/testing/gtk_driver.hpp"

namespace tovik::shell::testing {
namespace {

// What a program writes to its standard output.
std::string Output(std::vector<std::string> args) {
  // The pointers lead into the strings of `args`, which is taken by value and must not change
  // until the spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe's writing end becomes standard output, and the reading end, which only
  // the parent uses, is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own writing end: while one is open the read below never reports the
  // end of the output.
  close(out[1]);
  std::string text;
  char buf[4096];
  // Reads until the end of the output or an error. A program that did not start skips the loop and
  // gives an empty string.
  for (ssize_t n; started && (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
  close(out[0]);
  // Waits only after reading: a child with more output than the pipe holds would block on its
  // write and never end.
  if (started) waitpid(pid, nullptr, 0);
  return text;
}

// Reads through a separate xclip process, so the content crosses the X server's selection protocol
// as it would for a foreign program.
std::string Clip(const std::string& target) {
  return Output({"xclip", "-selection", "clipboard", "-o", "-t", target});
}

// Another program owning the clipboard with the file's bytes as one form, once it gives them.
std::unique_ptr<Peer> Owner(const std::string& target, const std::string& file) {
  // With -quiet xclip stays in the foreground instead of forking away, so the Peer holds the very
  // process that owns the clipboard. The caller keeps the Peer for as long as it needs that owner.
  auto owner =
      std::make_unique<Peer>(std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard",
                                                      "-t", target, "-i", file},
                             false);
  auto bytes = ReadFile(file);
  // Until xclip has taken the selection, the previous owner still answers. Comparing the bytes
  // shows that the change has happened.
  EXPECT_TRUE(bytes && Eventually([&] { return Clip(target) == *bytes; }));
  return owner;
}

// Both functions refer to `app`, which must outlive the result. The limit is copied and is passed
// along with each read of a single form.
platform::ClipboardAccess Access(App& app, std::chrono::milliseconds limit) {
  return platform::ClipboardAccess{
      [&app, limit](const std::string& target) { return app.ReadClipboard(target, limit); },
      [&app](std::vector<platform::ClipboardData> forms) {
        return app.WriteClipboard(std::move(forms));
      }};
}

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory;
    // what an earlier process with the same id left is removed first.
    dir = (std::filesystem::temp_directory_path() / ("tovik-transfer-" + std::to_string(getpid())))
              .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path goes to another program.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  GtkDriver driver;
  std::string dir;
};

TEST_F(Transfer, ClipboardRoundTripsWithAnotherProgram) {
  auto app = driver.NewApp(AppOptions{});
  ASSERT_TRUE(app) << app.error().Message();
  App& a = **app;
  Scenario(a, [&] {
    auto clipboard = Access(a, std::chrono::seconds(20));
    // A space and a percent sign both need escaping in a URI: "a b.txt" becomes a%20b.txt and
    // "100%.png" becomes 100%25.png. The files need not exist, as only their paths travel.
    std::vector<std::string> paths = {dir + "/a b.txt", dir + "/100%.png"};
    ASSERT_TRUE(platform::WriteClipboardFiles(clipboard, paths));
    std::string uri_dir = "file://" + dir;
    EXPECT_EQ(Clip("x-special/gnome-copied-files"),
              "copy\n" + uri_dir + "/a%20b.txt\n" + uri_dir + "/100%25.png");
    // Here every line ends in CRLF, the last one too, while the GNOME form above starts with the
    // operation and has bare newlines only between its lines.
    EXPECT_EQ(Clip("text/uri-list"), uri_dir + "/a%20b.txt\r\n" + uri_dir + "/100%25.png\r\n");
    // Our own content read back through the same requests.
    EXPECT_EQ(platform::ReadClipboardFiles(clipboard), paths);

    // Characters of two and of four bytes in UTF-8, so a conversion to a narrower encoding would
    // show.
    ASSERT_TRUE(platform::WriteClipboardText(clipboard, "h\xc3\xa9llo \xf0\x9f\x98\x80"));
    EXPECT_EQ(Clip("UTF8_STRING"), "h\xc3\xa9llo \xf0\x9f\x98\x80");

    {
      auto owner = Owner("UTF8_STRING", Write("text", "from xclip \xe2\x9c\x93"));
      EXPECT_EQ(platform::ReadClipboardText(clipboard), "from xclip \xe2\x9c\x93");
    }
    {
      auto owner = Owner("text/uri-list", Write("list", uri_dir + "/x%20y.txt\r\nfile:///z\r\n"));
      EXPECT_EQ(platform::ReadClipboardFiles(clipboard),
                (std::vector<std::string>{dir + "/x y.txt", "/z"}));
    }
    imaging::Image image = imaging::Image::Make(3, 2, false);
    // Four bytes per pixel make 24 for the 3 by 2 image. The values wrap at 256, so byte 7 is 280
    // - 256 = 24. The next loop then sets each fourth byte, the alpha, to opaque.
    for (size_t i = 0; i < image.pix.size(); ++i) image.pix[i] = static_cast<uint8_t>(40 * i);
    for (int p = 0; p < 6; ++p) image.pix[4 * p + 3] = 255;
    std::string png = *imaging::EncodePNG(image);
    {
      auto owner = Owner("image/png", Write("png", png));
      auto got = platform::ReadClipboardPNG(clipboard);
      ASSERT_TRUE(got) << got.error().Message();
      // The PNG has to come back byte for byte; decoding and encoding it again could change the
      // bytes without changing the picture.
      EXPECT_EQ(*got, std::optional<std::string>(png));
    }
    {
      // A BMP file: its header, then a top-down 32-bit bitmap.
      std::string bmp = "BM" + std::string(8, '\0') + std::string("\x36\0\0\0", 4);
      std::string header(40, '\0');
      // Little-endian fields: header size 40, width 3, height -2 in the four bytes from 8 (fe ff
      // ff ff), one plane, 32 bits per pixel. The negative height means top-down rows. The file
      // header's 0x36 is 54, its own 14 bytes plus these 40, where the pixels start.
      header[0] = 40, header[4] = 3, header[8] = static_cast<char>(-2), header[9] = '\xff';
      header[10] = '\xff', header[11] = '\xff', header[12] = 1, header[14] = 32;
      bmp += header;
      for (int p = 0; p < 6; ++p) bmp += {'\x10', '\x20', '\x30', '\xff'};
      // This owner has no PNG to give, so the read has to fall back on the bitmap and convert it.
      auto owner = Owner("image/bmp", Write("bmp", bmp));
      auto got = platform::ReadClipboardPNG(clipboard);
      ASSERT_TRUE(got) << got.error().Message();
      // The result can hold an empty optional, so success alone does not show that an image was
      // found.
      ASSERT_TRUE(*got);
      auto decoded = imaging::Decode(**got).image;
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, 3);
      EXPECT_EQ(decoded->height, 2);
      // Bitmap pixels are stored blue, green, red: 10 20 30 in the file. Decoded rows begin with
      // red, so index 0 is 0x30 and index 2 is 0x10.
      EXPECT_EQ(decoded->Row(1)[0], 0x30);
      EXPECT_EQ(decoded->Row(1)[2], 0x10);
    }
  });
}

TEST_F(Transfer, AMuteOwnerIsBusyAfterTheLimitWhileTheUIThreadAnswers) {
  auto app = driver.NewApp(AppOptions{});
  ASSERT_TRUE(app) << app.error().Message();
  App& a = **app;
  Scenario(a, [&] {
    Peer mute({TOVIK_DESKTOP_PEER, "mute-clipboard"});
    ASSERT_TRUE(mute.Ready());
    // The read blocks its caller until the limit, so it gets its own thread and leaves this one
    // free to question the UI thread.
    auto read = std::async(std::launch::async, [&] {
      return platform::ReadClipboardText(Access(a, std::chrono::milliseconds(300)));
    });
    int answered = 0;
    // Each call returns once the UI thread has run it. If the clipboard read held that thread,
    // these would have to wait for it.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(a.RunOnUI([&] { ++answered; }));
    EXPECT_EQ(answered, 5);
    auto got = read.get();
    ASSERT_FALSE(got);
    EXPECT_TRUE(Is(got.error(), platform::ErrClipboardBusy)) << got.error().Message();
    // The UI thread has to go on serving calls after the read has given up, too.
    EXPECT_TRUE(a.RunOnUI([] {}));
  });
}

// The page asks for a drag as soon as the button goes down, as the drop page's tiles will.
const assets::FileSet& DragPages() {
  // Static, so the set outlives each application whose handler was made from it. The page adds its
  // mousedown listener before it marks "loaded", so a press made after that mark is not missed.
  static const assets::FileSet pages(std::map<std::string, std::string, std::less<>>{
      {"drag_window/index.html",
       "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\">"
       "document.addEventListener('mousedown', () => window.__tovikShell.call('probe.Drag'));"
       "window.__tovikShell.call('test.Mark', 'loaded', '');"
       "</script></head><body style=\"margin:0;height:100vh\"></body></html>"},
  });
  return pages;
}

TEST_F(Transfer, OnlyAnOfferedEffectTheTargetAcceptedCountsAsDropped) {
  std::vector<std::string> paths = {Write("one.txt", "1"), Write("two words.png", "2")};
  // Guards `started` and `result`, which the service's call sets; `cv` announces a change of
  // either.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  // Read when the page's call comes in, so a case has to set it before it presses the button.
  std::atomic<bool> offer_move = false;
  std::optional<Result<platform::DragResult>> result;
  // The service has to be in the options before the application exists, so it reaches it through
  // this pointer, set below before the window is made.
  App* running = nullptr;
  AppOptions options;
  options.pages = assets::PagesHandler(DragPages());
  options.services.push_back(
      Service{"probe", {{"Drag", [&](const Context&, const json::Value&) -> Result<json::Value> {
                           platform::DragIcon icon{4, 4, std::string(64, '\x80'), 2, 2};
                           // Returns only when the drag is over, and calls the function given last
                           // once the drag has begun. That function takes `mu`, so the lock must
                           // not be held around this call.
                           auto r = running->DragFiles("source", paths, icon, offer_move, [&] {
                             std::lock_guard lock(mu);
                             started = true;
                             cv.notify_all();
                           });
                           std::lock_guard lock(mu);
                           result = r;
                           cv.notify_all();
                           // The page learns nothing of the outcome; the test takes it from
                           // `result`.
                           return json::Value(nullptr);
                         }}}});
  auto app = driver.NewApp(std::move(options));
  ASSERT_TRUE(app) << app.error().Message();
  App& a = **app;
  running = &a;
  WindowOptions o;
  o.name = "source";
  o.url = "/drag_window/";
  o.width = o.height = 200;
  o.frameless = true;
  auto source = a.NewWindow(o);
  ASSERT_TRUE(source);

  Scenario(a, [&] {
    (*source)->SetBounds(Rect{100, 100, 200, 200});
    ASSERT_TRUE(driver.WaitMarked(a, **source, "loaded"));

    // A step of the hand: xdotool words, then the line `target` prints once it has seen them.
    struct Step {
      std::vector<std::string> words;
      // Null when there is no line to wait for, as with the release, after which the drag's own
      // result is awaited.
      const char* then = nullptr;
    };
    // Presses on the source and waits for the drag to hold the pointer, runs `during`, takes the
    // steps and gives what the drag answered.
    auto drag = [&](Peer& target, const std::vector<Step>& steps,
                    const std::function<void()>& during = {}) -> Result<platform::DragResult> {
      {
        // Cleared before the press: what the previous drag left would otherwise end the waits
        // below at once.
        std::lock_guard lock(mu);
        started = false;
        result.reset();
      }
      // The source covers 100 to 300 both ways, so this presses in its middle.
      EXPECT_EQ(RunProgram({"xdotool", "mousemove", "200", "200", "mousedown", "1"}), 0);
      bool began;
      {
        std::unique_lock lock(mu);
        began = cv.wait_for(lock, std::chrono::seconds(20), [&] { return started; });
      }
      // Runs while the drag holds the pointer and before its first step, so the drag cannot have
      // been dropped yet.
      if (began && during) during();
      for (const Step& step : steps) {
        if (!began) break;
        std::vector<std::string> words = {"xdotool"};
        words.insert(words.end(), step.words.begin(), step.words.end());
        EXPECT_EQ(RunProgram(words), 0);
        // Waiting for the target's word keeps the next step from overtaking this one: a release
        // sent too early could come before the target has seen the pointer. On failure the button
        // is let go, so that it does not stay down for what follows.
        if (step.then != nullptr && !target.WaitFor(step.then)) {
          (void)RunProgram({"xdotool", "mouseup", "1"});
          return Fail(Errorf("test: the target did not print {}", Quote(step.then)));
        }
      }
      std::unique_lock lock(mu);
      if (!began ||
          !cv.wait_for(lock, std::chrono::seconds(20), [&] { return result.has_value(); })) {
        (void)RunProgram({"xdotool", "mouseup", "1"});
        // Tells a press that never became a drag from a drag that never answered. In both cases
        // the button has been let go above.
        return Fail(Error(began ? "test: the drag did not end" : "test: the drag did not start"));
      }
      return *result;
    };
    const Step over_target{{"mousemove", "700", "200"}, "over"};
    const Step release{{"mouseup", "1"}};

    struct Case {
      const char* name;
      const char* mode;
      bool offer_move;
      std::vector<Step> steps;
      platform::DragResult want;
    };
    // A default result stands for files that stay with the source: nothing dropped, no effect.
    const platform::DragResult copied{true, platform::kDropEffectCopy}, kept{};
    // A target that takes a move with GTK's default handling asks the source to delete.
    const platform::DragResult moved{true, platform::kDropEffectMove, true};
    // What is offered and what the target takes must meet: a move-only target gets nothing while
    // just a copy is offered, and an accepting one still copies when a move is offered too. The
    // Escape steps also send the button's release, so the next case starts with it up.
    const Case cases[] = {
        {"accepted", "accept", false, {over_target, release}, copied},
        {"accepted with a move offered", "accept", true, {over_target, release}, copied},
        {"refused", "refuse", true, {over_target, release}, kept},
        {"escape", "accept", false, {over_target, {{"key", "Escape", "mouseup", "1"}}}, kept},
        {"move only, not offered", "move", false, {over_target, release}, kept},
        {"move only, offered", "move", true, {over_target, release}, moved},
        {"escape from a move",
         "move",
         true,
         {over_target, {{"key", "Escape", "mouseup", "1"}}},
         kept},
        {"on the root window",
         "accept",
         false,
         {over_target, {{"mousemove", "450", "650"}, "left"}, release},
         kept},
    };
    for (const Case& c : cases) {
      std::string out = dir + "/dropped-" + c.mode;
      // Several cases share a mode and so this path; a file left by an earlier one could pass for
      // this drop's output.
      std::filesystem::remove(out);
      Peer target({TOVIK_DESKTOP_PEER, "drop", c.mode, "600", "100", out});
      ASSERT_TRUE(target.Ready());
      offer_move = c.offer_move;
      auto got = drag(target, c.steps);
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.name;
      // The target writes one URI per line. A missing file reads as an empty string and fails the
      // comparison.
      if (c.want.Dropped) {
        std::string uris = "file://" + dir + "/one.txt\nfile://" + dir + "/two%20words.png\n";
        EXPECT_EQ(ReadFile(out).value_or(""), uris);
      }
    }

    // A second drag while one runs is refused; the first goes on.
    Peer target({TOVIK_DESKTOP_PEER, "drop", "accept", "600", "100", dir + "/dropped-second"});
    ASSERT_TRUE(target.Ready());
    // Starts as a success, so the check for a refusal also fails if the second call was never
    // made.
    Result<platform::DragResult> second = platform::DragResult{};
    bool second_started = false;
    offer_move = false;
    // The second call is made from this thread while the service's call is still inside the first.
    auto first = drag(target, {over_target, release}, [&] {
      second = a.DragFiles("source", paths, {}, false, [&] { second_started = true; });
    });
    ASSERT_FALSE(second);
    EXPECT_TRUE(Is(second.error(), ErrDragRunning));
    // A refused drag must not announce a start, or its caller would take it for one under way.
    EXPECT_FALSE(second_started);
    ASSERT_TRUE(first) << first.error().Message();
    EXPECT_TRUE(first->Dropped);

    // With the button up there is no drag.
    bool late_started = false;
    auto late = a.DragFiles("source", paths, std::nullopt, false, [&] { late_started = true; });
    ASSERT_TRUE(late) << late.error().Message();
    // Coming too late is no error: the call succeeds with the same result as a drag nobody
    // accepted, and the start is not announced.
    EXPECT_EQ(*late, kept);
    EXPECT_FALSE(late_started);
  });
}

}  // namespace
}  // namespace tovik::shell::testing
