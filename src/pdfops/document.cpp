#include "pdfops/document.hpp"

#include <algorithm>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <vector>

#include "pdfops/pdfops.hpp"

namespace tovik::pdfops::internal {
namespace {

// Page trees are a handful of levels deep; qpdf walks them recursively, so a hostile file
// with a deeper tree could exhaust the stack.
constexpr int kMaxTreeDepth = 256;
// Content streams are decoded for the result check up to this many bytes each; a longer one is
// not checked.
constexpr uint64_t kMaxCheckedContent = uint64_t{64} << 20;

// Holds the buffer that WatchedInput reads, made before its input-source base.
struct BufferOver {
  explicit BufferOver(std::string_view bytes)
      : held(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size()) {}
  Buffer held;  // memory the caller keeps; qpdf only reads it
};

// The input bytes, read by qpdf, with the context checked on every read.
class WatchedInput final : private BufferOver, public BufferInputSource {
 public:
  WatchedInput(const Watch& watch, std::string_view bytes)
      : BufferOver(bytes), BufferInputSource("PDF", &held, false), watch_(watch) {}

  size_t read(char* buffer, size_t length) override {
    watch_.Check();
    return BufferInputSource::read(buffer, length);
  }

 private:
  const Watch& watch_;
};

// Collects what the writer writes, checking the context on every piece.
class Collect final : public Pipeline {
 public:
  Collect(const Watch& watch, std::string& out)
      : Pipeline("collect", nullptr), watch_(watch), out_(out) {}
  void write(unsigned char const* data, size_t length) override {
    watch_.Check();
    out_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}

 private:
  const Watch& watch_;
  std::string& out_;
};

// Throws away what passes, counting it: more than `limit` bytes stop the decoding. (qpdf turns
// what a pipeline throws into a failed decoding, so the sink keeps its own note of why.)
class Bounded final : public Pipeline {
 public:
  Bounded(const Watch& watch, uint64_t limit)
      : Pipeline("bounded", nullptr), watch_(watch), limit_(limit) {}
  void write(unsigned char const*, size_t length) override {
    watch_.Check();
    if (length > limit_ - total_) {
      over_ = true;
      throw std::length_error("content stream too long");
    }
    total_ += length;
  }
  void finish() override {}
  uint64_t total() const { return total_; }
  bool over() const { return over_; }

