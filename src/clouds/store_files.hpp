// The file store as the cloud manager sees it.
#pragma once

#include "clouds/manager.hpp"
#include "storage/store.hpp"

namespace tovik::clouds {

// Passes the manager's file requests on to a storage::Store, which it holds by reference and does
// not own, so the store must outlive this object.
class StoreFiles final : public Files {
 public:
  explicit StoreFiles(storage::Store& store) : store_(store) {}
  Result<LocalFile> Open(const domain::StoredFile& file) override {
    return store_.OpenStored(file);
  }
  Result<std::vector<domain::StoredFile>> List(const Context& ctx) override {
    return store_.List(ctx);
  }
  Result<Destination> Place(const std::vector<std::string>& parts) override {
    auto abs = store_.Resolve(std::span<const std::string>(parts));
    // Resolve's error goes back to the caller as it came, and StoredPath is not called.
    if (!abs) return Fail(abs.error());
    return Destination{.root = store_.Root(), .rel = store_.StoredPath(*abs)};
  }

 private:
  storage::Store& store_;
};

}  // namespace tovik::clouds
