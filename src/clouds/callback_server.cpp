/*
 * Answers HTTP on loopback with a single thread built around poll. Listen opens the socket and an
 * eventfd, Start hands the handler to the thread, and Serve takes each connection through reading
 * its head, getting a reply and sending it before the close. Stop writes to the eventfd, joins,
 * and only then closes the listener, so the loop doesn't poll a socket that is gone. The handler
 * runs on that one thread, so while it runs no other connection moves on.
 */
#include "clouds/callback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <vector>

#include "clouds/callback_request.hpp"

namespace tovik::clouds {

using Clock = std::chrono::steady_clock;

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

std::string Serialize(const http::Response& res) {
  const std::string* body = std::get_if<std::string>(&res.body);
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", res.status, Reason(res.status));
  for (const auto& [name, value] : res.headers.All()) out += name + ": " + value + "\r\n";
  out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body ? body->size() : 0);
  if (body) out += *body;
  return out;
}

// One client from accept to close. The answering flag turns true once, when out is filled, and
// from then on the connection is polled for writing instead of reading; sent marks how much of out
// has gone, since a send may take only part.
struct Connection {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string in;
  std::string out;
  size_t sent = 0;
  bool answering = false;
};

}  // namespace

Result<std::unique_ptr<CallbackServer>> CallbackServer::Listen(int port) {
  // Non-blocking, or the accept loop in Serve would hang once no client is waiting.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return Fail(ErrnoError("socket", "", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A port just left by an earlier sign-in, its connections closing, can be taken again at once.
  int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Built before the calls, so that nothing runs between a failing one and the reading of errno.
  std::string where = fmt::format("127.0.0.1:{}", port);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Fail(Errorf("listen tcp {}: bind: {}", where, std::strerror(errno)));
  }
  if (::listen(fd.Get(), 16) != 0) {
    return Fail(Errorf("listen tcp {}: {}", where, std::strerror(errno)));
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return Fail(ErrnoError("eventfd", "", errno));
  return std::unique_ptr<CallbackServer>(new CallbackServer(std::move(fd), std::move(wake), port));
}

CallbackServer::~CallbackServer() { Stop(); }

void CallbackServer::Start(http::Handler handler, CallbackServerOptions options) {
  thread_ = std::thread([this, handler = std::move(handler), options] { Serve(handler, options); });
}

// The handler must not call this, as the thread would join itself. A later call finds no joinable
// thread, so the destructor can follow an explicit Stop.
void CallbackServer::Stop() {
  if (thread_.joinable()) {
    // Serve doesn't read the count back, so the wake holds even if it is written before the thread
    // first polls.
    uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
    thread_.join();
  }
  listener_ = UniqueFd();
}

void CallbackServer::Serve(const http::Handler& handler, CallbackServerOptions options) {
  std::list<Connection> conns;
  for (;;) {
    std::vector<pollfd> fds = {{wake_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
    auto now = Clock::now();
    auto next = now + std::chrono::hours(1);
    for (auto& c : conns) {
      fds.push_back({c.fd.Get(), static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
      if (!c.answering) next = std::min(next, c.deadline);
    }
    // Rounded up: rounding down would give 0 ms in the last fraction before a deadline and make
    // the loop spin.
    int wait_ms = static_cast<int>(
        std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;  // Stop: the sockets close as this frame unwinds
    // Connections accepted below have no entry in fds yet, so the walk is bounded by the count
    // from before; entry i + 2 belongs to the i-th connection of the list.
    const size_t polled = conns.size();
    if (fds[1].revents & POLLIN) {
      for (;;) {
        int fd = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        conns.push_back({UniqueFd(fd), Clock::now() + options.header_limit});
      }
    }
    now = Clock::now();
    auto it = conns.begin();
    for (size_t i = 2; i < polled + 2; ++i) {
      Connection& c = *it;
      short ev = fds[i].revents;
      bool close = false;
      if (!c.answering && (ev & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t n = ::recv(c.fd.Get(), buf, sizeof buf, 0);
        if (n <= 0) {
          close = n == 0 || (errno != EAGAIN && errno != EINTR);
        } else {
          c.in.append(buf, static_cast<size_t>(n));
          size_t end = c.in.find("\r\n\r\n");
          std::optional<http::Response> reply;
          // A head that ends past the limit falls to the 431 branch, since c.in is then longer
          // than the limit too. A shorter unfinished one waits for more.
          if (end != std::string::npos && end + 4 <= options.header_bytes) {
            auto req = parseRequestHead(std::string_view(c.in).substr(0, end));
            reply = req ? handler(*req) : http::Response::Text(400, "Bad Request");
          } else if (c.in.size() > options.header_bytes) {
            reply = http::Response::Text(431, "Request Header Fields Too Large");
          }
          if (reply) {
            c.out = Serialize(*reply);
            c.answering = true;
            // Lets the reply start in this same pass; what the socket won't take waits for the
            // next poll.
            ev = POLLOUT;
          }
        }
      }
      // The deadline runs from the accept and isn't pushed back by arriving bytes, so a trickling
      // client is cut off too.
      if (!close && !c.answering && now >= c.deadline) close = true;
      if (!close && c.answering && (ev & (POLLOUT | POLLHUP | POLLERR))) {
        ssize_t n = ::send(c.fd.Get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) close = true;
        if (c.sent == c.out.size()) {
          // What the client sent beyond what was read would turn the close into a reset that
          // can cost it the answer.
          ::shutdown(c.fd.Get(), SHUT_WR);
          // The socket is non-blocking, so this stops once nothing more is waiting.
          char rest[4096];
          while (::recv(c.fd.Get(), rest, sizeof rest, 0) > 0) {
          }
          close = true;
        }
      }
      it = close ? conns.erase(it) : std::next(it);
    }
  }
}

}  // namespace tovik::clouds
