// The file store: the shelf's files on disk under "storage" of the storage root, one folder per
// shelf folder. It lists, saves, imports, creates, renames, copies and moves out, replaces and
// deletes stored files, resolves paths from pages (refusing any that leave "storage"), relocates
// the storage folder and serves stored files and thumbnails to the pages.
//
// New stored files never appear half-written under their final name: bytes are written under a
// name claimed by exclusive creation, or into a hidden temporary that is then renamed onto a free
// name without replacing anything. Every path the store changes is registered with the change
// ignorer first.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/context.hpp"
#include "base/files.hpp"
#include "base/http.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/result.hpp"
#include "base/worker_pool.hpp"
#include "domain/records.hpp"
#include "storage/change_ignorer.hpp"
#include "storage/thumbnails.hpp"

namespace tovik::storage {

inline const Error ErrOutsideRoot = Sentinel("storage: path outside the storage root");
inline const Error ErrInvalidName = Sentinel("storage: invalid name");
inline const Error ErrNoFreeName = Sentinel("storage: no free file name");
inline const Error ErrNothingToStore = Sentinel("storage: nothing to store");
inline const Error ErrInvalidImage = Sentinel("storage: not a valid image");
inline const Error ErrInvalidLink = Sentinel("storage: invalid link URL");
inline const Error ErrFolderNotFound = Sentinel("storage: folder not found");
inline const Error ErrSameFile = Sentinel("storage: source and destination are the same file");
inline const Error ErrTargetInOwnFolders =
    Sentinel("storage: target folder is inside Tovik's own folders");
inline const Error ErrLocationOverlaps =
    Sentinel("storage: new location overlaps the current storage");
// A storage move's refusal of a chosen location whose "storage" Tovik did not make.
inline const Error ErrLocationHoldsStorage =
    Sentinel("storage: new location holds a \"storage\" that is not Tovik's shelf folder");
inline const Error ErrUnsupportedImageURL = Sentinel("storage: unsupported image URL");
inline const Error ErrNotAnImage = Sentinel("storage: URL didn't return an image");
inline const Error ErrImageTooLarge = Sentinel("storage: image too large");

// A link's address is read from the first 64 KiB of its Internet Shortcut file.
inline constexpr size_t kLinkBytes = 65'536;
// The default shelf folder, used wherever a record or request names none.
inline constexpr std::string_view kDefaultFolder = "Tovik";
// The largest image taken from an address: 100 MiB.
inline constexpr int64_t kMaxImageBytes = 104'857'600;

struct Options {
  // The storage root, asked afresh by every operation.
  std::function<std::string()> Root;
  std::shared_ptr<ChangeIgnorer> Changes;
  std::shared_ptr<storage::Thumbnails> Thumbnails;
  // For images from web addresses; a client limited to 20 s per request when none is given.
  std::shared_ptr<http::Client> HTTPClient;
  Logger Log;
  // The largest image taken from an address; tests make it small.
  int64_t MaxImageBytes = kMaxImageBytes;
};

struct SaveParams {
  std::string Data;
  std::string Filename;   // with its extension
  std::string Extension;  // without the dot, any case
  std::string Folder;     // a shelf folder; empty for the default one
};

// Receives a byte count after each piece copied.
using Progress = std::function<void(int64_t)>;
// Writes a new file's content into the open descriptor.
using Writer = std::function<Result<void>(int fd)>;

// The files a batch of copies or moves out has placed so far: a later file of the same name
// takes the next free name in the target instead of replacing one of them.
using Placed = std::set<std::string>;

// What MoveTo gives: the moved file's path, and an error. Both are set when the copy was made
// but the stored file could not be deleted afterwards.
struct MoveResult {
  std::string Path;
  std::optional<Error> Err;
};

class Store {
 public:
  explicit Store(Options opts);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Layout and paths.
  std::string Root() const;
  std::string FoldersDir() const;
  // An absolute path inside "storage" of the root, from parts relative to the root
  // ("storage/Tovik/a.png", or "storage", "Tovik", "a.png"). A backslash is a name character.
  // Refuses with ErrOutsideRoot: an absolute part, a "." or ".." segment, a NUL, or a result
  // outside "storage". The check is on the text; operations reach the path without links.
  Result<std::string> Resolve(std::span<const std::string> parts) const;
  Result<std::string> Resolve(std::initializer_list<std::string> parts) const {
    return Resolve(std::span<const std::string>(parts.begin(), parts.size()));
  }
  // A page's path to a stored file: Resolve, and the path must name a regular file reached
  // without following links (anything else is refused with ErrOutsideRoot).
  Result<std::string> ResolveFile(const std::string& path) const;
  // The one door to a stored file's content: the record's file opened for reading without
  // blocking, reached without following links, and only a regular file (a link or anything else
  // is refused with ErrOutsideRoot), with its size and absolute path.
  struct Opened {
    UniqueFd fd;
    int64_t size = 0;
    std::string path;
  };
  Result<Opened> OpenStored(const domain::StoredFile& file) const;
  // A shelf folder's path: "" is the default folder, "." the storage folder itself.
  Result<std::string> FolderPath(const std::string& folder) const;
  // A record's file, located by its folder (as FolderPath) and name alone.
  Result<std::string> AbsPath(const domain::StoredFile& file) const;
  // The path relative to the root with "/" separators; a path outside the root as it is.
  std::string StoredPath(const std::string& abs) const;

