// The coefficient arrays a progressive or multi-scan JPEG needs over the whole image. libjpeg's
// memory manager takes them from small pages: a 12-megapixel photo's are 48 MB, a fault every
// 4 KiB, and on a virtual machine those faults took eight times as long as a 1/8 decode of the
// photo. Here whole arrays share one block of huge pages. A 1/8 decode of a progressive photo
// reads only its DC scans and uses only the DC coefficients, so its arrays keep just those, 2
// bytes a block instead of 128, and lend the library a window of rows at a time, as the memory
// manager's own arrays do when they live on backing store.
#include <algorithm>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jerror.h>
// clang-format on

#include "base/huge_pages.hpp"
#include "imaging/jpeg_session.hpp"

namespace tovik::imaging::internal {

namespace {

jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool_id, boolean, JDIMENSION blocks_per_row,
                               JDIMENSION rows, JDIMENSION most_rows) {
  Coefficients& c = SessionOf(cinfo).coefficients;
  if (pool_id != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool_id);
  if (c.memory || c.count == MAX_COMPONENTS) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  BlockArray& a = c.arrays[c.count++];
  a.blocks_per_row = blocks_per_row;
  a.rows = rows;
  a.most_rows = std::min(most_rows, rows);
  return reinterpret_cast<jvirt_barray_ptr>(&a);
}

// Row pointers, from the library's pool, to `rows` rows of blocks laid out from `next` on.
JBLOCKARRAY Rows(j_common_ptr cinfo, JBLOCKROW& next, JDIMENSION rows, JDIMENSION blocks_per_row) {
  auto row = static_cast<JBLOCKARRAY>(
      (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * rows));
  for (JDIMENSION r = 0; r < rows; ++r, next += blocks_per_row) row[r] = next;
  return row;
}

void RealizeArrays(j_common_ptr cinfo) {
  Session& s = SessionOf(cinfo);
  Coefficients& c = s.coefficients;
  c.realize_library_arrays(cinfo);
  if (c.memory || c.count == 0) return;
  uint64_t bytes = 0;
  for (int i = 0; i < c.count; ++i) {
    const BlockArray& a = c.arrays[i];
    const uint64_t blocks = uint64_t{a.blocks_per_row} * a.rows;
    bytes += c.dc_only ? blocks * sizeof(JCOEF) +
                             uint64_t{a.blocks_per_row} * a.most_rows * sizeof(JBLOCK)
                       : blocks * sizeof(JBLOCK);
  }
  // Within the memory the decode may still use, as the library's own arrays are.
  if (bytes > static_cast<uint64_t>(cinfo->mem->max_memory_to_use)) {
    std::snprintf(s.message, sizeof s.message, "%llux%llu pixels need %llu bytes of coefficients",
                  static_cast<unsigned long long>(s.width),
                  static_cast<unsigned long long>(s.height),
                  static_cast<unsigned long long>(bytes));
    s.too_large = true;
    std::longjmp(s.jump, 1);
  }
  // DC arrays are small and read as zero before anything is written; whole ones are zeroed
  // row by row as the decode first reaches them.
  c.memory.reset(c.dc_only ? std::calloc(bytes, 1) : AllocateForFilling(bytes));
  if (!c.memory) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  JBLOCKROW next = static_cast<JBLOCKROW>(c.memory.get());
  for (int i = 0; i < c.count; ++i) {
    BlockArray& a = c.arrays[i];
    if (c.dc_only) {
      a.window = Rows(cinfo, next, a.most_rows, a.blocks_per_row);
    } else {
      a.row = Rows(cinfo, next, a.rows, a.blocks_per_row);
    }
  }
  // The DC coefficients after all the windows' blocks.
  auto* dc = reinterpret_cast<JCOEF*>(next);
  for (int i = 0; c.dc_only && i < c.count; ++i) {
    c.arrays[i].dc = dc;
    dc += static_cast<size_t>(c.arrays[i].blocks_per_row) * c.arrays[i].rows;
  }
}

JBLOCKARRAY AccessWhole(BlockArray& a, JDIMENSION first, JDIMENSION count) {
  // Rows read before any scan wrote them hold zeroes, as progressive decoding expects.
  if (first + count > a.zeroed) {
    std::memset(a.row[a.zeroed], 0, sizeof(JBLOCK) * a.blocks_per_row * (first + count - a.zeroed));
    a.zeroed = first + count;
  }
  return a.row + first;
}

// The window moves to the rows asked for; the DC coefficients the library may have written in it
// go back to the array first. Its other coefficients are never read.
JBLOCKARRAY AccessDC(BlockArray& a, JDIMENSION first, JDIMENSION count, bool writable) {
  const size_t width = a.blocks_per_row;
  if (a.window_written) {
    for (JDIMENSION r = 0; r < a.window_rows; ++r) {
      JCOEF* dc = a.dc + (a.window_first + r) * width;
      for (size_t b = 0; b < width; ++b) dc[b] = a.window[r][b][0];
    }
  }
  for (JDIMENSION r = 0; r < count; ++r) {
    const JCOEF* dc = a.dc + (first + r) * width;
    for (size_t b = 0; b < width; ++b) a.window[r][b][0] = dc[b];
  }
  a.window_first = first;
  a.window_rows = count;
  a.window_written = writable;
  return a.window;
}

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first,
                         JDIMENSION count, boolean writable) {
  BlockArray& a = *reinterpret_cast<BlockArray*>(array);
  if (!(a.row || a.window) || first > a.rows || count > a.rows - first ||
      (a.window && count > a.most_rows)) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  return a.window ? AccessDC(a, first, count, writable) : AccessWhole(a, first, count);
}

}  // namespace

void KeepCoefficients(Session* s) {
  jpeg_memory_mgr* mem = s->cinfo.mem;
  s->coefficients.realize_library_arrays = mem->realize_virt_arrays;
  mem->request_virt_barray = RequestBlocks;
  mem->realize_virt_arrays = RealizeArrays;
  mem->access_virt_barray = AccessBlocks;
}

}  // namespace tovik::imaging::internal
