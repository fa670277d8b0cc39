#include "ipc/sync.hpp"

#include <utility>

namespace tovik::ipc {
namespace {

struct syncRequest {
  std::string channel;
  std::vector<json::Value> args;
};

struct syncResponse {
  json::Value result;  // null when the request failed
  std::string error;
};

}  // namespace
}  // namespace tovik::ipc

template <>
struct tovik::json::Fields<tovik::ipc::syncRequest> {
  using T = tovik::ipc::syncRequest;
  static constexpr auto kList = std::make_tuple(F("channel", &T::channel), F("args", &T::args));
};

template <>
struct tovik::json::Fields<tovik::ipc::syncResponse> {
  using T = tovik::ipc::syncResponse;
  static constexpr auto kList =
      std::make_tuple(F("result", &T::result), F("error", &T::error, Omit::Empty));
};

namespace tovik::ipc {
namespace {

// Reads the request from the first JSON value of the body; nothing when the body can't be read.
std::optional<Call> ReadSyncRequest(std::string_view body) {
  auto value = json::ParseFirst(body.substr(0, kSyncBodyLimit));
  if (!value) return std::nullopt;
  syncRequest request;
  if (!json::Read(*value, request) || request.channel.empty()) return std::nullopt;
  Call call{std::move(request.channel), "", {}};
  call.Args.reserve(request.args.size());
  for (const json::Value& arg : request.args) call.Args.push_back(json::Dump(arg));
  return call;
}

}  // namespace

http::Handler SyncHandler(const Router& router) {
  return [&router](const http::Request& req) {
    if (req.method != "POST") return http::Response::Text(405, "method not allowed");
    std::optional<Call> call = ReadSyncRequest(req.body);
    if (!call) return http::Response::Text(400, "bad request");
    http::Response resp;
    resp.headers.Set("Content-Type", "application/json");
    // Dump replaces invalid UTF-8 instead of failing, so encoding the answer cannot fail.
    if (auto result = router.Dispatch(req.context, *call)) {
      // As Dump writes {"result": value}, with the result's text as it stands.
      resp.body = "{\"result\":" + std::move(*result).Encode() + "}";
    } else {
      resp.body = json::Dump(json::Write(syncResponse{nullptr, result.error().Message()}));
    }
    return resp;
  };
}

http::Handler Middleware(http::Handler sync, http::Handler next) {
  return [sync = std::move(sync), next = std::move(next)](const http::Request& req) {
    return req.path == kSyncPath ? sync(req) : next(req);
  };
}

}  // namespace tovik::ipc
