#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "base/testing/temp_dir.hpp"
#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"
#include "pdfops/pdfops.hpp"
#include "pdfops/testing/pdfs.hpp"

namespace tovik::pdfops {
namespace {

using testing::Builder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PageInfo;
using testing::PageList;

// Pages 201 and 202 under a node that gives them /Rotate 90 and their resources.
std::string Inheriting() {
  Builder b;
  QPDFObjectHandle node = b.AddNode();
  node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  b.AddPage(201, node);
  b.AddPage(202, node).replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
  return b.Write();
}

// A page whose resources hold a chain of `length` objects, each referring to the next.
std::string Chained(int length) {
  Builder b;
  QPDFObjectHandle page = b.AddPage(301);
  QPDFObjectHandle link = b.pdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.getKey("/Resources").replaceKey("/Chain", link);
  for (int i = 0; i < length; ++i) {
    QPDFObjectHandle next = b.pdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
    link.replaceKey("/Next", next);
    link = next;
  }
  return b.Write();
}

TEST(MergeTest, Inputs) {
  const std::string three = testing::Pages(3);
  const std::string inheriting = Inheriting();
  const std::string encrypted = [] {
    Builder b;
    b.AddPage(401);
    return b.Write({.user_password = "", .encrypt = true});
  }();
  const std::string locked = [] {
    Builder b;
    b.AddPage(402);
    return b.Write({.user_password = "secret", .encrypt = true});
  }();
  const std::string compact = [] {
    Builder b;
    b.AddPage(501);
    b.AddPage(502);
    return b.Write({.object_streams = true});
  }();
  const std::string empty = testing::Pages(0);
  const std::string long_chain = Chained(5000);
  struct Case {
    std::string label;
    std::vector<std::string_view> inputs;
    std::vector<PageInfo> pages;
    int merged;
    int skipped;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"in order, inherited rotation kept",
            {three, inheriting, compact},
            {{101, 0}, {102, 0}, {103, 0}, {201, 90}, {202, 180}, {501, 0}, {502, 0}},
            3,
            0},
           {"the same document twice",
            {inheriting, inheriting},
            {{201, 90}, {202, 180}, {201, 90}, {202, 180}},
            2,
            0},
           {"bad inputs left out",
            {"junk", three, empty, locked, compact, ""},
            {{101, 0}, {102, 0}, {103, 0}, {501, 0}, {502, 0}},
            2,
            4},
           {"encrypted with an empty password",
            {encrypted, three},
            {{401, 0}, {101, 0}, {102, 0}, {103, 0}},
            2,
            0},
           {"a long chain of references still merges",
            {long_chain, three},
            {{301, 0}, {101, 0}, {102, 0}, {103, 0}},
            2,
            0},
       }) {
    SCOPED_TRACE(c.label);
    Combined got = Merge(Context::Background(), c.inputs);
    ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
    EXPECT_EQ(got.merged, c.merged);
    EXPECT_EQ(got.skipped, c.skipped);
    EXPECT_EQ(PageList(*got.pdf), c.pages);
    EXPECT_THAT(testing::Problems(*got.pdf), IsEmpty());
  }
}

TEST(MergeTest, OneUsableInputComesBackUnchanged) {
  const std::string three = testing::Pages(3);
  Combined got = Merge(Context::Background(), {three, "%PDF-1.4 broken"});
  ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
  EXPECT_EQ(*got.pdf, three);
  EXPECT_EQ(got.merged, 1);
  EXPECT_EQ(got.skipped, 1);
}

// qpdf would follow a chain this long recursively while copying and run out of stack.
TEST(MergeTest, HostileChainIsSkipped) {
  const std::string chain = Chained(20000);
  const std::string three = testing::Pages(3);
  const std::string two = testing::Pages(2);
  Combined got = Merge(Context::Background(), {chain, three, two});
  ASSERT_TRUE(got.pdf.has_value()) << got.pdf.error().Message();
  EXPECT_EQ(got.merged, 2);
  EXPECT_EQ(got.skipped, 1);
  EXPECT_THAT(testing::Widths(*got.pdf), ElementsAre(101, 102, 103, 101, 102));
}

