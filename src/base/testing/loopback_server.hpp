// A web service on 127.0.0.1 for the tests of every module that speaks HTTP: an ephemeral port,
// a log of every request, routes added at any time, and scripted faults per route. A benchmark's
// server can count large bodies instead of keeping them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tovik::test {

struct LoggedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> query;  // decoded
  httplib::Headers headers;
  std::string body_sha256;  // lower-case hex; empty for a counted body
  std::string body;         // the first 64 KiB

  std::string Header(const std::string& name) const;
  std::string Param(const std::string& name) const;
};

// What the next answer of a route does instead of (or before) the route's own.
struct Fault {
  int status = 0;           // answer this status with an empty body
  std::string retry_after;  // with this "Retry-After", when set
  bool hold = false;        // answer only once Release() is called or the server stops
  bool drop = false;        // send the head, then close with the body cut short
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// What the server does with the requests' bodies.
enum class Bodies {
  kKept,     // read whole into the request and hashed into the log
  kCounted,  // over kCountedOver bytes only counted, as a plain sink reads (a benchmark's uploads)
};
inline constexpr size_t kCountedOver = 64 << 10;

// The length of a request's body: its bytes, or those a counting server read and dropped (then
// the body is empty and "Content-Length" says what was counted).
size_t BodyLength(const httplib::Request& req);

// What a fake holds of the bytes it was sent: the bytes, and their length, which is all that is
// left of bodies a counting server dropped.
struct Received {
  std::string bytes;
  size_t size = 0;

  Received() = default;
  explicit Received(std::string b) : bytes(std::move(b)), size(bytes.size()) {}
  void Add(const httplib::Request& req);
};

class LoopbackServer {
 public:
  explicit LoopbackServer(Bodies bodies = Bodies::kKept);
  // With TLS: the certificate and key to serve.
  LoopbackServer(X509* cert, EVP_PKEY* key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https).
  std::string base() const;

  // `pattern` is a regular expression matched against the whole path.
  void Route(const std::string& method, const std::string& pattern, Handler handler);
  // The next matching requests meet these faults, one each, in order.
  void Script(const std::string& method, const std::string& pattern, std::vector<Fault> faults);
  // Lets held answers go.
  void Release();

  std::vector<LoggedRequest> Requests() const;
  // The bytes of all the bodies counted so far.
  uint64_t Counted() const;
  std::vector<LoggedRequest> Requests(const std::string& method, const std::string& path) const;
  void ClearLog();

 private:
  struct RouteEntry {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  struct ScriptEntry {
    std::string method;
    std::regex pattern;
    std::vector<Fault> faults;
  };
  void Start(Bodies bodies);
  void Dispatch(const httplib::Request& req, httplib::Response& res);
  // Reads the body itself: counted when it is large, else kept as the server would keep it.
  void Count(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader& read);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<RouteEntry> routes_;
  std::vector<ScriptEntry> scripts_;
  std::vector<LoggedRequest> log_;
  uint64_t counted_ = 0;
};

// A port on 127.0.0.1 where nothing listens: connecting to it is refused.
int ClosedPort();

// Lower-case hexadecimal SHA-256 and unpadded base64url of SHA-256.
std::string Sha256Hex(std::string_view data);
std::string Sha256Base64URL(std::string_view data);

}  // namespace tovik::test
