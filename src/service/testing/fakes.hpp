// Recording fakes of the service's collaborators, for the service's tests.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "ipc/events.hpp"
#include "service/interfaces.hpp"

namespace tovik::service::testing {

// Every call as one text line, in order: "ShowToast a|b|c|Adding".
class Recorder {
 public:
  // Appends under the lock, so calls made from several threads are each kept as a whole line, in
  // the order in which they took the lock.
  void Record(std::string line) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(line));
  }
  // Returns a copy, so a test can walk the lines while other threads go on recording. The copy is
  // a temporary: keep it in a variable before taking iterators or references that must outlive one
  // expression.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Drops the recorded lines alone. Scripted answers, hooks and flags of the derived fakes stay as
  // they were, so a test can clear between steps without setting them again.
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 private:
  // Mutable so that the const Calls can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

inline std::string OffsetText(domain::Offset at) {
  return std::to_string(at.X) + "," + std::to_string(at.Y);
}

// The rows that are on, as "edit zip createPdf pdfTools clouds=N".
inline std::string RowsText(const MenuRows& rows) {
  std::string out;
  // Puts a space before a name only when one is already there. With Edit and PdfTools on and
  // Clouds at 2, the text is "edit pdfTools clouds=2".
  auto add = [&](bool on, const char* name) {
    if (on) out += std::string(out.empty() ? "" : " ") + name;
  };
  add(rows.Edit, "edit");
  add(rows.Zip, "zip");
  add(rows.CreatePdf, "createPdf");
  add(rows.PdfTools, "pdfTools");
  // The cloud count is written even when no row is on, so the result is never empty: no rows and
  // no clouds give "clouds=0", without a leading space.
  return out + (out.empty() ? "" : " ") + "clouds=" + std::to_string(rows.Clouds);
}

// Writes the values as one JSON array, so an empty list still shows in the recorded line, as "[]".
inline std::string ValuesText(const std::vector<json::Value>& values) {
  return json::Dump(json::Value(values));
}

class FakeWindows : public Windows, public Recorder {
 public:
  // What the next DragOut answers; `during` runs inside it, as a target acts while it drops.
  Result<DragOutcome> drag_answer = DragOutcome{};
  // Stays set after a drag and runs again in the next one, so a test that is done with it must
  // reset it.
  std::function<void()> during;
  // This flag and the next describe the latest drag and are not part of the recorded line. Clear
  // leaves them unchanged.
  bool last_drag_had_image = false;
  bool last_drag_offered_move = false;

  void CollapseDrop() override { Record("CollapseDrop"); }
  // The line and both flags are set before `during` runs, and the answer is read after it, so the
  // hook can see this drag recorded and can still change what it answers. The answer is copied out
  // and serves later drags too, until a test replaces it.
  Result<DragOutcome> DragOut(const std::string& window, const std::vector<std::string>& paths,
                              std::optional<imaging::Image> image, bool offer_move) override {
    std::string line = "DragOut " + window;
    // Paths are joined by single spaces without quotes, in the order given. An expected line has
    // to list them in that same order.
    for (const auto& p : paths) line += " " + p;
    Record(line);
    last_drag_had_image = image.has_value();
    last_drag_offered_move = offer_move;
    if (during) during();
    return drag_answer;
  }
  void ExpandDrop() override { Record("ExpandDrop"); }
  void HideDrop() override { Record("HideDrop"); }
  void HideDropAnimated(std::chrono::nanoseconds d) override {
    // Written as whole nanoseconds, so rounding and clamping done by the caller show exactly:
    // 200.5 ms reads "HideDropAnimated 200500000".
    Record("HideDropAnimated " + std::to_string(d.count()));
  }
  void RequestExpandMode() override { Record("RequestExpandMode"); }
  void SetRenameMode(bool on) override {
    Record(std::string("SetRenameMode ") + (on ? "on" : "off"));
  }
};

