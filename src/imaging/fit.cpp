// Fit: scaling down with a separable Catmull-Rom kernel over premultiplied pixels. When
// shrinking by more than a little, the kernel is widened by the scale factor so every source
// pixel contributes. The four channels of a pixel are summed together as one vector of floats.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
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
  std::vector<float> weights;  // first.size() * width
};

// One pixel's four channels, summed in one register.
using Pixel = float __attribute__((vector_size(16)));

// Shrinks by less than this keep the kernel's own width: widening it would add a tap to every
// pixel for a difference no one sees, and a photo decoded at a reduced scale is often this close
// to its target.
constexpr double kShortFilterBelow = 1.1;

Taps MakeTaps(int src, int dst) {
  Taps taps;
  const double scale = static_cast<double>(src) / dst;
  const double widen = scale < kShortFilterBelow ? 1.0 : scale;
  const double half = 2 * widen;
  // The source centres j + 0.5 strictly within half of each destination centre (the kernel is 0
  // at half and beyond).
  std::vector<int> lo(dst), hi(dst);
  for (int i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale;
    lo[i] = std::max(0, static_cast<int>(std::floor(center - half - 0.5)) + 1);
    hi[i] = std::min(src - 1, static_cast<int>(std::ceil(center + half - 0.5)) - 1);
    taps.width = std::max(taps.width, hi[i] - lo[i] + 1);
  }
  taps.first.resize(dst);
  taps.weights.assign(static_cast<size_t>(dst) * taps.width, 0.0f);
  std::vector<double> row(taps.width);
  for (int i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale;
    // The list starts early enough that all its taps lie inside the source.
    const int first = std::min(lo[i], src - taps.width);
    taps.first[i] = first;
    float* weights = taps.weights.data() + static_cast<size_t>(i) * taps.width;
    // Taps past the edges are left out and the rest normalised, so edges keep their brightness.
    double sum = 0;
    for (int j = lo[i]; j <= hi[i]; ++j) {
      row[j - first] = CatmullRom(std::fabs(j + 0.5 - center) / widen);
      sum += row[j - first];
    }
    for (int j = lo[i]; j <= hi[i]; ++j) {
      weights[j - first] = static_cast<float>(row[j - first] / sum);
    }
  }
  return taps;
}

