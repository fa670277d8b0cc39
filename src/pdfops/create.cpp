// Create and ImagePage: images on pages of their own, joined with the PDFs among the sources.
// Images are decoded and encoded on the shared CPU pool, without the library; their streams then
// go straight into the output document on the calling thread.

#include <algorithm>
#include <optional>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/cpu_pool.hpp"
#include "imaging/imaging.hpp"
#include "pdfops/document.hpp"
#include "pdfops/jpeg.hpp"
#include "pdfops/pdfops.hpp"

namespace tovik::pdfops {
namespace {

using internal::Step;
using internal::Watch;

constexpr int kPageJPEGQuality = 90;
// Images shorter than this on their shorter side keep full colour resolution: halving it would
// blur the colours of most of their pixels.
constexpr int kFullChromaBelow = 300;

// A page's image as stream data: JPEG of an opaque image, or the Flate-compressed colours and
// alpha of one with transparency.
struct Picture {
  int width = 0;
  int height = 0;
  std::string data;                 // JPEG, or Flate-compressed RGB when `mask` is set
  std::optional<std::string> mask;  // Flate-compressed grey alpha
};

std::string Deflate(std::string_view raw) {
  std::string out;
  Pl_String sink("picture", nullptr, out);
  Pl_Flate flate("picture", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  flate.finish();
  return out;
}

// An image with transparency: its colours unpremultiplied into RGB and its alpha into a grey
// soft mask.
Picture Transparent(const imaging::Image& image) {
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::string rgb(pixels * 3, '\0');
  std::string alpha(pixels, '\0');
  size_t i = 0;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int x = 0; x < image.width; ++x, p += 4, ++i) {
      // 16-bit premultiplied values, as a colour model gives them.
      const uint32_t a = p[3] * 0x101u;
      for (int c = 0; c < 3; ++c) {
        uint32_t v = p[c] * 0x101u;
        if (!image.premultiplied) v = v * a / 0xFFFF;
        if (a != 0 && a != 0xFFFF) v = std::min<uint32_t>(v * 0xFFFF / a, 0xFFFF);
        rgb[i * 3 + c] = static_cast<char>(v >> 8);
      }
      alpha[i] = static_cast<char>(a >> 8);
    }
  }
  return {image.width, image.height, Deflate(rgb), Deflate(alpha)};
}

internal::Chroma ChromaFor(int width, int height) {
  return std::min(width, height) < kFullChromaBelow ? internal::Chroma::kFull
                                                    : internal::Chroma::kHalved;
}

// A JPEG that needs no turning goes from the decoder to the encoder a row at a time: a photo
// is never held decoded whole.
Result<Picture> Reencode(std::string_view jpeg) {
  Picture picture;
  internal::JPEGWriter writer;
  std::optional<Error> failed;
  auto begin = [&](int w, int h) {
    picture.width = w;
    picture.height = h;
    auto started = writer.Start(w, h, kPageJPEGQuality, ChromaFor(w, h));
    if (!started) failed = started.error();
    return started.has_value();
  };
  auto decoded = imaging::DecodeJPEGRows(jpeg, 0, begin,
                                         [&](const uint8_t* row) { return writer.Write(row); });
  if (!decoded) return Fail(decoded.error());
  if (failed) return Fail(*failed);
  Result<std::string> made = writer.Finish();
  if (!made) return Fail(made.error());
  picture.data = std::move(*made);
  return picture;
}

bool Upright(std::string_view bytes) {
  Result<imaging::Format> format = imaging::Detect(bytes);
  if (!format || *format != "jpeg") return false;
  const int orientation = imaging::JPEGOrientation(bytes);
  return orientation < 2 || orientation > 8;
}

// Decodes and encodes an image file for its page; touches no document, so any thread may.
Result<Picture> MakePicture(std::string_view bytes) {
  if (Upright(bytes)) return Reencode(bytes);
  imaging::Decoded decoded = imaging::Decode(bytes);
  if (!decoded.image) return Fail(decoded.image.error());
  const imaging::Image& image = *decoded.image;
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0) return Fail(ErrNoPages);
  if (imaging::HasAlpha(image)) {
    try {
      return Transparent(image);
    } catch (const std::exception& e) {
      return Fail(Errorf("embedding image: {}", internal::LibraryError(e)));
    }
  }
  // Opaque pixels are already what flattening onto white would give.
  Result<std::string> jpeg = internal::EncodeJPEG(image, kPageJPEGQuality, ChromaFor(w, h));
  if (!jpeg) return Fail(jpeg.error());
  return Picture{w, h, std::move(*jpeg), std::nullopt};
}

QPDFObjectHandle ImageDict(int width, int height, const char* color_space) {
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(color_space));
  return dict;
}

