// The storage URL handler: stored files and thumbnails for the pages, streamed from disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "base/unicode.hpp"
#include "domain/extensions.hpp"
#include "imaging/imaging.hpp"
#include "storage/byte_range.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

// The trailing slash is part of the match, so a path such as /__tovik/storagex/a is left to the
// next handler.
constexpr std::string_view kPrefix = "/__tovik/storage/";

// The count must equal the number of rows: a larger one would add blank keys, and an empty
// extension would then match one and get an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"m4v", "video/x-m4v"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"xml", "text/xml; charset=utf-8"},
    {"zip", "application/zip"},
    {"ico", "image/vnd.microsoft.icon"},
}};

// Headers every answer carries: stored files are the user's, not ours, so a page never runs
// or sniffs them as anything else.
void guard(http::Response& res) {
  // With no allow tokens, sandbox keeps a stored HTML page opened in the browser from running
  // scripts and gives it an opaque origin.
  res.headers.Set("Content-Security-Policy", "sandbox");
  res.headers.Set("X-Content-Type-Options", "nosniff");
}

http::Response answer(int status, std::string text) {
  http::Response res = http::Response::Text(status, std::move(text));
  guard(res);
  return res;
}

// strftime takes %a and %b from the process's time locale, while HTTP dates need the English
// names, so this counts on the C locale or one with the same names.
std::string httpDate(time_t t) {
  tm parts{};
  gmtime_r(&t, &parts);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return buf;
}

// Tries the three date forms of HTTP in turn. Each must use up the whole text, so trailing
// characters end in nullopt, and timegm reads the parts as UTC whatever the local time zone. A
// fresh tm per round keeps the fields of a failed attempt out of the next.
std::optional<time_t> parseHTTPDate(const std::string& text) {
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    tm parts{};
    const char* end = strptime(text.c_str(), format, &parts);
    if (end != nullptr && *end == '\0') return timegm(&parts);
  }
  return std::nullopt;
}

std::string contentType(const std::string& name, int fd) {
  std::string ext = domain::Extension(name);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  // Only images are recognised from their bytes; anything else stays opaque.
  char head[512];
  // pread leaves the descriptor's offset alone. A failed read or an empty file falls through to
  // the opaque type.
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n > 0) {
    if (auto format = imaging::Detect(std::string_view(head, static_cast<size_t>(n)))) {
      return "image/" + *format;
    }
  }
  return "application/octet-stream";
}

http::Response serve(const http::Request& req, UniqueFd fd, const struct stat& st,
                     const std::string& name) {
  // HTTP dates carry no fraction, so the comparisons below work on whole seconds; otherwise a file
  // changed at 20.7 s would look newer than its own Last-Modified.
  const time_t modified = st.st_mtim.tv_sec;
  const auto size = static_cast<uint64_t>(st.st_size);
  http::Response res;
  guard(res);
  res.headers.Set("Cache-Control", "no-cache");
  res.headers.Set("Last-Modified", httpDate(modified));
  res.headers.Set("Accept-Ranges", "bytes");

  // Conditional requests by date; stored files carry no entity tags.
  auto header = [&](std::string_view key) { return req.headers.Get(key); };
  // If-Match, when present, shuts out the date check below it. With no tags to compare, only *
  // passes and a quoted tag gets 412. A date that does not parse is ignored.
  if (auto match = header("If-Match")) {
    if (TrimSpace(*match) != "*") return answer(412, "precondition failed");
  } else if (auto since = header("If-Unmodified-Since")) {
    if (auto t = parseHTTPDate(*since); t && modified > *t) {
      return answer(412, "precondition failed");
    }
  }
  bool not_modified = false;
  // A present If-None-Match hides If-Modified-Since, even when it names a tag that cannot match;
  // the file is then served as if unconditional.
  if (auto none = header("If-None-Match")) {
    not_modified = TrimSpace(*none) == "*";
  } else if (auto since = header("If-Modified-Since")) {
    auto t = parseHTTPDate(*since);
    not_modified = t && modified <= *t;
  }
  if (not_modified) {
    res.status = 304;
    res.body = std::string();
    return res;
  }

  res.headers.Set("Content-Type", contentType(name, fd.Get()));
  ByteRange range{0, size};
  auto range_header = header("Range");
  // If-Range must name the exact modification second. Another date, or an entity tag, which does
  // not parse as a date, drops the range and the whole file goes out.
  if (auto if_range = header("If-Range"); range_header && if_range) {
    auto t = parseHTTPDate(*if_range);
    if (!t || *t != modified) range_header.reset();
  }
  if (range_header) {
    // Three outcomes: no result means 416, an empty inner value keeps the whole file, and a range
    // makes it a 206. Content-Range counts the last byte in, so offset 2 and length 3 of 10 bytes
    // give bytes 2-4/10.
    auto asked = parseRange(*range_header, size);
    if (!asked) {
      http::Response refused = answer(416, "requested range not satisfiable");
      refused.headers.Set("Content-Range", fmt::format("bytes */{}", size));
      return refused;
    }
    if (*asked) {
      range = **asked;
      res.status = 206;
      res.headers.Set("Content-Range", fmt::format("bytes {}-{}/{}", range.offset,
                                                   range.offset + range.length - 1, size));
    }
  }
  res.headers.Set("Content-Length", std::to_string(range.length));
  if (req.method == "HEAD") {
    res.body = std::string();
  } else {
    // The descriptor moves into the body here, so contentType has to read from it earlier. Copies
    // of the response share the one open file.
    res.body =
        http::FileRange{std::make_shared<UniqueFd>(std::move(fd)), range.offset, range.length};
  }
  return res;
}

}  // namespace

// The returned handler keeps a pointer to this Store, which must outlive it. Root() is asked anew
// for each storage request.
http::Handler Store::Middleware(http::Handler next) const {
  return [this, next = std::move(next)](const http::Request& req) -> http::Response {
    if (!req.path.starts_with(kPrefix)) return next(req);
    if (req.method != "GET" && req.method != "HEAD") return answer(405, "method not allowed");
    // Decoding happens once and before the path is resolved, so %2e%2e is judged as .. while %252e
    // stays the literal text %2e.
    auto rest = PercentDecode(std::string_view(req.path).substr(kPrefix.size()));
    if (!rest || rest->empty()) return answer(400, "bad path");
    auto resolved = resolveUnder(Root(), {"storage", ".thumbnails"}, std::span(&*rest, 1));
    if (!resolved) return answer(403, "forbidden");
    auto path = onDisk(*resolved);
    if (!path) return answer(404, "404 page not found");
    // Non-blocking, so a FIFO placed in the folder cannot hold the request; a link is never
    // served.
    auto fd = openBeneath(*path, O_RDONLY | O_NONBLOCK);
    if (!fd) {
      if (Is(fd.error(), ErrNotExist) || Is(fd.error(), ErrSymlink)) {
        return answer(404, "404 page not found");
      }
      return answer(500, "unreadable");
    }
    struct stat st {};
    // Asking the open descriptor, not the path, ties the check to the very file that is served. A
    // read-only open also succeeds on folders, which end here as 404.
    if (::fstat(fd->Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return answer(404, "404 page not found");
    }
    return serve(req, std::move(*fd), st, BaseName(*path));
  };
}

}  // namespace tovik::storage
