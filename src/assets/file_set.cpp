/*
 * Indexes files by path and answers page requests from that index. FromPack walks a packed block
 * record by record, Embedded does so once for the bytes linked into the program, and PagesHandler
 * turns a request path into a key, opens it and labels the result through ContentType. The index
 * holds views rather than copies of the contents, so the bytes behind it must stay alive while the
 * set is in use.
 */
#include "assets/file_set.hpp"

#include <cstdint>
#include <cstring>

#include "assets/pack_format.hpp"
#include "base/unicode.hpp"

extern "C" const char tovik_pages_pack_start[];
extern "C" const char tovik_pages_pack_end[];

namespace tovik::assets {

// The views point into the strings held by owned_, so those strings must not change once the index
// is built.
FileSet::FileSet(std::map<std::string, std::string, std::less<>> files) : owned_(std::move(files)) {
  for (const auto& [path, bytes] : owned_) views_.emplace(path, bytes);
}

Result<FileSet> FileSet::FromPack(std::string_view pack) {
  // substr clamps to the pack's length, so a pack shorter than the magic compares unequal instead
  // of throwing.
  if (pack.substr(0, kPackMagic.size()) != kPackMagic) return Fail(Error("not a page pack"));
  pack.remove_prefix(kPackMagic.size());
  auto take = [&](size_t n) -> std::optional<std::string_view> {
    if (pack.size() < n) return std::nullopt;
    auto part = pack.substr(0, n);
    pack.remove_prefix(n);
    return part;
  };
  // Lowest byte first: 2C 01 00 00 reads as 0x2C + 0x01 * 256 = 300. The cast to unsigned char
  // stops bytes from 0x80 up from sign-extending into the higher ones.
  auto number = [&](size_t width) -> std::optional<uint64_t> {
    auto bytes = take(width);
    if (!bytes) return std::nullopt;
    uint64_t n = 0;
    for (size_t i = 0; i < width; ++i)
      n |= uint64_t{static_cast<unsigned char>((*bytes)[i])} << (8 * i);
    return n;
  };
  FileSet set;
  while (!pack.empty()) {
    // Each read runs only if the one before it succeeded, so a cut anywhere in a record leaves
    // `bytes` empty.
    auto path_len = number(4);
    auto path = path_len ? take(*path_len) : std::nullopt;
    auto size = path ? number(8) : std::nullopt;
    auto bytes = size ? take(*size) : std::nullopt;
    if (!bytes) return Fail(Error("page pack is truncated"));
    // The path is copied, while the contents stay a view into the pack. If a path occurs twice,
    // the first record wins.
    set.views_.emplace(std::string(*path), *bytes);
  }
  return set;
}

std::optional<std::string_view> FileSet::Open(std::string_view path) const {
  auto it = views_.find(path);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

Result<const FileSet*> Embedded() {
  // Parsed on the first call and kept, whether it succeeded or failed, so the returned pointer
  // stays valid.
  static const Result<FileSet> files = FileSet::FromPack(std::string_view(
      tovik_pages_pack_start, static_cast<size_t>(tovik_pages_pack_end - tovik_pages_pack_start)));
  if (!files) return Fail(files.error());
  return &*files;
}

std::string_view ContentType(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"bcmap", "application/octet-stream"},
      {"pfb", "application/octet-stream"},
      {"icc", "application/octet-stream"},
      {"txt", "text/plain; charset=utf-8"},
  };
  // A dot before the last slash belongs to a folder: in "dir.js/README" the dot is at 3 and the
  // slash at 6, so there is no extension.
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext = ToLower(path.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

http::Handler PagesHandler(const FileSet& files) {
  // The handler keeps only a reference, so `files` must outlive it.
  return [&files](const http::Request& req) {
    if (req.method != "GET" && req.method != "HEAD") {
      return http::Response::Text(405, "method not allowed");
    }
    // Page paths are plain ASCII names; anything escaped or climbing out is simply not a page.
    std::string path = req.path;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty() || path.back() == '/') path += "index.html";
    // This is an exact key lookup in memory, so ".." has no special meaning: "../etc/passwd" is
    // just a key that isn't there.
    auto bytes = files.Open(path);
    if (!bytes) return http::Response::Text(404, "not found");
    http::Response r;
    r.headers.Set("Content-Type", std::string(ContentType(path)));
    r.headers.Set("Cache-Control", "no-cache");
    r.body = req.method == "HEAD" ? std::string() : std::string(*bytes);
    return r;
  };
}

}  // namespace tovik::assets