// A page of `pdf` drawn in grey by poppler, as a viewer shows it: the PGM file's bytes, or
// empty when it could not be drawn.
std::string Render(const std::string& pdf, int page) {
  test::TempDir dir("merge-render");
  const std::string in = dir.Path("in.pdf"), out = dir.Path("page");
  std::ofstream(in, std::ios::binary) << pdf;
  const std::string number = std::to_string(page);
  std::vector<std::string> args = {"pdftoppm", "-r",   "36",          "-gray", "-f", number,
                                   "-l",       number, "-singlefile", in,      out};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pdftoppm", nullptr, nullptr, argv.data(), environ) != 0) return "";
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  std::ifstream file(out + ".pgm", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A page 200 wide with a square on the left in a layer hidden by default and one on the right in
// a layer shown. With `base_off` the view's base state hides every layer it does not name as on,
// and the right square's layer is named on.
std::string Layered(bool base_off) {
  Builder b;
  QPDFObjectHandle page = b.AddPage(200);
  auto layer = [&](const char* name) {
    return b.pdf().makeIndirectObject(
        QPDFObjectHandle::parse(std::string("<< /Type /OCG /Name (") + name + ") >>"));
  };
  QPDFObjectHandle hidden = layer("Hidden"), shown = layer("Shown");
  QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
  properties.replaceKey("/L0", hidden);
  properties.replaceKey("/L1", shown);
  page.getKey("/Resources").replaceKey("/Properties", properties);
  page.getKey("/Contents")
      .replaceStreamData(
          "/OC /L0 BDC 0 g 20 20 60 60 re f EMC /OC /L1 BDC 0 g 120 20 60 60 re f EMC",
          QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  QPDFObjectHandle view = QPDFObjectHandle::newDictionary();
  if (base_off) {
    view.replaceKey("/BaseState", QPDFObjectHandle::newName("/OFF"));
    view.replaceKey("/ON", QPDFObjectHandle::newArray(std::vector{shown}));
  } else {
    view.replaceKey("/OFF", QPDFObjectHandle::newArray(std::vector{hidden}));
  }
  view.replaceKey("/Order", QPDFObjectHandle::newArray(std::vector{hidden, shown}));
  QPDFObjectHandle oc = QPDFObjectHandle::newDictionary();
  oc.replaceKey("/OCGs", QPDFObjectHandle::newArray(std::vector{hidden, shown}));
  oc.replaceKey("/D", view);
  b.Root().replaceKey("/OCProperties", oc);  // direct in the catalog, as most writers keep it
  return b.Write();
}

// A page with a filled text field whose look the viewer makes from its value, in the form's
// default appearance (its font and size).
std::string FilledForm() {
  Builder b;
  QPDFObjectHandle page = b.AddPage(200);
  QPDFObjectHandle field = b.pdf().makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello there) /F 4 "
      "/Rect [10 30 190 70] >>"));
  field.replaceKey("/P", page);
  page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector{field}));
  page.getKey("/Contents")
      .replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  QPDFObjectHandle form = QPDFObjectHandle::parse(
      "<< /NeedAppearances true /DA (/Helv 24 Tf 0 g) /DR << /Font << /Helv << /Type /Font "
      "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
  form.replaceKey("/Fields", QPDFObjectHandle::newArray(std::vector{field}));
  b.Root().replaceKey("/AcroForm", form);
  return b.Write();
}

// Merged and created documents show each page as its own document showed it: hidden layers stay
// hidden (whether the view names them off or leaves them to a base state of off), and a form's
// fields keep their values.
TEST(MergeTest, PagesShowAsInTheirOwnDocuments) {
  const std::string layered = Layered(false), base_off = Layered(true), form = FilledForm();
  const std::string blank = testing::Pages(1);
  for (const std::string* pdf : {&layered, &base_off, &form}) {
    ASSERT_FALSE(Render(*pdf, 1).empty()) << "pdftoppm from poppler-utils draws the pages";
  }
  // What the fixtures show is not what every layer and no field would show.
  std::string all_layers = layered;
  all_layers.replace(all_layers.find("/OCProperties"), 13, "/OCPropertiez");
  EXPECT_FALSE(Render(layered, 1) == Render(all_layers, 1));
  std::string no_form = form;
  no_form.replace(no_form.find("/AcroForm"), 9, "/AcroFormz");
  EXPECT_FALSE(Render(form, 1) == Render(no_form, 1));

  Combined merged = Merge(Context::Background(), {layered, form, blank, base_off});
  ASSERT_TRUE(merged.pdf) << merged.pdf.error().Message();
  EXPECT_EQ(merged.merged, 4);
  EXPECT_THAT(testing::Problems(*merged.pdf), IsEmpty());
  EXPECT_TRUE(Render(*merged.pdf, 1) == Render(layered, 1)) << "page 1";
  EXPECT_TRUE(Render(*merged.pdf, 2) == Render(form, 1)) << "page 2";
  EXPECT_TRUE(Render(*merged.pdf, 4) == Render(base_off, 1)) << "page 4";

  const std::string png = *imaging::EncodePNG(imaging::fixtures::Solid(20, 10, 255, 0, 0, 255));
  Combined created = Create(Context::Background(),
                            {Source(png, false), Source(form, true), Source(layered, true)});
  ASSERT_TRUE(created.pdf) << created.pdf.error().Message();
  EXPECT_TRUE(Render(*created.pdf, 2) == Render(form, 1)) << "page 2";
  EXPECT_TRUE(Render(*created.pdf, 3) == Render(layered, 1)) << "page 3";
}

TEST(MergeTest, NothingUsable) {
  for (const std::vector<std::string_view>& inputs :
       {std::vector<std::string_view>{}, {"junk", "", "%PDF-1.7\n"}}) {
    Combined got = Merge(Context::Background(), inputs);
    ASSERT_FALSE(got.pdf.has_value());
    EXPECT_TRUE(Is(got.pdf.error(), ErrNoPages));
    EXPECT_EQ(got.merged, 0);
    EXPECT_EQ(got.skipped, static_cast<int>(inputs.size()));
  }
}

TEST(MergeTest, Cancelled) {
  const std::string three = testing::Pages(3);
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Combined got = Merge(ctx, {three, three});
  ASSERT_FALSE(got.pdf.has_value());
  EXPECT_TRUE(Is(got.pdf.error(), ErrCancelled));
}

}  // namespace
}  // namespace tovik::pdfops
