/*
 * Draws a synthetic landscape pixel by pixel. Five layers of interpolated random values, each on
 * its own grid size, are filled first; every pixel then takes sky or ground colours from them, may
 * be painted over by a building, and gets grain before it is stored. All randomness is integer
 * arithmetic started from the seed, so the same size and seed repeat the picture.
 */
#include "photos.hpp"

#include <algorithm>
#include <vector>

namespace tovik::bench {
namespace {

// Smooth random values on a grid `cell` pixels apart, interpolated between grid points.
class ValueNoise {
 public:
  ValueNoise(int width, int height, int cell, uint32_t seed)
      : cell_(cell), columns_(width / cell + 2) {
    // The spare column and row let At read one grid point past a pixel's cell: width 4000 with
    // cell 397 gives 12 columns, and x = 3999 reads columns 10 and 11.
    values_.resize(static_cast<size_t>(columns_) * (height / cell + 2));
    for (float& v : values_) {
      seed = seed * 1664525 + 1013904223;
      // The upper 24 bits fit a float exactly, so values run from -0.5 up to, but not including,
      // 0.5.
      v = static_cast<float>(seed >> 8) / static_cast<float>(1 << 24) - 0.5f;
    }
  }
  float At(int x, int y) const {
    const int gx = x / cell_, gy = y / cell_;
    const float fx = Smooth(static_cast<float>(x % cell_) / cell_);
    const float fy = Smooth(static_cast<float>(y % cell_) / cell_);
    const float* row = values_.data() + static_cast<size_t>(gy) * columns_ + gx;
    const float top = row[0] + (row[1] - row[0]) * fx;
    const float bottom = row[columns_] + (row[columns_ + 1] - row[columns_]) * fx;
    return top + (bottom - top) * fy;
  }

 private:
  static float Smooth(float t) { return t * t * (3 - 2 * t); }
  int cell_, columns_;
  std::vector<float> values_;
};

}  // namespace

imaging::Image Scene(int width, int height, uint32_t seed) {
  const ValueNoise large(width, height, 397, seed), medium(width, height, 83, seed + 1),
      small(width, height, 13, seed + 2), fine(width, height, 3, seed + 3),
      tint(width, height, 509, seed + 4);
  imaging::Image image = imaging::Image::Make(width, height);
  const int horizon = height * 2 / 5;
  uint32_t grain = seed;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      float r, g, b;
      if (y < horizon) {  // sky: a gradient with soft clouds
        const float t = static_cast<float>(y) / horizon;
        const float cloud = std::max(0.0f, large.At(x, y) + 0.5f * medium.At(x, y)) * 300;
        r = 90 + 80 * t + cloud, g = 140 + 60 * t + cloud, b = 220 + 20 * t + cloud;
      } else {  // ground: foliage and stone in patches, textured at several scales
        const float detail =
            120 * large.At(x, y) + 70 * medium.At(x, y) + 60 * small.At(x, y) + 60 * fine.At(x, y);
        const float mix = tint.At(x, y) + 0.5f;
        r = 70 + 90 * mix + detail, g = 100 + 30 * mix + detail, b = 50 + 60 * mix + detail;
      }
      // A few buildings: flat walls with hard edges and windows.
      const int block = x / std::max(1, width / 7);
      // Odd blocks carry buildings, lower towards the right: at 4000 x 3000 the horizon is row
      // 1200, and block 1 begins after row 772, block 3 after row 867.
      if (block % 2 == 1 && y > horizon - height / (6 + block) && y < horizon + height / 8) {
        const bool window = (x / 24) % 3 == 0 && (y / 32) % 2 == 0;
        r = window ? 40 : 180 + 20 * small.At(x, y), g = window ? 50 : 170, b = window ? 70 : 150;
      }
      grain = grain * 1664525 + 1013904223;
      // One value from -7.5 to 7.5 serves all three channels, so the grain is grey.
      const float noise = static_cast<float>(grain >> 28) - 7.5f;
      p[0] = static_cast<uint8_t>(std::clamp(r + noise, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(g + noise, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(b + noise, 0.0f, 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

}  // namespace tovik::bench