// Both menu interfaces share one recorder, so the order of calls across ordinary menus and cloud
// menus can be checked in a single list.
class FakeMenus : public Menus, public CloudMenus, public Recorder {
 public:
  void CancelCloseGeneralActions() override { Record("CancelCloseGeneralActions"); }
  void CancelClosePdfTools() override { Record("CancelClosePdfTools"); }
  void CancelClosePositionActions() override { Record("CancelClosePositionActions"); }
  void CloseFolderRename() override { Record("CloseFolderRename"); }
  void CloseGeneralActions() override { Record("CloseGeneralActions"); }
  void CloseOptions() override { Record("CloseOptions"); }
  void ClosePdfTools() override { Record("ClosePdfTools"); }
  void ClosePositionActions() override { Record("ClosePositionActions"); }
  void CloseQuickActions() override { Record("CloseQuickActions"); }
  void CloseSettings() override { Record("CloseSettings"); }
  void FocusDrop() override { Record("FocusDrop"); }
  void HideFileActions() override { Record("HideFileActions"); }
  void HideMultiFileActions() override { Record("HideMultiFileActions"); }
  // "OpenFileActions x,y rows content-json".
  void OpenFileActions(domain::Offset at, MenuRows rows,
                       std::vector<json::Value> content) override {
    Record("OpenFileActions " + OffsetText(at) + " " + RowsText(rows) + " " + ValuesText(content));
  }
  void OpenFolderRename(json::Value folder, domain::Offset at) override {
    Record("OpenFolderRename " + json::Dump(folder) + " " + OffsetText(at));
  }
  void OpenGeneralActions(const std::string& w, domain::Offset at) override {
    Record("OpenGeneralActions " + w + " " + OffsetText(at));
  }
  void OpenMultiFileActions(domain::Offset at, MenuRows rows,
                            std::vector<json::Value> content) override {
    Record("OpenMultiFileActions " + OffsetText(at) + " " + RowsText(rows) + " " +
           ValuesText(content));
  }
  void OpenOptions(const std::string& w, domain::Offset at, bool show_folders) override {
    // The suffix appears only when show_folders is true; otherwise the line ends with the offset.
    Record("OpenOptions " + w + " " + OffsetText(at) + (show_folders ? " folders" : ""));
  }
  // The content function is kept for the test to call, as the window manager would.
  void OpenPdfTools(const std::string& w, domain::Offset at,
                    std::function<std::optional<PdfToolsContent>()> content) override {
    Record("OpenPdfTools " + w + " " + OffsetText(at));
    // The recorder's own lock has been released by now, so the two locks are never held together
    // here. Each opening replaces the function kept from the one before.
    std::lock_guard lock(content_mu_);
    pdf_tools_content_ = std::move(content);
  }
  // Hands out a copy, so the lock is free again when the test calls the function; content that
  // opened the PDF tools once more would otherwise block on it. Before the first OpenPdfTools the
  // result is empty, and calling an empty std::function throws.
  std::function<std::optional<PdfToolsContent>()> PdfToolsContentFunc() {
    std::lock_guard lock(content_mu_);
    return pdf_tools_content_;
  }
  // The offset is left out of the line, unlike in the other menu openings that take one.
  void OpenPositionActions(const std::string& w, domain::Offset) override {
    Record("OpenPositionActions " + w);
  }
  void OpenQuickActions(json::Value slot, domain::Offset at) override {
    Record("OpenQuickActions " + json::Dump(slot) + " " + OffsetText(at));
  }
  void OpenSettings() override { Record("OpenSettings"); }
  void ScheduleCloseGeneralActions() override { Record("ScheduleCloseGeneralActions"); }
  void ScheduleClosePdfTools() override { Record("ScheduleClosePdfTools"); }
  void ScheduleClosePositionActions() override { Record("ScheduleClosePositionActions"); }
  void SetFolderRenamePicker(bool on) override {
    Record(std::string("SetFolderRenamePicker ") + (on ? "on" : "off"));
  }
  void SetPdfToolsLocked(bool on) override {
    Record(std::string("SetPdfToolsLocked ") + (on ? "on" : "off"));
  }
  Result<void> SetWindowPosition(domain::WindowPosition p) override {
    // Recorded before the answer is given, so a call that is scripted to fail appears in the list
    // as well.
    Record("SetWindowPosition " + p.value);
    return window_position_answer;
  }
  // What SetWindowPosition answers.
  Result<void> window_position_answer;