 private:
  const Watch& watch_;
  uint64_t limit_ = 0, total_ = 0;
  bool over_ = false;
};

// What the decoding of all page contents of one operation may produce: a floor, and a multiple
// of the input (Flate packs real content streams a few times, never this much).
constexpr uint64_t kCheckFloor = uint64_t{128} << 20;
constexpr uint64_t kCheckPerInputByte = 16;

struct OverBound : std::exception {};

}  // namespace

Error LibraryError(const std::exception& e) {
  if (const auto* qe = dynamic_cast<const QPDFExc*>(&e)) {
    std::string where;
    if (!qe->getObject().empty()) where = qe->getObject();
    if (qe->getFilePosition() > 0) {
      where += fmt::format("{}offset {}", where.empty() ? "" : ", ", qe->getFilePosition());
    }
    if (where.empty()) return Error(qe->getMessageDetail());
    return Error(fmt::format("{} ({})", qe->getMessageDetail(), where));
  }
  return Error(e.what());
}

std::unique_ptr<QPDF> NewDocument() {
  auto pdf = std::make_unique<QPDF>();
  auto logger = QPDFLogger::create();
  logger->setInfo(logger->discard());
  logger->setWarn(logger->discard());
  logger->setError(logger->discard());
  pdf->setLogger(logger);
  pdf->setSuppressWarnings(true);
  return pdf;
}

Result<std::unique_ptr<QPDF>> Read(const Watch& watch, std::string_view bytes) {
  auto pdf = NewDocument();
  auto done =
      Step(watch, [&] { pdf->processInputSource(std::make_shared<WatchedInput>(watch, bytes)); });
  if (!done) return Fail(done.error());
  return pdf;
}

Result<void> Check(const Watch& watch, QPDF& pdf) {
  return Step(watch, [&]() -> Result<void> {
    QPDFObjectHandle root = pdf.getRoot();
    if (!root.isDictionary()) return Fail(Error("the document has no catalog"));
    QPDFObjectHandle pages = root.getKey("/Pages");
    // qpdf starts from the top of the tree when /Pages points below it; so do we.
    std::set<QPDFObjGen> climbed;
    while (pages.isDictionary() && pages.hasKey("/Parent") && pages.isIndirect() &&
           climbed.insert(pages.getObjGen()).second) {
      pages = pages.getKey("/Parent");
    }
    if (!pages.isDictionary()) return Fail(Error("the document has no page tree"));

    // Depth first, with the nodes on the current path for loops and every inner node once: a
    // node shared by two parents would make qpdf copy the pages under it for each of them.
    struct Visit {
      QPDFObjectHandle node;
      int depth;
      bool leaving;
    };
    std::vector<Visit> stack{{pages, 1, false}};
    std::set<QPDFObjGen> on_path, inner;
    size_t visited = 0;
    while (!stack.empty()) {
      Visit v = stack.back();
      stack.pop_back();
      if (v.leaving) {
        on_path.erase(v.node.getObjGen());
        continue;
      }
      if (++visited % 1024 == 0) watch.Check();
      if (!v.node.hasKey("/Kids")) {
        QPDFObjectHandle contents = v.node.getKey("/Contents");
        bool usable = contents.isNull() || contents.isStream();
        if (contents.isArray()) {
          usable = true;
          for (QPDFObjectHandle part : contents.aitems()) {
            usable = usable && (part.isStream() || part.isNull());
          }
        }
        if (!usable) return Fail(Error("a page's contents are not a stream"));
        continue;
      }
      if (v.depth > kMaxTreeDepth) return Fail(Error("the page tree is too deep"));
      QPDFObjectHandle kids = v.node.getKey("/Kids");
      if (!kids.isArray()) return Fail(Error("a page tree node has no list of kids"));
      if (v.node.isIndirect()) {
        QPDFObjGen og = v.node.getObjGen();
        if (on_path.contains(og)) return Fail(Error("the page tree has a loop"));
        if (!inner.insert(og).second) return Fail(Error("a page tree node has two parents"));
        on_path.insert(og);
        stack.push_back({v.node, v.depth, true});
      }
      std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
      for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!it->isDictionary()) return Fail(Error("the page tree holds something but pages"));
        stack.push_back({*it, v.depth + 1, false});
      }
    }
    // qpdf's own walk repairs the small faults it knows (wrong /Type, direct or repeated pages).
    pdf.getAllPages();
    return {};
  });
}

Result<std::string> Write(const Watch& watch, QPDF& pdf, Layout layout) {
  std::string out;
  auto done = Step(watch, [&] {
    // With compression on, qpdf would decode and compress again every stream whose filters it
    // knows (a chain of Flate filters, the metadata) and so inflate whatever a hostile file packed
    // in them. Filtered streams are written as they are stored; only unfiltered ones get Flate.
    for (QPDFObjectHandle obj : pdf.getAllObjects()) {
      if (!obj.isStream()) continue;
      QPDFObjectHandle filter = obj.getDict().getKey("/Filter");
      if (!filter.isNull() && !(filter.isArray() && filter.getArrayNItems() == 0)) {
        obj.setFilterOnWrite(false);
      }
    }
    // qpdf writes /Size only when the trailer has the key, and a trailer that recovery found may
    // lack it; without it the output would read only as a damaged file.
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    Collect collect(watch, out);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&collect);
    // The same input gives the same bytes (qpdf can't derive the ID so for encrypted output).
    if (!pdf.isEncrypted()) writer.setDeterministicID(true);
    if (layout == Layout::kCompact) writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
  });
  if (!done) return Fail(done.error());
  return out;
}

ContentCheck::ContentCheck(const Watch& watch, size_t input_bytes)
    : watch_(watch),
      bound_(kCheckFloor + std::min<uint64_t>(input_bytes, UINT64_MAX / 32) * kCheckPerInputByte),
      left_(bound_) {}