// Bytes become floats and floats bytes through SSE2's unpacks and packs, four pixels at a time
// where a row allows: left to itself, the compiler converts each byte on its own.
void ToPixels(const uint8_t* p, Pixel* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
  out[0] = Pixel(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
  out[1] = Pixel(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
  out[2] = Pixel(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
  out[3] = Pixel(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
}

Pixel ToPixel(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(word));
  return Pixel(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
}

// Rounded and limited to 0..255, each colour to at most the alpha: the kernel's negative lobes
// can overshoot. The packing saturates what is below 0 or above 255.
__m128i Rounded(Pixel v) {
  v += 0.5f;
  const float a = v[3];
  const Pixel most = {a, a, a, 255};
  return _mm_cvttps_epi32(__m128(v > most ? most : v));
}

void Store(Pixel v, uint8_t* d) {
  const __m128i words = _mm_packs_epi32(Rounded(v), _mm_setzero_si128());
  const int word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(d, &word, sizeof word);
}

void Store4(const Pixel* v, uint8_t* d) {
  const __m128i low = _mm_packs_epi32(Rounded(v[0]), Rounded(v[1]));
  const __m128i high = _mm_packs_epi32(Rounded(v[2]), Rounded(v[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
}

// N neighbouring destination pixels are summed at once: their sums are independent, so the
// additions of one don't wait for another's.
template <int N>
void HorizontalSums(const Taps& tx, const Pixel* source, int x, Pixel* out) {
  const float* w = tx.weights.data() + static_cast<size_t>(x) * tx.width;
  const Pixel* p[N];
  for (int i = 0; i < N; ++i) p[i] = source + tx.first[x + i];
  Pixel sums[N] = {};
  for (int k = 0; k < tx.width; ++k) {
    for (int i = 0; i < N; ++i) sums[i] += w[i * tx.width + k] * p[i][k];
  }
  for (int i = 0; i < N; ++i) out[i] = sums[i];
}

// A horizontally filtered row with its weight in a destination row.
struct Tap {
  float weight;
  const Pixel* row;
};

template <int N>
std::array<Pixel, N> VerticalSums(const std::vector<Tap>& taps, int x) {
  std::array<Pixel, N> sums{};
  for (const Tap& t : taps) {
    for (int i = 0; i < N; ++i) sums[i] += t.weight * t.row[x + i];
  }
  return sums;
}

// Two neighbouring pixels in one register of eight floats, where the processor has them.
using PixelPair = float __attribute__((vector_size(32), aligned(16), may_alias));

// One destination row from its weighted rows, eight pixels at a time: with AVX each pair of pixels
// is one register, which halves the work of the pass; every lane adds the same products in the
// same order, so the bytes are those of the narrower sums.
__attribute__((target_clones("avx", "default"))) void VerticalRow(const std::vector<Tap>& taps,
                                                                  int width, uint8_t* d) {
  int x = 0;
  for (; x + 8 <= width; x += 8, d += 32) {
    PixelPair sums[4] = {};
    for (const Tap& t : taps) {
      const auto* row = reinterpret_cast<const PixelPair*>(t.row + x);
      for (int i = 0; i < 4; ++i) sums[i] += t.weight * row[i];
    }
    Pixel pixels[8];
    std::memcpy(pixels, sums, sizeof pixels);
    Store4(pixels, d);
    Store4(pixels + 4, d + 16);
  }
  for (; x + 4 <= width; x += 4, d += 16) Store4(VerticalSums<4>(taps, x).data(), d);
  for (; x < width; ++x, d += 4) Store(VerticalSums<1>(taps, x)[0], d);
}

}  // namespace

namespace internal {

Dimensions FitSize(int64_t width, int64_t height, int64_t limit) {
  if (width <= limit && height <= limit) return {width, height};
  if (width >= height) return {limit, std::max<int64_t>(1, height * limit / width)};
  return {std::max<int64_t>(1, width * limit / height), limit};
}

bool Resize(int src_width, int src_height, const SourceRows& rows, int width, int height,
            const RowSink& sink) {
  Taps tx = MakeTaps(src_width, width);
  Taps ty = MakeTaps(src_height, height);
  // Each source row as floats, then filtered horizontally. Float sums of weights normalised to 1
  // keep an opaque image exactly opaque even over the thousands of taps of a large shrink.
  std::vector<Pixel> source(static_cast<size_t>(src_width));
  auto horizontal = [&](const uint8_t* s, Pixel* m) {
    size_t at = 0;
    for (; at + 4 <= source.size(); at += 4, s += 16) ToPixels(s, &source[at]);
    for (; at < source.size(); ++at, s += 4) source[at] = ToPixel(s);
    int x = 0;
    for (; x + 4 <= width; x += 4) HorizontalSums<4>(tx, source.data(), x, m + x);
    for (; x < width; ++x) HorizontalSums<1>(tx, source.data(), x, m + x);
  };
  // Source rows are filtered horizontally as the vertical pass first needs them and kept in a
  // ring of ty.width rows: a destination row's first tap never moves back, so the rows it needs
  // are always the last ones filtered. A photo needs a few rows here, not a copy of itself.
  std::vector<Pixel> ring(static_cast<size_t>(ty.width) * width);
  auto filtered = [&](int source_row) {
    return ring.data() + static_cast<size_t>(source_row % ty.width) * width;
  };
  int next_row = 0;

  std::vector<uint8_t> out(static_cast<size_t>(width) * 4);
  std::vector<Tap> taps;
  taps.reserve(static_cast<size_t>(ty.width));
  for (int y = 0; y < height; ++y) {
    const int first = ty.first[y];
    for (; next_row < first + ty.width; ++next_row) {
      const uint8_t* row = rows(next_row);
      if (!row) return false;
      horizontal(row, filtered(next_row));
    }
    // The rows with a weight, each pixel summed over them in a register.
    const float* w = ty.weights.data() + static_cast<size_t>(y) * ty.width;
    taps.clear();
    for (int k = 0; k < ty.width; ++k) {
      if (w[k] != 0) taps.push_back({w[k], filtered(first + k)});
    }
    VerticalRow(taps, width, out.data());
    if (!sink(out.data())) return true;
  }
  return true;
}

std::optional<Image> Resize(int src_width, int src_height, const SourceRows& rows, int width,
                            int height) {
  Image out = Image::Make(width, height);
  int y = 0;
  const bool read = Resize(src_width, src_height, rows, width, height, [&](const uint8_t* row) {
    std::copy(row, row + static_cast<size_t>(width) * 4, out.Row(y++));
    return true;
  });
  if (!read) return std::nullopt;
  return out;
}

Image Resize(const Image& src, int width, int height) {
  return *Resize(
      src.width, src.height, [&](int y) { return src.Row(y); }, width, height);
}

}  // namespace internal

Image Fit(Image image, int limit) {
  if (image.width <= limit && image.height <= limit) return image;
  Dimensions size = FitSize(image.width, image.height, std::max(limit, 1));
  if (!image.premultiplied) image = Premultiplied(image);
  return Resize(image, static_cast<int>(size.width), static_cast<int>(size.height));
}

}  // namespace tovik::imaging
