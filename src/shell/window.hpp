// A native window holding one web view. Every operation may be called from any thread: reads come
// from a mirror the UI thread keeps, changes run on the UI thread while the caller waits. After the
// window closed (or quitting began) the changes do nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/types.hpp"

namespace tovik::shell {

class App;

class Window : public std::enable_shared_from_this<Window> {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& Name() const { return options_.name; }
  const WindowOptions& Options() const { return options_; }

  // Shows the window where its bounds say, without taking the focus.
  void Show();
  void Hide();
  // Activates a visible window (with a server timestamp, so window managers let it through).
  void Focus();
  // Asks the "closing" hooks first; when none cancels, the window and its page are destroyed.
  void Close();
  void Minimise();
  void Restore();
  void ToggleMaximise();

  bool Visible() const;
  bool Focused() const;
  bool Minimised() const;
  bool Maximised() const;
  bool Closed() const;
  Rect Bounds() const;  // DIP
  Rect PhysicalBounds() const;
  // The X11 window id; 0 before the window was realised.
  uint64_t NativeHandle() const;

  void SetBounds(Rect dip);
  void SetSize(int width, int height);
  void SetPosition(int x, int y);
  void SetMinSize(Size size);  // 0 x 0: none
  void SetMaxSize(Size size);

  // Listeners run on the application's event thread, one at a time. For Event::Closing they run
  // after the close went ahead.
  void On(Event event, std::function<void()> listener);
  // Runs on the UI thread before the window closes; answering true cancels the close.
  void AddClosingHook(std::function<bool()> hook);
  // Runs on the event thread (only windows with file_drop report drops).
  void OnFilesDropped(std::function<void(const FilesDropped&)> listener);

  // Runs the script in the page; kept until the page's document exists, then run in order.
  Result<void> RunScript(std::string script);

 protected:
  Window(App& app, WindowOptions options, Rect bounds);

  // What a backend does on the UI thread.
  virtual void ShowImpl() = 0;
  virtual void HideImpl() = 0;
  virtual void FocusImpl() = 0;
  virtual void MinimiseImpl() = 0;
  virtual void RestoreImpl() = 0;
  virtual void ToggleMaximiseImpl() = 0;
  virtual void SetBoundsImpl(Rect dip) = 0;
  virtual void SetSizeLimitsImpl(Size min, Size max) = 0;
  virtual void RunScriptImpl(const std::string& script) = 0;
  virtual void DestroyImpl() = 0;

  // What a backend reports, on the UI thread.
  void NoteBounds(Rect dip);
  void NoteFocused(bool focused);
  void NoteMinimised(bool minimised);
  void NoteMaximised(bool maximised);
  void NoteScale(int scale);
  void NoteNativeHandle(uint64_t handle);
  // A new document is being loaded; scripts wait for it. After a document existed this is a
  // reload (Event::Reloaded).
  void NoteDocumentLoading();
  // The page's document exists (the run-time ran at its start).
  void NoteDocumentReady();
  // The page will not come back (an error page shows in its place): scripts for it are dropped.
  void NotePageGone();
  void NoteDropUris(std::vector<std::string> paths);
  void NoteDropNotice(Point point, std::optional<std::map<std::string, std::string>> target);
  // The window system asked to close the window (or Close was called); true when it closed.
  bool RequestClose();
  // The size within the minimum and maximum sizes.
  Size Clamp(Size size) const;

  App& app_;

 private:
  friend class App;
  struct Listener {
    Event event;
    std::function<void()> fn;
  };
  struct Mirror {
    Rect bounds;
    Size min_size;
    Size max_size;
    int scale = 1;
    bool visible = false;
    bool focused = false;
    bool minimised = false;
    bool maximised = false;
    bool closed = false;
    uint64_t handle = 0;
  };

  // Runs `fn` on the UI thread unless the window has closed.
  void OnUI(const std::function<void()>& fn);
  void ChangeBounds(Rect requested);
  void Emit(Event event);
  // Destroys the window without asking the hooks (quitting, or a close that went ahead).
  void Destroy();

  const WindowOptions options_;
  mutable std::mutex mu_;
  Mirror mirror_;
  std::vector<Listener> listeners_;
  std::vector<std::function<bool()>> closing_hooks_;
  std::vector<std::function<void(const FilesDropped&)>> drop_listeners_;

  // UI thread only.
  bool document_ready_ = false;
  bool page_gone_ = false;
  std::deque<std::string> pending_scripts_;
  std::vector<std::string> drop_paths_;
};

}  // namespace tovik::shell
