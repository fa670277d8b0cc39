// WebP through libwebp, decoded straight into premultiplied RGBA; of an animation, the first
// frame as it shows on the canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

// Both callers pass only a status other than VP8_STATUS_OK, which has no case here and would read
// as a failure.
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

// Lets unique_ptr delete the decoder on each return path of FirstFrame, the early failures
// included.
struct AnimDecoderFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Fills and returns the image that DecodeWebP has already sized and charged to the budget, so
// nothing here allocates pixels of its own.
Result<Image> FirstFrame(std::string_view data, Image image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Fail(Error("webp: library version mismatch"));
  options.color_mode = MODE_rgbA;
  options.use_threads = 0;
  const WebPData webp{reinterpret_cast<const uint8_t*>(data.data()), data.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> decoder(WebPAnimDecoderNew(&webp, &options));
  if (!decoder) return Fail(Error("webp: corrupt animation"));
  WebPAnimInfo info;
  // The row copies below take their bounds from the image and their source width from the canvas,
  // so the two sizes must agree before a byte is copied.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      info.canvas_width != static_cast<uint32_t>(image.width) ||
      info.canvas_height != static_cast<uint32_t>(image.height)) {
    return Fail(Error("webp: corrupt animation"));
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas stays the decoder's memory and dies with it at the return, which is why its pixels
  // are copied out.
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    return Fail(Error("webp: corrupt first frame"));
  }
  // The canvas is packed without gaps at 4 bytes a pixel: at width 100, row 3 starts at byte 1200.
  // The image places its own rows through Row.
  const size_t row = size_t{info.canvas_width} * 4;
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.Row(y), canvas + row * static_cast<size_t>(y), row);
  }
  return image;
}

}  // namespace

Result<Image> DecodeWebP(std::string_view data) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Fail(Error("webp: library version mismatch"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // Reads the header only. It fills config.input, whose size, format and animation flag decide the
  // budget and the path taken before any pixel is decoded.
  if (VP8StatusCode s = WebPGetFeatures(bytes, data.size(), &config.input); s != VP8_STATUS_OK) {
    return Fail(Errorf("webp: {}", StatusText(s)));
  }
  // Besides the canvas: a lossy image's alpha plane, a lossless image decoded whole into the
  // library's own pixels first; an animation keeps its canvas and the previous frame's, and
  // decodes a frame as a still.
  const bool lossy = config.input.format == 1;
  // Animation is tested first, so an animated file costs 20 whatever its format; a still costs 6
  // when lossy and 10 otherwise.
  const int64_t per_pixel = config.input.has_animation ? 20 : lossy ? 6 : 10;
  const int64_t rows = int64_t{64} * config.input.width;
  auto image = Budget(WebPImageData(data))
                   .NewImage(config.input.width, config.input.height, per_pixel, rows);
  if (!image) return Fail(image.error());
  if (config.input.has_animation) return FirstFrame(data, std::move(*image));
  config.output.colorspace = MODE_rgbA;
  // The library writes straight into the image's pixels, within the stride and size given here, so
  // pix must not be resized until WebPDecode returns.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image->pix.data();
  config.output.u.RGBA.stride = static_cast<int>(image->Stride());
  config.output.u.RGBA.size = image->pix.size();
  VP8StatusCode s = WebPDecode(bytes, data.size(), &config);
  // Runs before the status check so that success and failure both pass it. With external memory it
  // leaves the pixels alone, and the image still owns them.
  WebPFreeDecBuffer(&config.output);
  if (s != VP8_STATUS_OK) return Fail(Errorf("webp: {}", StatusText(s)));
  return image;
}

}  // namespace tovik::imaging::internal