  void CancelCloseCloudActions() override { Record("CancelCloseCloudActions"); }
  void CloseCloudActions() override { Record("CloseCloudActions"); }
  // Only the count is recorded; the JSON value that comes with it is dropped.
  void CloudsChanged(int n, json::Value) override { Record("CloudsChanged " + std::to_string(n)); }
  // Records the content the popup would be given, or "none".
  void OpenCloudActions(const std::string& window, const clouds::Provider& p, domain::Offset at,
                        std::function<std::optional<json::Value>()> content) override {
    // Called at once, not kept as OpenPdfTools does, and before the line is recorded: anything the
    // function records on this fake comes ahead of the OpenCloudActions line.
    auto data = content();
    Record("OpenCloudActions " + window + " " + p.value + " " + OffsetText(at) + " " +
           (data ? json::Dump(*data) : std::string("none")));
  }
  void ScheduleCloseCloudActions() override { Record("ScheduleCloseCloudActions"); }
  void SetCloudActionsLocked(bool on) override {
    Record(std::string("SetCloudActionsLocked ") + (on ? "on" : "off"));
  }

 private:
  std::mutex content_mu_;
  std::function<std::optional<PdfToolsContent>()> pdf_tools_content_;
};

class FakeToast : public Toast, public Recorder {
 public:
  void HideToast() override { Record("HideToast"); }
  void SetToastExpanded(bool on) override {
    Record(std::string("SetToastExpanded ") + (on ? "on" : "off"));
  }
  void ShowToast(const std::string& file, const std::string& folder, const std::string& path,
                 const std::string& action) override {
    // All four parts are written, empty ones too, so the bars keep their places: a file "folder"
    // with no folder or path gives "ShowToast folder|||Adding".
    Record("ShowToast " + file + "|" + folder + "|" + path + "|" + action);
  }
  void ToastDone() override { Record("ToastDone"); }
  void ToastError(const std::string& message) override { Record("ToastError " + message); }
  // Answers the field below without recording, so asking for the folder does not disturb an exact
  // comparison of the calls.
  std::string ToastFolder() override { return folder; }
  void ToastProgress(int percent) override { Record("ToastProgress " + std::to_string(percent)); }
  std::string folder;
};

// Every operation succeeds unless its name is in `failing`; then it fails with
// "shell: <name> failed".
class FakeShell : public Shell, public Recorder {
 public:
  // The clipboard fields are set by the test alone: the Write methods record their call but do not
  // change what a later read answers.
  std::vector<std::string> clipboard_files;
  std::string clipboard_text;
  std::optional<std::string> clipboard_png;
  // Holds method names exactly as they are passed to answer(), such as "OpenPath".
  std::set<std::string> failing;

