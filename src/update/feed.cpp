/*
 * Reads a release feed in one forward pass over its lines, without a general YAML parser.
 * Unindented lines set top-level fields, while indented ones fill in the first item of the `files`
 * list; the flags in ParseFeed decide which lines count. After the pass, the item's address and
 * digest win over the top-level `path` and `sha512`, and the digest is decoded from base64 to raw
 * bytes. Failures come back as errors wrapping ErrFeedMalformed.
 */
#include "update/feed.hpp"

#include <charconv>

#include "base/base64.hpp"
#include "base/unicode.hpp"

namespace tovik::update {
namespace {

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// Cut at the first ":"; a value wrapped in one kind of quote loses them, nothing else is
// unescaped.
KeyValue Split(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return {TrimSpace(text), {}};
  KeyValue kv{TrimSpace(text.substr(0, colon)), TrimSpace(text.substr(colon + 1))};
  std::string_view& v = kv.value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return kv;
}

std::string_view TrimRightBlanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

Result<int64_t> ParseSize(std::string_view text) {
  bool plus = text.starts_with('+');
  std::string_view digits = plus ? text.substr(1) : text;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars accepts a minus but no plus, so the plus is cut off first and "+-1" has to be
  // refused by hand. Empty text and numbers beyond 64 bits set `ec`; "12kB" parses as 12 but stops
  // before the end.
  if ((plus && digits.starts_with('-')) || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return Fail(Errorf("{}: size {}", ErrFeedMalformed, Quote(text)));
  }
  return n;
}

}  // namespace

Result<Release> ParseFeed(std::string_view bytes) {
  std::string version, path, top_digest, url, digest;
  int64_t size = 0;
  bool in_list = false, item_seen = false, list_finished = false;

  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxFeedLine) {
      return Fail(Errorf("{}: {}", ErrFeedMalformed,
                         Error(fmt::format("line longer than {} bytes", kMaxFeedLine))));
    }

    line = TrimRightBlanks(line);
    std::string_view text = TrimSpace(line);
    if (text.empty() || text.front() == '#') continue;

    if (line.front() == ' ' || line.front() == '\t') {
      if (!in_list || list_finished) continue;
      if (text.starts_with("- ")) {
        // A second dash ends the list for good, so later items can't overwrite the first one's
        // values.
        if (item_seen) {
          list_finished = true;
          continue;
        }
        item_seen = true;
        text.remove_prefix(2);
      }
      auto [key, value] = Split(text);
      if (key == "url") {
        url = value;
      } else if (key == "size") {
        auto n = ParseSize(value);
        if (!n) return Fail(n.error());
        size = *n;
      } else if (key == "sha512") {
        digest = value;
      }
      continue;
    }

    // An unindented key closes the list whether or not it is known; `files` reopens it below.
    in_list = false;
    auto [key, value] = Split(text);
    if (key == "version") {
      version = value;
    } else if (key == "path") {
      path = value;
    } else if (key == "sha512") {
      top_digest = value;
    } else if (key == "files") {
      in_list = true;
    }
  }

  // The item's size describes the item's own file, so it is dropped when the address comes from
  // `path`.
  if (url.empty()) {
    url = path;
    size = 0;
  }
  if (digest.empty()) digest = top_digest;
  if (version.empty() || url.empty() || digest.empty()) {
    return Fail(Errorf("{}: version, installer path and sha512 are required", ErrFeedMalformed));
  }
  auto decoded = Base64Decode(digest);
  // Valid base64 isn't enough: a SHA-512 digest has exactly 64 bytes.
  if (!decoded || decoded->size() != 64) {
    return Fail(Errorf("{}: sha512 isn't a base64 SHA-512", ErrFeedMalformed));
  }
  return Release{.Version = version, .URL = url, .SHA512 = std::move(*decoded), .Size = size};
}

}  // namespace tovik::update
