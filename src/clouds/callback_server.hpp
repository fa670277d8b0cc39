// The sign-in's loopback web server: one thread that serves every connection itself, so that
// stopping it closes the listener and each open connection at once (a browser's idle
// pre-connection keeps neither the port nor the thread), and nothing of it runs after Stop.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "base/files.hpp"
#include "base/http.hpp"
#include "base/result.hpp"

namespace tovik::clouds {

struct CallbackServerOptions {
  // A connection whose request head is not complete by then is closed.
  std::chrono::milliseconds header_limit{10'000};
  // A longer head is answered 431.
  size_t header_bytes = 16 * 1024;
};

class CallbackServer {
 public:
  // Listens on 127.0.0.1:port; the error is the listening failure.
  static Result<std::unique_ptr<CallbackServer>> Listen(int port);
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  int port() const { return port_; }
  // Serves `handler` on its own thread: every request, whatever its path, goes to it.
  void Start(http::Handler handler, CallbackServerOptions options);
  // Closes the listener and every connection, and waits until the thread has ended.
  void Stop();

 private:
  CallbackServer(UniqueFd listener, UniqueFd wake, int port)
      : listener_(std::move(listener)), wake_(std::move(wake)), port_(port) {}
  void Serve(const http::Handler& handler, CallbackServerOptions options);

  UniqueFd listener_;
  UniqueFd wake_;
  int port_;
  std::thread thread_;
};

}  // namespace tovik::clouds
