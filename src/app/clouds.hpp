// The cloud manager as the application builds it: the providers' addresses and client values
// fixed at build time, one HTTP client, the token store in the data folder and the shelf.
#pragma once

#include <memory>
#include <string>

#include "base/log.hpp"
#include "clouds/manager.hpp"
#include "service/interfaces.hpp"
#include "storage/store.hpp"

namespace tovik::app {

// Each provider's endpoints and client values.
struct ProviderTable {
  std::string DriveClientID, DriveClientSecret, DriveAuth, DriveToken, DriveRevoke, DriveAPI,
      DriveUpload;
  std::string OneDriveClientID, OneDriveAuth, OneDriveToken, OneDriveAPI;
  std::string DropboxAppKey, DropboxAuth, DropboxToken, DropboxAPI, DropboxContent;
};

// The table this program was built with. A test build made with fake providers takes each value
// from the environment variable of its build setting's name, when set.
ProviderTable builtProviders();

// The manager as the service's Clouds.
class cloudsService final : public service::Clouds {
 public:
  explicit cloudsService(std::unique_ptr<clouds::Manager> m) : m_(std::move(m)) {}
  clouds::Manager& manager() { return *m_; }

  void CancelAllConnects() override { m_->CancelAllConnects(); }
  void CancelConnect(const clouds::Provider& p) override { m_->CancelConnect(p); }
  void CancelSync(const clouds::Provider& p) override { m_->CancelSync(p); }
  clouds::Status Connect(const Context& ctx, const clouds::Provider& p,
                         ProgressFunc progress) override {
    return m_->Connect(ctx, p, progress);
  }
  int Connected() override { return m_->Connected(); }
  Result<void> Disconnect(const Context& ctx, const clouds::Provider& p) override {
    return m_->Disconnect(ctx, p);
  }
  Result<void> HoldSyncs(const Context& ctx) override { return m_->HoldSyncs(ctx); }
  Result<void> Remove(const Context& ctx, const clouds::Provider& p,
                      const domain::StoredFile& f) override {
    return m_->Remove(ctx, p, f);
  }
  void ResumeSyncs() override { m_->ResumeSyncs(); }
  Result<std::string> ShareLink(const Context& ctx, const clouds::Provider& p,
                                const domain::StoredFile& f) override {
    return m_->ShareLink(ctx, p, f);
  }
  std::vector<clouds::Status> Statuses() override { return m_->Statuses(); }
  Result<clouds::SyncResult> Sync(const Context& ctx, const clouds::Provider& p,
                                  ProgressFunc progress) override {
    return m_->Sync(ctx, p, progress);
  }
  Result<void> Upload(const Context& ctx, const clouds::Provider& p, const domain::StoredFile& f,
                      std::function<void(int)> percent) override {
    return m_->Upload(ctx, p, f, percent);
  }

 private:
  std::unique_ptr<clouds::Manager> m_;
};

// The manager over the table, with the token store "clouds.bin" of `data_dir`; a token file
// that can't be used is logged and replaced by an empty store.
std::unique_ptr<cloudsService> newClouds(const std::string& data_dir, storage::Store& store,
                                         const Logger& log,
                                         const ProviderTable& table = builtProviders());

}  // namespace tovik::app
