// Merge: the pages of several PDFs, in order, copied into one new document.

#include <map>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>

#include "pdfops/document.hpp"
#include "pdfops/pdfops.hpp"

namespace tovik::pdfops {
namespace {

// qpdf copies a page with a recursion as deep as the chain of objects it follows from the page,
// so a hostile chain of references would exhaust the stack. Real documents stay far below this.
constexpr size_t kMaxCopyDepth = 10000;

// Walks a document's pages, then its optional content and its form, the way qpdf's copy does
// (depth first, each object once, never into the page tree or from one page into another),
// without recursion, and tells whether the copy's recursion would stay within kMaxCopyDepth.
bool CopyDepthWithin(const internal::Watch& watch, QPDF& pdf) {
  struct Frame {
    std::vector<QPDFObjectHandle> children;
    size_t next = 0;
    std::optional<QPDFObjGen> visiting;
  };
  // Objects reserved for the copy; true for a page met below another page, which is copied as
  // null until its own turn comes.
  std::map<QPDFObjGen, bool> reserved;
  std::set<QPDFObjGen> visiting;
  std::vector<Frame> stack;
  size_t steps = 0;
  auto enter = [&](QPDFObjectHandle obj, bool top) {
    if (obj.isPagesObject()) return;
    Frame frame;
    if (obj.isIndirect()) {
      QPDFObjGen og = obj.getObjGen();
      if (visiting.contains(og)) return;
      if (auto it = reserved.find(og); it != reserved.end()) {
        if (!(top && it->second && obj.isPageObject())) return;
      }
      if (!top && obj.isPageObject()) {
        reserved[og] = true;
        return;
      }
      reserved[og] = false;
      visiting.insert(og);
      frame.visiting = og;
    }
    if (obj.isArray()) {
      frame.children = obj.getArrayAsVector();
    } else if (obj.isDictionary()) {
      for (const auto& [key, value] : obj.ditems()) frame.children.push_back(value);
    } else if (obj.isStream()) {
      frame.children.push_back(obj.getDict());
    }
    stack.push_back(std::move(frame));
  };
  auto within = [&](QPDFObjectHandle top) {
    enter(top, true);
    while (!stack.empty()) {
      if (stack.size() > kMaxCopyDepth) return false;
      if (++steps % 4096 == 0) watch.Check();
      Frame& frame = stack.back();
      if (frame.next == frame.children.size()) {
        if (frame.visiting) visiting.erase(*frame.visiting);
        stack.pop_back();
        continue;
      }
      enter(frame.children[frame.next++], false);
    }
    return true;
  };
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    if (!within(page)) return false;
  }
  QPDFObjectHandle root = pdf.getRoot();
  return within(root.getKey("/OCProperties")) && within(root.getKey("/AcroForm"));
}

std::vector<QPDFObjectHandle> Items(QPDFObjectHandle array) {
  return array.isArray() ? array.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
}

void Add(std::vector<QPDFObjectHandle>& to, const std::vector<QPDFObjectHandle>& items) {
  to.insert(to.end(), items.begin(), items.end());
}

}  // namespace

namespace internal {

std::unique_ptr<QPDF> ReadPagesToCopy(const Watch& watch, std::string_view bytes) {
  auto doc = Read(watch, bytes);
  bool usable = doc && Check(watch, **doc) && Step(watch, [&] {
                                                return !(*doc)->getAllPages().empty() &&
                                                       CopyDepthWithin(watch, **doc);
                                              }).value_or(false);
  if (!usable) return nullptr;
  return std::move(*doc);
}

PageJoiner::PageJoiner(QPDF& to) : to_(to) {}

PageJoiner::~PageJoiner() = default;

void PageJoiner::Append(const Watch& watch, QPDF& from) {
  QPDFAcroFormDocumentHelper from_form(from);
  const bool form = from_form.hasAcroForm();
  if (form) {
    if (!to_form_) to_form_ = std::make_unique<QPDFAcroFormDocumentHelper>(to_);
    need_appearances_ = need_appearances_ || from_form.getNeedAppearances();
  }
  QPDFPageDocumentHelper pages(to_);
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(from).getAllPages()) {
    watch.Check();
    pages.addPage(page, false);
    // A copied page's widgets belong to no form yet: their fields join this document's.
    if (form) {
      to_form_->fixCopiedAnnotations(to_.getAllPages().back(), page.getObjectHandle(), from_form);
    }
  }
  AppendOptionalContent(from);
}

