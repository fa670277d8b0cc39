// The GTK application and window classes, shared by the files of this backend.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/crash_reloads.hpp"
#include "shell/gtk/tray_item.hpp"

namespace tovik::shell::gtk {

class WebWindow;

class GtkApp final : public App {
 public:
  explicit GtkApp(AppOptions options);
  ~GtkApp() override;
  // The rest of making the application, on the UI thread.
  Result<void> Init();

  WebKitWebContext* Context() const { return context_; }
  WebKitSettings* NewSettings(const WindowOptions& options) const;
  // A live web view of the group to share a web process with; null for none.
  WebKitWebView* RelatedView(const std::string& group) const;
  WebWindow* WindowOf(WebKitWebView* view) const;

  void HandleSchemeRequest(WebKitURISchemeRequest* request);
  void HandleMessage(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void RefreshScreens();
  void RunEvent(std::function<void()> fn) { PostEvent(std::move(fn)); }
  // The native window of the window of that name; null for "" and for none.
  GtkWindow* Owner(const std::string& name) const;
  // A shown always-on-top window, which a dialog without an owner stays above; null for none.
  GtkWindow* AlwaysOnTop() const;
  // Where the focus goes when a dialog of `owner` (a window name, or "") was answered: the window
  // that had it, else the owner, else the window a dialog without an owner stays above.
  std::vector<std::weak_ptr<Window>> FocusBack(const std::string& owner) const;

 protected:
  Result<std::shared_ptr<Window>> MakeWindow(const WindowOptions& options, Rect bounds) override;
  void WakeUI() override;
  Result<void> RunLoop() override;
  void StopLoop() override;
  void ShowMessageImpl(const MessageDialog& dialog, std::function<void(int)> answer) override;
  void ChooseFileImpl(const FileDialog& dialog, std::function<void(std::string)> answer) override;
  Result<void> SetTrayImpl(const TrayOptions& tray) override;
  // Drag and clipboard (drag_out.cpp, clipboard.cpp).
  void DragFilesImpl(Window& window, const std::vector<std::string>& paths,
                     const std::optional<platform::DragIcon>& icon, bool offer_move,
                     std::function<void()> started,
                     std::function<void(Result<platform::DragResult>)> answer) override;
  void ReadClipboardImpl(const std::string& target,
                         std::function<void(std::optional<std::string>)> answer) override;
  Result<void> WriteClipboardImpl(std::vector<platform::ClipboardData> forms) override;

 private:
  struct Drag;
  // Hands what we put on the clipboard to the clipboard manager, so it outlives the program.
  void StoreClipboard();
  void EndDrag(Result<platform::DragResult> result);

  struct Reply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  static gboolean Drain(gpointer self);
  void FinishRequest(uint64_t id, const http::Response& response);
  void FinishReply(uint64_t id, Result<ipc::Reply> result);
  void ClearTray();
  void RunTrayItem(size_t i);
  // The tray icon where no StatusNotifier watcher holds ours.
  void ShowStatusIcon();
  void DropStatusIcon();

  WebKitWebContext* context_ = nullptr;
  std::vector<WebKitFeature*> features_off_;
  GMainLoop* loop_ = nullptr;
  bool stop_before_run_ = false;

  std::mutex idle_mu_;
  guint idle_id_ = 0;

  uint64_t next_id_ = 1;
  std::map<uint64_t, WebKitURISchemeRequest*> requests_;
  std::map<uint64_t, Reply> replies_;

  std::unique_ptr<TrayItem> tray_item_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* tray_menu_ = nullptr;
  GdkPixbuf* tray_icon_ = nullptr;
  TrayOptions tray_;

  Drag* drag_ = nullptr;  // the running drag
  bool clipboard_written_ = false;
};

class WebWindow final : public Window {
 public:
  WebWindow(GtkApp& app, WindowOptions options, Rect bounds);
  ~WebWindow() override;
  // Makes the native window and starts loading its page.
  void Create();

  GtkWindow* Native() const { return GTK_WINDOW(window_); }
  WebKitWebView* View() const { return view_; }

  // Called by the application for its page's messages.
  void PageReady() { NoteDocumentReady(); }
  void PageDrop(Point point, std::optional<std::map<std::string, std::string>> target) {
    NoteDropNotice(point, std::move(target));
  }
  void StartMove();

 protected:
  void ShowImpl() override;
  void HideImpl() override;
  void FocusImpl() override;
  void MinimiseImpl() override;
  void RestoreImpl() override;
  void ToggleMaximiseImpl() override;
  void SetBoundsImpl(Rect dip) override;
  void SetSizeLimitsImpl(Size min, Size max) override;
  void RunScriptImpl(const std::string& script) override;
  void DestroyImpl() override;

 private:
  struct Press {
    bool down = false;
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };
  void ApplyHints(Size size);
  Rect SystemBounds() const;
  void LeaveIconOff();
  // A change of bounds by code: reports of other states are ignored until this one arrives or
  // things settle.
  void Expect(Rect bounds);
  static gboolean OnSettled(gpointer self);

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer self);
  static void OnAfterPaint(GdkFrameClock*, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void OnActive(GObject*, GParamSpec*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean OnPolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                           gpointer self);
  static void OnLoad(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void OnCrash(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean OnTooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static void OnDragData(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                         gpointer self);
  static gboolean OnMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                            gpointer self);

  GtkApp& gtk_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  Press press_;
  std::optional<Rect> expected_;
  guint settle_id_ = 0;
  // Where the window was when it was last hidden.
  std::optional<Point> hidden_at_;
  // A window off the taskbar maps without its icon and takes it after its first frame.
  enum class Icon { kCarried, kLeftOff, kDue };
  Icon icon_ = Icon::kCarried;
  CrashReloads reloads_;
};

// A stream over part of an open file, so files are sent without being read whole.
GInputStream* NewRangeStream(const http::FileRange& range);

}  // namespace tovik::shell::gtk
