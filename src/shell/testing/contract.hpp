// The contract every shell implementation keeps, run against each through a driver that plays
// its user, its window system and its pages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/eventually.hpp"
#include "shell/app.hpp"

namespace tovik::shell::testing {

class Driver {
 public:
  virtual ~Driver() = default;
  // Makes the application. Pages the test does not give are the driver's test pages: "/held/"
  // waits for ReleasePages, every other path is a plain page whose root element carries
  // lang="en" and "data-file-drop-target", and which marks "loaded" when its script runs.
  virtual Result<std::unique_ptr<App>> NewApp(AppOptions options) = 0;
  // Whether page scripts really run (and so report where they ran).
  virtual bool RunsPages() const = 0;

  virtual void HoldPages(App& app) = 0;
  virtual void ReleasePages(App& app) = 0;
  // A script that marks `tag` in the test's record when it runs in a page.
  virtual std::string MarkScript(const std::string& tag) const = 0;
  virtual bool Marked(App& app, Window& window, const std::string& tag) = 0;
  // Waits for the mark; gives the path of the page it ran in ("" where pages don't run).
  virtual std::optional<std::string> WaitMarked(App& app, Window& window,
                                                const std::string& tag) = 0;

  // What the page's run-time does.
  virtual Result<json::Value> CallFromPage(App& app, Window& window, const std::string& full_name,
                                           const json::Value& args) = 0;
  virtual Result<http::Response> SyncPost(App& app, Window& window, const std::string& path,
                                          const std::string& body) = 0;

  // What the user and the window system do.
  virtual void UserClose(App& app, Window& window) = 0;
  // The window's bounds as the window system has them.
  virtual Rect SystemBounds(App& app, Window& window) = 0;
  // Lets the window system carry out what it was asked and the listeners hear what followed.
  virtual void Settle(App& app) = 0;
  virtual void DropFiles(App& app, Window& window, const std::vector<std::string>& paths) = 0;
};

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Driver>()> make;
};

inline void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param.name;
}

using test::Eventually;

// Runs `steps` on a thread of their own while this thread runs the main loop, then quits.
void Scenario(App& app, const std::function<void()>& steps);

class ShellContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { driver = GetParam().make(); }
  std::unique_ptr<App> MakeApp(AppOptions options = {});

  std::unique_ptr<Driver> driver;
};

}  // namespace tovik::shell::testing
