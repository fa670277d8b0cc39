// Images given by web addresses and data addresses.
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "base/base64.hpp"
#include "base/unicode.hpp"
#include "domain/extensions.hpp"
#include "storage/internal.hpp"
#include "storage/url.hpp"

namespace tovik::storage {
namespace {

// Saves an image given by an http, https or data address into the store. SaveImageFromURL parses
// the address, chooses by scheme, and gets the bytes with their media type from decodeDataURL or
// fetchImage. imageExtension turns that type into an extension, imageFilename makes a name to go
// with it, and Save receives both. Either source applies MaxImageBytes itself, so an oversized
// image is refused before Save is called.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kImageTypes{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/bmp", "bmp"},
    {"image/x-ms-bmp", "bmp"},
    {"image/tiff", "tiff"},
    {"image/heic", "heic"},
    {"image/heif", "heif"},
    {"image/svg+xml", "svg"},
}};

// The bytes and media type of a data address.
Result<std::pair<std::string, std::string>> decodeDataURL(std::string_view address,
                                                          int64_t max_bytes) {
  // Works on the raw address, so a '#' and what follows belong to the payload:
  // "data:image/png,ok#%zz" yields "ok#%zz".
  std::string_view rest = address.substr(address.find(':') + 1);
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return Fail(Errorf("{}: malformed data URL", ErrNotAnImage));
  std::string_view header = rest.substr(0, comma);
  std::string_view payload = rest.substr(comma + 1);
  // Without a ';' find gives npos and the whole header is the type, so "image/png" and
  // "image/png;base64" both yield image/png.
  std::string media(header.substr(0, header.find(';')));
  Result<std::string> data = Fail(Error("no payload"));
  if (ToLower(header).ends_with(";base64")) {
    data = Base64Decode(payload);
    if (!data) {
      // A second try for payloads sent without padding, or with the wrong amount of it.
      std::string raw(payload);
      while (raw.ends_with('=')) raw.pop_back();
      // Six characters get two '=' and eight get none; without the check, eight would get four.
      if (raw.size() % 4 != 0) raw.append(4 - raw.size() % 4, '=');
      data = Base64Decode(raw);
    }
  } else {
    data = PercentDecode(payload);
  }
  if (!data) return Fail(Errorf("{}: data URL payload: {}", ErrNotAnImage, data.error()));
  if (data->empty()) return Fail(Errorf("{}: empty data URL", ErrNotAnImage));
  // The limit counts decoded bytes, not the longer address text, and a size equal to it passes.
  if (data->size() > static_cast<size_t>(max_bytes)) return Fail(ErrImageTooLarge);
  return std::pair{std::move(*data), std::move(media)};
}

// The extension to store under: from the content type, else from the address's path.
std::optional<std::string> imageExtension(std::string_view content_type, const std::string& path,
                                          bool data) {
  if (auto type = mediaType(content_type)) {
    for (const auto& [media, ext] : kImageTypes) {
      if (*type == media) return std::string(ext);
    }
  }
  // Lets a fetched image with no listed type go by its path, as with an empty type and
  // /photos/photo.JPG. A data address has no path to fall back on.
  if (!data && domain::IsImage(path)) return domain::Extension(path);
  return std::nullopt;
}

std::string imageFilename(std::string_view path, bool data, const std::string& ext) {
  if (data) return "image." + ext;
  while (path.ends_with('/')) path.remove_suffix(1);
  // For "/images/" this is "images". Without a slash, npos + 1 wraps to 0 and the whole path is
  // taken; "/" is empty by now and ends as "image".
  std::string_view last = path.substr(path.rfind('/') + 1);
  std::string stem = SanitizeBase(last.substr(0, last.rfind('.')));
  if (stem.empty()) stem = "image";
  return stem + "." + ext;
}

