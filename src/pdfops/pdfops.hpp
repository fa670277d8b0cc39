// The PDF operations, all on whole documents held in memory: Create (images and PDFs to one
// PDF), Merge, Compress (re-encode the images by a preset), ApplyPageOps (rotate, delete and
// reorder pages) and Validate. Nothing here keeps state or writes files; every operation may run
// on several threads at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tovik::pdfops {

inline const Error ErrNoPages = Sentinel("pdfops: no pages");
inline const Error ErrPageRange = Sentinel("pdfops: page number is out of range");
inline const Error ErrRotateStep = Sentinel("pdfops: pages rotate in steps of 90 degrees");
inline const Error ErrLastPage = Sentinel("pdfops: a PDF needs at least one page");
inline const Error ErrUnknownPageOp = Sentinel("pdfops: unknown page operation");
// A written document that did not read back whole (a damaged input can make the library write
// a file that lost its pages or its streams).
inline const Error ErrResultCheck = Sentinel("pdf: result failed its check");

// One input of Create: a PDF taken as it is, or an image file to put on a page of its own.
struct Source {
  // Bytes already in memory.
  Source(std::string bytes, bool is_pdf);
  // Bytes read when the source's turn comes.
  Source(std::function<Result<std::string>()> read, bool is_pdf);

  // Gives the bytes, on any thread; an error skips the source.
  std::function<Result<std::string>()> Read;
  bool IsPDF = false;
};

// How Compress re-encodes images: the JPEG quality (1-100) and the longest side, in pixels,
// that a re-encoded image may keep.
struct Preset {
  int JPEGQuality = 0;
  int MaxEdge = 0;
};

// The preset table: "extreme", "recommended" and "less". Built on first use, read-only after.
const std::map<std::string, Preset, std::less<>>& Presets();

// One page operation of the PDF editor. Positions count from 0 in the order the operations
// before it have left. Type is "rotate" (PageIndex, Degrees), "delete" (PageIndex) or "move"
// (From, To).
struct PageOp {
  std::string Type;
  int PageIndex = 0;
  int Degrees = 0;
  int From = 0;
  int To = 0;
};

// What Create and Merge give: the PDF or the error, with the counts of inputs merged and left
// out (also when the operation failed).
struct Combined {
  Result<std::string> pdf;
  int merged = 0;
  int skipped = 0;
};

struct Compressed {
  std::string pdf;
  int reencoded = 0;  // images replaced
};

// Images and PDFs, in order, to one PDF; a source that can't be read or made into pages is
// skipped. Sources are read and images made into pictures on the shared CPU pool.
Combined Create(const Context& ctx, const std::vector<Source>& sources);

// The PDFs joined in order; unreadable inputs and inputs without pages are skipped. A single
// usable input comes back byte for byte.
Combined Merge(const Context& ctx, const std::vector<std::string_view>& pdfs);

// One image file as a one-page PDF, one point per pixel.
Result<std::string> ImagePage(std::string_view image);

// The document with its images re-encoded as JPEG by the preset; never larger than the input.
Result<Compressed> Compress(const Context& ctx, std::string_view pdf, const Preset& preset);

// The document after the page operations.
Result<std::string> ApplyPageOps(const Context& ctx, std::string_view pdf,
                                 const std::vector<PageOp>& ops);

// Nothing when the bytes read and validate as a PDF.
Result<void> Validate(const Context& ctx, std::string_view pdf);

}  // namespace tovik::pdfops

// The editor page sends page operations as {"type", "pageIndex", "degrees", "from", "to"}.
template <>
struct tovik::json::Fields<tovik::pdfops::PageOp> {
  using T = tovik::pdfops::PageOp;
  static constexpr auto kList =
      std::make_tuple(F("type", &T::Type), F("pageIndex", &T::PageIndex), F("degrees", &T::Degrees),
                      F("from", &T::From), F("to", &T::To));
};
