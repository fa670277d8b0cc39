// Fit: scaling down with a separable Catmull-Rom kernel over premultiplied pixels. When
// shrinking, the kernel is widened by the scale factor so every source pixel contributes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/internal.hpp"

namespace tovik::imaging {

using namespace internal;

namespace {

double CatmullRom(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// For every destination index along one axis, the first source index and the weights of the
// source indices from there (normalised to sum 1).
struct Taps {
  int width = 0;  // taps per destination index (shorter lists are padded with zero weights)
  std::vector<int> first;
  std::vector<double> weights;  // first.size() * width
};

Taps MakeTaps(int src, int dst) {
  Taps taps;
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);
  const double half = 2 * widen;
  // Source centres j + 0.5 within half of a destination centre: at most 2 * half + 1 of them.
  taps.width = std::min(src, static_cast<int>(std::ceil(2 * half)) + 1);
  taps.first.resize(dst);
  taps.weights.assign(static_cast<size_t>(dst) * taps.width, 0.0);
  for (int i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::ceil(center - half - 0.5)));
    const int hi = std::min(src - 1, static_cast<int>(std::floor(center + half - 0.5)));
    // The list starts early enough that all its taps lie inside the source.
    const int first = std::min(lo, src - taps.width);
    taps.first[i] = first;
    double* row = taps.weights.data() + static_cast<size_t>(i) * taps.width;
    // Taps past the edges are left out and the rest normalised, so edges keep their brightness.
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      row[j - first] = CatmullRom(std::fabs(j + 0.5 - center) / widen);
      sum += row[j - first];
    }
    for (int j = lo; j <= hi; ++j) row[j - first] /= sum;
  }
  return taps;
}

uint8_t Clamp(double v, double max) {
  v += 0.5;
  if (v <= 0) return 0;
  if (v >= max) return static_cast<uint8_t>(max);
  return static_cast<uint8_t>(v);
}

}  // namespace

namespace internal {

Dimensions FitSize(int64_t width, int64_t height, int64_t limit) {
  if (width <= limit && height <= limit) return {width, height};
  if (width >= height) return {limit, std::max<int64_t>(1, height * limit / width)};
  return {std::max<int64_t>(1, width * limit / height), limit};
}

Image Resize(const Image& src, int width, int height) {
  Taps tx = MakeTaps(src.width, width);
  Taps ty = MakeTaps(src.height, height);
  const size_t row_values = static_cast<size_t>(width) * 4;
  // Sums in double: a large shrink adds up thousands of taps, and an opaque image must stay
  // exactly opaque.
  auto horizontal = [&](const uint8_t* s, double* m) {
    for (int x = 0; x < width; ++x) {
      const double* w = tx.weights.data() + static_cast<size_t>(x) * tx.width;
      const uint8_t* p = s + static_cast<size_t>(tx.first[x]) * 4;
      double r = 0, g = 0, b = 0, a = 0;
      for (int k = 0; k < tx.width; ++k, p += 4) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
        a += w[k] * p[3];
      }
      m[x * 4] = r;
      m[x * 4 + 1] = g;
      m[x * 4 + 2] = b;
      m[x * 4 + 3] = a;
    }
  };
  // Source rows are filtered horizontally as the vertical pass first needs them and kept in a
  // ring of ty.width rows: a destination row's first tap never moves back, so the rows it needs
  // are always the last ones filtered. A photo needs a few rows here, not a copy of itself.
  std::vector<double> ring(static_cast<size_t>(ty.width) * row_values);
  auto filtered = [&](int source_row) {
    return ring.data() + static_cast<size_t>(source_row % ty.width) * row_values;
  };
  int next_row = 0;

  Image out = Image::Make(width, height);
  std::vector<double> acc(row_values);
  for (int y = 0; y < height; ++y) {
    const int first = ty.first[y];
    for (; next_row < first + ty.width; ++next_row) {
      horizontal(src.Row(next_row), filtered(next_row));
    }
    std::fill(acc.begin(), acc.end(), 0.0);
    const double* w = ty.weights.data() + static_cast<size_t>(y) * ty.width;
    for (int k = 0; k < ty.width; ++k) {
      if (w[k] == 0) continue;
      const double* m = filtered(first + k);
      for (size_t i = 0; i < row_values; ++i) acc[i] += w[k] * m[i];
    }
    uint8_t* d = out.Row(y);
    for (size_t i = 0; i < row_values; i += 4) {
      // The kernel's negative lobes can overshoot: keep every colour within its alpha.
      uint8_t a = Clamp(acc[i + 3], 255);
      d[i] = Clamp(acc[i], a);
      d[i + 1] = Clamp(acc[i + 1], a);
      d[i + 2] = Clamp(acc[i + 2], a);
      d[i + 3] = a;
    }
  }
  return out;
}

}  // namespace internal

Image Fit(Image image, int limit) {
  if (image.width <= limit && image.height <= limit) return image;
  Dimensions size = FitSize(image.width, image.height, std::max(limit, 1));
  if (!image.premultiplied) image = Premultiplied(image);
  return Resize(image, static_cast<int>(size.width), static_cast<int>(size.height));
}

}  // namespace tovik::imaging
