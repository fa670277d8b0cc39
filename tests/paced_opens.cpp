// A slow disk for end-to-end tests: holds every open of a file directly inside FOLDER (files
// being created there too) for MS milliseconds before the kernel lets it go on, through fanotify
// permission events (needs CAP_SYS_ADMIN). Prints "ready" once the folder is watched, "holding
// NAME" when an open starts to wait and "opened NAME" for each open it let through; ends when
// killed, which lets any held open go on.
//
//   tovik_paced_opens FOLDER MS
#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string NameOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "?";
  std::string path(target, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Hold(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER MS\n", argv[0]);
    return 2;
  }
  long ms = std::strtol(argv[2], nullptr, 10);
  int group = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (group < 0) {
    std::fprintf(stderr, "fanotify_init: %s\n", std::strerror(errno));
    return 1;
  }
  if (fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, argv[1]) <
      0) {
    std::fprintf(stderr, "fanotify_mark %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  alignas(fanotify_event_metadata) char buf[4096];
  for (;;) {
    ssize_t n = read(group, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "reading events: %s\n", n < 0 ? std::strerror(errno) : "end");
      return 1;
    }
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buf);
    for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
      if (event->fd < 0) continue;
      std::printf("holding %s\n", NameOf(event->fd).c_str());
      std::fflush(stdout);
      Hold(ms);
      fanotify_response allow{event->fd, FAN_ALLOW};
      if (write(group, &allow, sizeof allow) != sizeof allow) {
        std::fprintf(stderr, "answering: %s\n", std::strerror(errno));
        return 1;
      }
      std::printf("opened %s\n", NameOf(event->fd).c_str());
      std::fflush(stdout);
      close(event->fd);
    }
  }
}
