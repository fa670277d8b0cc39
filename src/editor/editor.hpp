// What the editor window may open, and whether the bytes the editor page sends back may be
// stored: in which format, under which name, and whether they replace the source file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "domain/enums.hpp"

namespace tovik::editor {

struct KindTag {
  static constexpr std::array<std::string_view, 2> kMembers{"pdf", "image"};
};
struct ModeTag {
  static constexpr std::array<std::string_view, 2> kMembers{"copy", "overwrite"};
};
struct FormatTag {
  static constexpr std::array<std::string_view, 4> kMembers{"jpeg", "png", "webp", "pdf"};
};

// "pdf" or "image".
using Kind = domain::Enum<KindTag>;
// "copy" stores the result beside the source as EditedName; "overwrite" replaces the source.
using Mode = domain::Enum<ModeTag>;
// "jpeg", "png", "webp" or "pdf".
using Format = domain::Enum<FormatTag>;

inline const Error ErrEmpty = Sentinel("editor: file is empty");
inline const Error ErrTooLarge = Sentinel("editor: file is too large");
inline const Error ErrNotEditable = Sentinel("editor: file type can't be edited");
inline const Error ErrPDFOnly = Sentinel("editor: a PDF can only be saved as a PDF");
inline const Error ErrFormatMismatch = Sentinel("editor: bytes don't match the output format");
inline const Error ErrOverwriteFormat = Sentinel("editor: overwrite needs the source format");
inline const Error ErrUnknownMode = Sentinel("editor: unknown save mode");

// Saves of more bytes than this are refused.
inline constexpr int64_t kMaxSaveBytes = int64_t{512} << 20;

// The kind of an editable file (png, jpg, jpeg, webp, pdf, in any letter case); false for any
// other name.
struct KindResult {
  Kind kind;
  bool ok = false;
};
KindResult KindOf(std::string_view name);

// The format the content signature of `bytes` names (PNG, JPEG, PDF, WebP), or the empty text.
Format Detect(std::string_view bytes);

// The name of an edited copy: "holiday.png" saved as "webp" gives "holiday (edited).webp".
std::string EditedName(std::string_view name, const Format& format);

// One save request, allowed.
struct Checked {
  Format format;     // the output format
  std::string name;  // the name to store the bytes under
  bool overwrite = false;
};

// Checks a save of `bytes` edited from the file `name`; an empty `format` keeps the source
// file's format. The first failing rule decides the error.
Result<Checked> Check(std::string_view name, std::string_view bytes, const Mode& mode,
                      const Format& format);

}  // namespace tovik::editor
