// Create and ImagePage: images on pages of their own, joined with the PDFs among the sources.

#include <algorithm>
#include <deque>
#include <qpdf/QPDFPageDocumentHelper.hh>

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

QPDFObjectHandle ImageDict(int width, int height, const char* color_space, const char* filter) {
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(color_space));
  if (filter) dict.replaceKey("/Filter", QPDFObjectHandle::newName(filter));
  return dict;
}

// A new stream object holding `data` as it is stored, described by `dict`.
QPDFObjectHandle NewStream(QPDF& pdf, std::string data, QPDFObjectHandle dict) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, std::move(data));
  for (const auto& [key, value] : dict.ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

// An image with transparency: its colours unpremultiplied into an RGB image and its alpha into
// a grey soft mask, both Flate-encoded (the writer compresses streams that have no filter).
QPDFObjectHandle alphaImage(QPDF& pdf, const imaging::Image& image) {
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
  QPDFObjectHandle mask = NewStream(pdf, std::move(alpha),
                                    ImageDict(image.width, image.height, "/DeviceGray", nullptr));
  QPDFObjectHandle dict = ImageDict(image.width, image.height, "/DeviceRGB", nullptr);
  dict.replaceKey("/SMask", mask);
  return NewStream(pdf, std::move(rgb), dict);
}

QPDFObjectHandle Real(double v) { return QPDFObjectHandle::newReal(v, 1, false); }

}  // namespace

Result<std::string> ImagePage(std::string_view bytes) {
  imaging::Decoded decoded = imaging::Decode(bytes);
  if (!decoded.image) return Fail(decoded.image.error());
  const imaging::Image& image = *decoded.image;
  const int w = image.width, h = image.height;
  if (w <= 0 || h <= 0) return Fail(ErrNoPages);

  // Not cancellable: one image is one short step.
  Context ctx = Context::Background();
  Watch watch(ctx);
  std::unique_ptr<QPDF> pdf = internal::NewDocument();
  if (auto made = Step(watch, [&] { pdf->emptyPDF(); }); !made) return Fail(made.error());

  Result<QPDFObjectHandle> picture = [&]() -> Result<QPDFObjectHandle> {
    if (imaging::HasAlpha(image)) {
      auto made = Step(watch, [&] { return alphaImage(*pdf, image); });
      if (!made) return Fail(Errorf("embedding image: {}", made.error()));
      return made;
    }
    // Opaque pixels are already what flattening onto white would give.
    const auto chroma =
        std::min(w, h) < kFullChromaBelow ? internal::Chroma::kFull : internal::Chroma::kHalved;
    Result<std::string> jpeg = internal::EncodeJPEG(image, kPageJPEGQuality, chroma);
    if (!jpeg) return Fail(jpeg.error());
    auto made = Step(watch, [&] {
      return NewStream(*pdf, std::move(*jpeg), ImageDict(w, h, "/DeviceRGB", "/DCTDecode"));
    });
    if (!made) return Fail(Errorf("embedding image: {}", made.error()));
    return made;
  }();
  if (!picture) return Fail(picture.error());

  auto placed = Step(watch, [&] {
    QPDFObjectHandle content =
        QPDFObjectHandle::newStream(pdf.get(), fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", w, h));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", *picture);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     Real(0), Real(0), Real(w), Real(h)}));
    page.replaceKey("/Contents", content);
    page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(*pdf).addPage(QPDFPageObjectHelper(pdf->makeIndirectObject(page)),
                                         false);
  });
  if (!placed) return Fail(placed.error());

  Result<std::string> out = internal::Write(watch, *pdf, internal::Layout::kAsRead);
  if (!out) return Fail(Errorf("writing page: {}", out.error()));
  return out;
}

Combined Create(const Context& ctx, const std::vector<Source>& sources) {
  std::deque<std::string> pages;  // a deque keeps the views below valid while it grows
  std::vector<std::string_view> pdfs;
  int skipped = 0;
  for (const Source& source : sources) {
    if (auto err = ctx.Err()) return {Fail(*err), 0, skipped};
    if (source.IsPDF) {
      pdfs.push_back(source.Bytes);
      continue;
    }
    Result<std::string> page = ImagePage(source.Bytes);
    if (!page) {
      ++skipped;
      continue;
    }
    pdfs.push_back(pages.emplace_back(std::move(*page)));
  }
  Combined merged = Merge(ctx, pdfs);
  merged.skipped += skipped;
  return merged;
}

}  // namespace tovik::pdfops
