// Reaching paths inside the storage root without following symbolic links. The root itself may
// be a link (the user chose it); below it nothing is followed, and a "storage" or ".thumbnails"
// folder that is a link is not used.
#include "base/beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/file_tree.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// The root opened (following links) and `abs` relative to it.
struct Rooted {
  // Closed when the Rooted goes away, so callers keep the whole struct alive while they work below
  // the root.
  UniqueFd fd;
  std::string root;
  // Has no leading slash and is not empty, because rooted refuses the root itself.
  std::string rel;
};

// The path is checked before MakeDirs runs, so a refused path does not bring a missing root into
// being.
Result<Rooted> rooted(const std::string& root_path, const std::string& abs, bool make_root) {
  auto root = absoluteClean(root_path);
  if (!root) return Fail(Errorf("storage root: {}", root.error()));
  std::string path = cleanPath(abs);
  if (path == *root || !within(path, *root)) return Fail(Errorf("{}: {}", ErrOutsideRoot, abs));
  if (make_root) {
    if (auto r = MakeDirs(*root); !r) return Fail(r.error());
  }
  auto fd = OpenFile(*root, O_RDONLY | O_DIRECTORY);
  if (!fd) return Fail(fd.error());
  // Skips the root and the slash after it. A root of "/" is that slash already: "/a/b" gives
  // "a/b", while "/data/a" under "/data" skips 5 + 1 characters and gives "a".
  std::string rel = path.substr(root->size() + (*root == "/" ? 0 : 1));
  return Rooted{std::move(*fd), std::move(*root), std::move(rel)};
}

}  // namespace