bool ContentCheck::StreamDecodes(QPDFObjectHandle stream) {
  const QPDFObjGen og = stream.getObjGen();
  if (auto it = in_document_.find(og); it != in_document_.end()) return it->second;
  QPDFObjectHandle dict = stream.getDict();
  // A stream is known by its stored bytes and filters, in whatever document and object it is.
  std::string key = dict.getKey("/Filter").unparse() + " " + dict.getKey("/DecodeParms").unparse();
  key += '\n';
  const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  key.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  bool ok = decoded_.contains(key);
  if (!ok) {
    // A stream longer than kMaxCheckedContent is not checked; one that would pass the bound of
    // the whole operation ends the check.
    const uint64_t limit = std::min<uint64_t>(kMaxCheckedContent, left_);
    Bounded sink(watch_, limit);
    try {
      ok = stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
    } catch (const std::length_error&) {
      ok = false;
    }
    if (sink.over() && limit < kMaxCheckedContent) throw OverBound();
    ok = ok && !sink.over();
    left_ -= sink.total();
    if (ok) decoded_.insert(std::move(key));
  }
  if (og.isIndirect()) in_document_.emplace(og, ok);
  return ok;
}

bool ContentCheck::PageDecodes(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> parts;
  if (contents.isArray()) {
    parts = contents.getArrayAsVector();
  } else {
    parts.push_back(contents);
  }
  for (QPDFObjectHandle part : parts) {
    if (part.isStream() && !StreamDecodes(part)) return false;
  }
  return true;
}

Result<std::vector<bool>> ContentCheck::Decodes(QPDF& pdf) { return DecodePages(pdf, nullptr); }

Result<std::vector<bool>> ContentCheck::DecodePages(QPDF& pdf, const std::vector<bool>* needed) {
  in_document_.clear();
  auto out = Step(watch_, [&]() -> Result<std::vector<bool>> {
    std::vector<bool> out;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
      if (needed != nullptr && out.size() < needed->size() && !(*needed)[out.size()]) {
        out.push_back(false);
        continue;
      }
      try {
        out.push_back(PageDecodes(page));
      } catch (const Stopped&) {
        throw;
      } catch (const OverBound&) {
        return Fail(Errorf("pdf: the pages' contents decode to more than {} MiB", bound_ >> 20));
      } catch (const std::exception&) {
        out.push_back(false);
      }
    }
    return out;
  });
  in_document_.clear();
  return out;
}

Result<void> ContentCheck::Verify(QPDF& input, std::string_view out,
                                  const std::vector<bool>& decodes) {
  auto doc = Read(watch_, out);
  if (!doc) return Fail(Errorf("{}: {}", ErrResultCheck, doc.error()));
  QPDF& pdf = **doc;
  if (auto valid = Check(watch_, pdf); !valid) {
    return Fail(Errorf("{}: {}", ErrResultCheck, valid.error()));
  }
  // Only pages whose contents decoded before need to decode now.
  auto now = DecodePages(pdf, &decodes);
  if (!now) return Fail(Errorf("{}: {}", ErrResultCheck, now.error()));
  if (now->size() != decodes.size()) {
    return Fail(Errorf("{}: {} pages instead of {}", ErrResultCheck, now->size(), decodes.size()));
  }
  for (size_t i = 0; i < decodes.size(); ++i) {
    if (decodes[i] && !(*now)[i]) {
      return Fail(Errorf("{}: the contents of page {} don't decode", ErrResultCheck, i + 1));
    }
  }
  // A damaged input gives its warnings again when its output is read: only new ones count.
  std::set<std::string> had;
  for (const QPDFExc& warning : input.getWarnings()) had.insert(warning.getMessageDetail());
  for (const QPDFExc& warning : pdf.getWarnings()) {
    if (!had.contains(warning.getMessageDetail())) {
      return Fail(Errorf("{}: {}", ErrResultCheck, LibraryError(warning)));
    }
  }
  return {};
}

}  // namespace tovik::pdfops::internal
