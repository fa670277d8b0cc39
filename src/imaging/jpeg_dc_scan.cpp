// The entropy decoding of a sequential JPEG decoded at 1/8. There every block becomes one pixel
// from its DC coefficient alone, yet libjpeg's decoder still works out each AC coefficient's value
// and place: for a camera photo that is most of the decode. Here each AC code is only stepped over,
// its length and its value's bits together from one table look-up, and the DC coefficients come
// out as libjpeg's would, so the pixels are the same. Data ending at a marker, restart markers and
// bad codes are met as libjpeg meets them.
#include <algorithm>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
// clang-format on

#include "imaging/jpeg_session.hpp"

namespace tovik::imaging::internal {

namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kBlockSize = DCTSIZE2;

// Builds `t` from a table the library has already checked when it started the scan.
void Build(const JHUFF_TBL& table, bool ac, HuffmanSkip& t) {
  int sizes[257];
  int p = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    for (int i = 0; i < table.bits[l] && p < 256; ++i) sizes[p++] = l;
  }
  sizes[p] = 0;
  const int count = p;
  unsigned codes[257];
  unsigned code = 0;
  for (int si = sizes[0], q = 0; sizes[q] != 0; code <<= 1, ++si) {
    while (sizes[q] == si) codes[q++] = code++;
  }
  p = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    if (table.bits[l] == 0 || p >= count) {
      t.max_code[l] = -1;
      continue;
    }
    t.value_offset[l] = p - static_cast<int>(codes[p]);
    p = std::min(count, p + table.bits[l]);
    t.max_code[l] = static_cast<int>(codes[p - 1]);
  }
  std::memcpy(t.values, table.huffval, sizeof t.values);
  std::memset(t.fast, 0, sizeof t.fast);
  for (int i = 0; i < count && sizes[i] <= HuffmanSkip::kLookBits; ++i) {
    const int l = sizes[i];
    const uint8_t symbol = table.huffval[i];
    const int run = symbol >> 4, bits = symbol & 15;
    HuffmanSkip::Entry e{};
    e.code_length = static_cast<uint8_t>(l);
    e.symbol = symbol;
    if (ac) {
      e.skip = static_cast<uint8_t>(l + bits);
      e.advance = static_cast<uint8_t>(bits != 0 ? run + 1 : run == 15 ? 16 : 0);
    }
    const int shift = HuffmanSkip::kLookBits - l;
    const unsigned first = codes[i] << shift;
    for (unsigned j = 0; j < (1u << shift); ++j) t.fast[first + j] = e;
  }
  if (!ac) return;
  constexpr int kRun = HuffmanSkip::kRunBits;
  for (unsigned w = 0; w < (1u << kRun); ++w) {
    int used = 0, advance = 0;
    for (;;) {
      const unsigned next = (w << used) & ((1u << kRun) - 1);
      const HuffmanSkip::Entry& e = t.fast[next >> (kRun - HuffmanSkip::kLookBits)];
      if (e.code_length == 0 || e.skip > kRun - used) break;
      used += e.skip;
      if (e.advance == 0) {
        advance |= HuffmanSkip::kEnds;
        break;
      }
      advance += e.advance;
      if (advance >= kBlockSize) break;
    }
    t.runs[w] = {static_cast<uint8_t>(used), static_cast<uint8_t>(advance)};
  }
}

// The bit reader, as libjpeg's: bytes are taken up to a marker, which is left in unread_marker;
// past it the data reads as zero bits, and using those marks the rest of the interval missing.
// Its state is held in locals while an MCU is read, so the compiler keeps it in registers. The
// next bits are the buffer's top ones, so a look-up needs no shift by the count.
struct Bits {
  j_decompress_ptr cinfo;
  const JOCTET* next;
  size_t left;
  uint64_t bits;  // the top `count` bits are the next ones, the rest zero
  int count;

  void Fill() {
    // Eight bytes at once where none of them is 0xFF, which most of a photo's data is.
    if (count <= 56 && left >= 8 && cinfo->unread_marker == 0) {
      uint64_t word;
      std::memcpy(&word, next, sizeof word);
      const uint64_t inverted = ~word;
      constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
      if (((inverted - kOnes) & ~inverted & kHighs) == 0) {
        word = __builtin_bswap64(word);  // the first byte at the top
        const int bytes = (64 - count) / 8;
        if (bytes < 8) word &= ~(~uint64_t{0} >> (8 * bytes));
        bits |= word >> count;
        count += 8 * bytes;
        next += bytes;
        left -= static_cast<size_t>(bytes);
        return;
      }
    }
    while (count <= 56) {
      int c = 0;
      if (!Byte(c)) return;
      if (c == 0xFF) {
        do {
          if (!Byte(c)) return;
        } while (c == 0xFF);
        if (c != 0) {
          cinfo->unread_marker = c;
          return;
        }
        c = 0xFF;
      }
      bits |= static_cast<uint64_t>(c) << (56 - count);
      count += 8;
    }
  }

