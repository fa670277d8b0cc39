/*
 * Checks which PDFs Validate takes and which it refuses. The two table tests build small documents
 * with Builder, bend one part of the object graph, write them to bytes and pass those bytes to
 * Validate with a background context, so the reading step is exercised as well as the checks. The
 * last two tests cover page trees whose paths multiply and a context that has already ended. The
 * line between the tables matters: damage qpdf can repair is accepted, while a broken page tree is
 * refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "pdfops/pdfops.hpp"
#include "pdfops/testing/pdfs.hpp"

namespace tovik::pdfops {
namespace {

using testing::Builder;

// Runs `shape` on a fresh Builder and returns the written bytes, so a table row can hold its
// document as one expression.
std::string Built(const std::function<void(Builder&)>& shape) {
  Builder b;
  shape(b);
  return b.Write();
}

TEST(ValidateTest, Accepts) {
  struct Case {
    std::string label;
    std::string pdf;
  };
  const std::string three = testing::Pages(3);
  // Damage qpdf repairs: a wrong cross-reference offset and a missing /Type on a page.
  std::string bad_xref = three;
  // Skips the nine letters of "startxref" and the line end after it, then overwrites the first
  // digit of the offset, so the file length stays the same.
  bad_xref.replace(bad_xref.rfind("startxref") + 10, 1, "9");
  for (const Case& c : std::initializer_list<Case>{
           {"plain", three},
           {"no pages", testing::Pages(0)},
           {"object streams",
            [] {
              Builder b;
              b.AddPage(101);
              return b.Write({.object_streams = true});
            }()},
           {"empty user password",
            [] {
              Builder b;
              b.AddPage(101);
              // An empty user password still encrypts the file, but it opens without the caller
              // giving a password.
              return b.Write({.user_password = "", .encrypt = true});
            }()},
           {"broken cross-reference offset", bad_xref},
           {"nested tree", Built([](Builder& b) {
              QPDFObjectHandle node = b.AddNode();
              // The first page sits two inner nodes below the root and the second only one, so
              // pages at unequal depths are covered.
              b.AddPage(101, b.AddNode(node));
              b.AddPage(102, node);
            })},
           {"page without /Type", Built([](Builder& b) { b.AddPage(101).removeKey("/Type"); })},
           {"page listed twice",
            Built([](Builder& b) { b.PageRoot().getKey("/Kids").appendItem(b.AddPage(101)); })},
           {"contents array", Built([](Builder& b) {
              QPDFObjectHandle page = b.AddPage(101);
              // The null element has no content to offer; an array holding one beside a real
              // stream must still pass.
              page.replaceKey("/Contents",
                              QPDFObjectHandle::newArray(std::vector{page.getKey("/Contents"),
                                                                     QPDFObjectHandle::newNull()}));
            })},
       }) {
    Result<void> got = Validate(Context::Background(), c.pdf);
    EXPECT_TRUE(got.has_value()) << c.label << ": " << got.error().Message();
  }
}

TEST(ValidateTest, Refuses) {
  struct Case {
    std::string label;
    std::string pdf;
  };
  const std::string three = testing::Pages(3);
  for (const Case& c : std::initializer_list<Case>{
           {"empty", ""},
           {"not a PDF", "hello, world"},
           {"header only", "%PDF-1.7\n"},
           {"first half", three.substr(0, three.size() / 2)},
           {"password",
            [] {
              // The same encryption as the accepted case, but the file can't be opened without
              // "secret", and Validate has no parameter for a password.
              Builder b;
              b.AddPage(101);
              return b.Write({.user_password = "secret", .encrypt = true});
            }()},
           {"no page tree", Built([](Builder& b) { b.Root().removeKey("/Pages"); })},
           {"page tree not a dictionary", Built([](Builder& b) {
              b.Root().replaceKey("/Pages", QPDFObjectHandle::newInteger(3));
            })},
           {"kids not an array", Built([](Builder& b) {
              b.PageRoot().replaceKey("/Kids", QPDFObjectHandle::newInteger(1));
            })},
           {"kid not a dictionary", Built([](Builder& b) {
              b.PageRoot().getKey("/Kids").appendItem(QPDFObjectHandle::newInteger(7));
            })},
           {"loop", Built([](Builder& b) {
              QPDFObjectHandle node = b.AddNode();
              // The node's child is the root, which is also its parent, so a walk without a guard
              // would never end.
              node.getKey("/Kids").appendItem(b.PageRoot());
            })},
           {"node with two parents", Built([](Builder& b) {
              QPDFObjectHandle node = b.AddNode();
              b.AddPage(101, node);
              // AddNode already put the node under the root, so the root now lists it twice. A
              // page listed twice is accepted above; an inner node reached twice is not.
              b.PageRoot().getKey("/Kids").appendItem(node);
            })},
           {"too deep", Built([](Builder& b) {
              QPDFObjectHandle node = b.PageRoot();
              // Each round hangs a new node below the last, so the page ends up under 300 inner
              // nodes. There is no loop here: depth alone must cause the refusal.
              for (int i = 0; i < 300; ++i) node = b.AddNode(node);
              b.AddPage(101, node);
            })},
           {"contents a number", Built([](Builder& b) {
              b.AddPage(101).replaceKey("/Contents", QPDFObjectHandle::newInteger(5));
            })},
       }) {
    Result<void> got = Validate(Context::Background(), c.pdf);
    EXPECT_FALSE(got.has_value()) << c.label;
  }
}

// Shared inner nodes would make qpdf copy pages for every path to them: 2^40 pages here.
TEST(ValidateTest, SharedNodesDoNotMultiply) {
  Builder b;
  QPDFObjectHandle node = b.AddNode();
  b.AddPage(101, node);
  // Each round adds a parent that lists the node below it twice, doubling the paths to the single
  // page: 2 after one round, 4 after two, 2^40 after forty. The nodes are indirect objects, so the
  // file itself grows by only one small object a round.
  for (int i = 0; i < 40; ++i) {
    QPDFObjectHandle up =
        b.pdf().makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    up.getKey("/Kids").appendItem(node);
    up.getKey("/Kids").appendItem(node);
    node.replaceKey("/Parent", up);
    node = up;
  }
  // Replaces the root's children, dropping the direct link AddNode made to the lowest node; the
  // page is then reached only through the doubled chain.
  b.PageRoot().replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector{node}));
  node.replaceKey("/Parent", b.PageRoot());
  EXPECT_FALSE(Validate(Context::Background(), b.Write()).has_value());
}

// The document is well formed, so the failure can only come from the context, which is cancelled
// before the call. The error must still match ErrCancelled when it comes back.
TEST(ValidateTest, Cancelled) {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Result<void> got = Validate(ctx, testing::Pages(2));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), ErrCancelled));
}

}  // namespace
}  // namespace tovik::pdfops
