// Names and writes the zip archives of shelf files: flat, one Deflate entry per file, streamed
// to the caller's writer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/files.hpp"
#include "base/result.hpp"

namespace tovik::archive {

inline const Error ErrNoFiles = Sentinel("archive: no files to zip");

// The archive's file name: the folder name, else the one name's stem, else "Archive", with ".zip".
std::string ZipName(const std::vector<std::string>& names, const std::string& folder_name);

// The name of a compressed copy of a PDF: "scan.pdf" gives "scan (compressed).pdf".
std::string CompressedName(const std::string& name);

// The entry name of the next file called `base`: the base itself the first time, then
// "stem (1).ext", "stem (2).ext", ...; `counts` keeps how often each base was seen.
std::string entryName(const std::string& base, std::map<std::string, int>& counts);

// Receives the archive's bytes in order.
using Writer = std::function<Result<void>(std::string_view bytes)>;
// Told the number of bytes copied after each file.
using FileDone = std::function<void(int64_t bytes)>;

// One file to zip: its path or name (the entry takes its last segment) and how to open it for
// reading. Each is opened only when its turn
// comes, so a zip of many files holds one open at a time.
struct Input {
  std::string name;
  std::function<Result<UniqueFd>()> open;
};
// Inputs that open the files at `paths` (absolute) as they are.
std::vector<Input> FilesAt(const std::vector<std::string>& paths);

// Writes a zip of `inputs` to `writer`, each file under its base name made unique within the
// archive; only regular files are taken. A cancelled context stops before the next file and
// leaves the archive unfinished.
Result<void> Write(const Context& ctx, const Writer& writer, const std::vector<Input>& inputs,
                   const FileDone& on_file = nullptr);

}  // namespace tovik::archive
