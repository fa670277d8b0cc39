// JPEG through libjpeg-turbo: RGB, grayscale and CMYK/YCCK images, optionally decoded at a
// reduced DCT scale and then fitted.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/internal.hpp"
#include "imaging/jpeg_session.hpp"

namespace tovik::imaging::internal {

namespace {

// A progressive file may hold any number of scans, each a full pass over the coefficients;
// real encoders write about ten. More than this is a hostile file meant to take forever.
constexpr int kMaxScans = 500;
// Coefficient buffers of progressive images; enough for the largest image we accept.
constexpr long kMaxMemory = long{1} << 32;

[[noreturn]] void Abort(j_common_ptr cinfo) {
  Session& s = SessionOf(cinfo);
  (*cinfo->err->format_message)(cinfo, s.message);
  std::longjmp(s.jump, 1);
}

// Warnings about corrupt data are tolerated, as viewers do; running out of data is an error.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) Abort(cinfo);
}

void Quiet(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    Session& s = SessionOf(cinfo);
    std::snprintf(s.message, sizeof s.message, "more than %d scans", kMaxScans);
    std::longjmp(s.jump, 1);
  }
}

// The smallest DCT scale M/8 that keeps the longer side at least `limit`.
unsigned ScaleFor(uint64_t longer, int limit) {
  for (unsigned m = 1; m < 8; ++m) {
    if (longer * m >= uint64_t{8} * static_cast<uint64_t>(limit)) return m;
  }
  return 8;
}

// Whether some scan has given every component's DC coefficients, all a 1/8 decode uses; perhaps
// without their lowest bits, which a refinement scan near the file's end would add.
bool DCKnown(const jpeg_decompress_struct& cinfo) {
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (cinfo.coef_bits[c][0] < 0) return false;
  }
  return true;
}

// Whether every component is decoded at 1/8, where each block becomes one pixel from its DC
// coefficient alone.
bool DCOnly(const jpeg_decompress_struct& cinfo) {
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (cinfo.comp_info[c].DCT_scaled_size != 1) return false;
  }
  return true;
}

