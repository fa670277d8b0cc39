// The synchronous endpoint's body: any body gets 400 "bad request" or a 200 answer whose body is
// one JSON object holding "result", and "error" only when the call failed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ipc/bytes.hpp"
#include "ipc/router.hpp"
#include "ipc/sync.hpp"

namespace {

// The router is built on the first call and never freed, so it outlives the static handler made
// from it.
const tovik::ipc::Router& FuzzRouter() {
  static const tovik::ipc::Router* router = [] {
    auto* r = new tovik::ipc::Router();
    r->Handle("echo",
              [](const tovik::Context&, const tovik::ipc::Call& call)
                  -> tovik::Result<tovik::json::Value> { return tovik::json::Value(call.Args); });
    // Fails when the first argument doesn't decode as bytes, which lets inputs reach the
    // failed-call answer checked below.
    r->Handle("bytes",
              [](const tovik::Context&,
                 const tovik::ipc::Call& call) -> tovik::Result<tovik::json::Value> {
                tovik::ipc::Bytes bytes;
                if (auto d = call.Arg(0, bytes); !d) return tovik::Fail(d.error());
                return tovik::json::Write(bytes);
              });
    return r;
  }();
  return *router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tovik::http::Handler sync = tovik::ipc::SyncHandler(FuzzRouter());
  tovik::http::Request request;
  request.method = "POST";
  request.path = std::string(tovik::ipc::kSyncPath);
  request.body.assign(reinterpret_cast<const char*>(data), size);
  tovik::http::Response response = sync(request);
  // std::get throws if the body is held as another type, so a body that isn't text also ends the
  // run.
  const std::string& body = std::get<std::string>(response.body);
  if (response.status == 400) {
    if (body != "bad request") std::abort();
    return 0;
  }
  if (response.status != 200) std::abort();
  auto answer = tovik::json::Parse(body);
  if (!answer || !answer->is_object() || !answer->contains("result")) std::abort();
  // A failed call still carries "result", but as null, next to a non-empty error text. The
  // presence of "result" was settled above, so indexing it here adds no key.
  if (answer->contains("error") &&
      (!(*answer)["result"].is_null() || !(*answer)["error"].is_string() ||
       (*answer)["error"].get<std::string>().empty())) {
    std::abort();
  }
  return 0;
}
