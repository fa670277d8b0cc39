// Previews made by the desktop's own renderers: the first page of a PDF through poppler's
// pdftocairo, and other files through the freedesktop thumbnailers the system has installed
// ("*.thumbnailer" files). Both run their renderer as a child process with a time limit.
//
// Three outcomes keep their meaning for the callers: an image; an error wrapping
// ErrNoShellThumbnail (the file has no preview here); any other error (the renderer failed, or
// the context ended).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "imaging/imaging.hpp"

namespace tovik::platform {

inline const Error ErrNoShellThumbnail = Sentinel("platform: no shell thumbnail");
inline const Error ErrPDFRendererUnavailable =
    Sentinel("platform: Windows PDF renderer unavailable");

// The rendered page (encoded) may be at most this large.
inline constexpr size_t kMaxRenderedBytes = 16777216;

struct RendererOptions {
  // Each renderer run as a whole.
  std::chrono::steady_clock::duration limit = std::chrono::seconds(15);
  std::string pdftocairo = "pdftocairo";
  // Folders holding "*.thumbnailer" files, earlier ones first; empty: the XDG data folders.
  std::vector<std::string> thumbnailer_dirs;
};

// The first page with its longer side `size` pixels.
Result<imaging::Image> PDFThumbnail(const Context& ctx, const std::string& path, int size,
                                    const RendererOptions& options = {});
// The preview of the thumbnailer registered for the file's type, made for a box of size × size
// (a larger image is allowed).
Result<imaging::Image> ShellThumbnail(const Context& ctx, const std::string& path, int size,
                                      const RendererOptions& options = {});

// The thumbnailer's command for one file: the Exec line split into arguments first, then %i
// (input path), %u (input URI), %o (output path), %s (size) and %% put into each argument.
Result<std::vector<std::string>> ThumbnailerCommand(const std::string& exec,
                                                    const std::string& input,
                                                    const std::string& output, int size);

}  // namespace tovik::platform
