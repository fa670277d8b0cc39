// Records from files on disk, the metadata cache, and listings.
//
// A listing walks folders side by side: the calling thread and a few helpers take folders from
// one queue, each folder's records are built by whoever took it, and the results are put
// together in walk order at the end. Nothing inside the storage folder is followed through a
// symbolic link: folders are opened below their parent's descriptor with O_NOFOLLOW, and
// entries are looked at without following links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>

#include "base/cores.hpp"
#include "domain/extensions.hpp"
#include "imaging/imaging.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// Threads walking one listing at most, the caller's included.
constexpr unsigned kMaxWalkers = 8;
// A scan looks at its context every this many entries: a cached entry costs one statx, less
// than the context's lock that every walker shares.
constexpr size_t kCheckEvery = 16;

// The regular file `name` of `dir_fd`, opened non-blocking so a FIFO put in place of the file
// cannot stall the listing; not valid when it is no regular file or cannot be opened.
UniqueFd openRegular(int dir_fd, const std::string& name) {
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

// One read of at most `limit` bytes from the start of the regular file `name` of `dir_fd`.
std::string readHead(int dir_fd, const std::string& name, size_t limit) {
  UniqueFd owner = openRegular(dir_fd, name);
  if (!owner.Valid()) return "";
  const int fd = owner.Get();
  std::string buf(limit, '\0');
  ssize_t n;
  do {
    n = ::read(fd, buf.data(), limit);
  } while (n < 0 && errno == EINTR);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

// One folder of a walk: where it is, and what scanning it found.
struct Store::Scan {
  std::string dir;  // absolute
  std::string rel;  // below the storage folder, "" for the storage folder itself
  // The parent's descriptor while this folder is still to be opened below it; none for the
  // folder the walk starts from.
  std::shared_ptr<UniqueFd> parent;
  std::string name;  // in the parent

  std::optional<Error> err;
  std::vector<domain::StoredFile> files;
  // Sub-folders, each with the number of this folder's files that come before it.
  std::vector<std::pair<size_t, std::unique_ptr<Scan>>> subs;
  std::shared_ptr<const FolderMeta> meta;
  // Set once the scan is over, when the collector may take what it found.
  std::atomic<bool> scanned = false;
};

std::shared_ptr<const Store::FolderMeta> Store::folderMeta(const std::string& dir) {
  std::lock_guard lock(mu_);
  auto it = meta_.find(dir);
  return it == meta_.end() ? nullptr : it->second;
}

Store::RecordFolder::RecordFolder(std::string folder) : name(std::move(folder)) {
  pathPrefix.reserve(8 + name.size() + 1);
  pathPrefix = "storage/";
  if (name != ".") pathPrefix.append(name).push_back('/');
}

Result<void> Store::entry(int dir_fd, const std::string& dir, const RecordFolder& folder,
                          std::string& name, const EntryMeta* known,
                          std::optional<EntryMeta>& fresh, domain::StoredFile& file) {
  // Filled by the call, so not cleared first: clearing it costs as much as the rest of a
  // cached file's record.
  struct statx sx;
  if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0) {
    return Fail(ErrnoError("stat", JoinPath(dir, name), errno));
  }
  // Records are regular files; anything else (a FIFO named like an image, a folder) is none.
  if (!S_ISREG(sx.stx_mode)) {
    return Fail(Errorf("{}: {} is not a regular file", ErrNotExist, JoinPath(dir, name)));
  }
  const timespec mod_time{static_cast<time_t>(sx.stx_mtime.tv_sec),
                          static_cast<long>(sx.stx_mtime.tv_nsec)};
  const auto size = static_cast<int64_t>(sx.stx_size);

  const EntryMeta* meta =
      known != nullptr && sameTime(known->modTime, mod_time) && known->size == size ? known
                                                                                    : nullptr;
  if (meta == nullptr) {
    fresh = EntryMeta{.name = name, .modTime = mod_time, .size = size};
    if (domain::IsImage(name)) {
      // A header behind an EXIF block or a directory after the pixels takes a few more reads.
      if (UniqueFd fd = openRegular(dir_fd, name); fd.Valid()) {
        if (auto dims = imaging::SizeOf(imaging::FileReader(fd.Get()))) {
          fresh->width = dims->width;
          fresh->height = dims->height;
        }
      }
    } else if (domain::Extension(name) == "url") {
      fresh->url = ShortcutURL(readHead(dir_fd, name, kLinkBytes));
    }
    meta = &*fresh;
  }

  // One allocation for the path, which is too long to live inside the string; the name moves.
  file.Path.reserve(folder.pathPrefix.size() + name.size());
  file.Path.append(folder.pathPrefix).append(name);
  file.Name = std::move(name);
  file.Size = size;
  file.Width = meta->width;
  file.Height = meta->height;
  file.Folder = folder.name;
  file.CreatedAt = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  if (!meta->url.empty()) file.URL = meta->url;
  return {};
}

void Store::scan(const Context& ctx, Scan& scan) {
  // Sub-folders open below their parent, the first through the root, never through a link.
  auto open = [&]() -> Result<UniqueFd> {
    if (!scan.parent) return openBeneath(scan.dir, O_RDONLY | O_DIRECTORY);
    int raw = ::openat(scan.parent->Get(), scan.name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) return Fail(ErrnoError("open", scan.dir, errno));
    return UniqueFd(raw);
  };
  Result<UniqueFd> opened = open();
  scan.parent.reset();
  if (!opened) {
    scan.err = opened.error();
    return;
  }
  auto fd = std::make_shared<UniqueFd>(std::move(*opened));
  auto entries = readEntries(fd->Get(), scan.dir);
  if (!entries) {
    scan.err = entries.error();
    return;
  }
  const RecordFolder folder(scan.rel.empty() ? "." : scan.rel);
  std::shared_ptr<const FolderMeta> cached = folderMeta(scan.dir);
  // Both are sorted by name, so the cached metadata is met in step with the entries.
  auto next_cached = cached ? cached->begin() : FolderMeta::const_iterator();
  const auto cached_end = cached ? cached->end() : FolderMeta::const_iterator();
  // Each file's cached entry, or none where its metadata was read afresh into `fresh_metas`,
  // in the files' order.
  std::vector<const EntryMeta*> kept;
  std::vector<EntryMeta> fresh_metas;
  std::optional<EntryMeta> fresh;
  scan.files.reserve(entries->size());
  kept.reserve(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    if (i % kCheckEvery == 0) {
      if (auto err = ctx.Err()) {
        scan.err = *err;
        return;
      }
    }
    DirEntry& e = (*entries)[i];
    if (e.name.starts_with('.')) continue;
    if (e.type == DT_DIR) {
      if (e.name == "storage") continue;
      auto sub = std::make_unique<Scan>();
      sub->dir = JoinPath(scan.dir, e.name);
      sub->rel = scan.rel.empty() ? e.name : scan.rel + "/" + e.name;
      sub->parent = fd;
      sub->name = e.name;
      scan.subs.emplace_back(scan.files.size(), std::move(sub));
    } else if (e.type == DT_REG) {
      int order = 1;
      while (next_cached != cached_end && (order = next_cached->name.compare(e.name)) < 0) {
        ++next_cached;
      }
      const EntryMeta* known = order == 0 ? &*next_cached : nullptr;
      fresh.reset();
      // Made in place: a record's strings cost a copy each time it moves.
      domain::StoredFile& file = scan.files.emplace_back();
      if (auto r = entry(fd->Get(), scan.dir, folder, e.name, known, fresh, file); !r) {
        scan.files.pop_back();
        if (!Is(r.error(), ErrNotExist)) {
          opts_.Log.Warn("skipping unreadable storage entry",
                         {Attr("path", JoinPath(scan.dir, e.name)), Attr("err", r.error())});
        }
        continue;
      }
      if (fresh) {
        fresh_metas.push_back(std::move(*fresh));
        kept.push_back(nullptr);
      } else {
        kept.push_back(known);
      }
    }
  }
  // Every file kept its cached entry and no other is left: the folder is as it was.
  if (cached && fresh_metas.empty() && cached->size() == scan.files.size()) {
    scan.meta = std::move(cached);
    return;
  }
  auto meta = std::make_shared<FolderMeta>();
  meta->reserve(kept.size());
  auto next_fresh = fresh_metas.begin();
  for (const EntryMeta* known : kept) {
    if (known != nullptr) {
      meta->push_back(*known);
    } else {
      meta->push_back(std::move(*next_fresh++));
    }
  }
  scan.meta = std::move(meta);
}

Result<void> Store::walk(const Context& ctx, const std::string& dir, const std::string& rel,
                         MetaMap* fresh, std::vector<domain::StoredFile>& out) {
  // Moves the records of scanned folders into `out` in walk order, as far as the folders met
  // are scanned, and keeps each folder's metadata once its records are taken. The caller runs
  // it between its scans and while it waits for the others, so little is left for the end.
  struct Collector {
    Store* store;
    const Context& ctx;
    MetaMap* fresh;
    std::vector<domain::StoredFile>& out;
    // The folders being collected, outermost first: each with its next sub-folder and the
    // number of its records taken.
    struct Place {
      Scan* scan;
      size_t next_sub = 0;
      size_t taken = 0;
    };
    std::vector<Place> path;

    // Collects as far as it can. Before the scans are over it stops at a folder still being
    // scanned, and at an unreadable one while the walk is being stopped, which then fails whole
    // with nothing logged.
    void Advance(bool scans_over) {
      while (!path.empty()) {
        Place& at = path.back();
        Scan& scan = *at.scan;
        if (!scan.scanned.load(std::memory_order_acquire) || scan.err) return;
        if (at.next_sub < scan.subs.size()) {
          auto& [before, sub] = scan.subs[at.next_sub];
          take(at, before);
          if (!sub->scanned.load(std::memory_order_acquire)) return;
          if (sub->err && !scans_over && ctx.Err()) return;
          ++at.next_sub;
          if (sub->err) {
            store->opts_.Log.Warn("skipping unreadable storage folder",
                                  {Attr("path", sub->dir), Attr("err", *sub->err)});
          } else {
            path.push_back({sub.get()});
          }
          continue;
        }
        take(at, scan.files.size());
        if (fresh != nullptr) {
          fresh->insert_or_assign(std::move(scan.dir), std::move(scan.meta));
        } else {
          std::lock_guard lock(store->mu_);
          store->meta_.insert_or_assign(std::move(scan.dir), std::move(scan.meta));
        }
        path.pop_back();
      }
    }

    void take(Place& at, size_t until) {
      auto first = at.scan->files.begin();
      out.insert(out.end(), std::make_move_iterator(first + static_cast<ptrdiff_t>(at.taken)),
                 std::make_move_iterator(first + static_cast<ptrdiff_t>(until)));
      at.taken = until;
    }
  };

  // Folders waiting to be scanned, taken by the caller and by helpers until none is left.
  struct Queue : std::enable_shared_from_this<Queue> {
    Store* store;
    Context ctx;
    int max_helpers;
    std::mutex mu;
    std::condition_variable changed;
    std::deque<Scan*> waiting;
    int scanning = 0;
    int helpers = 0;

    Queue(Store* s, Context c, int m) : store(s), ctx(std::move(c)), max_helpers(m) {}

    // A helper leaves when nothing is waiting; the caller, which alone collects, also waits for
    // the folders still being scanned, since they may add more. A helper that starts after the
    // walk is over finds nothing waiting and touches nothing but the queue, so the caller need
    // not wait for it.
    void Drain(Collector* collector) {
      std::unique_lock lock(mu);
      for (;;) {
        if (collector != nullptr) {
          lock.unlock();
          collector->Advance(false);
          lock.lock();
        }
        if (waiting.empty()) {
          if (collector == nullptr) break;
          if (scanning == 0) break;
          changed.wait(lock);
          continue;
        }
        Scan* next = waiting.front();
        waiting.pop_front();
        ++scanning;
        lock.unlock();
        store->scan(ctx, *next);
        next->scanned.store(true, std::memory_order_release);
        lock.lock();
        --scanning;
        for (auto& [at, sub] : next->subs) waiting.push_back(sub.get());
        for (int wanted = std::min(static_cast<int>(waiting.size()), max_helpers); helpers < wanted;
             ++helpers) {
          store->walkers_.Submit([self = shared_from_this()] { self->Drain(nullptr); });
        }
        changed.notify_all();
      }
      if (collector == nullptr) {
        --helpers;
        changed.notify_all();
      }
    }
  };
  const int max_helpers = static_cast<int>(std::min(UsableCores(), kMaxWalkers)) - 1;
  auto queue = std::make_shared<Queue>(this, ctx, max_helpers);
  Scan top{.dir = dir, .rel = rel};
  Collector collector{.store = this, .ctx = ctx, .fresh = fresh, .out = out, .path = {{&top}}};
  queue->waiting.push_back(&top);
  queue->Drain(&collector);

  if (auto err = ctx.Err()) return Fail(*err);
  if (top.err) return Fail(Errorf("reading {}: {}", dir, *top.err));
  collector.Advance(true);
  return {};
}

Result<std::vector<domain::StoredFile>> Store::List(const Context& ctx) {
  writeGuard writing(writes_);
  auto storage = Resolve({"storage"});
  if (!storage) return Fail(storage.error());
  auto fd = makeFolder(*storage, Make::kQuiet);
  if (!fd) return Fail(Errorf("creating storage: {}", fd.error()));
  auto entries = readEntries(fd->Get(), *storage);
  if (!entries) return Fail(Errorf("reading storage: {}", entries.error()));
  bool has_folder = std::ranges::any_of(
      *entries, [](const DirEntry& e) { return e.type == DT_DIR && e.name != "storage"; });
  if (!has_folder) {
    std::string name(kDefaultFolder);
    if (::mkdirat(fd->Get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(Errorf("creating default folder: {}",
                         ErrnoError("mkdir", JoinPath(*storage, name), errno)));
    }
  }
  // The last listing's size is the best guess at this one's.
  MetaMap fresh;
  std::vector<domain::StoredFile> out;
  {
    std::lock_guard lock(mu_);
    fresh.reserve(meta_.size());
    size_t files = 0;
    for (const auto& [dir, meta] : meta_) files += meta ? meta->size() : 0;
    out.reserve(files);
  }
  if (auto r = walk(ctx, *storage, "", &fresh, out); !r) return Fail(r.error());
  {
    std::lock_guard lock(mu_);
    meta_.swap(fresh);
  }
  return out;
}

Result<std::vector<domain::StoredFile>> Store::ListFolder(const Context& ctx,
                                                          const std::string& folder) {
  if (auto r = ValidFolder(folder); !r) return Fail(r.error());
  auto dir = Resolve({"storage", folder});
  if (!dir) return Fail(dir.error());
  std::vector<domain::StoredFile> out;
  if (auto r = walk(ctx, *dir, relativeToStorage(*dir).value_or(""), nullptr, out); !r) {
    // A folder that does not exist has no files.
    if (Is(r.error(), ErrNotExist)) return std::vector<domain::StoredFile>();
    return Fail(r.error());
  }
  return out;
}

Result<domain::StoredFile> Store::Stat(const domain::StoredFile& file) {
  auto abs = AbsPath(file);
  if (!abs) return Fail(abs.error());
  auto rel = relativeToStorage(*abs);
  if (!rel || rel->empty()) return Fail(Errorf("{}: {}", ErrOutsideRoot, *abs));
  auto p = place(*abs);
  if (!p) return Fail(p.error());
  const std::string dir = DirName(*abs);
  std::shared_ptr<const FolderMeta> cached = folderMeta(dir);
  const EntryMeta* known = nullptr;
  if (cached) {
    auto it = std::lower_bound(cached->begin(), cached->end(), p->name);
    if (it != cached->end() && it->name == p->name) known = &*it;
  }
  std::optional<EntryMeta> fresh;
  domain::StoredFile got;
  if (auto r = entry(p->dir.Get(), dir, RecordFolder(DirName(*rel)), p->name, known, fresh, got);
      !r) {
    return Fail(r.error());
  }
  if (fresh) {
    // The folder's metadata with this file's replaced: a copy, since listings share it.
    std::lock_guard lock(mu_);
    auto& slot = meta_[dir];
    auto meta = slot ? std::make_shared<FolderMeta>(*slot) : std::make_shared<FolderMeta>();
    auto it = std::lower_bound(meta->begin(), meta->end(), fresh->name);
    if (it != meta->end() && it->name == fresh->name) {
      *it = std::move(*fresh);
    } else {
      meta->insert(it, std::move(*fresh));
    }
    slot = std::move(meta);
  }
  return got;
}

Result<std::vector<std::string>> Store::Folders() const {
  auto storage = Resolve({"storage"});
  if (!storage) return Fail(storage.error());
  std::vector<std::string> names;
  auto fd = openBeneath(*storage, O_RDONLY | O_DIRECTORY);
  if (!fd) {
    if (Is(fd.error(), ErrNotExist)) return names;
    return Fail(Errorf("reading storage: {}", fd.error()));
  }
  auto entries = readEntries(fd->Get(), *storage);
  if (!entries) return Fail(Errorf("reading storage: {}", entries.error()));
  for (const DirEntry& e : *entries) {
    if (e.type == DT_DIR && !e.name.starts_with('.') && e.name != "storage") {
      names.push_back(e.name);
    }
  }
  return names;
}

}  // namespace tovik::storage
