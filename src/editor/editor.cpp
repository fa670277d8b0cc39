/*
 * Decides whether bytes edited from a named file may be stored, and in which format and under
 * which name. Check refuses empty and oversized input first, then has KindOf judge the name,
 * settles the output format and compares it with what Detect finds in the bytes. The mode is
 * looked at last, so an unknown mode shows only once the other rules pass. Nothing is kept between
 * calls.
 */
#include "editor/editor.hpp"

#include "domain/extensions.hpp"

namespace tovik::editor {
namespace {

// The format a file's extension stands for, or the empty text.
Format formatOfExtension(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return "jpeg";
  if (ext == "png" || ext == "webp" || ext == "pdf") return Format(std::string(ext));
  return {};
}

}  // namespace

KindResult KindOf(std::string_view name) {
  if (!domain::CanEdit(name)) return {};
  return {domain::IsPDF(name) ? "pdf" : "image", true};
}

Format Detect(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG")) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (bytes.starts_with("%PDF-")) return "pdf";
  // The length test must come first: substr throws when position 8 lies past the end.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "webp";
  }
  return {};
}

std::string EditedName(std::string_view name, const Format& format) {
  std::string ext = format.value;
  // JPEG copies end in .jpg unless the source ends in .jpeg.
  if (ext == "jpeg" && domain::Extension(name) != "jpeg") ext = "jpg";
  std::string_view stem = name;
  // A leading dot doesn't start an extension here: ".png" becomes ".png (edited).png".
  if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
  }
  return std::string(stem) + " (edited)." + ext;
}

Result<Checked> Check(std::string_view name, std::string_view bytes, const Mode& mode,
                      const Format& format) {
  if (bytes.empty()) return Fail(ErrEmpty);
  if (static_cast<int64_t>(bytes.size()) > kMaxSaveBytes) return Fail(ErrTooLarge);
  KindResult kind = KindOf(name);
  if (!kind.ok) return Fail(ErrNotEditable);

  const Format source = formatOfExtension(domain::Extension(name));
  Format out;
  if (format.value.empty()) {
    out = source;
  } else if (kind.kind == "pdf") {
    if (format != "pdf") return Fail(ErrPDFOnly);
    out = "pdf";
  } else {
    if (format != "jpeg" && format != "png" && format != "webp") return Fail(ErrNotEditable);
    out = format;
  }

  if (Detect(bytes) != out) return Fail(ErrFormatMismatch);

  if (mode == "copy") return Checked{out, EditedName(name, out), false};
  if (mode == "overwrite") {
    // Formats are compared, not spellings: "a.jpg" has source "jpeg", so JPEG bytes may replace
    // it.
    if (out != source) return Fail(ErrOverwriteFormat);
    return Checked{out, std::string(name), true};
  }
  return Fail(ErrUnknownMode);
}

}  // namespace tovik::editor
