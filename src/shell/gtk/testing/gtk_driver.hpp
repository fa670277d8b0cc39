// Plays the user, the X window system and the pages for tests of the GTK shell (run under
// tests/with-display). Page-side steps run as scripts in the page that report back through the
// "test" object the driver adds to every application.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing/run_program.hpp"
#include "shell/testing/contract.hpp"

namespace tovik::shell::testing {

// The driver's plain test page (see Driver): it accepts file drops and marks "loaded".
std::string_view TestPage();

// A JSON string literal of `text`, for building scripts.
std::string Quoted(std::string_view text);

using platform::testing::RunProgram;

// What a shell command prints.
std::string Output(const std::string& command);

// The bottom-to-top place of window `xid` among the window manager's clients; -1 when absent.
int StackingPlace(uint64_t xid);

// A program of the test's own that reports through lines on its standard output, stopped by its
// PID.
class Peer {
 public:
  // Starts it; with `wait_ready`, waits for its "ready" line.
  explicit Peer(std::vector<std::string> args, bool wait_ready = true);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool Ready() const { return ready_; }

  // Waits up to 20 s for the program to print this line, skipping the lines before it.
  bool WaitFor(std::string_view line);
  // Waits for the program to end.
  void Wait();

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  bool ready_ = false;
  std::string buffer_;
};

class GtkDriver : public Driver {
 public:
  // Pages from `options.pages` when given, else the driver's test pages (see Driver).
  Result<std::unique_ptr<App>> NewApp(AppOptions options) override;
  bool RunsPages() const override { return true; }

  void HoldPages(App&) override;
  void ReleasePages(App&) override;
  // test.Mark(tag, value) from a page records `value` under the window's name and `tag`.
  std::string MarkScript(const std::string& tag) const override;
  bool Marked(App&, Window& window, const std::string& tag) override;
  std::optional<std::string> WaitMarked(App&, Window& window, const std::string& tag) override;

  Result<json::Value> CallFromPage(App&, Window& window, const std::string& full_name,
                                   const json::Value& args) override;
  Result<http::Response> SyncPost(App&, Window& window, const std::string& path,
                                  const std::string& body) override;
  // A call whose arguments are the script expression `args` (an array), for values JSON can't
  // carry, such as a string with a lone surrogate.
  Result<json::Value> CallFromPageScript(Window& window, const std::string& full_name,
                                         const std::string& args);

  void UserClose(App&, Window& window) override;
  Rect SystemBounds(App&, Window& window) override;
  void Settle(App& app) override;
  void DropFiles(App&, Window& window, const std::vector<std::string>& paths) override;

 private:
  Service TestService();
  static std::string Report(int id, const std::string& value);
  Result<json::Value> WaitReport(int id);
  http::Response Page(const http::Request& request);

  std::mutex mu_;
  std::condition_variable cv_;
  bool holding_ = false;
  std::map<std::pair<std::string, std::string>, std::string> marks_;
  std::map<int, json::Value> reports_;
  std::atomic<int> next_id_ = 1;
};

}  // namespace tovik::shell::testing
