// Format detection and the dispatch of Size, Decode and DecodeFit to the format readers.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/huge_pages.hpp"
#include "imaging/internal.hpp"

namespace tovik::imaging {

using namespace internal;

// Both paths end in Free, which calls std::free, so a replacement for either allocator must hand
// out memory that free accepts. Null counts as failure only above size 0, since an empty request
// may return it.
PixelBuffer::PixelBuffer(size_t size, Init init)
    : data_(
          static_cast<uint8_t*>(init == kZeroed ? std::calloc(size, 1) : AllocateForFilling(size))),
      size_(size) {
  if (!data_ && size > 0) throw std::bad_alloc();
}

void PixelBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

PixelBuffer::PixelBuffer(std::initializer_list<uint8_t> bytes) : PixelBuffer(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), data_.get());
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.size_) {
  std::copy(other.begin(), other.end(), data_.get());
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  // The temporary is built first and then moved in, so a failed allocation throws while this
  // buffer still holds its old pixels.
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Image Image::Make(int width, int height, bool premultiplied) {
  Image image;
  image.width = width;
  image.height = height;
  image.premultiplied = premultiplied;
  // Both sides are widened before multiplying: 30000 x 30000 x 4 is 3,600,000,000, more than a
  // 32-bit int can hold.
  image.pix = PixelBuffer(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return image;
}

namespace {

bool StartsWith(std::string_view data, std::string_view prefix, size_t at = 0) {
  // The length test must come first, since substr throws when `at` lies past the end.
  return data.size() >= at + prefix.size() && data.substr(at, prefix.size()) == prefix;
}

// "<svg" in any letter case within the first 1,024 bytes.
bool LooksLikeSVG(std::string_view data) {
  std::string_view head = data.substr(0, 1024);
  for (size_t i = 0; i + 4 <= head.size(); ++i) {
    // Setting bit 0x20 folds the case: 'S' (0x53) and 's' (0x73) both become 0x73.
    if (head[i] == '<' && (head[i + 1] | 0x20) == 's' && (head[i + 2] | 0x20) == 'v' &&
        (head[i + 3] | 0x20) == 'g') {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<Format> Detect(std::string_view data) {
  if (StartsWith(data, "\x89PNG")) return "png";
  if (StartsWith(data, "\xFF\xD8\xFF")) return "jpeg";
  if (StartsWith(data, "GIF8")) return "gif";
  if (StartsWith(data, "BM")) return "bmp";
  // These signatures hold a NUL, so their length is given; as a plain literal "MM\0*" would shrink
  // to "MM".
  if (StartsWith(data, std::string_view("II*\0", 4)) ||
      StartsWith(data, std::string_view("MM\0*", 4))) {
    return "tiff";
  }
  if (StartsWith(data, "RIFF") && StartsWith(data, "WEBP", 8)) return "webp";
  // The first four bytes are the box size, so "ftyp" sits at 4 and the major brand at 8 to 11.
  // Compatible brands further on are not consulted.
  if (data.size() >= 12 && StartsWith(data, "ftyp", 4)) {
    std::string_view brand = data.substr(8, 4);
    if (brand == "avif" || brand == "avis") return "avif";
    static constexpr std::array<std::string_view, 8> kHEIC = {"heic", "heix", "hevc", "hevx",
                                                              "heim", "heis", "mif1", "msf1"};
    if (std::find(kHEIC.begin(), kHEIC.end(), brand) != kHEIC.end()) return "heic";
  }
  return Fail(ErrUnknownFormat);
}

namespace {

// The first bytes of a file, which hold the header of every format but JPEG and TIFF.
constexpr size_t kHead = 4096;

// Size from a file's first bytes `head`, reading on through `bytes` for JPEG and TIFF.
Result<Dimensions> SizeFrom(std::string_view head, Bytes& bytes) {
  // The SVG test has to precede Detect, which knows no SVG signature. Data with the marker is
  // therefore measured as SVG even when it starts with another format's signature.
  if (LooksLikeSVG(head)) return SVGSize(head);
  auto format = Detect(head);
  if (!format) return Fail(format.error());
  if (*format == "avif") return AVIFSize(head);
  if (*format == "heic") return Fail(Errorf("{}: {}", ErrNotSupported, *format));
  Result<Dimensions> size = Fail(ErrUnknownFormat);
  if (*format == "png") {
    size = PNGSize(head);
  } else if (*format == "jpeg") {
    size = JPEGSize(bytes);
  } else if (*format == "gif") {
    size = GIFSize(head);
  } else if (*format == "bmp") {
    size = BMPSize(head);
  } else if (*format == "tiff") {
    size = TIFFSize(bytes);
  } else if (*format == "webp") {
    size = WebPSize(head);
  }
  // A header reader sees a failed read as missing bytes and calls the header truncated; the stored
  // read error is the real cause and takes its place.
  if (!size && bytes.ReadError()) size = Fail(*bytes.ReadError());
  if (!size) return Fail(Errorf("reading {} header: {}", *format, size.error()));
  return size;
}

}  // namespace

Result<Dimensions> Size(std::string_view data) {
  Bytes bytes(data);
  return SizeFrom(data, bytes);
}

Result<Dimensions> SizeOf(const ReadAt& read) {
  std::string head(kHead, '\0');
  auto got = read(0, head);
  if (!got) return Fail(got.error());
  // A short file fills only part of the buffer. This cut must come before Bytes is made, or the
  // NUL tail would pass for file content.
  head.resize(std::min(*got, head.size()));
  Bytes bytes(read, head, kMaxHeaderRead);
  return SizeFrom(head, bytes);
}

ReadAt MemoryReader(std::string_view data) {
  // The lambda keeps the view and not the bytes, so the data must outlive the reader.
  return [data](uint64_t offset, std::span<char> out) -> Result<size_t> {
    if (offset >= data.size()) return size_t{0};
    std::string_view part = data.substr(offset, out.size());
    std::copy(part.begin(), part.end(), out.begin());
    return part.size();
  };
}

ReadAt FileReader(int fd) {
  // The descriptor is borrowed and must stay open while the reader is in use; pread leaves its
  // file position alone.
  return [fd](uint64_t offset, std::span<char> out) -> Result<size_t> {
    size_t done = 0;
    // pread may return less than asked, so the loop runs until the buffer is full. A short count
    // from this reader then means the end of the file.
    while (done < out.size()) {
      ssize_t n =
          ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(Errorf("reading image header: {}", std::strerror(errno)));
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  };
}

namespace {

// Decodes with `limit` handed to the JPEG decoder (0: full size, else fitted to it).
Decoded DecodeWith(std::string_view data, int limit) {
  auto format = Detect(data);
  if (!format) return {"", Fail(format.error())};
  // From here on the format name is kept even if decoding fails; only unrecognised data gives an
  // empty name.
  Decoded out{*format, Fail(ErrUnknownFormat)};
  if (*format == "heic") {
    out.image = Fail(Errorf("{}: {}", ErrNotSupported, *format));
    return out;
  }
  if (*format == "avif") {
    out.image = Fail(Errorf("{}: decoding {}", ErrNotSupported, *format));
    return out;
  }
  if (*format == "png") {
    out.image = DecodePNG(data);
  } else if (*format == "jpeg") {
    out.image = DecodeJPEG(data, limit);
    // Orienting can swap the sides, so the decoded width and height may be the reverse of what
    // Size reports, which is the stored size.
    if (out.image) out.image = Orient(std::move(*out.image), JPEGOrientation(data));
  } else if (*format == "gif") {
    out.image = DecodeGIF(data);
  } else if (*format == "bmp") {
    out.image = DecodeBMP(data);
  } else if (*format == "tiff") {
    out.image = DecodeTIFF(data);
  } else if (*format == "webp") {
    out.image = DecodeWebP(data);
  }
  if (!out.image) out.image = Fail(Errorf("decoding {}: {}", *format, out.image.error()));
  return out;
}

}  // namespace

Decoded Decode(std::string_view data) { return DecodeWith(data, 0); }

Decoded DecodeFit(std::string_view data, int limit) {
  if (limit <= 0) return Decode(data);
  Decoded out = DecodeWith(data, limit);
  // The JPEG decoder has fitted its image already.
  if (out.image && out.format != "jpeg") out.image = Fit(std::move(*out.image), limit);
  return out;
}

}  // namespace tovik::imaging
