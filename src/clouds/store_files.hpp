// The file store as the cloud manager sees it.
#pragma once

#include "clouds/manager.hpp"
#include "storage/store.hpp"

namespace tovik::clouds {

class StoreFiles final : public Files {
 public:
  explicit StoreFiles(storage::Store& store) : store_(store) {}
  Result<std::string> AbsPath(const domain::StoredFile& file) override {
    return store_.AbsPath(file);
  }
  Result<std::vector<domain::StoredFile>> List(const Context& ctx) override {
    return store_.List(ctx);
  }
  Result<std::string> Resolve(const std::vector<std::string>& parts) override {
    return store_.Resolve(std::span<const std::string>(parts));
  }

 private:
  storage::Store& store_;
};

}  // namespace tovik::clouds
