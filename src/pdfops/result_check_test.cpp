#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "pdfops/pdfops.hpp"
#include "pdfops/test_pdf.hpp"

namespace tovik::pdfops {
namespace {

using testing::Builder;

// A file encrypted with RC4 whose encryption dictionary declares an 8-bit key: qpdf reads it and
// its pages, but what it writes from it loses the pages or garbles their contents. Its many
// small objects make the compact rewrite shorter than the input.
std::string WrongKeyLength() {
  Builder b;
  for (int i = 0; i < 40; ++i) b.AddPage(300 + i);
  std::string pdf = b.Write({.user_password = "", .encrypt = true, .rc4 = true});
  const size_t revision = pdf.find("/R 3");
  const size_t open = pdf.rfind("<<", revision);
  const size_t length = pdf.find("/Length 128", open);
  EXPECT_NE(revision, std::string::npos);
  EXPECT_LT(length, pdf.find(">>", revision));
  pdf.replace(length, 11, "/Length   8");
  return pdf;
}

TEST(ResultCheck, DamagedOutputIsAnError) {
  const std::string damaged = WrongKeyLength();
  ASSERT_EQ(testing::Widths(damaged).size(), 40u);
  struct Case {
    const char* name;
    std::function<Result<std::string>()> run;
  } cases[] = {
      {"compress",
       [&]() -> Result<std::string> {
         auto out = Compress(Context::Background(), damaged, Preset{45, 1280});
         if (!out) return Fail(out.error());
         return out->pdf;
       }},
      {"page operations", [&] { return ApplyPageOps(Context::Background(), damaged, {}); }},
      {"rotation",
       [&] {
         return ApplyPageOps(Context::Background(), damaged, {{.Type = "rotate", .Degrees = 90}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> out = c.run();
    if (out) {
      ADD_FAILURE() << "answered " << testing::Widths(*out).size() << " pages";
      continue;
    }
    EXPECT_TRUE(Is(out.error(), ErrResultCheck));
    EXPECT_THAT(out.error().Message(), ::testing::StartsWith("pdf: result failed its check"));
  }
}

TEST(ResultCheck, SoundEncryptedOutputPasses) {
  Builder b;
  b.AddPage(300);
  b.AddPage(301);
  const std::string pdf = b.Write({.user_password = "", .encrypt = true, .rc4 = true});
  auto out = ApplyPageOps(Context::Background(), pdf, {{.Type = "move", .From = 0, .To = 1}});
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(testing::Widths(*out), (std::vector<int>{301, 300}));
  EXPECT_THAT(testing::Problems(*out), ::testing::IsEmpty());
  EXPECT_TRUE(Compress(Context::Background(), pdf, Preset{45, 1280}));
}

}  // namespace
}  // namespace tovik::pdfops
