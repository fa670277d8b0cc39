// The synchronous endpoint: a page that needs an answer before it can render posts
// {"channel", "args"} and reads {"result", "error"}.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/http.hpp"
#include "ipc/router.hpp"

namespace tovik::ipc {

inline constexpr std::string_view kSyncPath = "/__tovik/ipc-sync";
// The first JSON value of a body must end within this many bytes.
inline constexpr size_t kSyncBodyLimit = 1'048'576;

// Answers POST requests through `router` (which must outlive the handler), with an empty
// window name.
http::Handler SyncHandler(const Router& router);
// Sends requests for exactly kSyncPath, whatever their method, to `sync`, and all others on to
// `next`.
http::Handler Middleware(http::Handler sync, http::Handler next);

}  // namespace tovik::ipc
