/*
 * Runs DragOut against a fake shell whose drag answers and pointer position the tests choose, and
 * checks what it reports back. The answer passes through platform::DragFiles first, then DragOut
 * reads the pointer and compares it with the window's bounds, so a case sets both the answer and
 * the cursor before the call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "wm/testing/manager_fixture.hpp"

namespace tovik::wm {
namespace {

class DragOutTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    drop_ = MakeDrop();
    // Makes x run from 100 to 364 and y from 200 to 464, edges included; the cases probe this at
    // 364 and 365 and at 199 and 200.
    drop_->SetBounds({100, 200, 264, 264});
    file_ = dir_ + "/a.png";
    std::ofstream(file_) << "png";
  }

  void Answer(platform::DragResult result) {
    app_->AnswerDrags([result](const shell::fake::App::Drag&) { return result; });
  }

  std::shared_ptr<shell::Window> drop_;
  std::string file_;
};

TEST_F(DragOutTest, OutsideOnlyForAnAcceptedEffectWithThePointerOutside) {
  const platform::DragResult copied{true, platform::kDropEffectCopy};
  const platform::DragResult moved{true, platform::kDropEffectMove};
  const platform::DragResult taken{true, platform::kDropEffectMove, true};
  const platform::DragResult refused{false, platform::kDropEffectNone};
  // `in` stands for the files staying where they are, also after a refused or cancelled drag with
  // the pointer far away.
  const service::DragOutcome out{true, false}, deleted{true, true}, in{};
  struct Case {
    std::string name;
    bool offer_move;
    platform::DragResult result;
    platform::CursorPoint cursor;
    service::DragOutcome want;
  };
  // DragOut itself looks only at Dropped, the pointer and the delete request, not at the effect.
  // The last row answers with a move although only a copy was offered, so it is
  // platform::DragFiles that has to hand this back as not dropped.
  const Case cases[] = {
      {"copied far away", false, copied, {1000, 900}, out},
      {"copied just past the right edge", false, copied, {365, 300}, out},
      {"copied on the right edge", false, copied, {364, 300}, in},
      {"copied on the top-left corner", false, copied, {100, 200}, in},
      {"copied on the bottom edge", false, copied, {200, 464}, in},
      {"copied just above", false, copied, {200, 199}, out},
      {"refused far away", true, refused, {1000, 900}, in},
      {"cancelled far away", true, {false, platform::kDropEffectCopy}, {1000, 900}, in},
      {"moved far away", true, moved, {1000, 900}, out},
      {"moved with a delete asked", true, taken, {1000, 900}, deleted},
      {"moved inside with a delete asked", true, taken, {200, 300}, in},
      {"moved when only a copy was offered", false, taken, {1000, 900}, in},
  };
  for (const auto& c : cases) {
    Answer(c.result);
    SetCursor(c.cursor.x, c.cursor.y);
    auto outcome = m_->drop().DragOut("drop", {file_}, std::nullopt, c.offer_move);
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().Message();
    EXPECT_EQ(*outcome, c.want) << c.name;
    EXPECT_EQ(app_->Drags().back().offer_move, c.offer_move) << c.name;
  }
  EXPECT_EQ(app_->Drags().size(), std::size(cases));
  EXPECT_EQ(app_->Drags()[0].window, "drop");
  EXPECT_EQ(app_->Drags()[0].paths, std::vector<std::string>{file_});
}

TEST_F(DragOutTest, UnknownWindowFailsWithoutADrag) {
  auto outside = m_->drop().DragOut("nope", {file_}, std::nullopt, false);
  ASSERT_FALSE(outside);
  EXPECT_TRUE(Is(outside.error(), ErrUnknownWindow));
  EXPECT_EQ(outside.error().Message(), R"(wm: unknown window: "nope")");
  EXPECT_TRUE(app_->Drags().empty());
}

TEST_F(DragOutTest, FailuresOfTheDragAndTheCursor) {
  // The missing path is caught before the shell is asked to drag, hence the empty list below.
  auto missing = m_->drop().DragOut("drop", {dir_ + "/gone.png"}, std::nullopt, false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("dragging files out: "))
      << missing.error().Message();
  EXPECT_TRUE(app_->Drags().empty());

  const Error cursor = Sentinel("no pointer");
  {
    std::lock_guard lock(mu_);
    cursor_error_ = cursor;
  }
  // The pointer is read after the drag, so this fails although the drag itself went through, and
  // the error comes back without a prefix.
  auto lost = m_->drop().DragOut("drop", {file_}, std::nullopt, false);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(Is(lost.error(), cursor));
  EXPECT_EQ(lost.error().Message(), "no pointer");
}

TEST_F(DragOutTest, TheImageBecomesTheDragIcon) {
  auto image = imaging::Image::Make(4, 2);
  std::fill(image.pix.begin(), image.pix.end(), 0xff);
  ASSERT_TRUE(m_->drop().DragOut("drop", {file_}, image, false));
  ASSERT_EQ(app_->Drags().size(), 1u);
  ASSERT_TRUE(app_->Drags()[0].icon);
  EXPECT_EQ(app_->Drags()[0].icon->width, 4);
}

}  // namespace
}  // namespace tovik::wm
