/*
 * Builds small PDFs for the tests and reads finished ones back. Builder grows a page tree below
 * the document's root node and keeps the page counts in step as pages are added; Write then turns
 * the document into bytes. On the reading side, Widths rests on PageList and PageList on Open,
 * which records a test failure when the bytes can't be read. Problems opens the bytes by itself,
 * so that errors and warnings come back as a list for the caller to judge.
 */
#include "pdfops/testing/pdfs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdfops/document.hpp"

namespace tovik::pdfops::testing {
namespace {

// Adds one page to the count of this node and of its ancestors, as /Count covers the whole
// subtree. The climb ends above the root, whose missing /Parent reads as null and so is no
// dictionary.
void Count(QPDFObjectHandle node) {
  for (; node.isDictionary(); node = node.getKey("/Parent")) {
    long long n = node.getKey("/Count").isInteger() ? node.getKey("/Count").getIntValue() : 0;
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(n + 1));
  }
}

}  // namespace

Builder::Builder() : pdf_(internal::NewDocument()) {
  pdf_->emptyPDF();
  pages_ = pdf_->getRoot().getKey("/Pages");
}

// Without a parent the node goes under the root. No count changes here, since a node is not a
// page; pages added to it later count upwards through its /Parent.
QPDFObjectHandle Builder::AddNode(QPDFObjectHandle parent) {
  if (!parent.isInitialized()) parent = pages_;
  QPDFObjectHandle node =
      pdf_->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
  node.replaceKey("/Parent", parent);
  parent.getKey("/Kids").appendItem(node);
  return node;
}

QPDFObjectHandle Builder::AddPage(int width, QPDFObjectHandle parent, std::string marker) {
  if (!parent.isInitialized()) parent = pages_;
  // The marker is written as a PDF comment, so it draws nothing but can be searched for. The
  // newline ends the comment and must stay, or the drawing operators would become part of it.
  QPDFObjectHandle content =
      QPDFObjectHandle::newStream(pdf_.get(), "% " + marker + "\n0 0 10 10 re f\n");
  QPDFObjectHandle page = pdf_->makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 " + std::to_string(width) + " 100] /Resources << >> >>"));
  page.replaceKey("/Contents", content);
  page.replaceKey("/Parent", parent);
  parent.getKey("/Kids").appendItem(page);
  Count(parent);
  return page;
}

QPDFObjectHandle Builder::AddImage(QPDFObjectHandle page, QPDFObjectHandle dict, std::string data) {
  QPDFObjectHandle image = QPDFObjectHandle::newStream(pdf_.get(), data);
  // The caller's keys go in first, so the /Type and /Subtype set below win over any in dict.
  for (const auto& [key, value] : dict.ditems()) image.getDict().replaceKey(key, value);
  image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  QPDFObjectHandle resources = page.getKey("/Resources");
  if (!resources.hasKey("/XObject")) {
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  }
  // The counter belongs to the builder, so names don't repeat between pages either.
  std::string name = "/Im" + std::to_string(images_++);
  resources.getKey("/XObject").replaceKey(name, image);
  // Replaces the page's whole content: the marker is gone, and with several images on a page the
  // last one added is drawn while the others stay in its resources.
  page.getKey("/Contents")
      .replaceStreamData("q 10 0 0 10 0 0 cm " + name + " Do Q\n", QPDFObjectHandle::newNull(),
                         QPDFObjectHandle::newNull());
  return image;
}

std::string Builder::Write(const WriteOptions& options) {
  QPDFWriter writer(*pdf_);
  writer.setOutputMemory();
  // A fixed file ID in place of one made from the time, so it doesn't differ between runs.
  writer.setStaticID(true);
  // Keeps page contents as plain text, which tests can find or edit in an unencrypted file.
  writer.setCompressStreams(false);
  if (options.object_streams) writer.setObjectStreamMode(qpdf_o_generate);
  // The rc4 option counts only together with encrypt; alone it leaves the file unencrypted.
  if (options.encrypt && options.rc4) {
    writer.setR3EncryptionParametersInsecure(options.user_password.c_str(), "owner", true, true,
                                             true, true, true, true, qpdf_r3p_full);
  } else if (options.encrypt) {
    writer.setR6EncryptionParameters(options.user_password.c_str(), "owner", true, true, true, true,
                                     true, true, qpdf_r3p_full, true);
  }
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string Pages(int n) {
  Builder b;
  for (int i = 1; i <= n; ++i) b.AddPage(100 + i);
  return b.Write();
}

// The bytes must outlive the returned document, because qpdf doesn't copy them and loads objects
// from them on demand. On failure the result is null, and the test is marked failed but goes on.
std::unique_ptr<QPDF> Open(std::string_view bytes) {
  auto pdf = internal::NewDocument();
  try {
    pdf->processMemoryFile("test", bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    ADD_FAILURE() << "reading the result: " << e.what();
    return nullptr;
  }
  return pdf;
}

std::vector<PageInfo> PageList(std::string_view bytes) {
  std::vector<PageInfo> out;
  auto pdf = Open(bytes);
  if (!pdf) return out;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
    QPDFObjectHandle box = page.getMediaBox();
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    // Takes the right edge as the width, which holds for boxes that start at 0 as Builder's do. A
    // missing or non-integer rotation reads as 0.
    out.push_back({static_cast<int>(std::lround(box.getArrayItem(2).getNumericValue())),
                   rotate.isInteger() ? rotate.getIntValueAsInt() : 0});
  }
  return out;
}

std::vector<int> Widths(std::string_view bytes) {
  std::vector<int> out;
  for (const PageInfo& p : PageList(bytes)) out.push_back(p.width);
  return out;
}

std::vector<std::string> Problems(std::string_view bytes) {
  std::vector<std::string> out;
  auto pdf = internal::NewDocument();
  try {
    pdf->processMemoryFile("check", bytes.data(), bytes.size());
    for (QPDFObjectHandle obj : pdf->getAllObjects()) {
      if (!obj.isStream()) continue;
      Pl_Discard discard;
      // The highest decode level includes lossy image filters such as JPEG, so image data is
      // decoded too.
      if (!obj.pipeStreamData(&discard, nullptr, 0, qpdf_dl_all)) {
        out.push_back("stream " + obj.getObjGen().unparse(' ') + " does not decode");
      }
    }
    struct Ignore : QPDFObjectHandle::ParserCallbacks {
      void handleObject(QPDFObjectHandle) override {}
      void handleEOF() override {}
    } ignore;
    // Parsing with callbacks that do nothing still makes qpdf read the content syntax and warn
    // about what it finds.
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
      page.parseContents(&ignore);
    }
    // A trial write to nowhere brings out faults that show up when the document is written again.
    QPDFWriter writer(*pdf);
    Pl_Discard discard;
    writer.setOutputPipeline(&discard);
    writer.write();
  } catch (const std::exception& e) {
    out.push_back(e.what());
  }
  // Read last and outside the try, so warnings from every step above are included, even when an
  // exception cut the steps short.
  for (const QPDFExc& w : pdf->getWarnings()) out.push_back(w.what());
  return out;
}

// Decodes general filters such as Flate but not image ones such as JPEG.
std::string Data(QPDFObjectHandle stream) {
  auto buffer = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string Deflate(std::string_view data) {
  Pl_Buffer buffer("deflated");
  Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Flushes the compressor and completes the buffer, which can't be fetched before this.
  flate.finish();
  auto out = buffer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

}  // namespace tovik::pdfops::testing