  Result<void> OpenPath(const std::string& path) override {
    // Recorded before the failure check, so a failing operation still shows that it was attempted.
    Record("OpenPath " + path);
    return answer("OpenPath");
  }
  Result<std::vector<std::string>> ReadClipboardFiles() override {
    // Clipboard reads leave no line; a test's list of calls holds only what was opened, shown or
    // written. The failure check comes first, so a name in `failing` wins over the scripted
    // content.
    if (auto r = answer("ReadClipboardFiles"); !r) return Fail(r.error());
    return clipboard_files;
  }
  Result<std::optional<std::string>> ReadClipboardPNG() override {
    if (auto r = answer("ReadClipboardPNG"); !r) return Fail(r.error());
    // An empty optional is a successful read that found no image, which is distinct from a failed
    // read.
    return clipboard_png;
  }
  Result<std::string> ReadClipboardText() override {
    if (auto r = answer("ReadClipboardText"); !r) return Fail(r.error());
    return clipboard_text;
  }
  Result<void> ShowInExplorer(const std::string& path) override {
    Record("ShowInExplorer " + path);
    return answer("ShowInExplorer");
  }
  Result<void> ShowProperties(const std::vector<std::string>& paths) override {
    std::string line = "ShowProperties";
    for (const auto& p : paths) line += " " + p;
    Record(line);
    return answer("ShowProperties");
  }
  Result<void> WriteClipboardFiles(const std::vector<std::string>& paths) override {
    std::string line = "WriteClipboardFiles";
    for (const auto& p : paths) line += " " + p;
    Record(line);
    return answer("WriteClipboardFiles");
  }
  Result<void> WriteClipboardText(const std::string& text) override {
    Record("WriteClipboardText " + text);
    return answer("WriteClipboardText");
  }

 private:
  Result<void> answer(const std::string& op) const {
    // With "OpenPath" in the set, OpenPath fails with "shell: OpenPath failed" while the other
    // operations go on succeeding.
    if (failing.contains(op)) return Fail(Error("shell: " + op + " failed"));
    return {};
  }
};

// Pickers answer from scripted queues, in order; an empty queue answers `picked` ("", that is
// cancelled, unless set). Confirm answers `confirm`; `on_confirm` runs while a question shows.
// `on_pick` runs while a folder picker is open.
class FakeDialogs : public Dialogs, public Recorder {
 public:
  // Can hold an error as well as a path. It is not used up, so every pick made with an empty queue
  // gets it again.
  Result<std::string> picked = std::string();
  // Atomic, so a test may change it while Confirm runs on another thread.
  std::atomic<bool> confirm = true;
  std::function<void()> on_confirm;
  std::function<void()> on_pick;

  // Gives the whole questions in the order asked, for checks on more than the message, which is
  // all the recorded line keeps. Clear does not empty this list.
  std::vector<Confirmation> Questions() {
    std::lock_guard lock(mu_);
    return questions_;
  }

  void ScriptFolder(Result<std::string> answer) {
    std::lock_guard lock(mu_);
    folders_.push_back(std::move(answer));
  }
  void ScriptFile(Result<std::string> answer) {
    std::lock_guard lock(mu_);
    files_.push_back(std::move(answer));
  }

  bool Confirm(const std::string& window, const Confirmation& question) override {
    Record("Confirm " + window + " " + question.Message);
    {
      // The lock covers just this push. It has to be released before `on_confirm` runs, because
      // std::mutex is not recursive and the hook may call Questions or a Script method, which take
      // the same lock.
      std::lock_guard lock(mu_);
      questions_.push_back(question);
    }
    if (on_confirm) on_confirm();
    // Read after the hook, so `on_confirm` can decide the answer to the question being shown.
    return confirm;
  }
  Result<std::string> PickFile(const std::string& title, const std::string& filter_name,
                               const std::string& pattern) override {
    Record("PickFile " + title + "|" + filter_name + "|" + pattern);
    return next(files_);
  }
  Result<std::string> PickFolder(const std::string& title, const std::string& folder) override {
    Record("PickFolder " + title + (folder.empty() ? "" : " in " + folder));
    // Runs before the queue is read and without the lock, so the hook can still script the answer
    // to this very pick.
    if (on_pick) on_pick();
    return next(folders_);
  }

 private:
  // Takes the lock itself, so callers must not hold it. With "/a" and "/b" scripted, three picks
  // answer "/a", "/b" and then `picked`.
  Result<std::string> next(std::deque<Result<std::string>>& queue) {
    std::lock_guard lock(mu_);
    if (queue.empty()) return picked;
    // Moved out before pop_front, which destroys the element that front() refers to.
    auto answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  }

