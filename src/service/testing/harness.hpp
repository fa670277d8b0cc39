// A service over a real settings store, file store and thumbnail cache in a temporary folder,
// with recording fakes for everything else: what the service's tests and benchmarks build on.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "ipc/router.hpp"
#include "service/drops.hpp"
#include "service/service.hpp"
#include "service/testing/fakes.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"
#include "thumbs/cache.hpp"

namespace tovik::service::testing {

class Harness {
 public:
  // Which clock the service's timers and waits run on.
  enum class Time { Manual, System };

  // Over the storage root `root`, or over a temporary folder of its own when that is empty.
  explicit Harness(const std::string& root = "");
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Opens the settings (the storage folder is `root_`) and builds and registers the service.
  Result<void> Start(Time time = Time::Manual);
  // Ends the thumbnail workers and the service.
  void Stop();

  // Dispatches as the window `window` would, each argument given as JSON text.
  Result<json::Value> Call(const std::string& channel, std::vector<std::string> args = {},
                           const std::string& window = "drop");
  // Runs the thumbnail workers until Stop.
  void RunThumbnails();

  std::optional<test::TempDir> temp_;
  const std::string root_;
  std::shared_ptr<thumbs::Cache> thumbs_;
  std::unique_ptr<settings::Store> settings_;
  std::unique_ptr<storage::Store> store_;
  std::unique_ptr<Drops> drops_;
  ManualClock clock_;
  FakeWindows windows_;
  FakeMenus menus_;
  FakeToast toast_;
  FakeShell shell_;
  FakeDialogs dialogs_;
  FakeClouds clouds_;
  FakeEmitter events_;
  FakeSystem system_;
  FakeGestures gestures_;
  FakeWatcher watcher_;
  FakeUpdater updater_;
  FakeEditorWindows editor_;
  std::atomic<int> quits_ = 0;
  std::atomic<int> drop_lists_ = 0;  // the drop page took the whole list
  std::shared_ptr<MemoryLogSink> log_ = std::make_shared<MemoryLogSink>();
  ipc::Router router_;
  std::unique_ptr<Service> service_;
  // The program's life the service is given; a test cancels it to quit.
  Context life_ = Context::Background().WithCancel();

 private:
  Context thumbs_ctx_ = Context::Background().WithCancel();
  std::thread thumbs_thread_;
};

}  // namespace tovik::service::testing