  // The next byte of the source; false at a marker already met.
  bool Byte(int& c) {
    if (cinfo->unread_marker != 0) return false;
    if (left == 0) {
      // A memory source at its end warns, which stops the decode, or gives an end of image.
      Save();
      (*cinfo->src->fill_input_buffer)(cinfo);
      next = cinfo->src->next_input_byte;
      left = cinfo->src->bytes_in_buffer;
      if (left == 0) {
        cinfo->unread_marker = JPEG_EOI;
        return false;
      }
    }
    --left;
    c = *next++;
    return true;
  }

  void Save() {
    cinfo->src->next_input_byte = next;
    cinfo->src->bytes_in_buffer = left;
  }

  void SaveTo(DCScan& d) {
    Save();
    d.bits = bits;
    d.count = count;
  }

  // The next `n` bits (1 to 32), zeros past the data.
  unsigned Peek(int n) {
    if (count < n) Fill();
    return static_cast<unsigned>(bits >> (64 - n));
  }

  void Skip(int n) {
    if (n <= count) {
      bits <<= n;
      count -= n;
      return;
    }
    bits = 0;
    count = 0;
    if (!cinfo->entropy->insufficient_data) {
      WARNMS(cinfo, JWRN_HIT_MARKER);
      cinfo->entropy->insufficient_data = TRUE;
    }
  }

  unsigned Take(int n) {
    const unsigned v = Peek(n);
    Skip(n);
    return v;
  }

  // A code too long for the table: looked up by its length, as the standard lays codes out.
  int SlowSymbol(const HuffmanSkip& t) {
    for (int l = HuffmanSkip::kLookBits + 1; l <= kMaxCodeLength; ++l) {
      const int code = static_cast<int>(Peek(l));
      if (code <= t.max_code[l]) {
        Skip(l);
        return t.values[(code + t.value_offset[l]) & 0xFF];
      }
    }
    // As libjpeg: the bits up to a 17th are used up, and a zero is the safest guess.
    Take(kMaxCodeLength + 1);
    WARNMS(cinfo, JWRN_HUFF_BAD_CODE);
    return 0;
  }

  int Symbol(const HuffmanSkip& t) {
    const HuffmanSkip::Entry& e = t.fast[Peek(HuffmanSkip::kLookBits)];
    if (e.code_length == 0) return SlowSymbol(t);
    Skip(e.code_length);
    return e.symbol;
  }

  // Steps over one block's AC coefficients: by the codes that fit in the next kRunBits while
  // they stay within the block, else code by code. While the buffer holds enough bits for either
  // step the state stays in locals; near a marker or from a code longer than kLookBits on, the
  // block goes code by code.
  void SkipAC(const HuffmanSkip& t) {
    uint64_t b = bits;
    int n = count;
    int k = 1;
    for (;;) {
      if (n < 32) {
        bits = b, count = n;
        Fill();
        b = bits, n = count;
        if (n < 32) break;
      }
      const HuffmanSkip::Run r = t.runs[b >> (64 - HuffmanSkip::kRunBits)];
      const int ends = r.advance & HuffmanSkip::kEnds ? 1 : 0;
      const int advance = r.advance & ~HuffmanSkip::kEnds;
      if (r.skip != 0 && k + advance + ends <= kBlockSize) {
        b <<= r.skip;
        n -= r.skip;
        if (ends) return Keep(b, n);
        k += advance;
        if (k >= kBlockSize) return Keep(b, n);
        continue;
      }
      const HuffmanSkip::Entry e = t.fast[b >> (64 - HuffmanSkip::kLookBits)];
      if (e.code_length == 0) break;
      b <<= e.skip;
      n -= e.skip;
      if (e.advance == 0) return Keep(b, n);
      k += e.advance;
      if (k >= kBlockSize) return Keep(b, n);
    }
    Keep(b, n);
    SkipACFrom(t, k);
  }

  void Keep(uint64_t b, int n) { bits = b, count = n; }

