/*
 * Tests the checks before a drag, the narrowing of the runner's answer and the icon's pixels, with
 * no desktop involved. The fixture makes real files in a temporary folder, since DragFiles looks
 * each one up on disk. Its runner stands in for the shell: it records what it was given and
 * returns an answer the test chose. The tests then compare that record, and the count of runs,
 * with what DragFiles returned.
 */
#include "platform/drag_out.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/files.hpp"
#include "imaging/testing/fixtures.hpp"

namespace tovik::platform {
namespace {

class DragOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    dir = std::filesystem::temp_directory_path() / ("tovik-dragout-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "other");
    for (const char* name : {"a.txt", "b.txt", "other/c.txt"}) std::ofstream(dir / name) << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }

  // A runner that records the drag and answers `answer`.
  DragRunner Runner(Result<DragResult> answer) {
    // The answer is copied into the runner, but the record goes through `this`, so a runner must
    // not outlive its fixture.
    return
        [this, answer](const std::vector<std::string>& paths, const std::optional<DragIcon>& icon,
                       bool offer_move) -> Result<DragResult> {
          ran_paths = paths;
          ran_icon = icon;
          ran_offer_move = offer_move;
          ++runs;
          return answer;
        };
  }

  std::filesystem::path dir;
  int runs = 0;
  std::vector<std::string> ran_paths;
  std::optional<DragIcon> ran_icon;
  bool ran_offer_move = false;
};

TEST_F(DragOut, FilesOfAnotherFolderOrMissingFilesStartNoDrag) {
  auto r = DragFiles({Path("a.txt"), Path("other/c.txt")}, std::nullopt, false,
                     Runner(DragResult{true, kDropEffectCopy}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "platform: " + Quote(Path("other/c.txt")) + " isn't in " + Quote(dir.string()));
  EXPECT_TRUE(Is(DragFiles({}, std::nullopt, false, Runner(DragResult{})).error(), ErrNoFiles));
  EXPECT_TRUE(Is(DragFiles({Path("gone.txt")}, std::nullopt, false, Runner(DragResult{})).error(),
                 ErrNotExist));
  // One count covers the three refusals above: a file of another folder, an empty list and a
  // missing file.
  EXPECT_EQ(runs, 0);
}

TEST_F(DragOut, OnlyAnAcceptedCopyOrAnOfferedMoveCountsAsDropped) {
  struct Case {
    bool offer_move;
    DragResult answer;
    DragResult want;
  };
  const DragResult none{};
  const Case cases[] = {
      {false, {true, kDropEffectCopy}, {true, kDropEffectCopy}},
      {true, {true, kDropEffectCopy}, {true, kDropEffectCopy}},
      {false, {true, kDropEffectNone}, none},
      {false, {false, kDropEffectCopy}, none},
      {false, {false, kDropEffectNone}, none},
      // A move counts only when it was offered, and only a move's delete request does.
      {true, {true, kDropEffectMove}, {true, kDropEffectMove}},
      {true, {true, kDropEffectMove, true}, {true, kDropEffectMove, true}},
      {false, {true, kDropEffectMove, true}, none},
      {true, {true, kDropEffectCopy, true}, {true, kDropEffectCopy}},
      {true, {false, kDropEffectMove, true}, none},
  };
  for (const Case& c : cases) {
    auto r =
        DragFiles({Path("a.txt"), Path("b.txt")}, std::nullopt, c.offer_move, Runner(c.answer));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want) << c.offer_move << " " << c.answer.Effect << " " << c.answer.DeleteAsked;
    EXPECT_EQ(ran_offer_move, c.offer_move);
  }
  // These hold what the last case recorded: both paths in the order given, and no icon because no
  // image was passed.
  EXPECT_EQ(ran_paths, (std::vector<std::string>{Path("a.txt"), Path("b.txt")}));
  EXPECT_FALSE(ran_icon);
  // An error from the runner comes back as an error with its message unchanged, unlike a refused
  // drop, which is a success holding an empty result.
  auto failed = DragFiles({Path("a.txt")}, std::nullopt, false, Runner(Fail(Error("busy"))));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "busy");
}

TEST_F(DragOut, TheIconIsCentredUnderThePointer) {
  // The second size is odd to pin the rounding: 101 / 2 and 61 / 2 are cut to 50 and 30, the same
  // pointer place as for 100 by 60.
  for (auto [w, h, hx, hy] : {std::tuple{100, 60, 50, 30}, std::tuple{101, 61, 50, 30}}) {
    ASSERT_TRUE(
        DragFiles({Path("a.txt")}, imaging::fixtures::Pattern(w, h), false, Runner(DragResult{})));
    ASSERT_TRUE(ran_icon);
    EXPECT_EQ(ran_icon->width, w);
    EXPECT_EQ(ran_icon->height, h);
    EXPECT_EQ(ran_icon->hot_x, hx);
    EXPECT_EQ(ran_icon->hot_y, hy);
    EXPECT_EQ(ran_icon->pixels.size(), static_cast<size_t>(w * h * 4));
  }
}

TEST_F(DragOut, IconPixelsArePremultipliedARGBWords) {
  // Straight red at half alpha has to be multiplied: (255 * 128 + 127) / 255 = 128, which is 0x80
  // in both the alpha and the red byte.
  DragIcon icon = MakeDragIcon(imaging::fixtures::Solid(1, 1, 255, 0, 0, 128));
  uint32_t word;
  std::memcpy(&word, icon.pixels.data(), 4);
  EXPECT_EQ(word, 0x80800000u);  // alpha 128, red 128, green 0, blue 0
  imaging::Image premultiplied = imaging::Image::Make(1, 1);
  premultiplied.pix[0] = 10, premultiplied.pix[1] = 20, premultiplied.pix[2] = 30;
  premultiplied.pix[3] = 40;
  std::memcpy(&word, MakeDragIcon(premultiplied).pixels.data(), 4);
  // The bytes 10, 20, 30 and alpha 40 are packed as they are, giving 0a, 14, 1e after 28.
  // Multiplying a second time would turn red 10 into (10 * 40 + 127) / 255 = 2.
  EXPECT_EQ(word, 0x280a141eu);
}

}  // namespace
}  // namespace tovik::platform
