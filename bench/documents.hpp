// Inputs made by code for the benchmarks: text PDFs and photograph-like images.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/imaging.hpp"

namespace tovik::bench {

// A text document of `pages` pages: forty lines of text each, one shared font.
std::string TextDocument(int pages, int seed);

// The test pattern with noise on top, so a JPEG of it holds about as much detail as a photograph.
imaging::Image NoisyPhoto(int width, int height, uint32_t seed);

}  // namespace tovik::bench
