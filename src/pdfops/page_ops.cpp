// ApplyPageOps: rotations, deletions and moves worked out on a list of page numbers, then applied
// to the document's own page tree, so its forms, outlines and names stay.

#include <cmath>
#include <map>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdfops/document.hpp"
#include "pdfops/pdfops.hpp"

namespace tovik::pdfops {
namespace {

bool InRange(int index, size_t n) { return index >= 0 && static_cast<size_t>(index) < n; }

// The page's effective /Rotate (its own or inherited) in 0..359.
int EffectiveRotation(QPDFObjectHandle page) {
  QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
  long long degrees = 0;
  if (rotate.isInteger()) {
    degrees = rotate.getIntValue() % 360;
  } else if (rotate.isReal()) {
    degrees = std::llround(std::fmod(rotate.getNumericValue(), 360.0));
  }
  return static_cast<int>((degrees % 360 + 360) % 360);
}

}  // namespace

Result<std::string> ApplyPageOps(const Context& ctx, std::string_view bytes,
                                 const std::vector<PageOp>& ops) {
  internal::Watch watch(ctx);
  auto doc = internal::Read(watch, bytes);
  if (!doc) return Fail(Errorf("reading PDF: {}", doc.error()));
  QPDF& pdf = **doc;
  if (auto valid = internal::Check(watch, pdf); !valid) {
    return Fail(Errorf("validating PDF: {}", valid.error()));
  }
  auto all = internal::Step(watch, [&] { return pdf.getAllPages(); });
  if (!all) return Fail(all.error());
  internal::ContentCheck check(watch, bytes.size());
  auto decodes = check.Decodes(pdf);
  if (!decodes) return Fail(decodes.error());
  const std::vector<QPDFObjectHandle>& pages = *all;

  // Input page numbers from 0, in their working order, and the degrees added to each.
  std::vector<size_t> order(pages.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::map<size_t, int> added;
  for (const PageOp& op : ops) {
    const size_t n = order.size();
    if (op.Type == "move") {
      if (!InRange(op.From, n) || !InRange(op.To, n)) return Fail(ErrPageRange);
      size_t page = order[static_cast<size_t>(op.From)];
      order.erase(order.begin() + op.From);
      order.insert(order.begin() + op.To, page);
    } else if (op.Type == "delete") {
      if (!InRange(op.PageIndex, n)) return Fail(ErrPageRange);
      if (n == 1) return Fail(ErrLastPage);
      order.erase(order.begin() + op.PageIndex);
    } else if (op.Type == "rotate") {
      if (!InRange(op.PageIndex, n)) return Fail(ErrPageRange);
      if (op.Degrees != 90 && op.Degrees != 180 && op.Degrees != 270) return Fail(ErrRotateStep);
      int& degrees = added[order[static_cast<size_t>(op.PageIndex)]];
      degrees = (degrees + op.Degrees) % 360;
    } else {
      return Fail(Errorf("{}: {}", ErrUnknownPageOp, Quote(op.Type)));
    }
  }

  auto rotated = internal::Step(watch, [&] {
    for (const auto& [page, degrees] : added) {
      QPDFObjectHandle dict = pages[page];
      dict.replaceKey("/Rotate",
                      QPDFObjectHandle::newInteger((degrees + EffectiveRotation(dict)) % 360));
    }
  });
  if (!rotated) return Fail(rotated.error());

  auto reordered = internal::Step(watch, [&] {
    // Inherited attributes move into the pages before the tree becomes one flat list.
    pdf.pushInheritedAttributesToPage();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    std::vector<bool> kept(pages.size(), false);
    std::vector<QPDFObjectHandle> kids;
    kids.reserve(order.size());
    for (size_t page : order) {
      QPDFObjectHandle dict = pages[page];
      dict.replaceKey("/Parent", root);
      kids.push_back(dict);
      kept[page] = true;
    }
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
    root.removeKey("/Parent");
    // A deleted page goes from the file too, not only from the tree: links, outline entries and
    // form fields that pointed at it now point at nothing.
    for (size_t page = 0; page < pages.size(); ++page) {
      if (!kept[page]) pdf.replaceObject(pages[page].getObjGen(), QPDFObjectHandle::newNull());
    }
    pdf.updateAllPagesCache();
  });
  if (!reordered) return Fail(Errorf("reordering pages: {}", reordered.error()));

  Result<std::string> out = internal::Write(watch, pdf, internal::Layout::kAsRead);
  if (!out) return Fail(out.error());
  std::vector<bool> expected;
  expected.reserve(order.size());
  for (size_t page : order) expected.push_back((*decodes)[page]);
  if (auto checked = check.Verify(pdf, *out, expected); !checked) {
    return Fail(checked.error());
  }
  return out;
}

}  // namespace tovik::pdfops