void PageJoiner::AppendOptionalContent(QPDF& from) {
  QPDFObjectHandle root = from.getRoot();
  QPDFObjectHandle properties = root.getKey("/OCProperties");
  if (!properties.isDictionary()) return;
  // The library copies indirect objects only. Its copy gives each layer the object the copied
  // pages already refer to.
  if (!properties.isIndirect()) {
    properties = from.makeIndirectObject(properties);
    root.replaceKey("/OCProperties", properties);
  }
  QPDFObjectHandle copied = to_.copyForeignObject(properties);
  const std::vector<QPDFObjectHandle> groups = Items(copied.getKey("/OCGs"));
  Add(groups_, groups);
  QPDFObjectHandle view = copied.getKey("/D");
  if (!view.isDictionary()) return;
  const std::vector<QPDFObjectHandle> on = Items(view.getKey("/ON"));
  Add(on_, on);
  Add(off_, Items(view.getKey("/OFF")));
  // A view whose base state is off hides every layer it does not name as on; the joined view
  // names them, as another document's layers may be on by default.
  if (view.getKey("/BaseState").isNameAndEquals("/OFF")) {
    std::set<QPDFObjGen> shown;
    for (const QPDFObjectHandle& group : on) shown.insert(group.getObjGen());
    for (const QPDFObjectHandle& group : groups) {
      if (!shown.contains(group.getObjGen())) off_.push_back(group);
    }
  }
  Add(order_, Items(view.getKey("/Order")));
  Add(radio_groups_, Items(view.getKey("/RBGroups")));
  Add(locked_, Items(view.getKey("/Locked")));
}

void PageJoiner::Finish() {
  if (need_appearances_) to_form_->setNeedAppearances(true);
  if (groups_.empty()) return;
  QPDFObjectHandle view = QPDFObjectHandle::newDictionary();
  const std::pair<const char*, const std::vector<QPDFObjectHandle>*> lists[] = {
      {"/ON", &on_},
      {"/OFF", &off_},
      {"/Order", &order_},
      {"/RBGroups", &radio_groups_},
      {"/Locked", &locked_}};
  for (const auto& [key, items] : lists) {
    if (!items->empty()) view.replaceKey(key, QPDFObjectHandle::newArray(*items));
  }
  QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
  properties.replaceKey("/OCGs", QPDFObjectHandle::newArray(groups_));
  properties.replaceKey("/D", view);
  to_.getRoot().replaceKey("/OCProperties", properties);
}

}  // namespace internal

Combined Merge(const Context& ctx, const std::vector<std::string_view>& pdfs) {
  internal::Watch watch(ctx);
  // Each input is read once: the documents stay open until the merged one is written, because
  // their pages' streams are copied from them only then.
  std::vector<std::unique_ptr<QPDF>> docs;
  std::vector<std::string_view> kept;
  int skipped = 0;
  for (std::string_view bytes : pdfs) {
    if (auto err = ctx.Err()) return {Fail(*err), 0, skipped};
    auto doc = internal::ReadPagesToCopy(watch, bytes);
    if (auto err = ctx.Err()) return {Fail(*err), 0, skipped};
    if (!doc) {
      ++skipped;
      continue;
    }
    docs.push_back(std::move(doc));
    kept.push_back(bytes);
  }
  if (docs.empty()) return {Fail(ErrNoPages), 0, skipped};
  if (docs.size() == 1) return {std::string(kept.front()), 1, skipped};

  std::unique_ptr<QPDF> out = internal::NewDocument();
  auto joined = internal::Step(watch, [&] {
    out->emptyPDF();
    internal::PageJoiner joiner(*out);
    for (const auto& doc : docs) joiner.Append(watch, *doc);
    joiner.Finish();
  });
  Result<std::string> merged =
      joined ? internal::Write(watch, *out, internal::Layout::kAsRead) : Fail(joined.error());
  if (!merged) return {Fail(Errorf("merging: {}", merged.error())), 0, skipped};
  return {std::move(*merged), static_cast<int>(docs.size()), skipped};
}

}  // namespace tovik::pdfops
