// The native drag and clipboard over the in-memory shell: answers come later from the UI
// thread, the limit answers for a mute owner, one drag at a time.
#include <gtest/gtest.h>

#include <future>

#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"
#include "shell/testing/fake_app.hpp"

namespace tovik::shell {
namespace {

// Plays both the caller of the native drag and clipboard and the other side, that is the foreign
// clipboard owner or the drop target. A call that has to stay pending runs in std::async, which
// leaves the test thread free to advance the clock or finish the drag it waits for. Before doing
// so, each such test waits for a sign that the call has really begun: an armed timer or the
// started callback.
std::unique_ptr<fake::App> MakeApp(AppOptions options = {}) {
  auto app = fake::App::New(std::move(options));
  EXPECT_TRUE(app);
  return std::move(*app);
}

// The functions hold the application by reference, so the access must not outlive it.
platform::ClipboardAccess Access(App& app, std::chrono::milliseconds limit) {
  return platform::ClipboardAccess{
      [&app, limit](const std::string& target) { return app.ReadClipboard(target, limit); },
      [&app](std::vector<platform::ClipboardData> forms) {
        return app.WriteClipboard(std::move(forms));
      }};
}

TEST(FakeClipboard, WrittenFormsAreWhatOtherProgramsRead) {
  auto app = MakeApp();
  auto clipboard = Access(*app, std::chrono::seconds(10));
  ASSERT_TRUE(platform::WriteClipboardFiles(clipboard, {"/tmp/a b.txt"}));
  EXPECT_EQ(app->Clipboard(), *platform::FileForms({"/tmp/a b.txt"}));
  // The path has a space in it, so this also checks that writing and reading agree on how it is
  // encoded.
  EXPECT_EQ(platform::ReadClipboardFiles(clipboard), std::vector<std::string>{"/tmp/a b.txt"});
  app->SetClipboard({{"UTF8_STRING", "from another program"}});
  EXPECT_EQ(platform::ReadClipboardText(clipboard), "from another program");
  // Setting the clipboard replaced all earlier forms. Having no files to read gives an empty list,
  // not an error.
  EXPECT_EQ(platform::ReadClipboardFiles(clipboard), std::vector<std::string>{});
}

TEST(FakeClipboard, AMuteOwnerIsBusyAfterTheLimitWhileTheUIThreadGoesOn) {
  auto clock = std::make_shared<ManualClock>();
  auto app = MakeApp(AppOptions{.clock = clock});
  app->SetClipboard({{"UTF8_STRING", "never given"}});
  app->MuteClipboard(true);
  auto read = std::async(std::launch::async, [&] {
    return app->ReadClipboard("UTF8_STRING", std::chrono::milliseconds(200));
  });
  // The limit's timer must be armed first: time advanced earlier wouldn't count towards the 200
  // ms, and the read would go on waiting. From here 199 ms leave it pending and 1 more ends it.
  ASSERT_TRUE(test::Eventually([&] { return clock->PendingTimers() == 1; }));
  // The UI thread answers while the read waits.
  bool ran = false;
  EXPECT_TRUE(app->RunOnUI([&] { ran = true; }));
  EXPECT_TRUE(ran);
  clock->Advance(std::chrono::milliseconds(199));
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock->Advance(std::chrono::milliseconds(1));
  auto got = read.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), platform::ErrClipboardBusy));
  app->MuteClipboard(false);
  // The mute owner kept its contents, so a later read succeeds.
  EXPECT_EQ(platform::ReadClipboardText(Access(*app, std::chrono::seconds(10))), "never given");
}

TEST(FakeClipboard, NotFromTheUIThread) {
  auto app = MakeApp();
  // Starts as a success, so the final check proves that the call was made and refused.
  Result<std::optional<std::string>> got = std::optional<std::string>();
  ASSERT_TRUE(
      app->RunOnUI([&] { got = app->ReadClipboard("UTF8_STRING", std::chrono::seconds(1)); }));
  EXPECT_FALSE(got);
}

TEST(FakeDrag, OneDragAtATimeAnsweredWhenItEnds) {
  auto app = MakeApp();
  WindowOptions o;
  o.name = "drop";
  ASSERT_TRUE(app->NewWindow(o));
  EXPECT_FALSE(app->DragFiles("nowhere", {"/a"}, std::nullopt, false,
                              [] { ADD_FAILURE() << "a drag from no window started"; }));

  app->HoldDrags(true);
  platform::DragIcon icon{2, 1, std::string(8, '\x7f'), 1, 0};
  std::promise<void> started;
  auto first = std::async(std::launch::async, [&] {
    return app->DragFiles("drop", {"/a"}, icon, true, [&] { started.set_value(); });
  });
  // Waits until the first drag has begun; otherwise the second could win the race and be the one
  // that runs.
  EXPECT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto second = app->DragFiles("drop", {"/b"}, std::nullopt, false);
  ASSERT_FALSE(second);
  EXPECT_TRUE(Is(second.error(), ErrDragRunning));
  // The result given here must come back unchanged from the first call.
  EXPECT_TRUE(app->FinishDrag({true, platform::kDropEffectMove, true}));
  auto done = first.get();
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (platform::DragResult{true, platform::kDropEffectMove, true}));
  auto drags = app->Drags();
  // The refused drags, from "nowhere" and of "/b", were not recorded.
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].window, "drop");
  EXPECT_EQ(drags[0].paths, std::vector<std::string>{"/a"});
  EXPECT_TRUE(drags[0].offer_move);
  ASSERT_TRUE(drags[0].icon);
  EXPECT_EQ(drags[0].icon->hot_x, 1);

  // The next one may start now.
  app->HoldDrags(false);
  auto third = app->DragFiles("drop", {"/c"}, std::nullopt, false);
  ASSERT_TRUE(third);
  // With holding off, the drag ends by itself with the default result, and its success shows that
  // the first one no longer counts as running.
  EXPECT_EQ(*third, platform::DragResult{});
}

}  // namespace
}  // namespace tovik::shell
