/*
 * Builds benchmark inputs in memory from a size and a seed, so equal arguments give equal page
 * text and equal pixels. One function assembles a PDF with qpdf, the other lays noise over the
 * fixture pattern; they share no state.
 */
#include "documents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "imaging/testing/fixtures.hpp"

namespace tovik::bench {

std::string TextDocument(int pages, int seed) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFPageDocumentHelper helper(pdf);
  for (int p = 0; p < pages; ++p) {
    // The ' operator moves down by the 12-point leading before it shows its text, so the lines run
    // from y 768 to y 300, inside the 842-point page.
    std::string text = "BT /F1 10 Tf 12 TL 56 780 Td\n";
    for (int line = 0; line < 40; ++line) {
      text += fmt::format(
          "(Document {} page {} line {}: the quick brown fox jumps over the lazy dog) '\n", seed,
          p + 1, line + 1);
    }
    text += "ET\n";
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, text));
    helper.addPage(page, false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

imaging::Image NoisyPhoto(int width, int height, uint32_t seed) {
  imaging::Image image = imaging::fixtures::Pattern(width, height);
  for (size_t i = 0; i < image.pix.size(); ++i) {
    if (i % 4 == 3) continue;
    // Unsigned arithmetic wraps, and the top five bits give noise from -16 to 15. A byte of 250
    // with 15 added makes 265, clamped to 255.
    seed = seed * 1664525 + 1013904223;
    int v = image.pix[i] + static_cast<int>(seed >> 27) - 16;
    image.pix[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  return image;
}

}  // namespace tovik::bench
