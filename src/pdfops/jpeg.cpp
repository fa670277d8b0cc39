/*
 * Compresses rows of pixels into a JPEG in memory with libjpeg, and separately walks a JPEG's
 * markers to read its component count. Encoding goes through Start, then Write for the rows, then
 * Finish. The library fills a fixed chunk, which callbacks append to a growing string. A library
 * error jumps back into the step that was running, which then returns false, and the message stays
 * in the shared session for the caller's error.
 */
#include "pdfops/jpeg.hpp"

#include <csetjmp>
#include <memory>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace tovik::pdfops::internal {
namespace {

struct Session {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_destination_mgr dest{};
  // Set anew by each step, since a jump is valid only while the function that called setjmp is
  // still running.
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  std::string out;
  unsigned char chunk[1 << 16];
};

Session* Of(j_compress_ptr cinfo) { return static_cast<Session*>(cinfo->client_data); }

void StartChunk(j_compress_ptr cinfo) {
  Session* s = Of(cinfo);
  s->dest.next_output_byte = s->chunk;
  s->dest.free_in_buffer = sizeof s->chunk;
}

boolean FlushChunk(j_compress_ptr cinfo) {
  Session* s = Of(cinfo);
  // The library calls this with the chunk full, so all of it is taken whatever free_in_buffer
  // says.
  s->out.append(reinterpret_cast<const char*>(s->chunk), sizeof s->chunk);
  StartChunk(cinfo);
  return TRUE;
}

void EndChunks(j_compress_ptr cinfo) {
  Session* s = Of(cinfo);
  // Only the used part: with 65000 of 65536 bytes free, 536 are appended.
  s->out.append(reinterpret_cast<const char*>(s->chunk), sizeof s->chunk - s->dest.free_in_buffer);
}

// libjpeg requires that error_exit never return, so the message is saved before the jump.
[[noreturn]] void Abort(j_common_ptr cinfo) {
  auto* s = static_cast<Session*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, s->message);
  std::longjmp(s->jump, 1);
}

void Quiet(j_common_ptr) {}

// Each step runs in a frame where nothing has a destructor, so an error's longjmp skips no
// clean-up.
bool Begin(Session* s, int width, int height, int quality, Chroma chroma) {
  if (setjmp(s->jump)) return false;
  jpeg_create_compress(&s->cinfo);
  s->dest.init_destination = StartChunk;
  s->dest.empty_output_buffer = FlushChunk;
  s->dest.term_destination = EndChunks;
  s->cinfo.dest = &s->dest;
  s->cinfo.image_width = static_cast<JDIMENSION>(width);
  s->cinfo.image_height = static_cast<JDIMENSION>(height);
  s->cinfo.input_components = 4;
  s->cinfo.in_color_space = JCS_EXT_RGBX;
  // Picks defaults from in_color_space, which must therefore be set first.
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, quality, TRUE);
  if (chroma == Chroma::kFull) {
    // The defaults sample brightness 2x2 against 1x1 for colour; 1x1 here makes them equal.
    s->cinfo.comp_info[0].h_samp_factor = 1;
    s->cinfo.comp_info[0].v_samp_factor = 1;
  }
  // Still baseline; optimal Huffman tables only make the file smaller.
  s->cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&s->cinfo, TRUE);
  return true;
}

bool WriteRow(Session* s, const uint8_t* pixels) {
  if (setjmp(s->jump)) return false;
  JSAMPROW row = const_cast<JSAMPROW>(pixels);
  jpeg_write_scanlines(&s->cinfo, &row, 1);
  return true;
}

bool End(Session* s) {
  if (setjmp(s->jump)) return false;
  jpeg_finish_compress(&s->cinfo);
  return true;
}

}  // namespace

struct JPEGWriter::State : Session {};

JPEGWriter::JPEGWriter() = default;

JPEGWriter::~JPEGWriter() {
  if (state_) jpeg_destroy_compress(&state_->cinfo);
}

Result<void> JPEGWriter::Start(int width, int height, int quality, Chroma chroma) {
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    return Fail(Errorf("encoding JPEG: {}x{} pixels", width, height));
  }
  state_ = std::make_unique<State>();
  // Set before Begin, because jpeg_create_compress already reports its errors through err.
  state_->cinfo.err = jpeg_std_error(&state_->err);
  state_->err.error_exit = Abort;
  state_->err.output_message = Quiet;
  state_->cinfo.client_data = static_cast<Session*>(state_.get());
  ok_ = Begin(state_.get(), width, height, quality, chroma);
  if (!ok_) return Fail(Errorf("encoding JPEG: {}", state_->message));
  return {};
}

bool JPEGWriter::Write(const uint8_t* row) {
  // Once false, ok_ stays false, so later rows never reach the library.
  ok_ = ok_ && WriteRow(state_.get(), row);
  return ok_;
}

Result<std::string> JPEGWriter::Finish() {
  // Finishing with fewer rows than the declared height is a library error and fails here.
  ok_ = ok_ && End(state_.get());
  if (!ok_) return Fail(Errorf("encoding JPEG: {}", state_->message));
  return std::move(state_->out);
}

Result<std::string> EncodeJPEG(const imaging::Image& image, int quality, Chroma chroma) {
  JPEGWriter writer;
  if (auto started = writer.Start(image.width, image.height, quality, chroma); !started) {
    return Fail(started.error());
  }
  for (int y = 0; y < image.height && writer.Write(image.Row(y)); ++y) {
  }
  return writer.Finish();
}

int JPEGComponents(std::string_view d) {
  auto byte = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(d[at])); };
  if (d.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return 0;
  size_t at = 2;
  while (at + 4 <= d.size()) {
    if (byte(at) != 0xFF) return 0;
    unsigned marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;  // markers without a length
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;  // scan or end before any frame header
    size_t length = byte(at + 2) << 8 | byte(at + 3);
    // The length counts its own two bytes; this bound keeps the whole segment inside the data.
    if (length < 2 || length > d.size() - at - 2) return 0;
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // Marker 2, length 2, precision 1, height 2 and width 2 bytes put the count at offset 9, which
    // a length of 8 just covers.
    if (frame) return length >= 8 ? static_cast<int>(byte(at + 9)) : 0;
    at += 2 + length;
  }
  return 0;
}

}  // namespace tovik::pdfops::internal