// Reads the header, chooses the scale and starts the decompression; false after an error, with
// the message in the session. These three steps each catch the library's errors in a frame where
// nothing has a destructor, so the error's longjmp skips no clean-up.
bool Start(Session* s, std::string_view data, int limit) {
  const Budget budget(JPEGScanData(data));
  // Turning a decoded photo upright makes a second image.
  const int orientation = JPEGOrientation(data);
  const int64_t per_pixel = orientation >= 2 && orientation <= 8 ? 8 : 4;
  if (setjmp(s->jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  KeepCoefficients(s);
  s->cinfo.mem->max_memory_to_use = kMaxMemory;
  s->cinfo.progress = &s->progress;
  jpeg_mem_src(&s->cinfo, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&s->cinfo, TRUE);
  const uint64_t width = s->width = s->cinfo.image_width;
  const uint64_t height = s->height = s->cinfo.image_height;
  if (width * height > static_cast<uint64_t>(kMaxPixels)) {  // JPEG sides never pass kMaxSide
    std::snprintf(s->message, sizeof s->message, "%llux%llu pixels",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    s->too_large = true;
    return false;
  }
  if (limit > 0 &&
      (width > static_cast<uint64_t>(limit) || height > static_cast<uint64_t>(limit))) {
    s->cinfo.scale_num = ScaleFor(std::max(width, height), limit);
    s->cinfo.scale_denom = 8;
  }
  s->cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
  s->cinfo.out_color_space = s->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(&s->cinfo);
  // A progressive photo sends its DC coefficients first: a 1/8 decode stops reading once every
  // component has them and skips the rest, nearly all of the file. Encoders usually hold back
  // the DC's lowest bit for a scan near the end; without it a pixel is off by at most an eighth
  // of the DC step, which at photo qualities rounds away. (Gray and CMYK files read this way come
  // out a level or two apart, so they are read whole.)
  s->dc_first =
      s->cinfo.progressive_mode && s->cinfo.jpeg_color_space == JCS_YCbCr && DCOnly(s->cinfo);
  if (s->dc_first) {
    s->cinfo.buffered_image = TRUE;
    s->cinfo.do_block_smoothing = FALSE;  // it would guess AC coefficients a 1/8 decode ignores
    s->coefficients.dc_only = true;
  }
  const int64_t out_width = s->cinfo.output_width, out_height = s->cinfo.output_height;
  if (auto r = budget.Check(out_width, out_height, per_pixel); !r) {
    s->refused = r.error();
    return false;
  }
  // What is left of the budget bounds the coefficients a progressive image keeps in memory.
  s->cinfo.mem->max_memory_to_use = static_cast<long>(
      std::min<int64_t>(kMaxMemory, budget.Bytes() - out_width * out_height * per_pixel));
  jpeg_start_decompress(&s->cinfo);
  if (SkipsACCoefficients(s->cinfo)) SkipACCoefficients(s);
  if (s->dc_first) {
    // A scan's coefficient bits are set when it starts, so they are trusted once it completes.
    // Scans are read until every component has its DC: an encoder may send them one by one.
    for (;;) {
      const int got = jpeg_consume_input(&s->cinfo);
      if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) break;
      if (got == JPEG_SCAN_COMPLETED && DCKnown(s->cinfo)) break;
    }
    jpeg_start_output(&s->cinfo, s->cinfo.input_scan_number);
  }
  return true;
}

// Decodes the next output row, output_width RGBA pixels, into `row`.
bool ReadRow(Session* s, uint8_t* row) {
  if (setjmp(s->jump)) return false;
  JSAMPROW rows[] = {row};
  jpeg_read_scanlines(&s->cinfo, rows, 1);
  if (!s->cmyk) return true;
  // Adobe's CMYK files store the inks inverted.
  const bool inverted = s->cinfo.saw_Adobe_marker;
  for (size_t x = 0; x < size_t{s->cinfo.output_width} * 4; x += 4) {
    uint32_t k = inverted ? row[x + 3] : 255u - row[x + 3];
    for (int c = 0; c < 3; ++c) {
      uint32_t ink = inverted ? row[x + c] : 255u - row[x + c];
      row[x + c] = static_cast<uint8_t>((ink * k + 127) / 255);
    }
    row[x + 3] = 255;
  }
  return true;
}

// Reads what follows the last row, up to the end of the image. A DC-first decode leaves the
// scans it did not read to the destroy.
bool Finish(Session* s) {
  if (setjmp(s->jump)) return false;
  if (!s->dc_first) jpeg_finish_decompress(&s->cinfo);
  return true;
}

// The rows from the decompressor to `sink`, as they come: straight when kept at the decoded
// size, otherwise through the resize, so the decoded image is never held whole. Rows the resize
// does not reach are still read, for the checks at the image's end. False after a decoding
// error; a sink's false stops the reading and sets `stopped`.
bool ReadRows(Session* s, Dimensions target, const RowSink& sink, bool& stopped) {
  const int width = static_cast<int>(s->cinfo.output_width);
  const int height = static_cast<int>(s->cinfo.output_height);
  std::vector<uint8_t> row(size_t{s->cinfo.output_width} * 4);
  bool ok = true;
  if (target.width != width || target.height != height) {
    ok = Resize(
        width, height, [&](int) { return ReadRow(s, row.data()) ? row.data() : nullptr; },
        static_cast<int>(target.width), static_cast<int>(target.height),
        [&](const uint8_t* made) { return !(stopped = !sink(made)); });
    while (ok && !stopped && s->cinfo.output_scanline < s->cinfo.output_height) {
      ok = ReadRow(s, row.data());
    }
    return ok;
  }
  while (ok && !stopped && s->cinfo.output_scanline < s->cinfo.output_height) {
    ok = ReadRow(s, row.data());
    stopped = ok && !sink(row.data());
  }
  return ok;
}

// The size a decode with `limit` gives: from the full image, as Fit would size it; the reduced
// scale only saves the work.
Dimensions Target(const Session& s, int limit) {
  if (limit <= 0) return {s.cinfo.output_width, s.cinfo.output_height};
  return FitSize(static_cast<int64_t>(s.width), static_cast<int64_t>(s.height), limit);
}

std::unique_ptr<Session> NewSession() {
  auto s = std::make_unique<Session>();
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = Abort;
  s->err.emit_message = OnMessage;
  s->err.output_message = Quiet;
  s->cinfo.client_data = s.get();
  s->progress.progress_monitor = OnProgress;
  return s;
}

// Why the session's decode failed.
Error Failure(const Session& s) {
  if (s.refused) return *s.refused;
  if (s.too_large) return Errorf("{}: {}", ErrTooLarge, s.message);
  return Errorf("jpeg: {}", s.message);
}

}  // namespace

Result<Image> DecodeJPEG(std::string_view data, int limit) {
  std::unique_ptr<Session> s = NewSession();
  std::optional<Image> image;
  if (Start(s.get(), data, limit)) {
    const Dimensions target = Target(*s, limit);
    image = Image::Make(static_cast<int>(target.width), static_cast<int>(target.height));
    int y = 0;
    bool stopped = false;
    auto keep = [&](const uint8_t* row) {
      std::copy(row, row + size_t(image->width) * 4, image->Row(y++));
      return true;
    };
    if (!ReadRows(s.get(), target, keep, stopped) || !Finish(s.get())) image.reset();
  }
  jpeg_destroy_decompress(&s->cinfo);
  if (!image) return Fail(Failure(*s));
  return std::move(*image);
}

}  // namespace tovik::imaging::internal

namespace tovik::imaging {

using internal::Failure, internal::Finish, internal::NewSession, internal::ReadRows,
    internal::Session, internal::Start, internal::Target;

Result<void> DecodeJPEGRows(std::string_view data, int limit, const RowsBegin& begin,
                            const RowSink& sink) {
  std::unique_ptr<Session> s = NewSession();
  bool ok = Start(s.get(), data, limit);
  if (ok) {
    const Dimensions target = Target(*s, limit);
    bool stopped = !begin(static_cast<int>(target.width), static_cast<int>(target.height));
    if (!stopped) ok = ReadRows(s.get(), target, sink, stopped);
    if (ok && !stopped) ok = Finish(s.get());
  }
  jpeg_destroy_decompress(&s->cinfo);
  if (!ok) return Fail(Errorf("decoding jpeg: {}", Failure(*s)));
  return {};
}

}  // namespace tovik::imaging
