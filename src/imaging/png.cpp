// PNG through libspng: decoding to premultiplied RGBA and encoding.
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "imaging/internal.hpp"

namespace tovik::imaging {

using namespace internal;

namespace {

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

Error SpngError(int code) { return Errorf("png: {}", spng_strerror(code)); }

// Ancillary chunks (text, profiles) kept in memory while decoding, compressed ones inflated.
constexpr size_t kChunkCache = size_t{64} << 20;

}  // namespace

namespace internal {

Result<Image> DecodePNG(std::string_view data) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Fail(Error("png: out of memory"));
  spng_set_chunk_limits(ctx.get(), kChunkCache, kChunkCache);
  if (int r = spng_set_png_buffer(ctx.get(), data.data(), data.size()); r != 0) {
    return Fail(SpngError(r));
  }
  spng_ihdr ihdr{};
  if (int r = spng_get_ihdr(ctx.get(), &ihdr); r != 0) return Fail(SpngError(r));
  // Besides the canvas: the ancillary chunks and a few rows of up to 8 bytes a pixel.
  auto image = Budget(PNGImageData(data))
                   .NewImage(ihdr.width, ihdr.height, 4, kChunkCache + int64_t{32} * ihdr.width);
  if (!image) return Fail(image.error());
  size_t size = 0;
  if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); r != 0) {
    return Fail(SpngError(r));
  }
  if (size != image->pix.size()) return Fail(Error("png: unexpected decoded size"));
  if (int r =
          spng_decode_image(ctx.get(), image->pix.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      r != 0) {
    return Fail(SpngError(r));
  }
  Premultiply(image->pix.data(), image->pix.size() / 4);
  return image;
}

}  // namespace internal

Result<std::string> EncodePNG(const Image& image, PNGEffort effort) {
  if (image.width <= 0 || image.height <= 0) return Fail(Error("png: empty image"));
  const bool alpha = HasAlpha(image);
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  PixelBuffer raw(pixels * (alpha ? 4 : 3));
  const uint8_t* s = image.pix.data();
  uint8_t* d = raw.data();
  for (size_t i = 0; i < pixels; ++i, s += 4) {
    uint32_t a = s[3];
    for (int c = 0; c < 3; ++c) {
      uint32_t v = s[c];
      // PNG keeps colours unassociated with alpha.
      if (image.premultiplied && a != 255)
        v = a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a);
      *d++ = static_cast<uint8_t>(v);
    }
    if (alpha) *d++ = static_cast<uint8_t>(a);
  }
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Fail(Error("png: out of memory"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Even the normal effort is a fast level: about a tenth larger than zlib's default and three
  // times quicker on photographs. The quick one also gives every row the Paeth filter instead of
  // trying each filter on it.
  const bool quick = effort == PNGEffort::kQuick;
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, quick ? 1 : 3);
  if (quick) spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  if (int r = spng_set_ihdr(ctx.get(), &ihdr); r != 0) return Fail(SpngError(r));
  if (int r =
          spng_encode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
      r != 0) {
    return Fail(SpngError(r));
  }
  size_t size = 0;
  int r = 0;
  std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &size, &r),
                                                     &std::free);
  if (!buffer) return Fail(SpngError(r));
  return std::string(static_cast<const char*>(buffer.get()), size);
}

}  // namespace tovik::imaging
