/*
 * Asks a release feed for a newer version and fetches the installer it names. Check reads
 * latest.yml below the feed's base address, resolves the installer's address against that base and
 * returns the release only when its version is above the running one. Download takes such a
 * release, streams the body into a new file and keeps that file only if the size and digest agree.
 * Both put an address through CheckWebAddress before sending to it, and both fall back to one
 * shared HTTP client when the Client has none.
 */
#include "update/client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/files.hpp"
#include "base/unicode.hpp"
#include "base/url.hpp"
#include "update/feed.hpp"
#include "update/version.hpp"

namespace tovik::update {
namespace {

// Only web addresses are fetched: a feed naming a local file or another scheme is refused.
Result<void> CheckWebAddress(std::string_view text) {
  auto url = ParseURL(text);
  if (!url) return Fail(url.error());
  if (!EqualFold(url->scheme, "http") && !EqualFold(url->scheme, "https")) {
    return Fail(Errorf("unsupported protocol scheme {}", Quote(url->scheme)));
  }
  if (url->hostname.empty()) return Fail(Error("no host in URL"));
  return {};
}

// The fallback client is built once, on first use, and lives until the program ends, so the
// returned reference stays valid. When a client is given, the reference is good only as long as
// the caller's shared_ptr holds it.
const http::Client& ClientOf(const std::shared_ptr<const http::Client>& client) {
  static const http::Client plain(
      {.same_scheme_redirects = true, .plain_http = http::PlainHTTP::kAllowed});
  return client ? *client : plain;
}

// Makes the missing folders of `dir`, each private to the user.
Result<void> MakeFolders(const std::string& dir) {
  if (dir.empty()) return Fail(Error("no download folder"));
  // Each prefix that ends before a slash, then the whole path, is made in turn: "/a/b" gives "/a"
  // and "/a/b". Starting at 1 skips the empty prefix before a leading slash.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fail(ErrnoError("mkdir", part, errno));
    }
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the end result is checked
  // to be a folder.
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return Fail(ErrnoError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("{} is not a folder", Quote(dir)));
  return {};
}

// A new file "<random digits>-<name>" in `dir`, made exclusively.
Result<std::pair<std::string, UniqueFd>> CreateDownloadFile(const std::string& dir,
                                                            const std::string& name) {
  // Only a name that is already taken is worth another try with new digits; other errors return at
  // once, and after 100 attempts the last error does too.
  for (int attempt = 0;; ++attempt) {
    std::string path = JoinPath(dir, RandomDigits(10) + "-" + name);
    auto fd = CreateExclusive(path, 0700);
    if (fd) return std::pair{std::move(path), std::move(*fd)};
    if (!Is(fd.error(), ErrExist) || attempt == 99) return Fail(fd.error());
  }
}

}  // namespace

std::string InstallerName(std::string_view url) {
  auto parsed = ParseURL(url);
  std::string_view path = parsed ? std::string_view(parsed->rest) : url;
  path = path.substr(0, path.find_first_of("?#"));
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Decoding comes after the split at slashes, so an encoded slash can't pick another path
  // element: "..%2Fx.run" decodes to "../x.run", is found to hold a slash and gives the default
  // name. The explicit length 3 keeps the NUL in the set of refused characters.
  auto name = PercentDecode(last);
  if (!name || name->empty() ||
      name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      !ToLower(*name).ends_with(".run")) {
    return std::string(kDefaultInstallerName);
  }
  return *name;
}