// Takes 1 to 18 digits and nothing else, so the largest value, 10^18 - 1, fits without overflow.
// Use `out` only after true: a bad character leaves the digits before it there.
bool decimal(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

Result<std::pair<std::string, std::string>> Store::fetchImage(const Context& ctx,
                                                              const std::string& address) {
  Context fetch = ctx.WithTimeout(std::chrono::seconds(20));
  http::OutgoingRequest request{.url = address};
  request.headers.Set("Accept", "image/*,*/*;q=0.8");
  auto reply = opts_.HTTPClient->Send(fetch, std::move(request));
  if (!reply) return Fail(Errorf("fetching image: {}", reply.error()));
  if (reply->status() < 200 || reply->status() > 299) {
    return Fail(Errorf("{}: status {}", ErrNotAnImage, reply->status()));
  }
  std::string content_type = reply->headers().Get("Content-Type").value_or("");
  // A missing type passes, since the path may still give the extension. A type outside image/ is
  // refused even if the path ends in .png.
  if (!content_type.empty() &&
      (content_type.size() < 6 || !EqualFold(content_type.substr(0, 6), "image/"))) {
    return Fail(Errorf("{}: content type {}", ErrNotAnImage, Quote(content_type)));
  }
  // Refuses early, without reading the body. A missing or unreadable length skips this check, and
  // the loop below counts the bytes that really arrive.
  int64_t length = 0;
  if (decimal(reply->headers().Get("Content-Length").value_or(""), length) &&
      length > opts_.MaxImageBytes) {
    return Fail(ErrImageTooLarge);
  }
  // One byte past the limit tells an image of exactly the limit from a larger one.
  const size_t limit = static_cast<size_t>(opts_.MaxImageBytes);
  std::string body;
  char buf[65536];
  for (;;) {
    // The check below keeps body.size() within the limit, so the subtraction can't wrap and at
    // least one byte is requested. Asking for none could pass for the end of the body.
    auto n = reply->Read(buf, std::min(sizeof buf, limit - body.size() + 1));
    if (!n) return Fail(Errorf("reading image: {}", n.error()));
    if (*n == 0) break;
    if (body.size() + *n > limit) return Fail(ErrImageTooLarge);
    body.append(buf, *n);
  }
  if (body.empty()) return Fail(Errorf("{}: empty body", ErrNotAnImage));
  return std::pair{std::move(body), std::move(content_type)};
}

Result<domain::StoredFile> Store::SaveImageFromURL(const Context& ctx, const std::string& address,
                                                   const std::string& folder) {
  auto url = ParseURL(address);
  if (!url) return Fail(Errorf("{}: {}", ErrUnsupportedImageURL, url.error()));
  std::string scheme = ToLower(url->scheme);
  bool data = scheme == "data";
  std::string path;
  Result<std::pair<std::string, std::string>> got = Fail(Error("no image"));
  if (data) {
    got = decodeDataURL(address, opts_.MaxImageBytes);
  } else if (scheme == "http" || scheme == "https") {
    // The path and host are checked before fetchImage, so an unusable address causes no request.
    auto decoded = urlPath(*url);
    if (!decoded) return Fail(Errorf("{}: {}", ErrUnsupportedImageURL, decoded.error()));
    if (url->hostname.empty()) return Fail(Errorf("{}: no host", ErrUnsupportedImageURL));
    path = std::move(*decoded);
    got = fetchImage(ctx, address);
  } else {
    return Fail(Errorf("{}: scheme {}", ErrUnsupportedImageURL, Quote(url->scheme)));
  }
  if (!got) return Fail(got.error());
  // References into `got`, which must outlive them; Save is handed the bytes by move.
  auto& [bytes, content_type] = *got;
  auto ext = imageExtension(content_type, path, data);
  if (!ext) return Fail(Errorf("{}: unknown type {}", ErrNotAnImage, Quote(content_type)));
  return Save({.Data = std::move(bytes),
               .Filename = imageFilename(path, data, *ext),
               .Extension = *ext,
               .Folder = folder});
}

}  // namespace tovik::storage
