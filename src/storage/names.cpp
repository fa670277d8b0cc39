// Names: which names may be created, titles made into file stems, free-name candidates and the
// address inside an Internet Shortcut file.
#include <algorithm>
#include <array>

#include "base/unicode.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {
namespace {

constexpr std::array<std::string_view, 22> kDeviceNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The longest name a Linux file system takes, in bytes.
constexpr size_t kMaxNameBytes = 255;

bool reserved(char c) {
  return static_cast<unsigned char>(c) < 32 ||
         std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

}  // namespace

Result<void> ValidName(std::string_view name) {
  if (name == "." || name == ".." || TrimSpace(name).empty()) {
    return Fail(Errorf("{}: {}", ErrInvalidName, Quote(name)));
  }
  if (std::ranges::any_of(name, reserved)) {
    return Fail(Errorf("{}: {} has a reserved character", ErrInvalidName, Quote(name)));
  }
  // The pages carry names as text: bytes that are no UTF-8 would come back as other names.
  if (!ValidUTF8(name)) {
    return Fail(Errorf("{}: {} is not valid UTF-8", ErrInvalidName, Quote(name)));
  }
  // Hidden names are never listed: the file would vanish from the shelf.
  if (name.starts_with('.')) {
    return Fail(Errorf("{}: {} begins with a dot", ErrInvalidName, Quote(name)));
  }
  if (name.back() == '.' || name.back() == ' ') {
    return Fail(Errorf("{}: {} ends in a dot or space", ErrInvalidName, Quote(name)));
  }
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  std::ranges::transform(upper, upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (std::ranges::find(kDeviceNames, upper) != kDeviceNames.end()) {
    return Fail(Errorf("{}: {} is a reserved device name", ErrInvalidName, Quote(name)));
  }
  return {};
}

Result<void> ValidFolder(std::string_view folder) {
  // "" is the default folder and "." the storage folder itself.
  if (folder == ".") return {};
  // Steps out of the folder are refused as the store refuses any path leaving "storage".
  if (folder.starts_with('/')) return Fail(Errorf("{}: {}", ErrOutsideRoot, folder));
  for (std::string_view rest = folder; !rest.empty();) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "." || segment == "..") return Fail(Errorf("{}: {}", ErrOutsideRoot, folder));
    // A folder named so is never listed: whatever went into it would vanish from the shelf.
    if (segment == "storage") {
      return Fail(Errorf("{}: {} is a reserved folder name", ErrInvalidName, Quote(folder)));
    }
    if (segment.starts_with('.')) {
      return Fail(Errorf("{}: {} begins with a dot", ErrInvalidName, Quote(folder)));
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return {};
}

std::string replaceReserved(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    auto [rune, width] = DecodeRune(name);
    if (rune == kReplacementRune && width == 1) {
      out += '_';
    } else {
      out.append(name.substr(0, width));
    }
    name.remove_prefix(width);
  }
  std::ranges::replace_if(out, reserved, '_');
  return out;
}

std::string SanitizeBase(std::string_view title) {
  std::string kept;
  std::ranges::copy_if(title, std::back_inserter(kept), [](char c) { return !reserved(c); });
  std::string stem(TrimSpace(kept));
  size_t offset = 0;
  for (int runes = 0; offset < stem.size(); ++runes) {
    if (runes == 100) {
      stem = std::string(TrimSpace(std::string_view(stem).substr(0, offset)));
      break;
    }
    offset += DecodeRune(std::string_view(stem).substr(offset)).second;
  }
  if (!stem.empty() && !ValidName(stem)) return "";
  return stem;
}

namespace {

// `stem` followed by `tail`, the stem cut at a character boundary where the whole would be
// longer than a name may be.
std::string fitName(std::string_view stem, std::string_view tail) {
  if (stem.size() + tail.size() > kMaxNameBytes && tail.size() < kMaxNameBytes) {
    size_t keep = kMaxNameBytes - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem = stem.substr(0, keep);
  }
  return std::string(stem) + std::string(tail);
}

}  // namespace

std::string candidateName(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return fitName(name.substr(0, dot), fmt::format(" ({}){}", n, name.substr(dot)));
}

std::string folderCandidate(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  return fitName(name, fmt::format(" ({})", n));
}

std::string ShortcutURL(std::string_view text) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() > 4 && EqualFold(line.substr(0, 4), "URL=")) {
      return std::string(TrimSpace(line.substr(4)));
    }
  }
  return "";
}

}  // namespace tovik::storage
