// Pictures with a photograph's detail, made by code, for the benchmarks that need camera photos:
// what a JPEG encoder meets in a real photo, so files and decoding cost what a camera's do.
#pragma once

#include <cstdint>

#include "imaging/imaging.hpp"

namespace tovik::bench {

// A scene with what a photograph holds: a sky over ground, soft shapes of every size, the hard
// edges of a few objects and fine texture, with a little sensor grain; `seed` makes another.
imaging::Image Scene(int width, int height, uint32_t seed);

}  // namespace tovik::bench
