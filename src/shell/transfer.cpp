// The native drag and the clipboard, over the backend's asynchronous forms.
#include <memory>

#include "shell/app.hpp"

namespace tovik::shell {

// Blocks the caller until the backend gives the drag's outcome. A second drag asked for meanwhile
// fails with ErrDragRunning.
Result<platform::DragResult> App::DragFiles(std::string_view name, std::vector<std::string> paths,
                                            std::optional<platform::DragIcon> icon, bool offer_move,
                                            std::function<void()> started) {
  auto window = FindWindow(name);
  if (!window) return Fail(Errorf("shell: no window {}", Quote(name)));
  using Answer = Result<platform::DragResult>;
  auto got = AskOnUI<Answer>([&](std::function<void(Answer)> answer) {
    // The window closed after it was found: that counts as a default result, not an error.
    if (window->Closed()) {
      answer(platform::DragResult{});
      return;
    }
    if (dragging_) {
      answer(Fail(ErrDragRunning));
      return;
    }
    // Set before the backend is called, since it may answer within the call; set afterwards, the
    // flag would stay true and block later drags.
    dragging_ = true;
    DragFilesImpl(*window, paths, icon, offer_move, std::move(started),
                  [this, answer](Answer result) {
                    // Cleared before the caller is released, so it can start another drag at once.
                    dragging_ = false;
                    answer(std::move(result));
                  });
  });
  if (!got) return Fail(got.error());
  return *got;
}

Result<std::optional<std::string>> App::ReadClipboard(std::string target,
                                                      std::chrono::milliseconds limit) {
  using Answer = Result<std::optional<std::string>>;
  std::unique_ptr<ClockTimer> timer;
  // Whichever comes first answers: the owner, or the limit.
  auto got = AskOnUI<Answer>([&](std::function<void(Answer)> answer) {
    // Armed before the read, because the clipboard's owner may never answer.
    timer = Options().clock->After(limit, [answer] { answer(Fail(platform::ErrClipboardBusy)); });
    ReadClipboardImpl(target,
                      [answer](std::optional<std::string> data) { answer(std::move(data)); });
  });
  // The timer is null when the UI thread never ran the function.
  if (timer) timer->Stop();
  if (!got) return Fail(got.error());
  return *got;
}

Result<void> App::WriteClipboard(std::vector<platform::ClipboardData> forms) {
  Result<void> written;
  // Either the hand-over to the UI thread or the write itself can fail; the first is reported
  // first.
  auto ran = RunOnUI([&] { written = WriteClipboardImpl(std::move(forms)); });
  if (!ran) return ran;
  return written;
}

}  // namespace tovik::shell
