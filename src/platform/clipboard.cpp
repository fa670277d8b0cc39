/*
 * Translates between the clipboard's raw targets and the paths, text and PNG bytes the program
 * works with. The reading functions ask for targets in order of preference and use the first one
 * offered; a read error ends the search at once, while an absent target moves on to the next. The
 * writing functions build the forms first and hand them over in one write, so a path that can't be
 * converted leaves the clipboard as it was. Data from other programs is checked on the way in:
 * text is made valid UTF-8, and images must start with the right signature.
 */
#include "platform/clipboard.hpp"

#include <glib.h>

#include "base/unicode.hpp"
#include "imaging/imaging.hpp"

namespace tovik::platform {
namespace {

constexpr std::string_view kURIList = "text/uri-list";
constexpr std::string_view kGnomeFiles = "x-special/gnome-copied-files";
constexpr std::string_view kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8"};
constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";
constexpr size_t kBMPFileHeader = 14;

// Takes both "\n" and "\r\n" as line ends, and a final one adds no empty line: "a\r\nb\n" gives
// "a" and "b". The views point into `data`, which must outlive them.
std::vector<std::string_view> Lines(std::string_view data) {
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return lines;
}

// Invalid input is decoded rune by rune and encoded again, so valid parts keep their place around
// the replacements.
std::string ValidText(std::string_view text) {
  if (ValidUTF8(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    auto [rune, width] = DecodeRune(text);
    AppendRune(out, rune);
    text.remove_prefix(width);
  }
  return out;
}

}  // namespace

Result<std::vector<ClipboardData>> FileForms(const std::vector<std::string>& paths) {
  std::string uri_list;
  std::string gnome = "copy";
  for (const std::string& path : paths) {
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
    if (uri == nullptr) {
      // The message belongs to `err`, so the error is built before `err` is freed.
      Error e = Errorf("platform: {} can't be put on the clipboard: {}", Quote(path),
                       std::string_view(err->message));
      g_error_free(err);
      return Fail(e);
    }
    uri_list += uri;
    uri_list += "\r\n";
    gnome += "\n";
    gnome += uri;
    g_free(uri);
  }
  return std::vector<ClipboardData>{{std::string(kURIList), std::move(uri_list)},
                                    {std::string(kGnomeFiles), std::move(gnome)}};
}

// Both targets carry the same bytes, since programs differ in which name they ask for.
std::vector<ClipboardData> TextForms(std::string_view text) {
  std::string valid = ValidText(text);
  std::vector<ClipboardData> forms;
  for (std::string_view target : kTextTargets) forms.push_back({std::string(target), valid});
  return forms;
}

std::vector<std::string> ParseFileList(std::string_view target, std::string_view data) {
  // The views stay valid because `data` outlives this call; each line is copied only because GLib
  // needs a terminated string.
  std::vector<std::string_view> lines = Lines(data);
  // The GNOME form starts with the operation.
  if (target == kGnomeFiles && !lines.empty()) lines.erase(lines.begin());
  std::vector<std::string> paths;
  for (std::string_view line : lines) {
    if (line.empty() || line.front() == '#') continue;
    std::string uri(line);
    // GLib returns null for anything but a valid file URI, so a web address in the list is skipped
    // without failing the rest.
    if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  return paths;
}

Result<std::vector<std::string>> ReadClipboardFiles(const ClipboardAccess& clipboard) {
  for (std::string_view target : {kURIList, kGnomeFiles}) {
    auto data = clipboard.read(std::string(target));
    if (!data) return Fail(data.error());
    // The first target offered decides, even when its list holds no local path; the second is then
    // not asked.
    if (*data) return ParseFileList(target, **data);
  }
  return std::vector<std::string>{};
}

Result<std::string> ReadClipboardText(const ClipboardAccess& clipboard) {
  for (std::string_view target : kTextTargets) {
    auto data = clipboard.read(std::string(target));
    if (!data) return Fail(data.error());
    // A NUL ends the text, as it does for the owner's C strings; what reaches a page is UTF-8.
    if (*data) return ValidText(std::string_view(**data).substr(0, (*data)->find('\0')));
  }
  return std::string();
}

// A PNG is passed on as it is after a look at its signature only. If it is absent or doesn't start
// that way, the BMP is asked for, decoded and encoded again as PNG. No image at all is an empty
// optional, while a BMP that can't be decoded is an error.
Result<std::optional<std::string>> ReadClipboardPNG(const ClipboardAccess& clipboard) {
  auto png = clipboard.read("image/png");
  if (!png) return Fail(png.error());
  if (*png && (*png)->starts_with(kPNGSignature)) return std::move(*png);
  auto bmp = clipboard.read("image/bmp");
  if (!bmp) return Fail(bmp.error());
  if (!*bmp) return std::optional<std::string>();
  std::string_view file = **bmp;
  // The length is checked first, so the substr below can't start past the end of the data.
  if (file.size() < kBMPFileHeader || !file.starts_with("BM")) {
    return Fail(Errorf("{}: the clipboard's BMP has no file header", imaging::ErrBadDIB));
  }
  // DecodeDIB gets the data without the 14-byte file header, starting at the bitmap's own info
  // header.
  auto image = imaging::DecodeDIB(file.substr(kBMPFileHeader));
  if (!image) return Fail(image.error());
  auto encoded = imaging::EncodePNG(*image);
  if (!encoded) return Fail(Errorf("encoding clipboard image: {}", encoded.error()));
  return std::optional<std::string>(std::move(*encoded));
}

Result<void> WriteClipboardFiles(const ClipboardAccess& clipboard,
                                 const std::vector<std::string>& paths) {
  // An empty list would otherwise produce forms without files and replace what the clipboard
  // holds.
  if (paths.empty()) return Fail(ErrNoFiles);
  auto forms = FileForms(paths);
  if (!forms) return Fail(forms.error());
  return clipboard.write(std::move(*forms));
}

Result<void> WriteClipboardText(const ClipboardAccess& clipboard, std::string_view text) {
  return clipboard.write(TextForms(text));
}

}  // namespace tovik::platform
