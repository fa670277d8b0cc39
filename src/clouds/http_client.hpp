// The one HTTP client of the clouds, over libcurl: safe for concurrent use, one transfer per
// request, connections and TLS sessions kept for reuse, request bodies streamed with their size
// given up front (never chunked), replies read as a stream, and a context that ends a transfer at
// once. TLS peers and host names are always verified; plain http is refused unless the client is
// told to allow it to loopback hosts (the test fakes).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/http.hpp"
#include "base/result.hpp"

namespace tovik::clouds {

// Fills `buf` with up to `cap` of the next bytes and answers how many; 0 only at the end.
using ReadFunc = std::function<Result<size_t>(char* buf, size_t cap)>;

// `size` bytes that `read` gives in order.
struct RequestBody {
  int64_t size = 0;
  ReadFunc read;
};

// Gives a fresh reader over the same bytes each time, so an attempt never reuses another's.
using BodyFactory = std::function<RequestBody()>;

// Over `bytes`, which must stay as they are until the last request using them is done.
BodyFactory bytesBody(std::string_view bytes);

struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  http::Headers headers;
  std::optional<RequestBody> body;
};

// Ends a back-off wait: ErrCancelled when the context ends first.
using Sleeper = std::function<Result<void>(const Context&, std::chrono::milliseconds)>;
Result<void> sleep(const Context& ctx, std::chrono::milliseconds d);

struct HTTPClientOptions {
  // From the request being sent to the reply's head; the body then has no time limit.
  std::chrono::milliseconds header_timeout{30'000};
  // Plain http to 127.0.0.1, ::1 and localhost (the test fakes); https only otherwise.
  bool loopback_http = false;
  // A CA bundle to trust in place of the system's (the TLS test).
  std::string ca_file;
  // How back-off waits between attempts are spent.
  Sleeper sleep = clouds::sleep;
};

class Response;

class HTTPClient {
 public:
  explicit HTTPClient(HTTPClientOptions options = {});
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends the request and gives the reply once its head has arrived; the body is read from the
  // response. GET and HEAD follow redirects (at most 10, more is ErrRedirectLoop; the
  // Authorization header never goes to another origin); other methods never do. Transport
  // failures are errors that name the address's origin only.
  Result<Response> Send(const Context& ctx, HTTPRequest request) const;

  Result<void> Sleep(const Context& ctx, std::chrono::milliseconds d) const {
    return options_.sleep(ctx, d);
  }
  const HTTPClientOptions& options() const { return options_; }

  struct Shared;

 private:
  HTTPClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

// A reply: its status and headers, and its body as a stream. Closing (or destroying) it ends the
// transfer; a reply read to its end leaves its connection for the next request.
class Response {
 public:
  struct Exchange;

  Response();
  explicit Response(std::unique_ptr<Exchange> x);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  const http::Headers& headers() const;
  // The next bytes of the body, at most `cap`; 0 at its end. A transfer that failed or a context
  // that ended is an error.
  Result<size_t> Read(char* buf, size_t cap);
  void Close();

 private:
  std::unique_ptr<Exchange> x_;
};

}  // namespace tovik::clouds
