#include "storage/inotify_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/files.hpp"

namespace tovik::storage {
namespace {

// Names, folder names, sizes and write times; IN_ATTRIB also carries touched modification times.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                           IN_EXCL_UNLINK;

std::string JoinRel(const std::string& rel, std::string_view name) {
  if (rel.empty()) return std::string(name);
  return rel + "/" + std::string(name);
}

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool Under(const std::string& path, const std::string& prefix) {
  return path == prefix ||
         (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/');
}

class Tree {
 public:
  Tree(int fd, std::string root, ChangeQueue& out) : fd_(fd), root_(std::move(root)), out_(out) {}

  // Watches `rel` and the folders below it. With `report`, every entry found is sent, since it
  // may have appeared before its folder was watched.
  Result<void> Add(const std::string& rel, bool report) {
    std::string abs = rel.empty() ? root_ : JoinPath(root_, rel);
    int wd = inotify_add_watch(fd_, abs.c_str(), kMask);
    if (wd < 0) {
      int err = errno;
      if (rel.empty()) return Fail(Errorf("watching {}: {}", root_, ErrnoError("watch", abs, err)));
      // Out of watches or memory is a failure; a folder that went again, or that we may not
      // read, is simply not watched.
      if (err == ENOSPC || err == ENOMEM) {
        return Fail(Errorf("watching {}: {}", root_, ErrnoError("watch", abs, err)));
      }
      return {};
    }
    if (rel.empty()) {
      if (root_wd_ >= 0 && wd != root_wd_) {
        return Fail(Errorf("watching {}: the folder was replaced", root_));
      }
      root_wd_ = wd;
    }
    paths_[wd] = rel;
    std::unique_ptr<DIR, CloseDir> dir(opendir(abs.c_str()));
    if (!dir) return {};
    while (dirent* entry = readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = JoinRel(rel, name);
      if (report && !Send(child)) return {};
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        is_dir = fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(st.st_mode);
      }
      if (is_dir) {
        if (auto r = Add(child, report); !r || cancelled_) return r;
      }
    }
    return {};
  }

  // Handles one read's worth of events.
  Result<void> Handle(const char* buf, size_t size) {
    for (size_t at = 0; at < size && !cancelled_;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        // Folders created meanwhile have no watch yet: walk everything again.
        if (!Send("")) break;
        if (auto r = Add("", false); !r) return r;
        continue;
      }
      bool root = ev->wd == root_wd_;
      if (root && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        return Fail(Errorf("watching {}: the folder was removed or moved", root_));
      }
      if (ev->mask & IN_IGNORED) {
        paths_.erase(ev->wd);
        continue;
      }
      auto it = paths_.find(ev->wd);
      if (it == paths_.end() || ev->len == 0) continue;  // a dropped watch, or a folder's own
      std::string rel = JoinRel(it->second, std::string_view(ev->name));
      if (!Send(rel)) break;
      if (!(ev->mask & IN_ISDIR)) continue;
      if (ev->mask & IN_MOVED_FROM) {
        moved_from_[ev->cookie] = rel;
      } else if (auto from = moved_from_.find(ev->cookie);
                 (ev->mask & IN_MOVED_TO) && from != moved_from_.end()) {
        bool watched = Rename(from->second, rel);
        moved_from_.erase(from);
        // Renamed before its own watch could be added: watch it now.
        if (!watched) {
          if (auto r = Add(rel, true); !r) return r;
        }
      } else if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        if (auto r = Add(rel, true); !r) return r;
      }
    }
    // A folder moved away with no arrival inside the tree has left it. (Should its arrival come
    // with the next read after all, it is watched afresh then.)
    for (const auto& [cookie, rel] : moved_from_) Drop(rel);
    moved_from_.clear();
    return {};
  }

  bool cancelled() const { return cancelled_; }

 private:
  bool Send(std::string rel) {
    if (!out_.Send(std::move(rel))) cancelled_ = true;
    return !cancelled_;
  }

  // Moves the watches at and below `from` to `to`; false when `from` itself had none.
  bool Rename(const std::string& from, const std::string& to) {
    bool watched = false;
    for (auto& [wd, path] : paths_) {
      if (!Under(path, from)) continue;
      watched = watched || path == from;
      path = to + path.substr(from.size());
    }
    return watched;
  }

  void Drop(const std::string& rel) {
    for (auto it = paths_.begin(); it != paths_.end();) {
      if (Under(it->second, rel)) {
        inotify_rm_watch(fd_, it->first);
        it = paths_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const int fd_;
  const std::string root_;
  ChangeQueue& out_;
  int root_wd_ = -1;
  std::unordered_map<int, std::string> paths_;  // watch descriptor to folder, relative to root
  std::map<uint32_t, std::string> moved_from_;  // rename cookie to the folder that left
  bool cancelled_ = false;
};

}  // namespace

Result<void> InotifyWatch(const Context& ctx, const std::string& dir, ChangeQueue& out) {
  UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.Valid())
    return Fail(Errorf("watching {}: {}", dir, ErrnoError("inotify", dir, errno)));
  UniqueFd stop(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!stop.Valid()) return Fail(Errorf("creating event: {}", ErrnoError("eventfd", dir, errno)));
  auto on_done = ctx.OnDone([fd = stop.Get()] {
    uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  });

  Tree tree(inotify.Get(), dir, out);
  if (auto r = tree.Add("", false); !r || tree.cancelled()) return r;

  alignas(inotify_event) char buf[65536];
  for (;;) {
    pollfd fds[2] = {{inotify.Get(), POLLIN, 0}, {stop.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Fail(Errorf("waiting for changes: {}", ErrnoError("poll", dir, errno)));
    }
    if (fds[1].revents != 0) return {};
    ssize_t n = ::read(inotify.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(Errorf("reading changes in {}: {}", dir, ErrnoError("read", dir, errno)));
    }
    if (auto r = tree.Handle(buf, static_cast<size_t>(n)); !r || tree.cancelled()) return r;
  }
}

}  // namespace tovik::storage