  // Guards the questions and the two queues. It is separate from the recorder's private lock of
  // the same name.
  std::mutex mu_;
  std::vector<Confirmation> questions_;
  std::deque<Result<std::string>> folders_;
  std::deque<Result<std::string>> files_;
};

// An editor window that opens and closes as the window manager's does: a close asks `may_close`
// and, when it goes through, runs `closed`.
class FakeEditorWindows : public EditorWindows, public Recorder {
 public:
  std::atomic<bool> open = false;
  std::function<bool()> may_close;
  std::function<void()> closed;

  // The request is recorded even when nothing closes. `may_close` is asked only while the editor
  // is open, and leaving it unset counts as consent. `open` is cleared before `closed` runs, so
  // the callback sees a closed editor and may open it again.
  void CloseEditor() override {
    Record("CloseEditor");
    if (!open || (may_close && !may_close())) return;
    open = false;
    if (closed) closed();
  }
  bool EditorOpen() override { return open; }
  void MinimizeEditor() override { Record("MinimizeEditor"); }
  bool OpenEditor() override {
    Record("OpenEditor");
    // exchange returns the previous state, so the call that opens the editor answers true and a
    // repeated one answers false, leaving it open.
    return !open.exchange(true);
  }
  void ToggleMaximizeEditor() override { Record("ToggleMaximizeEditor"); }
};

// A cloud manager with `connected` providers that answers what the test scripts; every
// operation records its call.
class FakeClouds : public Clouds, public Recorder {
 public:
  // Set by the test and independent of `statuses`: Connect and Disconnect change neither. The two
  // getters that return them record nothing.
  int connected = 0;
  std::vector<clouds::Status> statuses;
  // What Connect and Sync report before they answer.
  std::vector<clouds::Progress> reports;
  std::string connect_state = "connected";
  Result<clouds::SyncResult> synced = clouds::SyncResult{};
  Result<void> held;
  std::vector<int> percents;  // what Upload reports
  Result<void> uploaded, removed, disconnected;
  Result<std::string> link = std::string();

  void CancelAllConnects() override { Record("CancelAllConnects"); }
  void CancelConnect(const clouds::Provider& p) override { Record("CancelConnect " + p.value); }
  void CancelSync(const clouds::Provider& p) override { Record("CancelSync " + p.value); }
  clouds::Status Connect(const Context&, const clouds::Provider& p,
                         ProgressFunc progress) override {
    Record("Connect " + p.value);
    // Reports are delivered in order within the call, on the caller's thread, so they have all
    // arrived when Connect returns.
    for (const auto& r : reports) progress(r);
    return {.provider = p, .state = connect_state};
  }
  int Connected() override { return connected; }
  Result<void> Disconnect(const Context&, const clouds::Provider& p) override {
    Record("Disconnect " + p.value);
    return disconnected;
  }
  Result<void> HoldSyncs(const Context&) override {
    Record("HoldSyncs");
    return held;
  }
  Result<void> Remove(const Context&, const clouds::Provider& p,
                      const domain::StoredFile& f) override {
    // Names the file without its folder, as Upload and ShareLink do, so files of one name in
    // different folders give the same line.
    Record("Remove " + p.value + " " + f.Name);
    return removed;
  }
  void ResumeSyncs() override { Record("ResumeSyncs"); }
  Result<std::string> ShareLink(const Context&, const clouds::Provider& p,
                                const domain::StoredFile& f) override {
    Record("ShareLink " + p.value + " " + f.Name);
    return link;
  }
  std::vector<clouds::Status> Statuses() override { return statuses; }
  Result<clouds::SyncResult> Sync(const Context&, const clouds::Provider& p,
                                  ProgressFunc progress) override {
    Record("Sync " + p.value);
    for (const auto& r : reports) progress(r);
    return synced;
  }
  Result<void> Upload(const Context&, const clouds::Provider& p, const domain::StoredFile& f,
                      std::function<void(int)> percent) override {
    Record("Upload " + p.value + " " + f.Name);
    // All percentages are reported before the answer, also when `uploaded` is an error, so a test
    // can script an upload that fails after making progress.
    for (int n : percents) percent(n);
    return uploaded;
  }
};