  // Listing.
  Result<std::vector<domain::StoredFile>> List(const Context& ctx);
  // One folder's files; a missing folder gives none. "." is refused.
  Result<std::vector<domain::StoredFile>> ListFolder(const Context& ctx, const std::string& folder);
  // A record read afresh from its file.
  Result<domain::StoredFile> Stat(const domain::StoredFile& file);

  // New files.
  Result<domain::StoredFile> Save(const SaveParams& params);
  Result<domain::StoredFile> SaveLink(const std::string& address, const std::string& title,
                                      const std::string& folder);
  Result<domain::StoredFile> Import(const Context& ctx, const std::string& source,
                                    const std::string& folder, const Progress& progress);
  Result<domain::StoredFile> Create(const Context& ctx, const std::string& folder,
                                    const std::string& name, const Writer& writer);
  Result<domain::StoredFile> SaveImageFromURL(const Context& ctx, const std::string& address,
                                              const std::string& folder);
  // New content for a stored file, through a temporary renamed over it.
  Result<domain::StoredFile> Replace(const domain::StoredFile& file, const Writer& writer);

  // Renames, copies and moves.
  Result<domain::StoredFileRename> Rename(const Context& ctx, const domain::StoredFile& file,
                                          const std::string& new_name);
  Result<std::string> CopyTo(const Context& ctx, const std::string& source,
                             const std::string& out_folder, const Progress& progress,
                             const Placed* placed = nullptr);
  MoveResult MoveTo(const Context& ctx, const std::string& source, const std::string& out_folder,
                    const std::string& thumbnail_path, const Progress& progress,
                    const Placed* placed = nullptr);
  // Refuses, with ErrTargetInOwnFolders, an outside folder that lies (after resolving links) in
  // "storage" or ".thumbnails" of the root, or in `data_dir`.
  Result<void> CheckOutFolder(const std::string& out_folder, const std::string& data_dir) const;

  // Deleting.
  Result<void> Remove(const std::string& abs, const std::string& thumbnail_path);
  // Deletes a shelf folder's files and the folder; "" and "." (the storage folder) are refused.
  Result<void> ClearFolder(const Context& ctx, const std::string& folder);
  Result<void> ClearAll(const Context& ctx);

  // Shelf folders.
  Result<std::vector<std::string>> Folders() const;
  // Gives the folder name actually used.
  Result<std::string> RenameFolder(const std::string& old_name, const std::string& new_name);

  // The storage URL handler in front of `next`.
  http::Handler Middleware(http::Handler next) const;

  // Held while the storage folder moves: no write of the store runs or starts until it is
  // released, so nothing lands in the old folder and is deleted with it.
  class MoveLock {
   public:
    // Waits for the writes that run now to end.
    void HoldWrites() { writes_ = std::unique_lock(*mu_); }

   private:
    friend class Store;
    std::unique_lock<std::mutex> move_;
    std::shared_mutex* mu_ = nullptr;
    std::unique_lock<std::shared_mutex> writes_;
  };
  // The move's claim; nothing when another move holds it. Writes go on until HoldWrites.
  std::optional<MoveLock> ClaimMove();

