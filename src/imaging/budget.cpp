// The size caps every decoder checks before it makes a canvas, and the allocation budget that the
// image data of a file buys.
#include "imaging/internal.hpp"

namespace tovik::imaging::internal {

namespace {

// Kept aside from every budget for Fit's rows and weights and the libraries' tables.
constexpr int64_t kReserve = int64_t{16} << 20;

}  // namespace

Result<void> CheckSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return Fail(Errorf("empty image {}x{}", width, height));
  if (width > kMaxSide || height > kMaxSide || width > kMaxPixels / height) {
    return Fail(Errorf("{}: {}x{} pixels", ErrTooLarge, width, height));
  }
  return {};
}

Budget::Budget(uint64_t data_bytes) : data_bytes_(data_bytes) {
  const int64_t bought = data_bytes >= kBudgetMostData
                             ? kBudgetCeiling
                             : kBudgetFloor + static_cast<int64_t>(data_bytes) * kBudgetPerDataByte;
  bytes_ = bought - kReserve;
}

Result<void> Budget::Check(int64_t width, int64_t height, int64_t per_pixel, int64_t extra) const {
  if (auto r = CheckSize(width, height); !r) return r;
  // Within kMaxPixels, the product cannot overflow for any per-pixel count a decoder uses.
  if (extra > bytes_ || width * height > (bytes_ - extra) / per_pixel) {
    return Fail(Errorf("{}: {}x{} pixels from {} bytes of image data", ErrTooLarge, width, height,
                       data_bytes_));
  }
  return {};
}

Result<Image> Budget::NewImage(int64_t width, int64_t height, int64_t per_pixel, int64_t extra,
                               PixelBuffer::Init init) const {
  if (auto r = Check(width, height, per_pixel, extra); !r) return Fail(r.error());
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pix = PixelBuffer(static_cast<size_t>(width * height * 4), init);
  return image;
}

}  // namespace tovik::imaging::internal
