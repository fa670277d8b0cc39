// The clipboard's files, text and image in the forms other X11 programs use: files as
// "text/uri-list" plus "x-special/gnome-copied-files" (a copy, never a move), text as UTF-8,
// images as "image/png", else "image/bmp" (a BMP file).
//
// The clipboard itself is reached through ClipboardAccess, which the desktop shell provides; it
// runs every transfer on its UI thread without making that thread wait on another program.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/errors.hpp"

namespace tovik::platform {

// The clipboard's owner did not answer within the limit.
inline const Error ErrClipboardBusy = Sentinel("platform: clipboard is busy");

// How long a read waits for the clipboard's owner. The UI thread never waits meanwhile, only the
// request that reads.
inline constexpr std::chrono::milliseconds kClipboardLimit{1000};

// One form of the clipboard's content: an X selection target and its bytes.
struct ClipboardData {
  std::string target;
  std::string data;
  bool operator==(const ClipboardData&) const = default;
};

struct ClipboardAccess {
  // The bytes the clipboard's owner gives for `target`; none when nobody offers that target.
  // ErrClipboardBusy when the owner does not answer in time.
  std::function<Result<std::optional<std::string>>(const std::string& target)> read;
  // Takes the clipboard with these forms.
  std::function<Result<void>(std::vector<ClipboardData> forms)> write;
};

// The file paths on the clipboard in their order there; empty when it holds no file list.
Result<std::vector<std::string>> ReadClipboardFiles(const ClipboardAccess& clipboard);
// The clipboard's text up to its first NUL, as UTF-8 (invalid bytes replaced); "" when it
// holds none.
Result<std::string> ReadClipboardText(const ClipboardAccess& clipboard);
// PNG bytes of the clipboard's image; none when it holds no image.
Result<std::optional<std::string>> ReadClipboardPNG(const ClipboardAccess& clipboard);
// ErrNoFiles for an empty list, without touching the clipboard.
Result<void> WriteClipboardFiles(const ClipboardAccess& clipboard,
                                 const std::vector<std::string>& paths);
Result<void> WriteClipboardText(const ClipboardAccess& clipboard, std::string_view text);

// The forms written for files and for text, and the reading of a file list.
Result<std::vector<ClipboardData>> FileForms(const std::vector<std::string>& paths);
std::vector<ClipboardData> TextForms(std::string_view text);
// The local paths of a "text/uri-list" or "x-special/gnome-copied-files" list, in order; other
// addresses and comment lines are left out.
std::vector<std::string> ParseFileList(std::string_view target, std::string_view data);

}  // namespace tovik::platform
