// An HTTP client over libcurl for addresses on the web: http and https only, TLS peers always
// verified, redirects followed (at most 10), a time limit per request, and cancellation through
// the Context. Made once at start-up and shared; Send may run on many threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/http.hpp"
#include "base/result.hpp"

namespace tovik::http {

struct ClientOptions {
  // The longest a whole exchange may take, body included; zero for no limit of its own.
  std::chrono::milliseconds timeout{0};
  // The longest to wait for an answer's head (after each redirect anew); zero for no limit.
  std::chrono::milliseconds head_timeout{0};
  // Redirects only to the scheme the request began with (https never turns into http).
  bool same_scheme_redirects = false;
};

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
};

// The status and headers of the final answer (after redirects).
struct ResponseHead {
  int status = 0;
  std::string reason;  // the status line's reason phrase ("" over HTTP/2)
  Headers headers;

  // "404 Not Found": the code and the reason phrase as sent, else the standard one.
  std::string StatusLine() const;
};

inline const Error ErrHeadTimeout = Sentinel("http client: timeout awaiting response headers");

// Sees the head before any of the body; an error ends the exchange with that error.
using HeadHandler = std::function<Result<void>(const ResponseHead&)>;
// Receives the body piece by piece; an error ends the exchange with that error.
using BodyHandler = std::function<Result<void>(std::string_view)>;

// Sets libcurl up; a program calls it before it starts any thread (clients call it too).
void GlobalInit();

class Client {
 public:
  explicit Client(ClientOptions options = {});

  // Sends the request and streams the answer to the handlers. Transport failures, the time
  // limits (the client's, its head limit and the context's deadline) and cancellation are
  // errors; a context that ended wraps its own error. Errors from the handlers come back as they
  // were.
  Result<ResponseHead> Send(const Context& ctx, const OutgoingRequest& request,
                            const HeadHandler& on_head, const BodyHandler& on_body) const;

 private:
  ClientOptions options_;
};

}  // namespace tovik::http
