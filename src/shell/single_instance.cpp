/*
 * Lets the first process of a user hold a socket name and makes later ones ask it to show itself.
 * Whether bind succeeds decides the role: the winner listens and starts a thread that serves
 * hand-overs until the destructor signals the eventfd, while a loser connects, sends the request
 * and waits for the confirmation. The confirmation goes out after the callback has run. Callback
 * changes and callback runs share one mutex.
 */
#include "shell/single_instance.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "shell/types.hpp"

namespace tovik::shell {
namespace {

constexpr std::string_view kShow = "show\n";
constexpr std::string_view kDone = "ok\n";
// Bounds the wait on both ends. For the later instance it also covers the time the holder's
// callback takes, since the answer follows it.
constexpr int kReplyTimeoutMs = 5000;

struct Address {
  sockaddr_un addr{};
  socklen_t size = 0;
};

// An abstract name: a leading NUL, no file on disk, gone with the last socket.
Address AbstractAddress(const std::string& id) {
  Address a;
  a.addr.sun_family = AF_UNIX;
  std::string name = "tovik." + id + "." + std::to_string(getuid());
  name.resize(std::min(name.size(), sizeof(a.addr.sun_path) - 1));
  std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
  // Every byte counted in the length is part of an abstract name, so trailing zeros must stay out.
  // With id "x" and user 1000 the name has 12 bytes, after the family field and the leading NUL.
  a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

// Reads until `want` arrived, the peer closed, or the time ran out; true for `want`.
bool ReadReply(int fd, std::string_view want, int timeout_ms) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < want.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[16];
    // Asks for no more than is still missing: after "sh" of "show\n" the next read takes at most 3
    // bytes.
    ssize_t r = read(fd, buf, std::min(sizeof(buf), want.size() - got.size()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got.append(buf, static_cast<size_t>(r));
  }
  return got == want;
}

bool WriteText(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::Claim(const std::string& id,
                                                              std::function<void()> on_show,
                                                              Logger log) {
  Address address = AbstractAddress(id);
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.Valid()) return Fail(ErrnoError("single instance: socket", "", errno));
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.size) == 0) {
    if (listen(listener.Get(), 8) != 0) {
      return Fail(ErrnoError("single instance: listen", "", errno));
    }
    UniqueFd stop(eventfd(0, EFD_CLOEXEC));
    if (!stop.Valid()) return Fail(ErrnoError("single instance: eventfd", "", errno));
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(std::move(listener), std::move(stop), std::move(on_show), log));
  }
  if (errno != EADDRINUSE) return Fail(ErrnoError("single instance: bind", "", errno));

  // Someone holds the name: hand over to it. The holder may be between bind and listen, so a
  // refused connection is tried again for a moment.
  UniqueFd peer;
  for (int attempt = 0;; ++attempt) {
    // A fresh socket for each attempt, because POSIX leaves a socket's state unspecified after a
    // failed connect.
    peer = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer.Valid()) return Fail(ErrnoError("single instance: socket", "", errno));
    if (connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.size) == 0) {
      break;
    }
    // Up to 21 attempts with 20 pauses of 50 ms, so about one second in all.
    if (errno != ECONNREFUSED || attempt == 20) {
      return Fail(ErrnoError("single instance: connecting to the running instance", "", errno));
    }
    usleep(50'000);
  }
  if (!SameUser(peer.Get())) {
    log.Warn("single instance: the name is held by another user; running without the lock");
    // A success that holds a null pointer: callers must check the pointer as well as the result.
    return std::unique_ptr<SingleInstance>();
  }
  if (!WriteText(peer.Get(), kShow) || !ReadReply(peer.Get(), kDone, kReplyTimeoutMs)) {
    return Fail(Error("single instance: the running instance did not answer"));
  }
  return Fail(ErrHandedOver);
}

SingleInstance::SingleInstance(UniqueFd listener, UniqueFd stop, std::function<void()> on_show,
                               Logger log)
    : listener_(std::move(listener)),
      stop_(std::move(stop)),
      on_show_(std::move(on_show)),
      log_(std::move(log)) {
  // Started in the body, once all members that Serve uses are initialized.
  thread_ = std::thread([this] { Serve(); });
}

SingleInstance::~SingleInstance() {
  // Wakes the poll in Serve. The join must come before the members are destroyed, as the thread
  // still uses them; it also waits for a hand-over in progress.
  uint64_t one = 1;
  (void)!write(stop_.Get(), &one, sizeof(one));
  thread_.join();
}

void SingleInstance::OnShow(std::function<void()> on_show) {
  std::lock_guard lock(mu_);
  on_show_ = std::move(on_show);
}

void SingleInstance::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop signal is looked at before the listener, so a pending connection does not delay the
    // end.
    if (n < 0 || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd conn(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn.Valid()) continue;
    if (!SameUser(conn.Get())) {
      log_.Warn("single instance: ignored a connection from another user");
      continue;
    }
    if (!ReadReply(conn.Get(), kShow, kReplyTimeoutMs)) continue;
    {
      // The callback runs under the lock, so it must not call OnShow itself: the mutex is not
      // recursive.
      std::lock_guard lock(mu_);
      if (on_show_) on_show_();
    }
    WriteText(conn.Get(), kDone);
  }
}

}  // namespace tovik::shell
