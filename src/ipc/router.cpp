#include "ipc/router.hpp"

#include <algorithm>
#include <mutex>

#include "base/guard.hpp"

namespace tovik::ipc {

void Router::Handle(std::string name, Handler handler) {
  std::unique_lock lock(mu);
  if (handlers.contains(name)) {
    errs.push_back(Errorf("{}: {}", ErrDuplicateHandler, Quote(name)));
    return;
  }
  handlers.emplace(std::move(name), std::move(handler));
}

std::optional<Error> Router::Err() const {
  std::shared_lock lock(mu);
  return Join(errs);
}

std::vector<std::string> Router::Channels() const {
  std::vector<std::string> names;
  {
    std::shared_lock lock(mu);
    names.reserve(handlers.size());
    for (const auto& [name, handler] : handlers) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

Result<Reply> Router::Dispatch(const Context& ctx, const Call& call) const {
  const Handler* handler = nullptr;
  {
    std::shared_lock lock(mu);
    auto it = handlers.find(call.Channel);
    // Entries are never replaced or erased, and the map keeps element addresses through
    // rehashing, so the handler stays valid after the lock is released.
    if (it != handlers.end()) handler = &it->second;
  }
  if (handler == nullptr) return Fail(Errorf("{}: {}", ErrUnknownChannel, Quote(call.Channel)));
  return Guarded(call.Channel, [&] { return (*handler)(ctx, call); });
}

}  // namespace tovik::ipc
