// A service over a real settings store and file store in a temporary folder, with recording
// fakes for everything else.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/files.hpp"
#include "ipc/router.hpp"
#include "service/service.hpp"
#include "service/testing/fakes.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::service::testing {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik-service-XXXXXX";
    root_ = mkdtemp(tmpl);
    settings::Values defaults;
    defaults.StoragePath = root_;
    auto opened = settings::Store::Open(root_ + "/settings.json", defaults);
    ASSERT_TRUE(opened) << opened.error().Message();
    settings_ = std::move(*opened);
    storage::Options options;
    options.Root = [this] { return settings_->Get().StoragePath; };
    store_ = std::make_unique<storage::Store>(options);
    drops_ = std::make_unique<Drops>(std::chrono::milliseconds(50));
    Deps deps;
    deps.Settings = settings_.get();
    deps.Windows = &windows_;
    deps.Menus = &menus_;
    deps.Toast = &toast_;
    deps.Channel = "direct";
    deps.Store = store_.get();
    deps.Events = &events_;
    deps.Shell = &shell_;
    deps.Drops = drops_.get();
    service_ = std::make_unique<Service>(std::move(deps));
    service_->Register(router_);
  }
  void TearDown() override {
    service_.reset();
    std::filesystem::remove_all(root_);
  }

  // Dispatches as the window `window` would, each argument given as JSON text.
  Result<json::Value> Call(const std::string& channel, std::vector<std::string> args = {},
                           const std::string& window = "drop") {
    return router_.Dispatch(Context::Background(), ipc::Call{channel, window, std::move(args)});
  }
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
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  std::string Stored(const std::string& folder, const std::string& name, const std::string& data) {
    std::filesystem::create_directories(root_ + "/storage/" + folder);
    std::string path = root_ + "/storage/" + folder + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  std::string root_;
  std::unique_ptr<settings::Store> settings_;
  std::unique_ptr<storage::Store> store_;
  std::unique_ptr<Drops> drops_;
  FakeWindows windows_;
  FakeMenus menus_;
  FakeToast toast_;
  FakeShell shell_;
  FakeEmitter events_;
  ipc::Router router_;
  std::unique_ptr<Service> service_;
};

}  // namespace tovik::service::testing
