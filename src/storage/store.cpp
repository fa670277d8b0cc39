#include "storage/store.hpp"

#include <chrono>

namespace tovik::storage {

Store::Store(Options opts) : opts_(std::move(opts)) {
  if (!opts_.HTTPClient) {
    opts_.HTTPClient = std::make_shared<http::Client>(
        http::ClientOptions{.timeout = std::chrono::milliseconds(20'000)});
  }
}

void Store::ignore(const std::string& path) const {
  if (opts_.Changes) opts_.Changes->IgnoreChanges(path);
}

void Store::forget(const std::string& abs, const std::string& thumbnail_path) const {
  if (!opts_.Thumbnails) return;
  opts_.Thumbnails->Forget(abs);
  if (!thumbnail_path.empty()) opts_.Thumbnails->ForgetRelative(thumbnail_path);
}

}  // namespace tovik::storage
