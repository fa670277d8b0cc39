// The shell in memory, for tests of what is built on it: a real UI thread of its own (started
// when the application is made, so RunOnUI works without Run), windows that keep a mirror and the
// scripts run in their pages, and test controls that play the user, the window system and the
// pages.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app.hpp"

namespace tovik::shell::fake {

class Window;

// One screen of 1920 x 1080 with a 40 DIP panel at the bottom.
Screen DefaultScreen();

class App : public shell::App {
 public:
  static Result<std::unique_ptr<App>> New(AppOptions options,
                                          std::vector<Screen> screens = {DefaultScreen()});
  ~App() override;

  // Screens.
  void ChangeScreens(std::vector<Screen> screens) { SetScreens(std::move(screens)); }

  // Pages. A new window's document exists at once unless loads are held; then LoadPage makes it.
  void HoldPageLoads(bool hold);
  void LoadPage(std::string_view window);
  // Every script run in the window's page so far, in order.
  std::vector<std::string> Scripts(std::string_view window) const;
  // The event messages ({"c", "a"}) among those scripts.
  std::vector<json::Value> Events(std::string_view window) const;
  // A call from the window's page to `full_name`, as the run-time makes it; waits for the answer.
  Result<json::Value> CallFromPage(std::string_view window, std::string_view full_name,
                                   json::Value args);
  // The same without waiting for the answer: the call has arrived when this returns (so calls
  // arrive in the order they were made), and `done` gets the answer on the UI thread.
  void CallFromPageLater(std::string_view window, std::string_view full_name, json::Value args,
                         std::function<void(Result<json::Value>)> done = {});
  // A request from the window's page to the pages' scheme; waits for the answer.
  Result<http::Response> Request(std::string_view window, http::Request request);

  // The user and the window system.
  void UserMove(std::string_view window, Point to);
  void UserResize(std::string_view window, Size to);
  void Activate(std::string_view window);
  // Another program takes the focus.
  void ActivateOther();
  // Escape pressed in the window.
  void PressEscape(std::string_view window);
  // The system's close: asks the hooks; true when the window closed.
  bool UserClose(std::string_view window);
  // Files dropped from another program on the window's page, found there under `target`.
  void Drop(std::string_view window, std::vector<std::string> paths, Point point,
            std::optional<std::map<std::string, std::string>> target);

  // Dialogs: answered at once on the UI thread by these (default: the cancel button, no path).
  void AnswerMessages(std::function<int(const MessageDialog&)> answer);
  void AnswerFileDialogs(std::function<std::string(const FileDialog&)> answer);
  std::vector<MessageDialog> MessagesShown() const;
  std::vector<FileDialog> FileDialogsShown() const;

  // The clipboard, as other programs see it: what it holds (written by us or set by another
  // program), and an owner that never answers.
  void SetClipboard(std::vector<platform::ClipboardData> forms);
  std::vector<platform::ClipboardData> Clipboard() const;
  void MuteClipboard(bool mute);

  // Drags: every one asked for starts at once and is answered at once by `answer` (default:
  // not dropped) unless drags are held; then FinishDrag answers the running one.
  struct Drag {
    std::string window;
    std::vector<std::string> paths;
    std::optional<platform::DragIcon> icon;
    bool offer_move = false;
  };
  std::vector<Drag> Drags() const;
  void AnswerDrags(std::function<platform::DragResult(const Drag&)> answer);
  void HoldDrags(bool hold);
  // False when no drag is running.
  bool FinishDrag(platform::DragResult result);

  // Tray.
  std::optional<TrayOptions> Tray() const;
  void ClickTray();
  // False when the menu has no such item.
  bool ChooseTrayItem(std::string_view label);

 protected:
  Result<std::shared_ptr<shell::Window>> MakeWindow(const WindowOptions& options,
                                                    Rect bounds) override;
  void WakeUI() override;
  Result<void> RunLoop() override;
  void StopLoop() override;
  void ShowMessageImpl(const MessageDialog& dialog, std::function<void(int)> answer) override;
  void ChooseFileImpl(const FileDialog& dialog, std::function<void(std::string)> answer) override;
  Result<void> SetTrayImpl(const TrayOptions& tray) override;
  void DragFilesImpl(shell::Window& window, const std::vector<std::string>& paths,
                     const std::optional<platform::DragIcon>& icon, bool offer_move,
                     std::function<void()> started,
                     std::function<void(Result<platform::DragResult>)> answer) override;
  void ReadClipboardImpl(const std::string& target,
                         std::function<void(std::optional<std::string>)> answer) override;
  Result<void> WriteClipboardImpl(std::vector<platform::ClipboardData> forms) override;

 private:
  friend class Window;
  App(AppOptions options, std::vector<Screen> screens);
  void UILoop();
  // Runs `fn` with the named window on the UI thread; nothing when there is none.
  void WithWindow(std::string_view name, const std::function<void(Window&)>& fn);
  // Gives the focus to `window`, taking it from the others.
  void FocusOnly(Window* window);

  std::mutex thread_mu_;
  std::condition_variable thread_cv_;
  bool wake_ = false;
  bool stop_thread_ = false;
  bool loop_stopped_ = false;
  std::thread ui_thread_;

  mutable std::mutex mu_;
  bool hold_pages_ = false;
  uint64_t last_handle_ = 0;  // windows get handles from 1 on, as realised ones have
  std::function<int(const MessageDialog&)> answer_messages_;
  std::function<std::string(const FileDialog&)> answer_files_;
  std::vector<MessageDialog> messages_;
  std::vector<FileDialog> file_dialogs_;
  std::optional<TrayOptions> tray_;
  std::vector<platform::ClipboardData> clipboard_;
  bool clipboard_mute_ = false;
  std::vector<Drag> drags_;
  std::function<platform::DragResult(const Drag&)> answer_drags_;
  bool hold_drags_ = false;
  std::function<void(Result<platform::DragResult>)> running_drag_;  // UI thread only
};

}  // namespace tovik::shell::fake
