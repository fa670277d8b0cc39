/*
 * Runs ApplyPageOps on small PDFs built in memory, then reopens the output and compares it with
 * what the operations should leave. The media box width stands in for a page's identity: pages are
 * built 101, 102, 103 and so on, so a list of widths shows the order and a width with its rotation
 * shows which page was turned. Refused operations and bad documents are matched by error value or
 * message. The structure tests go further and follow form, outline and name references to the page
 * objects of the reopened file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdfops/pdfops.hpp"
#include "pdfops/testing/pdfs.hpp"

namespace tovik::pdfops {
namespace {

using testing::Builder;
using ::testing::ElementsAre;
using testing::PageInfo;
using testing::PageList;
using testing::Widths;

// The values fill PageOp by position: Type, PageIndex, Degrees, From, To. Four of the five are
// ints, so reordering those fields would still compile and quietly change what these helpers ask
// for.
PageOp Move(int from, int to) { return {"move", 0, 0, from, to}; }
PageOp Delete(int index) { return {"delete", index, 0, 0, 0}; }
PageOp Rotate(int index, int degrees) { return {"rotate", index, degrees, 0, 0}; }

TEST(ApplyPageOpsTest, OrderAndRotation) {
  // Five pages: widths 101..105; page 102 has /Rotate 90 of its own.
  Builder b;
  for (int w = 101; w <= 105; ++w) {
    QPDFObjectHandle page = b.AddPage(w);
    // One page starts out turned, so the cases can tell adding to a rotation from overwriting it:
    // 90 + 270 gives 0, where overwriting would leave 270.
    if (w == 102) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  }
  const std::string pdf = b.Write();
  struct Case {
    std::string label;
    std::vector<PageOp> ops;
    std::vector<PageInfo> want;
  };
  // Each position refers to the list as the earlier operations left it. In the last case Rotate(2,
  // 90) marks 103, Delete(1) drops 102 and leaves 101, 103, 104, 105, and Move(1, 0) then brings
  // 103 to the front with its 90 degrees. Deleting position 0 twice removes 101 and then 102.
  for (const Case& c : std::initializer_list<Case>{
           {"no operations", {}, {{101, 0}, {102, 90}, {103, 0}, {104, 0}, {105, 0}}},
           {"move first to last",
            {Move(0, 4)},
            {{102, 90}, {103, 0}, {104, 0}, {105, 0}, {101, 0}}},
           {"move last to first",
            {Move(4, 0)},
            {{105, 0}, {101, 0}, {102, 90}, {103, 0}, {104, 0}}},
           {"move in place", {Move(2, 2)}, {{101, 0}, {102, 90}, {103, 0}, {104, 0}, {105, 0}}},
           {"delete then positions shift", {Delete(0), Delete(0)}, {{103, 0}, {104, 0}, {105, 0}}},
           {"rotate and back",
            {Rotate(0, 90), Rotate(0, 270)},
            {{101, 0}, {102, 90}, {103, 0}, {104, 0}, {105, 0}}},
           {"rotate adds to own rotation",
            {Rotate(1, 270)},
            {{101, 0}, {102, 0}, {103, 0}, {104, 0}, {105, 0}}},
           {"rotation follows the page after a move",
            {Move(0, 4), Rotate(4, 180)},
            {{102, 90}, {103, 0}, {104, 0}, {105, 0}, {101, 180}}},
           {"rotate then delete another",
            {Rotate(2, 90), Delete(1), Move(1, 0)},
            {{103, 90}, {101, 0}, {104, 0}, {105, 0}}},
       }) {
    SCOPED_TRACE(c.label);
    Result<std::string> out = ApplyPageOps(Context::Background(), pdf, c.ops);
    // An ASSERT leaves the whole test, not just this round, so a failure here also stops the later
    // cases; the EXPECTs below let the loop go on.
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(PageList(*out), c.want);
    EXPECT_THAT(testing::Problems(*out), ::testing::IsEmpty());
  }
}

TEST(ApplyPageOpsTest, ThreePageMove) {
  // The target position counts after the page is taken out: without 101 the list is 102, 103, and
  // inserting at 2 puts it at the end.
  Result<std::string> out = ApplyPageOps(Context::Background(), testing::Pages(3), {Move(0, 2)});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_THAT(Widths(*out), ElementsAre(102, 103, 101));
}

TEST(ApplyPageOpsTest, InheritedAttributes) {
  // Pages under an inner node that gives them /Rotate 90 and a media box of width 300.
  Builder b;
  b.AddPage(101);
  QPDFObjectHandle node = b.AddNode();
  node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  // AddPage gives the page a box of its own, which would hide the node's. With it removed, a width
  // of 300 can come only from the node, and 999 would show that the removal failed.
  QPDFObjectHandle inherits = b.AddPage(999, node);
  inherits.removeKey("/MediaBox");
  node.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 100]"));
  // This page keeps its own box but takes its rotation from the node, so the two attributes are
  // tested apart.
  b.AddPage(103, node);
  const std::string pdf = b.Write();
  // Checks the input first, so that a wrong result below can't be blamed on how the tree was
  // built.
  ASSERT_EQ(PageList(pdf), (std::vector<PageInfo>{{101, 0}, {300, 90}, {103, 90}}));

  // Rotate(1, 270) turns the 300 page from its inherited 90 to 360, which is 0. Move(2, 0) brings
  // 103 to the front, so Rotate(0, 90) reaches that page and makes its inherited 90 into 180. Page
  // 101 had no rotation and stays at 0.
  Result<std::string> out =
      ApplyPageOps(Context::Background(), pdf, {Rotate(1, 270), Move(2, 0), Rotate(0, 90)});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(PageList(*out), (std::vector<PageInfo>{{103, 180}, {101, 0}, {300, 0}}));
}

TEST(ApplyPageOpsTest, Refusals) {
  const std::string three = testing::Pages(3);
  struct Case {
    std::string label;
    std::string pdf;
    std::vector<PageOp> ops;
    Error want;
  };
  // Limits follow the current order: after Delete(0) three pages are two, so index 2 is out of
  // range, and after two deletes the third would empty the document. Degrees are compared as
  // given, so -90 is not folded to 270. Type names are case-sensitive, which is why "Move" fails,
  // and a good operation before it doesn't yield a partial result.
  for (const Case& c : std::initializer_list<Case>{
           {"last page", testing::Pages(1), {Delete(0)}, ErrLastPage},
           {"last page after deletes", three, {Delete(2), Delete(1), Delete(0)}, ErrLastPage},
           {"delete out of range", testing::Pages(1), {Delete(1)}, ErrPageRange},
           {"negative index", three, {Rotate(-1, 90)}, ErrPageRange},
           {"move past the end", three, {Move(0, 3)}, ErrPageRange},
           {"move from past the end", three, {Move(3, 0)}, ErrPageRange},
           {"index counts the current order", three, {Delete(0), Rotate(2, 90)}, ErrPageRange},
           {"45 degrees", three, {Rotate(0, 45)}, ErrRotateStep},
           {"0 degrees", three, {Rotate(0, 0)}, ErrRotateStep},
           {"360 degrees", three, {Rotate(0, 360)}, ErrRotateStep},
           {"-90 degrees", three, {Rotate(0, -90)}, ErrRotateStep},
           {"unknown type", three, {PageOp{"flip"}}, ErrUnknownPageOp},
           {"fails after good ones", three, {Move(0, 1), PageOp{"Move"}}, ErrUnknownPageOp},
       }) {
    SCOPED_TRACE(c.label);
    Result<std::string> out = ApplyPageOps(Context::Background(), c.pdf, c.ops);
    ASSERT_FALSE(out.has_value());
    // Matched with Is and not by message, because the unknown type error adds the quoted type
    // after the sentinel's text.
    EXPECT_TRUE(Is(out.error(), c.want)) << out.error().Message();
  }
  // The full texts are pinned here too, including the quotes around the type name.
  Result<std::string> flip = ApplyPageOps(Context::Background(), three, {PageOp{"flip"}});
  EXPECT_EQ(flip.error().Message(), "pdfops: unknown page operation: \"flip\"");
  Result<std::string> one = ApplyPageOps(Context::Background(), testing::Pages(1), {Delete(0)});
  EXPECT_EQ(one.error().Message(), "pdfops: a PDF needs at least one page");
}

TEST(ApplyPageOpsTest, BadDocuments) {
  // An empty operation list still goes through reading and validation, so both documents here fail
  // without any operation being asked for.
  Result<std::string> out = ApplyPageOps(Context::Background(), "not a PDF", {});
  ASSERT_FALSE(out.has_value());
  EXPECT_THAT(out.error().Message(), ::testing::StartsWith("reading PDF: "));

  Builder b;
  // Numbers in place of page objects leave a file that can be read as a PDF but has no usable page
  // tree, which moves the failure from the reading step to the validating one.
  b.PageRoot().replaceKey("/Kids", QPDFObjectHandle::parse("[ 1 2 ]"));
  out = ApplyPageOps(Context::Background(), b.Write(), {});
  ASSERT_FALSE(out.has_value());
  EXPECT_THAT(out.error().Message(), ::testing::StartsWith("validating PDF: "));
}

// Forms, outlines and named destinations survive a reorder, still pointing at their pages.
TEST(ApplyPageOpsTest, KeepsDocumentStructure) {
  Builder b;
  std::vector<QPDFObjectHandle> pages;
  for (int w = 101; w <= 103; ++w) pages.push_back(b.AddPage(w, {}, "page" + std::to_string(w)));
  QPDF& pdf = b.pdf();

  // One dictionary serves as both form field (/FT, /T, /V) and widget annotation (/Rect). It is
  // made indirect so that the page's /Annots and the form's /Fields refer to the same object and
  // not to two copies.
  QPDFObjectHandle widget = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [0 0 50 20] >>"));
  widget.replaceKey("/P", pages[1]);
  pages[1].replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector{widget}));
  QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
  form.replaceKey("/Fields", QPDFObjectHandle::newArray(std::vector{widget}));
  b.Root().replaceKey("/AcroForm", form);

  QPDFObjectHandle outlines =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
  QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Third) >>"));
  item.replaceKey("/Parent", outlines);
  // The destination names the page by object reference, not by number, so it should follow the
  // page wherever the reorder puts it.
  item.replaceKey("/Dest", QPDFObjectHandle::newArray(
                               std::vector{pages[2], QPDFObjectHandle::newName("/Fit")}));
  outlines.replaceKey("/First", item);
  outlines.replaceKey("/Last", item);
  b.Root().replaceKey("/Outlines", outlines);

  QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
  // A name tree small enough to be a single node: /Names alternates a key with its value, here
  // "first" and a destination on page 101.
  dests.replaceKey(
      "/Names",
      QPDFObjectHandle::newArray(std::vector{
          QPDFObjectHandle::newString("first"),
          QPDFObjectHandle::newArray(std::vector{pages[0], QPDFObjectHandle::newName("/Fit")})}));
  QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
  names.replaceKey("/Dests", dests);
  b.Root().replaceKey("/Names", names);

  // The new order is 103, 101, 102. The checks below therefore expect the outline's page at
  // position 0, the named destination's at 1 and the widget's at 2.
  Result<std::string> out =
      ApplyPageOps(Context::Background(), b.Write(), {Move(2, 0), Rotate(0, 90)});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(PageList(*out), (std::vector<PageInfo>{{103, 90}, {101, 0}, {102, 0}}));

  auto doc = testing::Open(*out);
  ASSERT_TRUE(doc);
  auto width = [](QPDFObjectHandle page) {
    return page.getKey("/MediaBox").getArrayItem(2).getIntValueAsInt();
  };
  QPDFAcroFormDocumentHelper acro(*doc);
  ASSERT_TRUE(acro.hasAcroForm());
  std::vector<QPDFFormFieldObjectHelper> fields = acro.getFormFields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].getValueAsString(), "Ada");
  EXPECT_EQ(width(fields[0].getObjectHandle().getKey("/P")), 102);
  std::vector<QPDFPageObjectHelper> out_pages = QPDFPageDocumentHelper(*doc).getAllPages();
  EXPECT_EQ(acro.getWidgetAnnotationsForPage(out_pages[2]).size(), 1u);

  QPDFOutlineDocumentHelper outline(*doc);
  std::vector<QPDFOutlineObjectHelper> top = outline.getTopLevelOutlines();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].getTitle(), "Third");
  // Both object numbers come from the reopened output, so equal ones mean the same page object.
  // Numbers from the input document would prove nothing here.
  EXPECT_EQ(top[0].getDestPage().getObjGen(), out_pages[0].getObjectHandle().getObjGen());

  QPDFObjectHandle named = outline.resolveNamedDest(QPDFObjectHandle::newString("first"));
  ASSERT_TRUE(named.isArray());
  EXPECT_EQ(named.getArrayItem(0).getObjGen(), out_pages[1].getObjectHandle().getObjGen());
}

// A deleted page leaves the file, even when an outline entry still points at it.
TEST(ApplyPageOpsTest, DeletedPageLeavesTheFile) {
  Builder b;
  b.AddPage(101, {}, "keep-me");
  // The marker ends up in the page's content stream, where the search below looks for it.
  QPDFObjectHandle gone = b.AddPage(102, {}, "secret-page");
  QPDFObjectHandle outlines =
      b.pdf().makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
  QPDFObjectHandle item =
      b.pdf().makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Gone) >>"));
  item.replaceKey("/Parent", outlines);
  // This reference keeps the page reachable from the catalog. Taking the page out of /Kids alone
  // would still let it be written to the output.
  item.replaceKey("/Dest",
                  QPDFObjectHandle::newArray(std::vector{gone, QPDFObjectHandle::newName("/Fit")}));
  outlines.replaceKey("/First", item);
  outlines.replaceKey("/Last", item);
  b.Root().replaceKey("/Outlines", outlines);

  Result<std::string> out = ApplyPageOps(Context::Background(), b.Write(), {Delete(1)});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_THAT(Widths(*out), ElementsAre(101));
  auto doc = testing::Open(*out);
  ASSERT_TRUE(doc);
  // Shows that the search can find a marker at all; without it, streams that came back empty would
  // also pass the check for the deleted page.
  bool kept = false;
  for (QPDFObjectHandle obj : doc->getAllObjects()) {
    if (!obj.isStream()) continue;
    std::string data = testing::Data(obj);
    EXPECT_EQ(data.find("secret-page"), std::string::npos);
    kept = kept || data.find("keep-me") != std::string::npos;
  }
  EXPECT_TRUE(kept);
  EXPECT_THAT(testing::Problems(*out), ::testing::IsEmpty());
}

// A trailer without /Size (found by recovery) still gives a file that reads cleanly.
TEST(ApplyPageOpsTest, TrailerWithoutSize) {
  std::string pdf = testing::Pages(2);
  const size_t size = pdf.find("/Size");
  ASSERT_NE(size, std::string::npos);
  // The replacement has the same five bytes, so the offsets in the cross-reference table stay
  // right and the missing key is the one thing wrong with the file.
  pdf.replace(size, 5, "/Sxze");
  Result<std::string> out = ApplyPageOps(Context::Background(), pdf, {Move(0, 1)});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_THAT(Widths(*out), ElementsAre(102, 101));
  EXPECT_THAT(testing::Problems(*out), ::testing::IsEmpty());
}

TEST(PageOpTest, ReadsTheEditorPagesForm) {
  std::vector<PageOp> ops;
  // Each object carries just the keys its type uses, and reading must succeed without the others.
  ASSERT_TRUE(json::Read(json::Parse(R"([{"type": "rotate", "pageIndex": 2, "degrees": 90},
                                          {"type": "move", "from": 3, "to": 0}])")
                             .value(),
                         ops)
                  .has_value());
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].Type, "rotate");
  EXPECT_EQ(ops[0].PageIndex, 2);
  EXPECT_EQ(ops[0].Degrees, 90);
  EXPECT_EQ(ops[1].Type, "move");
  EXPECT_EQ(ops[1].From, 3);
  EXPECT_EQ(ops[1].To, 0);
}

TEST(ApplyPageOpsTest, Cancelled) {
  Context ctx = Context::Background().WithCancel();
  // Cancelled before the call, with a sound document and no operations, so cancellation is the one
  // reason left to fail.
  ctx.Cancel();
  Result<std::string> out = ApplyPageOps(ctx, testing::Pages(3), {});
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(Is(out.error(), ErrCancelled)) << out.error().Message();
}

}  // namespace
}  // namespace tovik::pdfops