// A new stream object holding `data` as it is stored, described by `dict`.
QPDFObjectHandle NewStream(QPDF& pdf, const std::string& data, QPDFObjectHandle dict) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, data);
  for (const auto& [key, value] : dict.ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

QPDFObjectHandle Real(double v) { return QPDFObjectHandle::newReal(v, 1, false); }

// Adds a page of the picture's size, one point per pixel, at the end of the document.
void AddImagePage(QPDF& pdf, const Picture& picture) {
  const int w = picture.width, h = picture.height;
  QPDFObjectHandle image;
  if (picture.mask) {
    QPDFObjectHandle mask_dict = ImageDict(w, h, "/DeviceGray");
    mask_dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    QPDFObjectHandle dict = ImageDict(w, h, "/DeviceRGB");
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    dict.replaceKey("/SMask", NewStream(pdf, *picture.mask, mask_dict));
    image = NewStream(pdf, picture.data, dict);
  } else {
    QPDFObjectHandle dict = ImageDict(w, h, "/DeviceRGB");
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    image = NewStream(pdf, picture.data, dict);
  }
  QPDFObjectHandle content =
      QPDFObjectHandle::newStream(&pdf, fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", w, h));
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                   Real(0), Real(0), Real(w), Real(h)}));
  page.replaceKey("/Contents", content);
  page.replaceKey("/Resources", resources);
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

// One source made ready for the document: a PDF's bytes, an image's picture, or neither when it
// is skipped.
struct Prepared {
  std::string pdf;
  std::optional<Picture> picture;
  std::unique_ptr<QPDF> doc;  // the PDF read, when its pages can be copied
};

}  // namespace

Result<std::string> ImagePage(std::string_view bytes) {
  Result<Picture> picture = MakePicture(bytes);
  if (!picture) return Fail(picture.error());
  // Not cancellable: one image is one short step.
  Context ctx = Context::Background();
  Watch watch(ctx);
  std::unique_ptr<QPDF> pdf = internal::NewDocument();
  auto placed = Step(watch, [&] {
    pdf->emptyPDF();
    AddImagePage(*pdf, *picture);
  });
  if (!placed) return Fail(Errorf("embedding image: {}", placed.error()));
  Result<std::string> out = internal::Write(watch, *pdf, internal::Layout::kAsRead);
  if (!out) return Fail(Errorf("writing page: {}", out.error()));
  return out;
}

Source::Source(std::string bytes, bool is_pdf)
    : Read([bytes = std::move(bytes)]() -> Result<std::string> { return bytes; }), IsPDF(is_pdf) {}

Source::Source(std::function<Result<std::string>()> read, bool is_pdf)
    : Read(std::move(read)), IsPDF(is_pdf) {}

Combined Create(const Context& ctx, const std::vector<Source>& sources) {
  // Each photo's bytes are let go as soon as its picture is made.
  std::vector<Prepared> prepared(sources.size());
  CPUPool::Shared().ForEach(ctx, sources.size(), [&](size_t i) {
    Result<std::string> bytes = sources[i].Read();
    if (!bytes) return;
    if (sources[i].IsPDF) {
      prepared[i].pdf = std::move(*bytes);
    } else if (Result<Picture> picture = MakePicture(*bytes)) {
      prepared[i].picture = std::move(*picture);
    }
  });
  int skipped = 0;
  if (auto err = ctx.Err()) return {Fail(*err), 0, skipped};

  Watch watch(ctx);
  int usable = 0;
  Prepared* last_usable = nullptr;
  for (Prepared& p : prepared) {
    if (!p.picture && !p.pdf.empty()) p.doc = internal::ReadPagesToCopy(watch, p.pdf);
    if (auto err = ctx.Err()) return {Fail(*err), 0, skipped};
    if (!p.picture && !p.doc) {
      ++skipped;
      continue;
    }
    ++usable;
    last_usable = &p;
  }
  if (usable == 0) return {Fail(ErrNoPages), 0, skipped};
  // A single PDF comes back byte for byte.
  if (usable == 1 && last_usable->doc) {
    last_usable->doc.reset();  // it reads from the bytes given back
    return {std::move(last_usable->pdf), 1, skipped};
  }

  std::unique_ptr<QPDF> out = internal::NewDocument();
  auto joined = Step(watch, [&] {
    out->emptyPDF();
    internal::PageJoiner joiner(*out);
    for (Prepared& p : prepared) {
      watch.Check();
      if (p.picture) {
        AddImagePage(*out, *p.picture);
        p.picture.reset();  // the document holds its own copy now
      }
      if (p.doc) joiner.Append(watch, *p.doc);
    }
    joiner.Finish();
  });
  Result<std::string> made =
      joined ? internal::Write(watch, *out, internal::Layout::kAsRead) : Fail(joined.error());
  if (!made) return {Fail(Errorf("creating: {}", made.error())), 0, skipped};
  return {std::move(*made), usable, skipped};
}

}  // namespace tovik::pdfops
