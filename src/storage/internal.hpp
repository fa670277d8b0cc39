// Pieces the file store's sources share; not for other modules.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/files.hpp"
#include "base/result.hpp"
#include "base/url.hpp"
#include "storage/store.hpp"

namespace tovik::storage {

// Free-name searches try the name itself and 9,999 numbered candidates.
inline constexpr int kCandidates = 10'000;
// Image sizes come from the first 4 KiB of a file.
inline constexpr size_t kHeaderBytes = 4096;
// What an imported BMP may hold beyond its image (a colour profile, a writer's padding).
inline constexpr int64_t kBMPSlack = 1 << 20;

// The hidden folder of a new root that a storage move's copy grows in until it is complete.
inline constexpr std::string_view kMoveTempPrefix = ".tovik-move-";
// The hidden file that marks a "storage" folder as a shelf folder Tovik made.
inline constexpr std::string_view kShelfMark = ".tovik-shelf";
// Marks the folder "storage" of the open root `root_fd` (known as `storage_path`); a mark
// already there is kept.
Result<void> markShelf(int root_fd, const std::string& storage_path);

// Candidate n of a free-name search: the name itself for 0, else "stem (n).ext", the stem cut
// where the whole would pass the 255 bytes a name may have.
std::string candidateName(std::string_view name, int n);
// Candidate n of a folder name: the name itself for 0, else "name (n)", cut to fit likewise.
std::string folderCandidate(std::string_view name, int n);
// Every reserved character of `name`, and every byte of it that is not UTF-8, replaced by "_".
std::string replaceReserved(std::string_view name);

// Lexically cleaned "/" path: no "." or ".." segments, no doubled or trailing slashes.
std::string cleanPath(std::string_view path);
// The path made absolute against the working folder, cleaned.
Result<std::string> absoluteClean(const std::string& path);
// Whether `path` is `dir` or lies below it (both cleaned).
bool within(std::string_view path, std::string_view dir);
// Resolves `parts` under `root` and requires the result to lie in one of the folders `tops`
// of the root.
Result<std::string> resolveUnder(const std::string& root,
                                 std::initializer_list<std::string_view> tops,
                                 std::span<const std::string> parts);

struct DirEntry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, or another kind that the store passes over
};
// The entries of an open folder sorted by name in byte order, without "." and "..".
Result<std::vector<DirEntry>> readEntries(int dir_fd, const std::string& path);

// Creates `name` in the open folder `dir_fd` fresh: it must not exist, and a link there is
// never written through.
Result<UniqueFd> createFresh(int dir_fd, const std::string& name, mode_t mode = 0644);

// A new file under a free name in the open folder `dir_fd` (known as `folder`), created
// exclusively; `before` hears each candidate's path before its creation is tried.
struct Created {
  UniqueFd fd;
  std::string path;
};
Result<Created> createUnique(int dir_fd, const std::string& folder, const std::string& name,
                             const std::function<void(const std::string&)>& before);
// A hidden temporary name: ".tovik-import-" and 32 random hexadecimal digits.
std::string tempName();

// Runs a no-replace rename up to five times while the file is busy, waiting 100, 200, 300 and
// 400 ms in between.
Result<void> renameRetrying(const Context& ctx, const std::function<Result<void>()>& rename);

// A source file opened for copying: non-blocking, and only a regular file.
struct Source {
  UniqueFd fd;
  struct stat st {};
};
Result<Source> openSource(const std::string& path);
// The same for a descriptor already opened (non-blocking) from `path`.
Result<Source> asSource(Result<UniqueFd> fd, const std::string& path);
// Copies all of `in` to the start of `out`: a clone where the file system shares extents, else
// in-kernel copies in large chunks, else reads and writes. The context is checked and progress
// reported per chunk.
Result<void> copyData(const Context& ctx, int in, int out, const Progress& progress);
// A writer that copies an opened source into the temporary `temp` (see copyData) and gives it
// the source's modification time; `source_name` names the source in errors.
Writer copyInto(const Context& ctx, const Source& source, std::string source_name, std::string temp,
                const Progress& progress);
// An atomic write's failure to make a stored file's temporary says so; the other steps' failures
// say what they are themselves.
Error tempError(const Error& err);

}  // namespace tovik::storage
