// One libjpeg decompression and what the decode keeps beside it: the state of its error and
// progress handlers, and the coefficient arrays of progressive and multi-scan files.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "base/error.hpp"

namespace tovik::imaging::internal {

// One component's coefficients over the whole image, in rows of blocks. A whole array keeps every
// coefficient. A DC array keeps only each block's DC coefficient and lends the library a window
// of full rows at a time, which is all a 1/8 decode of the DC scans needs.
struct BlockArray {
  JDIMENSION blocks_per_row = 0, rows = 0;
  JDIMENSION most_rows = 0;  // the most rows one access asks for
  // A whole array: every row, and how many from the top have been zeroed.
  JBLOCKARRAY row = nullptr;
  JDIMENSION zeroed = 0;
  // A DC array: each block's DC coefficient, row by row, and the window.
  JCOEF* dc = nullptr;
  JBLOCKARRAY window = nullptr;
  JDIMENSION window_first = 0, window_rows = 0;
  bool window_written = false;
};

struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};

// The block arrays of one decode, kept by the session instead of the library's memory manager.
struct Coefficients {
  std::array<BlockArray, MAX_COMPONENTS> arrays;
  int count = 0;
  bool dc_only = false;  // chosen before the decode starts
  std::unique_ptr<void, FreeMemory> memory;
  void (*realize_library_arrays)(j_common_ptr) = nullptr;
};

struct Session {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool too_large = false;
  std::optional<Error> refused;    // the image does not fit the budget
  uint64_t width = 0, height = 0;  // of the full image
  bool cmyk = false;               // decoded as CMYK, made RGB row by row
  bool dc_first = false;           // a 1/8 decode that reads only the DC scans
  Coefficients coefficients;
};

inline Session& SessionOf(j_common_ptr cinfo) { return *static_cast<Session*>(cinfo->client_data); }

// The decompressor of `s` keeps its block arrays in s->coefficients; called right after
// jpeg_create_decompress.
void KeepCoefficients(Session* s);

}  // namespace tovik::imaging::internal