// Records events as "window event json-args".
class FakeEmitter : public ipc::Emitter, public Recorder {
 public:
  Result<void> BroadcastEncoded(std::string_view event, std::string_view args) override {
    // An asterisk stands where SendEncoded writes the window's name, which sets a broadcast apart
    // from an event for one window.
    Record("* " + std::string(event) + " " + std::string(args));
    return {};
  }
  Result<void> SendEncoded(std::string_view window, std::string_view event,
                           std::string_view args) override {
    // The arguments are kept as the encoded text they arrive in, never parsed again, so tests
    // compare the exact JSON, as in "drop drag-end [true,true]".
    Record(std::string(window) + " " + std::string(event) + " " + std::string(args));
    return {};
  }
};

class FakeSystem : public System, public Recorder {
 public:
  Result<std::string> accent = std::string("#123456");
  Result<void> launch;  // what SetLaunchOnStartup answers

  Result<std::string> AccentColor() override { return accent; }
  Result<void> SetLaunchOnStartup(bool on) override {
    Record(std::string("SetLaunchOnStartup ") + (on ? "on" : "off"));
    return launch;
  }
};

class FakeGestures : public Gestures, public Recorder {
 public:
  void SetGameDetector(bool on, const std::vector<std::string>& blocklist) override {
    std::string line = std::string("SetGameDetector ") + (on ? "on" : "off");
    // The names are written whether the detector is on or off, so a list passed along with "off"
    // shows too.
    for (const auto& name : blocklist) line += " " + name;
    Record(line);
  }
  void SetHotkey(const std::string& combination, bool on) override {
    Record("SetHotkey " + combination + " " + (on ? "on" : "off"));
  }
  void SetShakeSensitivity(domain::ShakeSensitivity level) override {
    Record("SetShakeSensitivity " + level.value);
  }
};

class FakeWatcher : public StorageWatcher, public Recorder {
 public:
  // Runs inside Stop, so a test can act while a move is under way.
  std::function<void()> on_stop;

  void Start(const std::string& folder) override { Record("Start " + folder); }
  void Stop() override {
    // Recorded before the hook runs, so whatever `on_stop` records on this watcher follows the
    // "Stop" line.
    Record("Stop");
    if (on_stop) on_stop();
  }
};

// Answers from fields; the download reports each of `progress` and gives `installer`.
class FakeUpdater : public Updater, public Recorder {
 public:
  // Three outcomes fit here: a release, an empty optional for a check that found none (the
  // default), and an error for a check that failed.
  Result<std::optional<update::Release>> found = std::optional<update::Release>();
  std::vector<int> progress;
  Result<std::string> installer = std::string();
  Result<void> install;
  // Runs inside Check, so a test can send a second request while one runs.
  std::function<void()> on_check;

  Result<std::optional<update::Release>> Check(const Context&) override {
    Record("Check");
    // Runs before `found` is read, so the hook can change the answer. It is called on every Check,
    // including one that the hook itself brings about.
    if (on_check) on_check();
    return found;
  }
  Result<std::string> Download(const Context&, const update::Release& release,
                               std::function<void(const update::Progress&)> report) override {
    Record("Download " + release.Version);
    // Each step is reported before the answer, even when `installer` holds an error, so a download
    // can be made to fail partway.
    for (int p : progress) report(update::Progress{.percent = p});
    return installer;
  }
  Result<void> Install(const std::string& path) override {
    Record("Install " + path);
    return install;
  }
};

}  // namespace tovik::service::testing