// Explains an ErrSymlink failure when the first folder below the root is the link. Other errors,
// and links further down, come back unchanged.
Error Store::linkError(int root_fd, const std::string& root, std::string_view rel,
                       Error err) const {
  if (!Is(err, ErrSymlink)) return err;
  // "storage/Work/b.txt" gives "storage"; without a slash, find gives npos and the whole of `rel`
  // is taken.
  std::string top(rel.substr(0, rel.find('/')));
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW describes the link itself; a stat that followed it would not report
  // S_ISLNK.
  if (::fstatat(root_fd, top.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    return err;
  }
  std::string path = JoinPath(root, top);
  bool first;
  {
    std::lock_guard lock(linkMu_);
    // insert reports true just for a path not yet in the set, so each link is logged once per
    // store, however many calls run into it. The lock covers the set and is released before
    // logging.
    first = linkLogged_.insert(path).second;
  }
  if (first) opts_.Log.Error("storage folder is a symbolic link", {Attr("path", path)});
  return Errorf("{} is a symbolic link and is not used: {}", path, err);
}

// Needs an existing root, which is opened afresh for each call. The caller owns the returned
// descriptor, which does not depend on the root's.
Result<UniqueFd> Store::openBeneath(const std::string& abs, int flags, mode_t mode) const {
  auto r = rooted(Root(), abs, false);
  if (!r) return Fail(r.error());
  auto fd = OpenBeneath(r->fd.Get(), r->rel, flags, mode);
  if (!fd) return Fail(linkError(r->fd.Get(), r->root, r->rel, fd.error()));
  return fd;
}

// Unlike openBeneath, this also makes the root when it is missing.
Result<UniqueFd> Store::makeFolder(const std::string& abs, Make make) const {
  auto r = rooted(Root(), abs, true);
  if (!r) return Fail(r.error());
  bool made_storage = false;
  auto before_make = [&](std::string_view rel) {
    // Stays true once set, so making "storage" and then "storage/Work" in one call still leads to
    // the mark below.
    made_storage = made_storage || rel == "storage";
    if (make == Make::kAnnounced) ignore(JoinPath(r->root, rel));
  };
  auto fd = MakeDirsBeneath(r->fd.Get(), r->rel, 0755, before_make);
  if (!fd) return Fail(linkError(r->fd.Get(), r->root, r->rel, fd.error()));
  // Set just when this call went to make the folder; a storage folder that was already there is
  // not marked here.
  if (made_storage) {
    // Only a later move's merge depends on the mark; the write itself goes on without it.
    if (auto m = markShelf(r->fd.Get(), JoinPath(r->root, "storage")); !m) {
      opts_.Log.Warn("marking the storage folder", {Attr("err", m.error())});
    }
  }
  return fd;
}

// Holds the parent folder open, so later steps go by name inside that folder even if the path
// above it is renamed or replaced. The name itself is not looked at, and `st` is left for
// placeFile. A file directly in the root fails, since its parent is the root, which rooted
// refuses.
Result<Store::Place> Store::place(const std::string& abs) const {
  auto dir = openBeneath(DirName(abs), O_RDONLY | O_DIRECTORY);
  if (!dir) return Fail(dir.error());
  return Place{.dir = std::move(*dir), .name = BaseName(abs), .path = abs};
}

Result<Store::Place> Store::placeFile(const std::string& abs) const {
  auto p = place(abs);
  if (!p) return p;
  if (::fstatat(p->dir.Get(), p->name.c_str(), &p->st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(ErrnoError("stat", abs, errno));
  }
  // The stat did not follow links, so a link to a regular file is refused here too.
  if (!S_ISREG(p->st.st_mode)) return Fail(Errorf("{}: {} is not a file", ErrOutsideRoot, abs));
  return p;
}

// Finds the real bytes of a last name that reached the program as text, where invalid UTF-8 shows
// as U+FFFD. Folders above it are taken as given. Without a single match `abs` comes back
// unchanged, and the caller's own access reports what is wrong.
Result<std::string> Store::onDisk(const std::string& abs) const {
  const std::string name = BaseName(abs);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (name.find(kReplacement) == std::string::npos) return abs;
  auto p = place(abs);
  struct stat st {};
  // A file whose name really contains U+FFFD wins over any lookalike.
  if (!p || ::fstatat(p->dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return abs;
  auto entries = readEntries(p->dir.Get(), DirName(abs));
  if (!entries) return abs;
  const std::string text = json::Dump(json::Value(name));
  std::optional<std::string> found;
  for (const auto& e : *entries) {
    // Both names are compared in their JSON form. Valid names are passed over: the exact name was
    // already tried above.
    if (ValidUTF8(e.name) || json::Dump(json::Value(e.name)) != text) continue;
    // Two different invalid names can have the same text; picking one could act on the wrong file,
    // so neither is used.
    if (found) {
      return Fail(Errorf("{}: {} stands for several files whose names are not valid UTF-8",
                         ErrInvalidName, Quote(name)));
    }
    found = e.name;
  }
  return found ? JoinPath(DirName(abs), *found) : abs;
}

Result<Store::Opened> Store::OpenStored(const domain::StoredFile& file) const {
  auto abs = AbsPath(file);
  if (!abs) return Fail(abs.error());
  auto p = placeFile(*abs);
  if (!p) return Fail(p.error());
  // Non-blocking, so whatever took the file's place meanwhile can't stall the open.
  auto fd = OpenBeneath(p->dir.Get(), p->name, O_RDONLY | O_NONBLOCK);
  if (!fd) return Fail(Errorf("{}: {}: {}", ErrOutsideRoot, *abs, fd.error()));
  // Type and size come from the open descriptor, not from the stat in placeFile, because the file
  // may have been replaced between the two.
  struct stat st {};
  if (::fstat(fd->Get(), &st) != 0) return Fail(ErrnoError("stat", *abs, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("{}: {} is not a file", ErrOutsideRoot, *abs));
  return Opened{std::move(*fd), static_cast<int64_t>(st.st_size), std::move(*abs)};
}

// Resolve comes first, then onDisk swaps in the stored bytes, so the result may not be valid
// UTF-8.
Result<std::string> Store::ResolveFile(const std::string& path) const {
  auto resolved = Resolve({path});
  if (!resolved) return resolved;
  auto abs = onDisk(*resolved);
  if (!abs) return abs;
  // A check only: the folder opened for it is closed again, and the caller gets a path, not a hold
  // on the file.
  if (auto p = placeFile(*abs); !p) return Fail(p.error());
  return abs;
}

}  // namespace tovik::storage
