#include <string>

#include "base/files.hpp"
#include "platform/child.hpp"
#include "platform/thumbnails.hpp"

namespace tovik::platform {
namespace {

// pdftocairo's exit codes for a file it cannot render: unreadable, damaged or encrypted (1),
// refused by its permissions (3), and other errors, among them a document without pages (99).
bool NoPreview(int code) { return code == 1 || code == 3 || code == 99; }

std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

}  // namespace

Result<imaging::Image> PDFThumbnail(const Context& ctx, const std::string& path, int size,
                                    const RendererOptions& options) {
  Context limited = ctx.WithTimeout(options.limit);
  // A relative name starting with "-" would read as an option.
  std::string file = path.starts_with('/') ? path : "./" + path;
  auto run = RunChild(limited,
                      {options.pdftocairo, "-png", "-singlefile", "-f", "1", "-l", "1", "-scale-to",
                       std::to_string(size), file, "-"},
                      kMaxRenderedBytes);
  if (!run) {
    if (Is(run.error(), ErrChildOutputTooLarge)) {
      return Fail(
          Errorf("{}: rendered page over {} bytes", ErrNoShellThumbnail, kMaxRenderedBytes));
    }
    if (Is(run.error(), ErrNotExist) && !Is(run.error(), ErrCancelled) &&
        !Is(run.error(), ErrDeadlineExceeded)) {
      return Fail(Errorf("{}: {}", ErrPDFRendererUnavailable, run.error()));
    }
    return Fail(run.error());
  }
  if (run->exit_code != 0) {
    std::string why = FirstLine(run->err);
    if (NoPreview(run->exit_code)) {
      return Fail(Errorf("{}: loading PDF: {}", ErrNoShellThumbnail, why));
    }
    return Fail(Errorf("rendering PDF page: pdftocairo exit status {}: {}", run->exit_code, why));
  }
  imaging::Decoded decoded = imaging::Decode(run->out);
  if (!decoded.image) return Fail(Errorf("decoding rendered PDF page: {}", decoded.image.error()));
  return std::move(*decoded.image);
}

}  // namespace tovik::platform