 private:
  // One write in progress: the write lock held shared. A write that another write of the same
  // thread calls reuses the lock it holds.
  class writeGuard {
   public:
    explicit writeGuard(std::shared_mutex& mu);
    ~writeGuard();
    writeGuard(const writeGuard&) = delete;
    writeGuard& operator=(const writeGuard&) = delete;

   private:
    std::shared_mutex* mu_ = nullptr;  // null when this thread held it already
  };

  struct EntryMeta {
    std::string name;
    timespec modTime{};
    int64_t size = 0;
    int64_t width = 0;
    int64_t height = 0;
    std::string url;

    // Ordered by name, for searches by name.
    friend bool operator<(const EntryMeta& meta, std::string_view name) { return meta.name < name; }
  };
  // The metadata of one folder's files, sorted by name as a folder's entries are read, so a
  // listing meets each file's metadata in step with the folder. Shared and never changed once
  // made, so a listing that finds a folder unchanged keeps it as it is.
  using FolderMeta = std::vector<EntryMeta>;
  // By the folder's absolute path.
  using MetaMap = std::unordered_map<std::string, std::shared_ptr<const FolderMeta>>;
  struct Scan;

  // Reaching paths inside the root without following links (beneath.cpp). The root itself may
  // be a link; below it nothing is.
  // `abs` (inside the root) opened with `flags`.
  Result<UniqueFd> openBeneath(const std::string& abs, int flags, mode_t mode = 0) const;
  // The folder `abs` opened after making it and its missing parents; kAnnounced registers each
  // folder with the change ignorer before making it.
  enum class Make { kQuiet, kAnnounced };
  Result<UniqueFd> makeFolder(const std::string& abs, Make make) const;
  // An entry inside the root: the folder holding it and its name there.
  struct Place {
    UniqueFd dir;
    std::string name;
    std::string path;   // absolute, for errors and hooks
    struct stat st {};  // filled by placeFile
  };
  Result<Place> place(const std::string& abs) const;
  // place, for a regular file: a missing one gives the not-found error, anything else
  // ErrOutsideRoot.
  Result<Place> placeFile(const std::string& abs) const;
  // `abs` as it is on disk. A stored name that is no UTF-8 reaches the pages, and comes back,
  // with U+FFFD in place of its bad bytes: when `abs` names nothing and its last segment holds
  // U+FFFD, the one entry of its folder that reads the same as text is meant. Several such
  // entries are refused with ErrInvalidName.
  Result<std::string> onDisk(const std::string& abs) const;
  // `err`, met reaching `rel` beneath the open root `root_fd` (known as `root`): when the folder
  // "storage" or ".thumbnails" that `rel` starts with is a link, an error that says so, logged
  // once per folder.
  Error linkError(int root_fd, const std::string& root, std::string_view rel, Error err) const;

  std::shared_ptr<const FolderMeta> folderMeta(const std::string& dir);
  // A folder as its records give it: its path below the storage folder ("." for the storage
  // folder itself), and the start of its records' paths, made once for all its files.
  struct RecordFolder {
    explicit RecordFolder(std::string folder);
    std::string name;
    std::string pathPrefix;
  };
  // The record of the regular file `name` of the open folder `dir_fd` (`dir` on disk). `known`
  // is the file's cached metadata, if any; a file that needs reading again leaves its new
  // metadata in `fresh`. The record is written into `file`, `name` moved into it.
  Result<void> entry(int dir_fd, const std::string& dir, const RecordFolder& folder,
                     std::string& name, const EntryMeta* known, std::optional<EntryMeta>& fresh,
                     domain::StoredFile& file);
  // Lists the folder `dir` (`rel` below the storage folder) and everything below it, folders
  // side by side. The metadata it made replaces the cache's for each folder walked, or, with
  // `fresh`, goes there.
  Result<void> walk(const Context& ctx, const std::string& dir, const std::string& rel,
                    MetaMap* fresh, std::vector<domain::StoredFile>& out);
  void scan(const Context& ctx, Scan& folder);
  // The path of `abs` below the storage folder, when it lies below it.
  std::optional<std::string> relativeToStorage(const std::string& abs) const;

  void ignore(const std::string& path) const;
  void forget(const std::string& abs, const std::string& thumbnail_path) const;

