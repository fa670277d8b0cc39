// The stored files as the drop page was last told them, so that each list event carries only
// what changed. The events are numbered (their second argument); the page takes a patch only
// when it follows the number it holds, and asks for the whole list otherwise.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/records.hpp"

namespace tovik::service {

class ListFeed {
 public:
  // Sends one event to the drop page; `args` is the JSON text of its argument list.
  using Send = std::function<void(const std::string& event, std::string_view args)>;
  // The JSON text of a whole list between `before` and `after`.
  using WholeText = std::function<std::string(const std::vector<domain::StoredFile>&,
                                              std::string_view before, std::string_view after)>;

  ListFeed(Send send, WholeText whole) : send_(std::move(send)), whole_(std::move(whole)) {}

  // Sends `files` as `event`: the whole list when the page holds none of ours or most of it
  // changed, otherwise the patch from the list sent before.
  void Push(const std::string& event, std::vector<domain::StoredFile> files);
  // The page asked for the whole list and holds it instead of ours: the next event is whole.
  void Forget();
  // Sends "stored-files-patched", which the page applies to its list as this does: removed
  // files leave it and a renamed file takes the place of its old path.
  void Patched(domain::StoredFilesPatch patch);

 private:
  // Queues an event and sends what is queued, in order, unless another thread is at it. Called
  // with `mu_` held; sends without it.
  void sendInOrder(std::unique_lock<std::mutex>& lock, std::string event, std::string args);

  Send send_;
  WholeText whole_;
  std::mutex mu_;
  std::optional<std::vector<domain::StoredFile>> shown_;
  uint64_t number_ = 0;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool sending_ = false;
};

}  // namespace tovik::service