Result<std::optional<Release>> Client::Check(const Context& parent) const {
  Context ctx = parent.WithTimeout(kCheckLimit);

  // The base must end in a slash, or resolving "latest.yml" against it would replace its last path
  // element instead of adding to it.
  std::string base = Feed;
  if (base.ends_with('/')) base.pop_back();
  base += '/';
  if (auto r = CheckWebAddress(base); !r) return Fail(Errorf("feed URL: {}", r.error()));

  http::OutgoingRequest request{.url = ResolveReference(base, "latest.yml")};
  request.headers.Set("Cache-Control", "no-cache");

  auto reply = ClientOf(HTTP).Send(ctx, std::move(request));
  if (!reply) return Fail(Errorf("fetching feed: {}", reply.error()));
  if (reply->status() != 200) {
    return Fail(Errorf("{}: feed answered {}", ErrHTTPStatus, reply->StatusLine()));
  }
  // At most the feed's limit: the rest of a longer feed is not read.
  std::string body(kMaxFeedSize, '\0');
  size_t got = 0;
  while (got < body.size()) {
    auto n = reply->Read(body.data() + got, body.size() - got);
    if (!n) return Fail(Errorf("reading feed: {}", n.error()));
    if (*n == 0) break;
    got += *n;
  }
  body.resize(got);
  reply->Close();

  auto release = ParseFeed(body);
  if (!release) return Fail(release.error());
  // The address is parsed as the feed gives it, before resolving, and checked again afterwards,
  // because a relative one gets its scheme and host only from the base.
  if (auto r = ParseURL(release->URL); !r) {
    return Fail(Errorf("{}: installer URL: {}", ErrFeedMalformed, r.error()));
  }
  release->URL = ResolveReference(base, release->URL);
  if (auto r = CheckWebAddress(release->URL); !r) {
    return Fail(Errorf("{}: installer URL: {}", ErrFeedMalformed, r.error()));
  }

  auto newer = Newer(release->Version, Current);
  if (!newer) return Fail(newer.error());
  if (!*newer) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

Result<std::string> Client::Download(const Context& ctx, const Release& release,
                                     const ProgressFunc& progress) const {
  if (auto r = CheckWebAddress(release.URL); !r) {
    return Fail(Errorf("building download request: {}", r.error()));
  }
  auto reply = ClientOf(HTTP).Send(ctx, {.url = release.URL});
  if (!reply) return Fail(Errorf("downloading installer: {}", reply.error()));
  if (reply->status() != 200) {
    return Fail(Errorf("{}: download answered {}", ErrHTTPStatus, reply->StatusLine()));
  }
  // This total only feeds the progress reports. The size checks below use release.Size, where 0
  // means unknown, and never the length the server announces.
  int64_t total = release.Size;
  if (total == 0) {
    int64_t announced = 0;
    if (auto length = reply->headers().Get("Content-Length")) {
      announced = std::strtoll(length->c_str(), nullptr, 10);
    }
    total = announced > 0 ? announced : 0;
  }
  if (auto r = MakeFolders(Dir); !r) return Fail(Errorf("creating download folder: {}", r.error()));
  auto made = CreateDownloadFile(Dir, InstallerName(release.URL));
  if (!made) return Fail(Errorf("creating download file: {}", made.error()));
  // Removed again on any failure.
  auto& [path, file] = *made;
  progressWriter writer(total, progress);

  std::optional<Error> err;
  std::string buf(64 * 1024, '\0');
  for (;;) {
    auto n = reply->Read(buf.data(), buf.size());
    if (!n) {
      err = n.error();
      break;
    }
    if (*n == 0) break;
    std::string_view piece(buf.data(), *n);
    // A body longer than the feed says is refused as soon as it passes that size.
    if (release.Size > 0 && static_cast<int64_t>(piece.size()) > release.Size - writer.Count()) {
      err = Errorf("{}: got {} bytes, want {}", ErrSizeMismatch,
                   writer.Count() + static_cast<int64_t>(piece.size()), release.Size);
      break;
    }
    if (auto r = WriteAll(file.Get(), piece, path); !r) {
      err = r.error();
      break;
    }
    // Counted and hashed only after the write succeeded, so the progress and the digest cover just
    // what was handed to the file.
    writer.Write(piece);
  }
  reply->Close();
  // Closing comes before the verdict because a write error may surface only at close, and it must
  // then count as a failed download.
  if (!err) {
    if (auto r = file.Close(); !r) err = r.error();
  }
  // Catches a body that ended early; one that is too long has already left the loop with an error.
  if (!err && release.Size > 0 && writer.Count() != release.Size) {
    err = Errorf("{}: got {} bytes, want {}", ErrSizeMismatch, writer.Count(), release.Size);
  }
  if (!err && writer.Digest() != release.SHA512) err = ErrDigestMismatch;

  if (err) {
    // A file that is already gone counts as removed. If removal fails otherwise, the message
    // carries both errors, the download's first.
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Fail(
          Errorf("{} (and removing {} failed: {})", *err, path, Error(std::strerror(errno))));
    }
    return Fail(*err);
  }
  // The closing report is sent only once the size and digest have passed.
  writer.Report();
  return path;
}

}  // namespace tovik::update
