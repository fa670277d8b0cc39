#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdfops/pdfops.hpp"
#include "pdfops/test_pdf.hpp"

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