  Result<std::string> writeUnique(const std::string& folder, const std::string& name,
                                  std::string_view data);
  // Renames `from` of the open folder `from_fd` onto a free name in the open folder `dir_fd`
  // (known as `dir`).
  Result<std::string> claim(const Context& ctx, int from_fd, const std::string& from, int dir_fd,
                            const std::string& dir, const std::string& name);
  // A new file of the open folder `dir_fd` (known as `dir`) written by `writer` through the
  // temporary that `options` name (a tempName), which then takes `name` or the next free name
  // (claim), and its record. `what` names the file in errors ("imported", "created").
  Result<domain::StoredFile> writeNew(const Context& ctx, int dir_fd, const std::string& dir,
                                      const std::string& name, const std::string& folder,
                                      const Writer& writer, AtomicWriteOptions options,
                                      std::string_view what);
  // CopyTo, for a copy that `durable` syncs before it counts as placed.
  Result<std::string> copyOut(const Context& ctx, const std::string& source,
                              const std::string& out_folder, const Progress& progress,
                              const Placed* placed, bool durable);
  // The body and content type of an http or https address.
  Result<std::pair<std::string, std::string>> fetchImage(const Context& ctx,
                                                         const std::string& address);

  Options opts_;
  std::mutex mu_;
  MetaMap meta_;
  // Linked "storage" and ".thumbnails" folders already logged.
  mutable std::mutex linkMu_;
  mutable std::set<std::string> linkLogged_;
  // Threads that help a listing walk several folders at once.
  WorkerPool walkers_;
  std::mutex moving_;         // held by the one move that runs
  std::shared_mutex writes_;  // shared by each write, exclusive while the storage moves
};

// Whether `name` may be created as a file or folder name; the error wraps ErrInvalidName.
Result<void> ValidName(std::string_view name);
// Whether `folder` may name a shelf folder: no segment is "storage" (such a folder is never
// listed). The error wraps ErrInvalidName.
Result<void> ValidFolder(std::string_view folder);
// A file stem from a title (reserved characters dropped, at most 100 characters); "" when
// nothing usable is left.
std::string SanitizeBase(std::string_view title);
// The address an Internet Shortcut file holds, or "".
std::string ShortcutURL(std::string_view text);
// Resolve with the root given.
Result<std::string> ResolveIn(const std::string& root, std::span<const std::string> parts);

// Whether two storage roots name the same folder: the same clean path, or the same folder by
// identity (a link or a bind mount naming it).
bool SameRoot(const std::string& a, const std::string& b);

inline const Error ErrBadLocation = Sentinel("storage: this folder can't hold the storage");

// One of Tovik's own folders (its log folder, its caches), which never holds the storage: `What`
// says which in the refusal ("cache folder").
struct OwnFolder {
  std::string Path;
  std::string What;
};
// A storage location as given by the user or an import, checked and made clean ("." and ".."
// resolved): a NUL, the file-system root and a place inside one of `own` are refused with
// ErrBadLocation.
Result<std::string> CheckLocation(const std::string& path, const std::vector<OwnFolder>& own);

// The storage move's journal in the data folder.
inline constexpr std::string_view kMoveJournal = "storage-move.json";

struct MoveOptions {
  // The move's journal (a file in the data folder): how far it came, so that FinishMove can
  // finish or undo it after a kill. None: the move keeps no journal.
  std::string Journal;
  // Saves the new root as the storage location: called once everything is there and before
  // the old tree is removed. A failure undoes the move and is its error.
  std::function<Result<void>()> Commit;
  // Logs that the copy completed but the old folder could not be removed.
  Logger Log;
  // Tests: asked before each step ("rename", "copy" before each file, "place", "merge" before
  // each entry, "commit", "remove", "done"); true stops the move there as a kill would.
  std::function<bool(std::string_view step)> Cut;
};
// Moves the storage folder from one root to another and commits the new root.
Result<void> Relocate(const Context& ctx, const std::string& old_root, const std::string& new_root,
                      const MoveOptions& opts = {});
// At start-up: a move that the journal says was cut off is finished (then `commit` is given the
// new root) or undone. Nothing to do without a journal. On failure the journal stays for the
// next start.
Result<void> FinishMove(const Context& ctx, const std::string& journal,
                        const std::function<Result<void>(const std::string& root)>& commit,
                        const Logger& log);

}  // namespace tovik::storage
