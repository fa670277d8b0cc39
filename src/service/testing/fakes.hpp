// Recording fakes of the service's collaborators, for the service's tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/events.hpp"
#include "service/interfaces.hpp"

namespace tovik::service::testing {

// Every call as one text line, in order: "ShowToast a|b|c|Adding".
class Recorder {
 public:
  void Record(std::string line) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(line));
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

class FakeWindows : public Windows, public Recorder {
 public:
  // What the next DragOut answers.
  Result<bool> drag_answer = false;
  bool last_drag_had_image = false;

  void CollapseDrop() override { Record("CollapseDrop"); }
  Result<bool> DragOut(const std::string& window, const std::vector<std::string>& paths,
                       std::optional<imaging::Image> image) override {
    std::string line = "DragOut " + window;
    for (const auto& p : paths) line += " " + p;
    Record(line);
    last_drag_had_image = image.has_value();
    return drag_answer;
  }
  void ExpandDrop() override { Record("ExpandDrop"); }
  void HideDrop() override { Record("HideDrop"); }
  void HideDropAnimated(std::chrono::nanoseconds d) override {
    Record("HideDropAnimated " + std::to_string(d.count()));
  }
  void RequestExpandMode() override { Record("RequestExpandMode"); }
  void SetRenameMode(bool on) override {
    Record(std::string("SetRenameMode ") + (on ? "on" : "off"));
  }
};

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
  void OpenFileActions(domain::Offset, MenuRows, std::vector<json::Value>) override {
    Record("OpenFileActions");
  }
  void OpenFolderRename(json::Value, domain::Offset) override { Record("OpenFolderRename"); }
  void OpenGeneralActions(const std::string& w, domain::Offset at) override {
    Record("OpenGeneralActions " + w + " " + std::to_string(at.X) + "," + std::to_string(at.Y));
  }
  void OpenMultiFileActions(domain::Offset, MenuRows, std::vector<json::Value>) override {
    Record("OpenMultiFileActions");
  }
  void OpenOptions(const std::string&, domain::Offset, bool) override { Record("OpenOptions"); }
  void OpenPdfTools(const std::string&, domain::Offset,
                    std::function<std::optional<PdfToolsContent>()>) override {
    Record("OpenPdfTools");
  }
  void OpenPositionActions(const std::string& w, domain::Offset) override {
    Record("OpenPositionActions " + w);
  }
  void OpenQuickActions(json::Value, domain::Offset) override { Record("OpenQuickActions"); }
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
    Record("SetWindowPosition " + p.value);
    return {};
  }

  void CancelCloseCloudActions() override { Record("CancelCloseCloudActions"); }
  void CloseCloudActions() override { Record("CloseCloudActions"); }
  void CloudsChanged(int n, json::Value) override { Record("CloudsChanged " + std::to_string(n)); }
  void OpenCloudActions(const std::string&, const clouds::Provider& p, domain::Offset,
                        std::function<std::optional<json::Value>()>) override {
    Record("OpenCloudActions " + p.value);
  }
  void ScheduleCloseCloudActions() override { Record("ScheduleCloseCloudActions"); }
  void SetCloudActionsLocked(bool on) override {
    Record(std::string("SetCloudActionsLocked ") + (on ? "on" : "off"));
  }
};

class FakeToast : public Toast, public Recorder {
 public:
  void HideToast() override { Record("HideToast"); }
  void SetToastExpanded(bool on) override {
    Record(std::string("SetToastExpanded ") + (on ? "on" : "off"));
  }
  void ShowToast(const std::string& file, const std::string& folder, const std::string& path,
                 const std::string& action) override {
    Record("ShowToast " + file + "|" + folder + "|" + path + "|" + action);
  }
  void ToastDone() override { Record("ToastDone"); }
  void ToastError(const std::string& message) override { Record("ToastError " + message); }
  std::string ToastFolder() override { return folder; }
  void ToastProgress(int percent) override { Record("ToastProgress " + std::to_string(percent)); }
  std::string folder;
};

class FakeShell : public Shell, public Recorder {
 public:
  std::vector<std::string> clipboard_files;
  std::string clipboard_text;
  std::optional<std::string> clipboard_png;

  Result<void> OpenPath(const std::string& path) override {
    Record("OpenPath " + path);
    return {};
  }
  Result<std::vector<std::string>> ReadClipboardFiles() override { return clipboard_files; }
  Result<std::optional<std::string>> ReadClipboardPNG() override { return clipboard_png; }
  Result<std::string> ReadClipboardText() override { return clipboard_text; }
  Result<void> ShowInExplorer(const std::string& path) override {
    Record("ShowInExplorer " + path);
    return {};
  }
  Result<void> ShowProperties(const std::string& path) override {
    Record("ShowProperties " + path);
    return {};
  }
  Result<void> WriteClipboardFiles(const std::vector<std::string>& paths) override {
    std::string line = "WriteClipboardFiles";
    for (const auto& p : paths) line += " " + p;
    Record(line);
    return {};
  }
  Result<void> WriteClipboardText(const std::string& text) override {
    Record("WriteClipboardText " + text);
    return {};
  }
};

// Records events as "window event json-args".
class FakeEmitter : public ipc::Emitter, public Recorder {
 public:
  Result<void> Broadcast(std::string_view event, const std::vector<json::Value>& args) override {
    Record("* " + std::string(event) + " " + json::Dump(json::Value(args)));
    return {};
  }
  Result<void> Send(std::string_view window, std::string_view event,
                    const std::vector<json::Value>& args) override {
    Record(std::string(window) + " " + std::string(event) + " " + json::Dump(json::Value(args)));
    return {};
  }
};

class FakeDialogs : public Dialogs, public Recorder {
 public:
  Result<std::string> picked;  // what the next picker answers
  bool confirm = true;

  bool Confirm(const std::string& window, const Confirmation& q) override {
    Record("Confirm " + window + " " + q.Message);
    return confirm;
  }
  Result<std::string> PickFile(const std::string& title, const std::string& filter,
                               const std::string& pattern) override {
    Record("PickFile " + title + "|" + filter + "|" + pattern);
    return picked;
  }
  Result<std::string> PickFolder(const std::string& title) override {
    Record("PickFolder " + title);
    return picked;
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
    Record("Stop");
    if (on_stop) on_stop();
  }
};

// Answers from fields; the download reports each of `progress` and gives `installer`.
class FakeUpdater : public Updater, public Recorder {
 public:
  Result<std::optional<update::Release>> found = std::optional<update::Release>();
  std::vector<int> progress;
  Result<std::string> installer = std::string();
  Result<void> install;
  // Runs inside Check, so a test can send a second request while one runs.
  std::function<void()> on_check;

  Result<std::optional<update::Release>> Check(const Context&) override {
    Record("Check");
    if (on_check) on_check();
    return found;
  }
  Result<std::string> Download(const Context&, const update::Release& release,
                               std::function<void(const update::Progress&)> report) override {
    Record("Download " + release.Version);
    for (int p : progress) report(update::Progress{.percent = p});
    return installer;
  }
  Result<void> Install(const std::string& path) override {
    Record("Install " + path);
    return install;
  }
};

}  // namespace tovik::service::testing
