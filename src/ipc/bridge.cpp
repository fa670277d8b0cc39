#include "ipc/bridge.hpp"

#include <any>

namespace tovik::ipc {
namespace {

std::string callingWindow(const Context& ctx) {
  const std::any* value = ctx.Value(kCallingWindowKey);
  if (value == nullptr) return "";
  const auto* window = std::any_cast<CallingWindow>(value);
  return window != nullptr ? window->name : "";
}

}  // namespace

Result<Reply> Bridge::Invoke(const Context& ctx, std::string channel,
                             std::vector<std::string> args) const {
  auto result = router.Dispatch(ctx, Call{std::move(channel), callingWindow(ctx), std::move(args)});
  if (!result) return Fail(result.error());
  // The result's text goes in as it stands, so a large answer is never parsed or copied whole
  // into a value again.
  return Reply::Encoded("{\"v\":" + std::move(*result).Encode() + "}");
}

void Bridge::Send(const Context& ctx, std::string channel, std::vector<std::string> args) const {
  Call call{std::move(channel), callingWindow(ctx), std::move(args)};
  if (auto result = router.Dispatch(ctx, call); !result) {
    log.Warn("ipc send failed", {Attr("channel", call.Channel), Attr("window", call.Window),
                                 Attr("err", result.error())});
  }
}

}  // namespace tovik::ipc
