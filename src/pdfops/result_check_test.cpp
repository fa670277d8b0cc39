#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

#include "pdfops/pdfops.hpp"
#include "pdfops/testing/pdfs.hpp"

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

// A trailer key with a stray "#": qpdf warns of it when reading the input and again when reading
// what is written from it.
std::string StrayHashInTrailer() {
  std::string pdf = testing::Pages(2);
  const size_t trailer = pdf.rfind("trailer");
  EXPECT_NE(trailer, std::string::npos);
  pdf.insert(pdf.find("<<", trailer) + 2, " /Stray# 1");
  return pdf;
}

TEST(ResultCheck, WarningsTheInputHadDoNotFail) {
  const std::string pdf = StrayHashInTrailer();
  ASSERT_THAT(testing::Problems(pdf), ::testing::Not(::testing::IsEmpty()));
  auto rotated = ApplyPageOps(Context::Background(), pdf, {{.Type = "rotate", .Degrees = 90}});
  ASSERT_TRUE(rotated) << rotated.error().Message();
  EXPECT_EQ(testing::PageList(*rotated)[0].rotation, 90);
  auto compressed = Compress(Context::Background(), pdf, Preset{45, 1280});
  EXPECT_TRUE(compressed) << compressed.error().Message();
}

// Twenty pages that each list ten times one of `distinct` Flate streams of almost 64 MiB of
// spaces: a file of a few hundred kilobytes.
std::string RepeatedContents(int distinct) {
  Builder b;
  std::vector<QPDFObjectHandle> streams;
  for (int i = 0; i < distinct; ++i) {
    std::string spaces((size_t{64} << 20) - 1, ' ');
    spaces.back() = static_cast<char>('a' + i);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&b.pdf());
    stream.replaceStreamData(testing::Deflate(spaces), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    stream.setFilterOnWrite(false);
    streams.push_back(stream);
  }
  for (int page = 0; page < 20; ++page) {
    QPDFObjectHandle contents = QPDFObjectHandle::newArray();
    for (int k = 0; k < 10; ++k) contents.appendItem(streams[(page * 10 + k) % distinct]);
    b.AddPage(100 + page).replaceKey("/Contents", contents);
  }
  return b.Write();
}

// The check decodes each distinct stream once, and a document whose contents decode to far more
// than it holds is refused before all of it is decoded.
TEST(ResultCheck, CostsWhatTheDocumentHolds) {
  const std::string shared = RepeatedContents(1);
  ASSERT_LT(shared.size(), size_t{1} << 20);
  auto rotated = ApplyPageOps(Context::Background(), shared, {{.Type = "rotate", .Degrees = 90}});
  ASSERT_TRUE(rotated) << rotated.error().Message();
  EXPECT_EQ(testing::PageList(*rotated).size(), 20u);
  EXPECT_TRUE(Compress(Context::Background(), shared, Preset{45, 1280}));

  const std::string three = RepeatedContents(3);
  auto refused = ApplyPageOps(Context::Background(), three, {{.Type = "rotate", .Degrees = 90}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              ::testing::MatchesRegex("pdf: the pages' contents decode to more than [0-9]+ MiB"));
}

}  // namespace
}  // namespace tovik::pdfops
