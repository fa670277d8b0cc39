// TIFF through libtiff's RGBA interface: the first directory, premultiplied, top row first.
// Each handle has its own error and warning handlers, so nothing reaches standard error and no
// global state is touched.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

struct Source {
  std::string_view data;
  uint64_t pos = 0;
  std::string error;  // the first error libtiff reported
};

tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
  auto* src = static_cast<Source*>(h);
  if (n <= 0 || src->pos >= src->data.size()) return 0;
  uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(n), src->data.size() - src->pos);
  std::memcpy(buf, src->data.data() + src->pos, take);
  src->pos += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }

toff_t Seek(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<Source*>(h);
  uint64_t base = whence == SEEK_CUR ? src->pos : whence == SEEK_END ? src->data.size() : 0;
  // Offsets come from the file: an overflow leaves the position at the end.
  uint64_t pos = off > UINT64_MAX - base ? UINT64_MAX : base + off;
  src->pos = std::min<uint64_t>(pos, src->data.size());
  return src->pos;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<Source*>(h)->data.size(); }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* src = static_cast<Source*>(user);
  if (src->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    src->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  return 1;  // handled: the global handlers are not called
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

Result<Image> DecodeTIFF(std::string_view data) {
  static_assert(std::endian::native == std::endian::little,
                "libtiff's packed ABGR words are RGBA bytes only on little-endian machines");
  Source src{data};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return Fail(Error("tiff: out of memory"));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &src);
  // libtiff's largest buffer (a strip or tile, all planes) takes its share of the budget.
  const Budget budget(TIFFImageData(data));
  const int64_t buffer = std::min(kMaxPixels * 4, budget.Bytes() / 4);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(buffer));
  auto failure = [&](std::string_view what) {
    return Fail(Errorf("tiff: {}", src.error.empty() ? std::string(what) : src.error));
  };
  // "m": read through the callbacks, never a mapping that libtiff could write to.
  std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("tiff", "rm", &src, Read, Write, Seek,
                                                         Close, Size, Map, Unmap, options.get()));
  if (!tif) return failure("cannot read the header");
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
    return failure("missing image size");
  }
  uint16_t stored = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &stored);
  // Turning makes a second image.
  const int64_t per_pixel = stored >= 2 && stored <= 8 ? 8 : 4;
  auto image = budget.NewImage(width, height, per_pixel, buffer);
  if (!image) return Fail(image.error());
  char reason[1024] = {};
  if (TIFFRGBAImageOK(tif.get(), reason) != 1) return failure(reason);
  TIFFRGBAImage rgba;
  if (TIFFRGBAImageBegin(&rgba, tif.get(), 1, reason) != 1) return failure(reason);
  // libtiff's own orienting flips rows and columns but never transposes, so the rows are read
  // as stored and turned like a JPEG's.
  const int orientation = rgba.orientation;
  rgba.orientation = ORIENTATION_TOPLEFT;
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  const int got =
      TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(image->pix.data()), width, height);
  TIFFRGBAImageEnd(&rgba);
  if (got != 1) return failure("cannot read the image");
  return Orient(std::move(*image), orientation);
}

}  // namespace tovik::imaging::internal
