// A sequential JPEG decoded at 1/8 steps over its AC coefficients: its pixels are libjpeg's own
// decode at that scale, byte for byte, for every layout, restart interval and kind of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"

namespace tovik::imaging {
namespace {

using Chroma = fixtures::JPEGOptions::Chroma;

struct Library {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
};

// libjpeg's own decode of `data` at 1/8, as RGBA; nothing where it fails or runs out of data.
std::optional<Image> LibraryEighth(const std::string& data) {
  Library lib;
  lib.cinfo.err = jpeg_std_error(&lib.err);
  lib.err.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<Library*>(c->client_data)->jump, 1);
  };
  lib.err.emit_message = [](j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) {
      std::longjmp(reinterpret_cast<Library*>(c->client_data)->jump, 1);
    }
  };
  lib.cinfo.client_data = &lib;
  std::optional<Image> image;
  if (setjmp(lib.jump)) {
    jpeg_destroy_decompress(&lib.cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&lib.cinfo);
  jpeg_mem_src(&lib.cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&lib.cinfo, TRUE);
  lib.cinfo.scale_num = 1;
  lib.cinfo.scale_denom = 8;
  lib.cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&lib.cinfo);
  image = Image::Make(static_cast<int>(lib.cinfo.output_width),
                      static_cast<int>(lib.cinfo.output_height));
  while (lib.cinfo.output_scanline < lib.cinfo.output_height) {
    JSAMPROW row[] = {image->Row(static_cast<int>(lib.cinfo.output_scanline))};
    jpeg_read_scanlines(&lib.cinfo, row, 1);
  }
  jpeg_finish_decompress(&lib.cinfo);
  jpeg_destroy_decompress(&lib.cinfo);
  return image;
}

// A picture with a photograph's fine detail, so the AC codes run long.
Image Detailed(int width, int height) {
  Image image = fixtures::Pattern(width, height);
  uint32_t state = 12345;
  for (size_t i = 0; i < image.pix.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      state = state * 1103515245 + 12345;
      const int v = image.pix[i + c] + static_cast<int>(state >> 27) - 16;
      image.pix[i + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return image;
}

// Our 1/8 decode, with a limit that needs exactly that scale and no resize after it.
Decoded OursEighth(const std::string& data, int width, int height) {
  return DecodeFit(data, std::max(width, height) / 8);
}

void ExpectSame(const std::string& data, int width, int height, const std::string& name) {
  const std::optional<Image> theirs = LibraryEighth(data);
  const Decoded ours = OursEighth(data, width, height);
  ASSERT_EQ(ours.image.has_value(), theirs.has_value())
      << name << (ours.image ? "" : ": " + ours.image.error().Message());
  if (!theirs) return;
  ASSERT_EQ(ours.image->width, theirs->width) << name;
  ASSERT_EQ(ours.image->height, theirs->height) << name;
  int differ = 0;
  for (size_t i = 0; i < theirs->pix.size(); ++i) differ += ours.image->pix[i] != theirs->pix[i];
  EXPECT_EQ(differ, 0) << name;
}

TEST(DecodeJPEGAtAnEighth, GivesTheLibrarysPixels) {
  struct Case {
    std::string name;
    int width, height;
    fixtures::JPEGOptions options;
  } cases[] = {
      {"4:2:0", 1200, 800, {.quality = 90}},
      {"4:2:2 camera", 1600, 1200, {.quality = 97, .chroma = Chroma::k422}},
      {"4:4:4 finest", 800, 600, {.quality = 100, .chroma = Chroma::k444}},
      {"coarse", 1200, 800, {.quality = 30}},
      {"gray", 808, 600, {.quality = 95, .gray = true}},
      {"partial MCUs", 1208, 904, {.quality = 96, .chroma = Chroma::k422}},
      {"restart every row", 1200, 800, {.quality = 97, .chroma = Chroma::k422, .restart_rows = 1}},
      {"restart every 3 rows", 1208, 904, {.quality = 98, .restart_rows = 3}},
  };
  for (const auto& c : cases) {
    ExpectSame(fixtures::EncodeJPEG(Detailed(c.width, c.height), c.options), c.width, c.height,
               c.name);
  }
}

// Damage meets the same tolerance: a marker inside the data, bytes changed anywhere in it, data
// cut short, and a few of those at once where a seeded sequence puts them.
TEST(DecodeJPEGAtAnEighth, DamagedDataGivesTheLibrarysPixels) {
  constexpr int kWidth = 400, kHeight = 304;
  uint32_t seed = 99;
  auto random = [&](uint32_t below) {
    seed = seed * 1664525 + 1013904223;
    return (seed >> 8) % below;
  };
  for (int restart_rows : {0, 1, 2}) {
    const std::string jpeg =
        fixtures::EncodeJPEG(Detailed(kWidth, kHeight),
                             {.quality = 97, .chroma = Chroma::k422, .restart_rows = restart_rows});
    const size_t data = jpeg.find("\xFF\xDA");
    ASSERT_NE(data, std::string::npos);
    for (size_t at = data + 20; at + 2 < jpeg.size(); at += (jpeg.size() - data) / 37) {
      const std::string name = std::to_string(restart_rows) + " at " + std::to_string(at);
      std::string marker = jpeg;
      marker[at] = '\xFF';
      marker[at + 1] = '\xD3';
      ExpectSame(marker, kWidth, kHeight, "marker, restarts " + name);
      std::string changed = jpeg;
      changed[at] = static_cast<char>(changed[at] ^ 0x5A);
      ExpectSame(changed, kWidth, kHeight, "changed, restarts " + name);
      ExpectSame(jpeg.substr(0, at), kWidth, kHeight, "cut, restarts " + name);
    }
    const uint32_t span = static_cast<uint32_t>(jpeg.size() - data - 20);
    for (int i = 0; i < 300; ++i) {
      std::string damaged = jpeg;
      for (uint32_t edits = 1 + random(4); edits > 0; --edits) {
        const size_t at = data + 20 + random(span - 1);
        switch (random(4)) {
          case 0:
            damaged[at] = static_cast<char>(random(256));
            break;
          case 1:
            damaged[at] = '\xFF';
            break;
          case 2:
            damaged[at] = '\xFF';
            damaged[at + 1] = static_cast<char>(0xD0 + random(8));  // a restart marker
            break;
          default:
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << random(8)));
        }
      }
      if (random(5) == 0) damaged.resize(data + 20 + random(span));
      ExpectSame(damaged, kWidth, kHeight,
                 "seeded, restarts " + std::to_string(restart_rows) + " #" + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace tovik::imaging
