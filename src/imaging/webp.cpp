// WebP through libwebp, decoded straight into premultiplied RGBA.
#include <webp/decode.h>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "corrupt bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "truncated data";
    default:
      return "decoding failed";
  }
}

}  // namespace

Result<Image> DecodeWebP(std::string_view data) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Fail(Error("webp: library version mismatch"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (VP8StatusCode s = WebPGetFeatures(bytes, data.size(), &config.input); s != VP8_STATUS_OK) {
    return Fail(Errorf("webp: {}", StatusText(s)));
  }
  if (config.input.has_animation) return Fail(Error("webp: animated images are not supported"));
  auto image = NewImage(config.input.width, config.input.height);
  if (!image) return Fail(image.error());
  config.output.colorspace = MODE_rgbA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image->pix.data();
  config.output.u.RGBA.stride = static_cast<int>(image->Stride());
  config.output.u.RGBA.size = image->pix.size();
  VP8StatusCode s = WebPDecode(bytes, data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (s != VP8_STATUS_OK) return Fail(Errorf("webp: {}", StatusText(s)));
  return image;
}

}  // namespace tovik::imaging::internal
