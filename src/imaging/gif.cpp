// GIF through giflib: the first frame, drawn on a transparent canvas of the logical screen's
// size. Records are read one by one, so later frames are never read at all.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

// How many times its first frame the logical screen may be.
constexpr int64_t kMaxScreenPerFrame = 16;

struct Source {
  std::string_view data;
  size_t pos = 0;
};

int Read(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  size_t take = std::min(static_cast<size_t>(std::max(n, 0)), src->data.size() - src->pos);
  std::memcpy(out, src->data.data() + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

struct Closer {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

Error GifError(int code) {
  const char* text = GifErrorString(code);
  return Errorf("gif: {}", text ? text : "decoding failed");
}

}  // namespace

Result<Image> DecodeGIF(std::string_view data) {
  Source src{data};
  int err = 0;
  std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&src, Read, &err));
  if (!gif) return Fail(GifError(err));
  const int screen_w = gif->SWidth, screen_h = gif->SHeight;
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return Fail(GifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return Fail(Error("gif: no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return Fail(GifError(gif->Error));
      // A graphic control block: flags, delay (2 bytes), transparent colour index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        transparent = (ext[1] & 1) != 0 ? ext[4] : -1;
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return Fail(GifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Fail(GifError(gif->Error));
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return Fail(Error("gif: no color table"));
    if (desc.Width <= 0 || desc.Height <= 0) return Fail(Error("gif: empty frame"));
    const int64_t frame = int64_t{desc.Width} * desc.Height;
    if (frame > kMaxPixels) {
      return Fail(Errorf("{}: frame {}x{}", ErrTooLarge, desc.Width, desc.Height));
    }
    // The first frame is all the data there is to show: a screen far larger than it is a canvas
    // of nothing but transparency.
    if (int64_t{screen_w} * screen_h > kMaxScreenPerFrame * frame) {
      return Fail(Errorf("gif: logical screen {}x{} is more than {} times its first frame {}x{}",
                         screen_w, screen_h, kMaxScreenPerFrame, desc.Width, desc.Height));
    }
    // Outside the frame the screen stays transparent.
    // The library has read the frame's LZW code size: its data blocks start here.
    const Budget budget(GIFImageData(data, src.pos, static_cast<uint64_t>(frame)));
    auto image = budget.NewImage(screen_w, screen_h, 4, desc.Width, PixelBuffer::kZeroed);
    if (!image) return Fail(image.error());
    std::vector<GifByteType> line(static_cast<size_t>(desc.Width));
    // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2, then
    // every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
          return Fail(GifError(gif->Error));
        }
        const int y = desc.Top + row;
        if (y >= screen_h) continue;
        uint8_t* out = image->Row(y);
        for (int x = 0; x < desc.Width; ++x) {
          const int cx = desc.Left + x;
          if (cx >= screen_w) break;
          const int index = line[static_cast<size_t>(x)];
          if (index == transparent) continue;
          uint8_t* p = out + static_cast<size_t>(cx) * 4;
          if (index < map->ColorCount) {
            const GifColorType& c = map->Colors[index];
            p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
          } else {
            p[0] = p[1] = p[2] = 0;  // outside the colour table: black, as browsers show it
          }
          p[3] = 255;
        }
      }
    }
    return image;
  }
}

}  // namespace tovik::imaging::internal
