#include <gtest/gtest.h>

#include <fstream>

#include "wm/test_fixture.hpp"

namespace tovik::wm {
namespace {

class DragOutTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    drop_ = MakeDrop();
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

TEST_F(DragOutTest, OutsideOnlyForAnAcceptedCopyWithThePointerOutside) {
  const platform::DragResult copied{true, platform::kDropEffectCopy};
  const platform::DragResult refused{false, platform::kDropEffectNone};
  struct Case {
    std::string name;
    platform::DragResult result;
    platform::CursorPoint cursor;
    bool want;
  };
  const Case cases[] = {
      {"copied far away", copied, {1000, 900}, true},
      {"copied just past the right edge", copied, {365, 300}, true},
      {"copied on the right edge", copied, {364, 300}, false},
      {"copied on the top-left corner", copied, {100, 200}, false},
      {"copied on the bottom edge", copied, {200, 464}, false},
      {"copied just above", copied, {200, 199}, true},
      {"refused far away", refused, {1000, 900}, false},
      {"cancelled far away", {false, platform::kDropEffectCopy}, {1000, 900}, false},
  };
  for (const auto& c : cases) {
    Answer(c.result);
    SetCursor(c.cursor.x, c.cursor.y);
    auto outside = m_->drop().DragOut("drop", {file_}, std::nullopt);
    ASSERT_TRUE(outside) << c.name << ": " << outside.error().Message();
    EXPECT_EQ(*outside, c.want) << c.name;
  }
  EXPECT_EQ(app_->Drags().size(), std::size(cases));
  EXPECT_EQ(app_->Drags()[0].window, "drop");
  EXPECT_EQ(app_->Drags()[0].paths, std::vector<std::string>{file_});
}

TEST_F(DragOutTest, UnknownWindowFailsWithoutADrag) {
  auto outside = m_->drop().DragOut("nope", {file_}, std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_TRUE(Is(outside.error(), ErrUnknownWindow));
  EXPECT_EQ(outside.error().Message(), R"(wm: unknown window: "nope")");
  EXPECT_TRUE(app_->Drags().empty());
}

TEST_F(DragOutTest, FailuresOfTheDragAndTheCursor) {
  auto missing = m_->drop().DragOut("drop", {dir_ + "/gone.png"}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("dragging files out: "))
      << missing.error().Message();
  EXPECT_TRUE(app_->Drags().empty());

  const Error cursor = Sentinel("no pointer");
  {
    std::lock_guard lock(mu_);
    cursor_error_ = cursor;
  }
  auto lost = m_->drop().DragOut("drop", {file_}, std::nullopt);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(Is(lost.error(), cursor));
  EXPECT_EQ(lost.error().Message(), "no pointer");
}

TEST_F(DragOutTest, TheImageBecomesTheDragIcon) {
  auto image = imaging::Image::Make(4, 2);
  std::fill(image.pix.begin(), image.pix.end(), 0xff);
  ASSERT_TRUE(m_->drop().DragOut("drop", {file_}, image));
  ASSERT_EQ(app_->Drags().size(), 1u);
  ASSERT_TRUE(app_->Drags()[0].icon);
  EXPECT_EQ(app_->Drags()[0].icon->width, 4);
}

}  // namespace
}  // namespace tovik::wm
