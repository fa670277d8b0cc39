// The one HTTP client, over libcurl: safe for concurrent use, one transfer per request,
// connections and TLS sessions kept for reuse, request bodies streamed with their size given up
// front (never chunked), replies read as a stream, and a context that ends a transfer at once. TLS
// peers and host names are always verified; plain http only as the options allow.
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

namespace tovik::http {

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
BodyFactory BytesBody(std::string_view bytes);

struct OutgoingRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<RequestBody> body;
};

enum class PlainHTTP {
  kRefused,   // https only
  kLoopback,  // plain http to 127.0.0.1, ::1 and localhost too (the test fakes)
  kAllowed,   // any web address
};

struct ClientOptions {
  // The longest a whole exchange may take, body included; zero for no limit of its own.
  std::chrono::milliseconds timeout{0};
  // From the request being sent (and again from each redirect followed) to the reply's head;
  // zero for no limit. The body then has no limit of this kind.
  std::chrono::milliseconds head_timeout{0};
  // Redirects only to the scheme the request began with (https never turns into http).
  bool same_scheme_redirects = false;
  PlainHTTP plain_http = PlainHTTP::kRefused;
  // A CA bundle to trust in place of the system's (the TLS test).
  std::string ca_file;
};

inline const Error ErrHeadTimeout = Sentinel("no reply");
// A reply that redirects without end: the same again would go the same way.
inline const Error ErrRedirectLoop = Sentinel("too many redirects");

// A reply whose status its caller refused, kept as the typed detail of the error that
// StatusError makes.
struct StatusDetail {
  std::string op;
  int status = 0;
  std::string body;  // at most its first bytes
};

// "op: HTTP status: body", carrying the detail for error.Detail<StatusDetail>() and StatusOf.
Error StatusError(StatusDetail detail);
// The status of the refused reply in the error's chain, 0 when there is none.
int StatusOf(const Error& err);

// "404 Not Found": the code and the reason phrase as sent, else the standard one.
std::string StatusLine(int status, std::string_view reason = "");

// Sets libcurl up; a program calls it before it starts any thread (clients call it too).
void GlobalInit();

class Reply;

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and gives the reply once its head has arrived; the body is read from the
  // reply. GET and HEAD follow redirects (at most 10, more is ErrRedirectLoop; the
  // Authorization header never goes to another origin); other methods never do. Transport
  // failures and the time limits are errors that name the address's origin only; a context that
  // ended gives its own error.
  Result<Reply> Send(const Context& ctx, OutgoingRequest request) const;

  const ClientOptions& options() const { return options_; }

  struct Shared;

 private:
  ClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

// A reply: its status and headers, and its body as a stream. Closing (or destroying) it ends the
// transfer; a reply read to its end leaves its connection for the next request.
class Reply {
 public:
  struct Exchange;

  Reply();
  explicit Reply(std::unique_ptr<Exchange> x);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  int status() const;
  // The status line's reason phrase ("" over HTTP/2).
  const std::string& reason() const;
  const Headers& headers() const;
  std::string StatusLine() const { return http::StatusLine(status(), reason()); }
  // The next bytes of the body, at most `cap`; 0 at its end. A transfer that failed is an error
  // naming the origin; a context that ended gives its own error.
  Result<size_t> Read(char* buf, size_t cap);
  void Close();

 private:
  std::unique_ptr<Exchange> x_;
};

}  // namespace tovik::http
