// A service over a real settings store and file store in a temporary folder, with recording
// fakes for everything else.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "ipc/router.hpp"
#include "service/service.hpp"
#include "service/testing/fakes.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"
#include "thumbs/cache.hpp"

namespace tovik::service::testing {

// SetUp builds the real parts in the order they depend on each other: settings, thumbnail cache,
// file store, then the service, whose channels go into a router. Tests send requests through that
// router with Call or Ok and look at the fakes afterwards. Thumbnail workers run only in tests
// that ask for them.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    settings::Values defaults;
    defaults.StoragePath = root_;
    auto opened = settings::Store::Open(root_ + "/settings.json", defaults);
    ASSERT_TRUE(opened) << opened.error().Message();
    settings_ = std::move(*opened);
    storage::Options options;
    // The root is read from the settings at each call, so the store and the thumbnail cache both
    // follow a test that moves the storage.
    options.Root = [this] { return settings_->Get().StoragePath; };
    thumbs::Options thumb_options;
    thumb_options.Root = options.Root;
    // Stands in for the desktop's renderers: every file previews as a grey square.
    thumb_options.Sources = {
        [](const Context&, const std::string&, int size) -> Result<std::optional<imaging::Image>> {
          auto image = imaging::Image::Make(size, size);
          std::fill(image.pix.begin(), image.pix.end(), uint8_t{128});
          return std::optional<imaging::Image>(std::move(image));
        }};
    // The cache is made before the service, so the callback must allow for a service that does not
    // exist yet.
    thumb_options.OnUpdated = [this] {
      if (service_) service_->ThumbnailsUpdated();
    };
    thumbs_ = std::make_shared<thumbs::Cache>(thumb_options);
    options.Thumbnails = thumbs_;
    store_ = std::make_unique<storage::Store>(options);
    // Waits 50 ms in place of the default second, to keep tests short.
    drops_ = std::make_unique<Drops>(std::chrono::milliseconds(50));
    Deps deps;
    deps.Settings = settings_.get();
    deps.Windows = &windows_;
    // CloudMenus is left unset, so the service's constructor looks for it in this object.
    deps.Menus = &menus_;
    deps.Toast = &toast_;
    deps.Channel = "direct";
    deps.Store = store_.get();
    deps.Thumbs = thumbs_.get();
    deps.Events = &events_;
    deps.Shell = &shell_;
    deps.Dialogs = &dialogs_;
    deps.Clouds = &clouds_;
    deps.Drops = drops_.get();
    deps.Clock = &clock_;
    deps.System = &system_;
    deps.Gestures = &gestures_;
    deps.Watcher = &watcher_;
    deps.Updater = &updater_;
    deps.Editor = &editor_;
    // Counts the request, so a test can check for a quit without the process ending.
    deps.Quit = [this] { quits_++; };
    deps.Log = Logger({log_});
    service_ = std::make_unique<Service>(std::move(deps));
    service_->Register(router_);
    // The fake editor windows get their closing hooks only now, because the hooks call into the
    // service just made.
    editor_.may_close = [this] { return service_->EditorMayClose(); };
    editor_.closed = [this] { service_->EditorClosed(); };
  }
  // The order matters: the workers' update callback uses the service, so they are cancelled and
  // joined before it is destroyed. Without RunThumbnails the thread is not joinable, and joining
  // it would throw.
  void TearDown() override {
    thumbs_ctx_.Cancel();
    if (thumbs_thread_.joinable()) thumbs_thread_.join();
    service_.reset();
  }

  // Dispatches as the window `window` would, each argument given as JSON text.
  Result<json::Value> Call(const std::string& channel, std::vector<std::string> args = {},
                           const std::string& window = "drop") {
    // An error from the router is passed on as it is; an answer is decoded back from its encoded
    // form into a value that tests can compare.
    auto r = router_.Dispatch(Context::Background(), ipc::Call{channel, window, std::move(args)});
    if (!r) return Fail(r.error());
    return r->Decode();
  }
  // For calls expected to succeed. A failure is recorded with the channel and message, but the
  // test goes on with a default value.
  json::Value Ok(const std::string& channel, std::vector<std::string> args = {},
                 const std::string& window = "drop") {
    auto r = Call(channel, std::move(args), window);
    EXPECT_TRUE(r) << channel << ": " << (r ? "" : r.error().Message());
    return r ? *r : json::Value();
  }
  // Writes a file outside the storage folder and gives its path.
  std::string Outside(const std::string& name, size_t size) {
    std::filesystem::create_directories(root_ + "/outside");
    std::string path = root_ + "/outside/" + name;
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the path is used.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  // Writes straight to disk, past the store, as another program would. A file of the same name is
  // overwritten.
  std::string Stored(const std::string& folder, const std::string& name, const std::string& data) {
    std::filesystem::create_directories(root_ + "/storage/" + folder);
    std::string path = root_ + "/storage/" + folder + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  // Runs the thumbnail workers until the test ends.
  void RunThumbnails() {
    // Call it at most once in a test: assigning to a thread that is still joinable ends the
    // process.
    thumbs_thread_ = std::thread([this] { thumbs_->Run(thumbs_ctx_); });
  }

  // Declared first, so the folder outlives the stores and the settings that work in it.
  test::TempDir temp_{"service"};

  std::string root_;
  std::shared_ptr<thumbs::Cache> thumbs_;
  Context thumbs_ctx_ = Context::Background().WithCancel();
  std::thread thumbs_thread_;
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
  std::shared_ptr<MemoryLogSink> log_ = std::make_shared<MemoryLogSink>();
  ipc::Router router_;
  // Declared last because it points at the members above, so it would also be destroyed before
  // them.
  std::unique_ptr<Service> service_;
};

}  // namespace tovik::service::testing
