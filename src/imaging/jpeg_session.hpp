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

// One Huffman table, read to step over codes. A look-up by the next kLookBits bits gives a code
// that short and its symbol, and for an AC code the bits it takes with its value's and how far it
// moves along the block (0 at the block's end). A look-up by the next kRunBits gives the whole AC
// codes with their values in those bits together: their bits, how far they move along the block,
// and kEnds when the last is the block's end. Longer codes go by the standard's layout.
struct HuffmanSkip {
  static constexpr int kLookBits = 10;
  static constexpr int kRunBits = 13;
  static constexpr uint8_t kEnds = 0x80;
  struct Entry {
    uint8_t code_length;  // 0: longer than kLookBits
    uint8_t symbol;
    uint8_t skip;
    uint8_t advance;
  };
  struct Run {
    uint8_t skip;  // 0: not even the first code and its value fit
    uint8_t advance;
  };
  Entry fast[1 << kLookBits];
  Run runs[1 << kRunBits];
  int max_code[17];  // the largest code of each length, -1 for none
  int value_offset[17];
  uint8_t values[256];
};

// The state of a sequential 1/8 decode's own entropy decoder (see SkipACCoefficients).
struct DCScan {
  HuffmanSkip tables[2 * NUM_HUFF_TBLS];  // DC tables, then AC ones
  int dc_table[MAX_COMPS_IN_SCAN] = {}, ac_table[MAX_COMPS_IN_SCAN] = {};
  int last_dc[MAX_COMPS_IN_SCAN] = {};
  unsigned restarts_to_go = 0;
  uint64_t bits = 0;  // the top `count` bits are the next ones
  int count = 0;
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
  std::unique_ptr<DCScan> dc_scan;
};

inline Session& SessionOf(j_common_ptr cinfo) { return *static_cast<Session*>(cinfo->client_data); }

// The decompressor of `s` keeps its block arrays in s->coefficients; called right after
// jpeg_create_decompress.
void KeepCoefficients(Session* s);

// Whether a started decompression reads one sequential Huffman scan with every component at 1/8,
// where only the DC coefficients are used.
bool SkipsACCoefficients(const jpeg_decompress_struct& cinfo);

// Such a decompression steps over the AC coefficients instead of decoding them; called right
// after jpeg_start_decompress.
void SkipACCoefficients(Session* s);

}  // namespace tovik::imaging::internal
