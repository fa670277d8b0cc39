// Small PDFs made by test code, and reading results back.
#pragma once

#include <memory>
#include <qpdf/QPDF.hh>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::pdfops::testing {

// A document built object by object, page tree included, so tests can give it any shape.
class Builder {
 public:
  Builder();

  QPDF& pdf() { return *pdf_; }
  QPDFObjectHandle Root() { return pdf_->getRoot(); }
  QPDFObjectHandle PageRoot() { return pages_; }

  // An inner page tree node under `parent` (the root when null).
  QPDFObjectHandle AddNode(QPDFObjectHandle parent = {});
  // A page under `parent` whose media box is `width` wide: tests tell pages apart by it. Its
  // content stream draws a rectangle and carries `marker` as a comment.
  QPDFObjectHandle AddPage(int width, QPDFObjectHandle parent = {}, std::string marker = "");
  // An image XObject with the given dictionary entries and stored bytes, put on `page` as /Im<n>.
  QPDFObjectHandle AddImage(QPDFObjectHandle page, QPDFObjectHandle dict, std::string data);

  struct WriteOptions {
    std::string user_password;  // empty: no encryption
    bool encrypt = false;
    bool rc4 = false;  // 128-bit RC4 (revision 3) instead of AES-256
    bool object_streams = false;
  };
  std::string Write(const WriteOptions& options);
  std::string Write() { return Write(WriteOptions{}); }

 private:
  std::unique_ptr<QPDF> pdf_;
  QPDFObjectHandle pages_;
  int images_ = 0;
};

// A document of `n` pages, widths 101, 102, ...
std::string Pages(int n);

// A qpdf document read from bytes the caller keeps; the test fails when they don't read.
std::unique_ptr<QPDF> Open(std::string_view bytes);

struct PageInfo {
  int width = 0;     // of the media box, as Builder makes it
  int rotation = 0;  // effective /Rotate
  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};
std::vector<PageInfo> PageList(std::string_view bytes);
std::vector<int> Widths(std::string_view bytes);

// Warnings and errors qpdf meets while reading every object, decoding every stream, parsing
// every page's content and writing the document again (what `qpdf --check` does); empty for a
// clean file.
std::vector<std::string> Problems(std::string_view bytes);

// The decoded data of a stream.
std::string Data(QPDFObjectHandle stream);

// `data` Flate-compressed.
std::string Deflate(std::string_view data);

}  // namespace tovik::pdfops::testing
