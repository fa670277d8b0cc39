// Linked into every test that speaks HTTP: a connection to anything but loopback ends the test at
// once, so a test that would reach a real host fails loudly instead of quietly using the network.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Allowed(const sockaddr* addr) {
  switch (addr->sa_family) {
    case AF_UNSPEC:  // dissolving a datagram socket's peer
    case AF_UNIX:
      return true;
    case AF_INET: {
      auto* in = reinterpret_cast<const sockaddr_in*>(addr);
      return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
      if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
      return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    default:
      return false;
  }
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* addr, socklen_t len) {
  using ConnectFn = int (*)(int, const sockaddr*, socklen_t);
  static ConnectFn real = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
  if (addr != nullptr && !Allowed(addr)) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    } else if (addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                sizeof text);
    }
    std::fprintf(stderr, "loopback guard: a test tried to connect to %s, outside loopback\n", text);
    std::abort();
  }
  return real(fd, addr, len);
}