  // The rest of a block from `k`, code by code.
  void SkipACFrom(const HuffmanSkip& t, int k) {
    while (k < kBlockSize) {
      const int symbol = Symbol(t);
      const int run = symbol >> 4, size = symbol & 15;
      if (size != 0) {
        Take(size);
        k += run + 1;
      } else if (run == 15) {
        k += 16;
      } else {
        return;
      }
    }
  }
};

boolean Restart(j_decompress_ptr cinfo, DCScan& d) {
  cinfo->marker->discarded_bytes += static_cast<unsigned>(d.count / 8);
  d.bits = 0;
  d.count = 0;
  if (!(*cinfo->marker->read_restart_marker)(cinfo)) return FALSE;
  std::fill(std::begin(d.last_dc), std::end(d.last_dc), 0);
  d.restarts_to_go = cinfo->restart_interval;
  if (cinfo->unread_marker == 0) cinfo->entropy->insufficient_data = FALSE;
  return TRUE;
}

boolean DecodeMCU(j_decompress_ptr cinfo, JBLOCKROW* blocks) {
  DCScan& d = *SessionOf(reinterpret_cast<j_common_ptr>(cinfo)).dc_scan;
  if (cinfo->restart_interval != 0 && d.restarts_to_go == 0 && !Restart(cinfo, d)) return FALSE;
  if (!cinfo->entropy->insufficient_data) {
    Bits in{cinfo, cinfo->src->next_input_byte, cinfo->src->bytes_in_buffer, d.bits, d.count};
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
      const int ci = cinfo->MCU_membership[b];
      const int bits = in.Symbol(d.tables[d.dc_table[ci]]) & 15;
      int diff = 0;
      if (bits != 0) {
        const int v = static_cast<int>(in.Take(bits));
        diff = v < (1 << (bits - 1)) ? v - (1 << bits) + 1 : v;
      }
      // Damaged files can push the sum past an int's range; it wraps, as in libjpeg.
      d.last_dc[ci] =
          static_cast<int>(static_cast<unsigned>(d.last_dc[ci]) + static_cast<unsigned>(diff));
      blocks[b][0][0] = static_cast<JCOEF>(d.last_dc[ci]);
      in.SkipAC(d.tables[d.ac_table[ci]]);
    }
    in.SaveTo(d);
  }
  if (cinfo->restart_interval != 0) --d.restarts_to_go;
  return TRUE;
}

}  // namespace

bool SkipsACCoefficients(const jpeg_decompress_struct& cinfo) {
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.buffered_image ||
      cinfo.inputctl->has_multiple_scans) {
    return false;
  }
  // The library has made up any table the scan names and the file lacks when it started it.
  for (int ci = 0; ci < cinfo.comps_in_scan; ++ci) {
    const jpeg_component_info& comp = *cinfo.cur_comp_info[ci];
    if (comp.dc_tbl_no < 0 || comp.dc_tbl_no >= NUM_HUFF_TBLS || comp.ac_tbl_no < 0 ||
        comp.ac_tbl_no >= NUM_HUFF_TBLS || !cinfo.dc_huff_tbl_ptrs[comp.dc_tbl_no] ||
        !cinfo.ac_huff_tbl_ptrs[comp.ac_tbl_no]) {
      return false;
    }
  }
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (cinfo.comp_info[c].DCT_scaled_size != 1) return false;
  }
  return true;
}

void SkipACCoefficients(Session* s) {
  jpeg_decompress_struct& cinfo = s->cinfo;
  s->dc_scan = std::make_unique<DCScan>();
  DCScan& d = *s->dc_scan;
  d.restarts_to_go = cinfo.restart_interval;
  // Components sharing a table share its look-ups, which keeps them in the fastest cache.
  bool built[2][NUM_HUFF_TBLS] = {};
  for (int ci = 0; ci < cinfo.comps_in_scan; ++ci) {
    const jpeg_component_info& comp = *cinfo.cur_comp_info[ci];
    d.dc_table[ci] = comp.dc_tbl_no;
    d.ac_table[ci] = NUM_HUFF_TBLS + comp.ac_tbl_no;
    if (!built[0][comp.dc_tbl_no]) {
      Build(*cinfo.dc_huff_tbl_ptrs[comp.dc_tbl_no], false, d.tables[d.dc_table[ci]]);
      built[0][comp.dc_tbl_no] = true;
    }
    if (!built[1][comp.ac_tbl_no]) {
      Build(*cinfo.ac_huff_tbl_ptrs[comp.ac_tbl_no], true, d.tables[d.ac_table[ci]]);
      built[1][comp.ac_tbl_no] = true;
    }
  }
  cinfo.entropy->decode_mcu = DecodeMCU;
}

}  // namespace tovik::imaging::internal
