/*
 * Runs an httplib server on a thread of its own and answers from tables that a test may fill while
 * it runs. A request reaches Dispatch directly or, with its body already read, through Count;
 * there it is logged, meets the next scripted fault for its address, if one is left, and then goes
 * to the newest matching route. The server's threads and the test share the log, routes, scripts
 * and count under one mutex, which is not held while a route's handler runs.
 */
#include "base/testing/loopback_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace tovik::test {

// A missing header and an empty one both give "". httplib compares header names without regard to
// case; Param's names must match exactly.
std::string LoggedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

std::string LoggedRequest::Param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

std::string Sha256Base64URL(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64] = {};
  // The 32 digest bytes become 44 characters, the last of them one '=', so 43 remain once the
  // padding is stripped.
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  std::string out(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// An empty body falls back on "Content-Length", and a request with neither has length 0.
size_t BodyLength(const httplib::Request& req) {
  if (!req.body.empty()) return req.body.size();
  return req.get_header_value<uint64_t>("Content-Length");
}

// The two fields part once a body was dropped: 10 bytes kept and then 100000 dropped leave `bytes`
// 10 long and `size` at 100010.
void Received::Add(const httplib::Request& req) {
  bytes += req.body;
  size += BodyLength(req);
}

// Binding with port 0 lets the kernel choose a free port, and getsockname writes it back into
// `addr`. The socket closes without ever listening.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

LoopbackServer::LoopbackServer(Bodies bodies) : server_(std::make_unique<httplib::Server>()) {
  Start(bodies);
}

// SSLServer is a Server, so Start treats both alike; tls_ only changes the scheme that base()
// gives.
LoopbackServer::LoopbackServer(X509* cert, EVP_PKEY* key)
    : server_(std::make_unique<httplib::SSLServer>(cert, key)), tls_(true) {
  Start(Bodies::kKept);
}

void LoopbackServer::Start(Bodies bodies) {
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Dispatch(req, res);
  };
  const std::string any = ".*";
  if (bodies == Bodies::kCounted) {
    // Requests with a body come here first; those without go on to `dispatch`.
    httplib::Server::HandlerWithContentReader count =
        [this](const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& read) { Count(req, res, read); };
    server_->Post(any, count);
    server_->Put(any, count);
    server_->Patch(any, count);
    server_->Delete(any, count);
  }
  // httplib sends HEAD requests here too. Dispatch sees their method as "HEAD", so a route added
  // for "GET" does not answer them.
  server_->Get(any, dispatch);
  server_->Post(any, dispatch);
  server_->Put(any, dispatch);
  server_->Patch(any, dispatch);
  server_->Delete(any, dispatch);
  server_->Options(any, dispatch);
  server_->set_keep_alive_max_count(1000);
  // A reply goes out as its head and then its body: without this the body waits for the
  // client's delayed acknowledgement of the head (some 40 ms a request).
  server_->set_tcp_nodelay(true);
  // Stopping waits for idle connections: keep that short.
  server_->set_keep_alive_timeout(1);
  // Bound before the thread exists, so port_ is known when the constructor returns, and a failure
  // can throw with no thread left to join.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the server runs would be lost, and the thread never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Releasing comes first: a held request blocks one of the server's workers, and the join would
// wait for it forever.
LoopbackServer::~LoopbackServer() {
  Release();
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::base() const {
  return fmt::format("{}://127.0.0.1:{}", tls_ ? "https" : "http", port_);
}

void LoopbackServer::Route(const std::string& method, const std::string& pattern, Handler handler) {
  std::lock_guard lock(mu_);
  // A later route for the same address replaces an earlier one.
  routes_.insert(routes_.begin(), RouteEntry{method, std::regex(pattern), std::move(handler)});
}

// Scripts for the same address are used up in the order they were added; one with no faults left
// is passed over.
void LoopbackServer::Script(const std::string& method, const std::string& pattern,
                            std::vector<Fault> faults) {
  std::lock_guard lock(mu_);
  scripts_.push_back(ScriptEntry{method, std::regex(pattern), std::move(faults)});
}

// released_ stays true from here on, so later faults with `hold` no longer wait.
void LoopbackServer::Release() {
  std::lock_guard lock(mu_);
  released_ = true;
  released_cv_.notify_all();
}

std::vector<LoggedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

// Filters a copy of the log, and compares `path` exactly rather than as a pattern.
std::vector<LoggedRequest> LoopbackServer::Requests(const std::string& method,
                                                    const std::string& path) const {
  std::vector<LoggedRequest> out;
  for (auto& r : Requests()) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

void LoopbackServer::ClearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
}

uint64_t LoopbackServer::Counted() const {
  std::lock_guard lock(mu_);
  return counted_;
}

void LoopbackServer::Count(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& read) {
  httplib::Request whole = req;
  const auto stated = req.get_header_value<uint64_t>("Content-Length");
  // A body of 65536 bytes is still kept and one of 65537 is counted. One that states no length
  // gives 0 here and is kept.
  const bool count = stated > kCountedOver;
  uint64_t n = 0;
  const bool read_all = read([&](const char* data, size_t size) {
    if (count) {
      n += size;
    } else {
      whole.body.append(data, size);
    }
    return true;
  });
  // A body cut short, or longer than it said, is no upload.
  if (!read_all || (count && n != stated)) {
    // Returning before Dispatch means the request is neither logged nor uses up a fault.
    res.status = 400;
    return;
  }
  if (count) {
    std::lock_guard lock(mu_);
    counted_ += n;
  } else if (whole.get_header_value("Content-Type")
                 .starts_with("application/x-www-form-urlencoded")) {
    // httplib fills the form fields in only when it reads the body itself, so a body taken through
    // a reader needs this step.
    httplib::detail::parse_query_text(whole.body, whole.params);
  }
  Dispatch(whole, res);
}

void LoopbackServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
  // Any body still present equals its own length, so this holds only for an empty one whose
  // "Content-Length" is above zero, as Count leaves it. Its hash is left empty, since there are no
  // bytes to hash.
  const bool counted = BodyLength(req) != req.body.size();
  LoggedRequest logged{req.method,
                       req.path,
                       {},
                       req.headers,
                       counted ? std::string() : Sha256Hex(req.body),
                       req.body.substr(0, 65536)};
  // req.params also holds the fields of a form body, so Param finds those too. A repeated name
  // keeps each of its values.
  for (const auto& [k, v] : req.params) logged.query.emplace(k, v);
  std::optional<Fault> fault;
  Handler handler;
  {
    std::unique_lock lock(mu_);
    // Logged before any wait, so a test can see a held request arrive.
    log_.push_back(std::move(logged));
    for (auto& s : scripts_) {
      if (s.method == req.method && !s.faults.empty() && std::regex_match(req.path, s.pattern)) {
        fault = s.faults.front();
        // Taken out before the wait below, so a second request meanwhile meets the next fault and
        // not this one again.
        s.faults.erase(s.faults.begin());
        break;
      }
    }
    if (fault && fault->hold) {
      // The wait lets go of mu_, so the test and other requests carry on. Routes are searched
      // afterwards, so one added during the hold still counts.
      released_cv_.wait(lock, [this] { return released_; });
    }
    for (auto& r : routes_) {
      if (r.method == req.method && std::regex_match(req.path, r.pattern)) {
        // Copied so it can run without the lock: a handler may then call Route or Requests, which
        // take mu_ themselves.
        handler = r.handler;
        break;
      }
    }
  }
  if (fault && fault->drop) {
    res.status = 200;
    // The head promises 1 MiB, but the provider fails on its first call, so no body follows.
    // `drop` is tested before `status` and wins when both are set.
    res.set_content_provider(1 << 20, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  // A fault that only holds has status 0 and goes on to the route's own answer.
  if (fault && fault->status != 0) {
    res.status = fault->status;
    if (!fault->retry_after.empty()) res.set_header("Retry-After", fault->retry_after);
    return;
  }
  if (!handler) {
    res.status = 404;
    return;
  }
  handler(req, res);
}

}  // namespace tovik::test
