/*
 * Keeps PNG previews of stored files in a hidden folder under the storage root, named by a hash of
 * the file's path, mtime and size, so a changed file simply misses its old preview. Attach fills
 * in the previews that exist and queues the rest; the two workers in Run take each queued path
 * through next, Ensure and done. Ensure makes the preview or records a failure marker, and done
 * arms one delayed report when a batch has drained. The queue, its sets and its counters are
 * shared under mu_, which is not held during file work or while sources run.
 */
#include "thumbs/cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <exception>
#include <thread>

#include "base/atomic_write.hpp"
#include "base/beneath.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"

namespace tovik::thumbs {
namespace {

constexpr std::string_view kCacheFolder = ".thumbnails";
constexpr std::string_view kMarkerSuffix = ".v2.none";
// What a failure marker holds. Caches built before any source existed wrote empty markers for
// every file they were asked about; those say nothing about the file and are ignored.
constexpr std::string_view kMarkerText = "no source made a preview\n";

// Entries must be lower case, since Needs lowers the extension before comparing.
constexpr std::array<std::string_view, 20> kKinds = {
    "pdf",  "psd", "ai",   "eps", "mp4",  "m4v",  "mov",  "avi", "mkv",   "wmv",
    "webm", "mpg", "mpeg", "3gp", "docx", "xlsx", "pptx", "key", "pages", "numbers"};

// Two digits a byte, high four bits first: the byte 0xa7 becomes "a7".
std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Milliseconds as the shortest plain decimal that reads back to the same double.
std::string Millis(const timespec& t) {
  // The seconds are widened to 64 bits before multiplying. A present-day time in nanoseconds is
  // beyond what a double holds exactly, so it is rounded to a multiple of 256 ns. For a small
  // value, 1 s and 234567 ns gives "1000.234567".
  double ns = static_cast<double>(static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, ns / 1e6, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// Whether `name` is a preview's name as the cache makes them: a key and ".png".
bool PreviewName(std::string_view name) {
  constexpr std::string_view kPng = ".png";
  // A SHA-1 digest is 20 bytes, which Hex turns into 40 lower-case digits.
  constexpr size_t kKeyDigits = 40;
  return name.size() == kKeyDigits + kPng.size() && name.ends_with(kPng) &&
         name.substr(0, kKeyDigits).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The preview or tile copy a thumbnailPath names: its name, when the path (its "." and ".." steps
// resolved, "/" and "\" both separators) names one directly in the cache folder.
std::optional<std::string> CacheFileName(std::string_view thumbnail_path) {
  std::vector<std::string_view> parts;
  while (!thumbnail_path.empty()) {
    auto sep = thumbnail_path.find_first_of("/\\");
    std::string_view part = thumbnail_path.substr(0, sep);
    thumbnail_path = sep == std::string_view::npos ? "" : thumbnail_path.substr(sep + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;  // above the root
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // Exactly two steps must be left: "x/../.thumbnails/K.png" resolves to the folder and a name and
  // passes this count, while ".thumbnails/sub/K.png" has three and is refused.
  if (parts.size() != 2 || parts[0] != kCacheFolder ||
      !(PreviewName(parts[1]) || IsTileName(parts[1]))) {
    return std::nullopt;
  }
  return std::string(parts[1]);
}

// The cache folder `dir`, reached from its root without following a link (the root itself may
// be one, as the user chose it); made with its parents when `make`.
Result<UniqueFd> CacheFolder(const std::string& dir, bool make) {
  const std::string root = DirName(dir);
  if (make) {
    if (auto r = MakeDirs(root); !r) return Fail(r.error());
  }
  // Only the root is opened by its plain path; the cache folder is then opened relative to that
  // descriptor. With `make` false a missing folder is an error, which callers treat as having no
  // previews.
  auto root_fd = OpenFile(root, O_RDONLY | O_DIRECTORY);
  if (!root_fd) return Fail(root_fd.error());
  if (make) return MakeDirsBeneath(root_fd->Get(), BaseName(dir));
  return OpenBeneath(root_fd->Get(), BaseName(dir), O_RDONLY | O_DIRECTORY);
}

// The entry `name` of the open folder `dir`, when it is a regular file (a link is not followed).
std::optional<struct stat> FileAt(int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return st;
}

// Follows links, unlike FileAt, so the key of a linked file uses the target's mtime and size.
Result<struct stat> Status(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  return st;
}

// One source's answer, with a throwing source or an unusable image turned into its error.
Result<std::optional<imaging::Image>> Call(const Source& source, const Context& ctx,
                                           const std::string& abs) {
  // Starts as a success without an image, the answer of a source that has nothing for this file.
  // Ensure tells that apart from an error.
  Result<std::optional<imaging::Image>> got = std::nullopt;
  // The workers call this on plain threads with no handler of their own, where an escaping
  // exception would end the process.
  try {
    got = source(ctx, abs, kSize);
  } catch (const std::exception& e) {
    return Fail(Errorf("thumbnail source threw: {}", e.what()));
  } catch (...) {
    return Fail(Error("thumbnail source threw"));
  }
  if (got && *got) {
    const imaging::Image& img = **got;
    int64_t w = img.width, h = img.height;
    // The sides are checked before they are multiplied, in 64 bits, so the product cannot
    // overflow. The pixels must be exactly four bytes each: a 2x3 image needs 24.
    if (w <= 0 || h <= 0 || w > imaging::kMaxSide || h > imaging::kMaxSide ||
        w * h > imaging::kMaxPixels || img.pix.size() != static_cast<size_t>(w * h * 4)) {
      return Fail(Errorf("thumbnail source gave an unusable {}x{} image", w, h));
    }
  }
  return got;
}

}  // namespace

// The folder part is cut off first, so the dot in "a.b/README" is not taken for an extension.
// "x/Report.PDF" gives "pdf" and matches. Only ASCII letters are lowered.
bool Needs(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto kind : kKinds) {
    if (ext == kind) return true;
  }
  return false;
}

// The zero bytes keep the fields apart, as a path cannot contain one. Without them "/r/a1" with
// time "5" and "/r/a" with time "15" would hash the same text. Changing the order or format of the
// fields orphans every preview already on disk.
std::string key(const std::string& abs, const timespec& mtime, int64_t size) {
  std::string input = abs;
  input += '\0';
  input += Millis(mtime);
  input += '\0';
  input += std::to_string(size);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha1(), nullptr);
  return Hex(digest, len);
}

Cache::Cache(Options opts) : opts_(std::move(opts)) {}

// A report uses this object, so destruction waits for one already running. When Stop reports that
// it cancelled the timer, report() will not run to lower the count, so it is lowered here.
Cache::~Cache() {
  std::unique_lock lock(mu_);
  if (report_ && report_->Stop()) --reports_in_flight_;
  report_.reset();
  reported_.wait(lock, [&] { return reports_in_flight_ == 0; });
}

// Root is asked on every call, so the folder follows whatever it returns at that moment.
std::string Cache::dir() const { return JoinPath(opts_.Root(), kCacheFolder); }

// Having a box decides how a file is handled throughout: its cached copy gets a tile name and is
// fitted by fitStored, while a file without one gets "<key>.png" from the sources.
std::optional<TileBox> Cache::tileBox(std::string_view name) const {
  if (!opts_.TileScale || !NeedsTile(name)) return std::nullopt;
  return TileBoxAt(opts_.TileScale());
}

std::string Cache::nameFor(const std::string& abs, const std::string& key) const {
  if (auto box = tileBox(abs)) return TileName(key, *box);
  return key + ".png";
}

// Returns the path relative to the storage root, or "" when the file cannot be read by stat or has
// no preview for its present state.
std::string Cache::lookupIn(int folder, const std::string& abs) const {
  auto st = Status(abs);
  if (!st) return "";
  std::string name = nameFor(abs, key(abs, st->st_mtim, st->st_size));
  if (!FileAt(folder, name)) return "";
  return std::string(kCacheFolder) + "/" + name;
}

// Does not wait for previews to be made: a missing one is queued, and a later call finds it. Files
// whose path cannot be resolved are returned unchanged. The cache folder is opened once for the
// whole list; if that fails, every candidate counts as missing.
std::vector<domain::StoredFile> Cache::Attach(
    std::vector<domain::StoredFile> files,
    const std::function<Result<std::string>(const domain::StoredFile&)>& abs_path) {
  std::vector<std::string> missing;
  auto folder = CacheFolder(dir(), false);
  for (auto& file : files) {
    if (!Needs(file.Name) && !tileBox(file.Name)) continue;
    auto abs = abs_path(file);
    if (!abs) continue;
    if (std::string path = folder ? lookupIn(folder->Get(), *abs) : ""; !path.empty()) {
      file.ThumbnailPath = std::move(path);
    } else {
      missing.push_back(*abs);
    }
  }
  enqueue(missing);
  return files;
}

// Unlike Attach, this queues nothing when the preview is missing.
std::string Cache::Lookup(const std::string& abs) {
  auto folder = CacheFolder(dir(), false);
  return folder ? lookupIn(folder->Get(), abs) : "";
}

// A path stays in queued_ from here until done(), so it is not worked on twice at once. attempted_
// holds preview names instead of paths, so a file with a new mtime or size gets a new name and is
// tried again.
void Cache::enqueue(const std::vector<std::string>& paths) {
  bool added = false;
  auto folder = CacheFolder(dir(), false);
  for (const auto& path : paths) {
    auto st = Status(path);
    if (!st) continue;
    std::string k = key(path, st->st_mtim, st->st_size);
    std::string name = nameFor(path, k);
    {
      std::lock_guard lock(mu_);
      if (queued_.contains(path) || attempted_.contains(name)) continue;
    }
    // Looked up without the lock, so another caller may queue the same path meanwhile; the insert
    // into queued_ below settles who adds it.
    auto marker = folder ? FileAt(folder->Get(), k + std::string(kMarkerSuffix)) : std::nullopt;
    bool marked = marker && marker->st_size > 0;
    std::lock_guard lock(mu_);
    if (marked) {
      attempted_.insert(name);
    } else if (queued_.insert(path).second) {
      queue_.push_back(path);
      added = true;
    }
  }
  if (added) {
    std::lock_guard lock(mu_);
    // The flag keeps the wake-up for a worker that is not waiting yet. One worker is enough, since
    // next() wakes another while paths remain.
    wake_ = true;
    woken_.notify_one();
  }
}

void Cache::Run(const Context& ctx) {
  // Taking mu_ before notifying closes the gap between a worker's check of the context and its
  // sleep, where the wake-up would be lost.
  auto on_done = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    woken_.notify_all();
  });
  std::thread first([&] { work(ctx); });
  std::thread second([&] { work(ctx); });
  first.join();
  second.join();
}

void Cache::work(const Context& ctx) {
  for (;;) {
    auto path = next();
    if (!path) {
      std::unique_lock lock(mu_);
      woken_.wait(lock, [&] { return wake_ || ctx.Done(); });
      if (ctx.Done()) return;
      wake_ = false;
      continue;
    }
    auto made = Ensure(ctx, *path);
    if (!made && !ctx.Done()) {
      opts_.Log.Debug("thumbnail failed", {Attr("path", *path), Attr("err", made.error())});
    }
    // Needed after a failure too: otherwise the path would stay in queued_ and busy_ would not
    // return to zero, holding back all later reports.
    done(*path, made.has_value());
    if (ctx.Done()) return;
  }
}

std::optional<std::string> Cache::next() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) return std::nullopt;
  std::string path = std::move(queue_.front());
  queue_.pop_front();
  // Raised under the same lock as the removal, so done() cannot see an empty queue and no busy
  // worker while a path is in hand.
  ++busy_;
  if (!queue_.empty()) {
    wake_ = true;
    woken_.notify_one();
  }
  return path;
}

// Say A, B and C are queued. When A ends, C still waits; when B ends, C is in work; only when C
// ends is the report armed, even if C failed, because wrote_ remembers A.
void Cache::done(const std::string& path, bool succeeded) {
  std::lock_guard lock(mu_);
  queued_.erase(path);
  --busy_;
  if (succeeded) wrote_ = true;
  if (wrote_ && busy_ == 0 && queue_.empty() && !refreshing_ && opts_.OnUpdated) {
    wrote_ = false;
    refreshing_ = true;
    ++reports_in_flight_;
    report_ = opts_.Clock->After(opts_.ReportDelay, [this] { report(); });
  }
}

void Cache::report() {
  {
    std::lock_guard lock(mu_);
    // Cleared before the call, so previews finished while OnUpdated runs can arm another report.
    // The lock is released first, so OnUpdated may call Attach, which can take it.
    refreshing_ = false;
  }
  opts_.OnUpdated();
  std::lock_guard lock(mu_);
  // Lowered last, as the destructor waits for it. Notifying under the lock keeps reported_ alive
  // until the call is over.
  --reports_in_flight_;
  reported_.notify_all();
}

Result<std::string> Cache::Ensure(const Context& ctx, const std::string& abs) {
  auto st = Status(abs);
  if (!st) return Fail(Errorf("thumbnail source: {}", st.error()));
  std::string k = key(abs, st->st_mtim, st->st_size);
  // Read once, so the name and the fitted image agree even if the scale changes meanwhile.
  const std::optional<TileBox> box = tileBox(abs);
  std::string name = box ? TileName(k, *box) : k + ".png";
  {
    std::lock_guard lock(mu_);
    // Recorded before the outcome is known, so enqueue does not queue a failing file again under
    // the same name.
    attempted_.insert(name);
  }
  std::string thumbnail_path = std::string(kCacheFolder) + "/" + name;
  if (auto folder = CacheFolder(dir(), false); folder && FileAt(folder->Get(), name))
    return thumbnail_path;
  // No marker is written here, since the stat alone gives this answer again.
  if (st->st_size == 0 || st->st_size > kMaxFileSize) return Fail(ErrNoPreview);

  // An image's tile copy is fitted here; other kinds are previewed by the sources.
  std::vector<Source> fitting;
  // Wrapped as a source so that tile copies share the loop, the checks in Call and the marker rule
  // below.
  if (box) {
    fitting.push_back([this, box = *box](const Context&, const std::string& path, int) {
      return fitStored(path, box);
    });
  }
  const std::vector<Source>& sources = box ? fitting : opts_.Sources;
  std::optional<imaging::Image> image;
  // One source that could not be used is enough to withhold the marker, even if the others found
  // nothing, because it may succeed later.
  bool unavailable = false;
  for (const auto& source : sources) {
    auto got = Call(source, ctx, abs);
    if (!got) {
      opts_.Log.Debug("thumbnail source failed", {Attr("path", abs), Attr("err", got.error())});
      unavailable = unavailable || Is(got.error(), ErrSourceUnavailable);
      continue;
    }
    if (*got) {
      image = std::move(**got);
      break;
    }
  }
  if (!image) {
    // Checked before marking, so interrupted work is not recorded as a failure of the file.
    if (auto err = ctx.Err()) return Fail(*err);
    // Without sources nothing was tried, so nothing is known about the file.
    if (!unavailable && !sources.empty()) {
      if (auto marked = mark(k); !marked) {
        opts_.Log.Debug("writing thumbnail failure marker", {Attr("err", marked.error())});
      }
    }
    return Fail(ErrNoPreview);
  }
  if (!box) image = imaging::Fit(std::move(*image), kSize);
  if (auto written = write(name, *image); !written) return Fail(written.error());
  return thumbnail_path;
}

// Failures to reach or read the file are wrapped in ErrSourceUnavailable, which keeps Ensure from
// marking it; an error from FitTile is passed on as it is.
Result<std::optional<imaging::Image>> Cache::fitStored(const std::string& abs, TileBox box) {
  // Read beneath the root without following links, as every reader of a stored file does.
  const std::string root = opts_.Root();
  // The added "/" matters: with root "/r/storage", the path "/r/storage2/a.png" is refused.
  if (!abs.starts_with(root + "/")) {
    return Fail(Errorf("{}: {} is outside the storage root", ErrSourceUnavailable, Quote(abs)));
  }
  auto root_fd = OpenFile(root, O_RDONLY | O_DIRECTORY);
  if (!root_fd) return Fail(Errorf("{}: {}", ErrSourceUnavailable, root_fd.error()));
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang the worker; the check on the
  // open descriptor then rejects it.
  auto fd = OpenBeneath(root_fd->Get(), std::string_view(abs).substr(root.size() + 1),
                        O_RDONLY | O_NONBLOCK);
  if (!fd) return Fail(Errorf("{}: {}", ErrSourceUnavailable, fd.error()));
  struct stat st;
  if (::fstat(fd->Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(Errorf("{}: {} is not a regular file", ErrSourceUnavailable, Quote(abs)));
  }
  // The file may have grown since Ensure checked its size, so the limit is given again.
  auto data = ReadAll(fd->Get(), abs, kMaxFileSize);
  if (!data) return Fail(Errorf("{}: {}", ErrSourceUnavailable, data.error()));
  return FitTile(*data, box);
}

// Encoding comes first, so an image that cannot be encoded creates neither folder nor file.
Result<void> Cache::write(const std::string& name, const imaging::Image& image) {
  auto png = imaging::EncodePNG(image, imaging::PNGEffort::kQuick);
  if (!png) return Fail(Errorf("encoding thumbnail: {}", png.error()));
  auto folder = CacheFolder(dir(), true);
  if (!folder) return Fail(Errorf("creating thumbnail cache: {}", folder.error()));
  // Each writer has a temporary of its own, so two writers of one key never mix their bytes.
  if (auto r = WriteFileAtomicAt(folder->Get(), dir(), name, *png, {.flush = false}); !r) {
    return Fail(Errorf("writing thumbnail: {}", r.error()));
  }
  return {};
}

// The text must not be empty, as enqueue heeds only markers with a size above zero.
Result<void> Cache::mark(const std::string& k) {
  auto folder = CacheFolder(dir(), true);
  if (!folder) return Fail(folder.error());
  std::string name = k + std::string(kMarkerSuffix);
  return WriteFileAtomicAt(folder->Get(), dir(), name, kMarkerText, {.flush = false});
}

// Call this while the file still exists unchanged: the names come from its present mtime and size,
// and without them nothing is removed.
void Cache::Forget(const std::string& abs) {
  auto st = Status(abs);
  if (!st) return;
  auto folder = CacheFolder(dir(), false);
  if (!folder) return;
  std::string k = key(abs, st->st_mtim, st->st_size);
  // A link in a preview's place goes by itself.
  ::unlinkat(folder->Get(), nameFor(abs, k).c_str(), 0);
  ::unlinkat(folder->Get(), (k + std::string(kMarkerSuffix)).c_str(), 0);
}

// Works from the recorded path alone, so the file itself may already be gone. A path that
// CacheFileName refuses removes nothing.
void Cache::ForgetRelative(const std::string& thumbnail_path) {
  auto name = CacheFileName(thumbnail_path);
  if (!name) return;
  if (auto folder = CacheFolder(dir(), false); folder) ::unlinkat(folder->Get(), name->c_str(), 0);
}

// Call this after the file was renamed. A rename keeps mtime and size, so the stat of the new path
// also yields the old key. A preview or marker that does not exist just makes its renameat fail,
// which is ignored.
void Cache::Move(const std::string& old_path, const std::string& new_path) {
  auto st = Status(new_path);
  if (!st) return;
  auto folder = CacheFolder(dir(), false);
  if (!folder) return;
  std::string from = key(old_path, st->st_mtim, st->st_size);
  std::string to = key(new_path, st->st_mtim, st->st_size);
  // A rename to another kind (a photo named as a PDF) leaves nothing that fits the new name.
  if (tileBox(old_path).has_value() == tileBox(new_path).has_value()) {
    ::renameat(folder->Get(), nameFor(old_path, from).c_str(), folder->Get(),
               nameFor(new_path, to).c_str());
  } else {
    ::unlinkat(folder->Get(), nameFor(old_path, from).c_str(), 0);
  }
  ::renameat(folder->Get(), (from + std::string(kMarkerSuffix)).c_str(), folder->Get(),
             (to + std::string(kMarkerSuffix)).c_str());
}

}  // namespace tovik::thumbs
