// What the service needs of windows, the desktop, the clouds and the updater. The window manager,
// the desktop adapters, the cloud manager and the updater implement these; tests use fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "clouds/types.hpp"
#include "domain/enums.hpp"
#include "domain/records.hpp"
#include "imaging/imaging.hpp"
#include "update/types.hpp"

namespace tovik::service {

// The text of a question dialog.
struct Confirmation {
  std::string Message;
  std::string Detail;
  std::string OK;  // the confirming button's label
};

// The optional rows of a file-actions or multi-file-actions popup.
struct MenuRows {
  bool Edit = false;
  bool Zip = false;
  bool CreatePdf = false;
  bool PdfTools = false;
  int Clouds = 0;  // connected providers, one row each
};

// What the PDF-tools popup opens with.
struct PdfToolsContent {
  json::Value Data;  // the targets, sent to the page as "pdf-tools-data"
  int PdfCount = 0;
};

// How a drag of files out of a window ended.
struct DragOutcome {
  bool Outside = false;      // another program took a copy, or an offered move, of the files
  bool DeleteAsked = false;  // it took a move and asked for the files to be deleted
  bool operator==(const DragOutcome&) const = default;
};

// The drop window.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual void CollapseDrop() = 0;
  // Drags the files out of `window`, offering them as a copy and, with `offer_move`, as a move.
  virtual Result<DragOutcome> DragOut(const std::string& window,
                                      const std::vector<std::string>& paths,
                                      std::optional<imaging::Image> image, bool offer_move) = 0;
  virtual void ExpandDrop() = 0;
  virtual void HideDrop() = 0;
  virtual void HideDropAnimated(std::chrono::nanoseconds duration) = 0;
  virtual void RequestExpandMode() = 0;
  virtual void SetRenameMode(bool on) = 0;
};

// The popups and the settings window.
class Menus {
 public:
  virtual ~Menus() = default;
  virtual void CancelCloseGeneralActions() = 0;
  virtual void CancelClosePdfTools() = 0;
  virtual void CancelClosePositionActions() = 0;
  virtual void CloseFolderRename() = 0;
  virtual void CloseGeneralActions() = 0;
  virtual void CloseOptions() = 0;
  virtual void ClosePdfTools() = 0;
  virtual void ClosePositionActions() = 0;
  virtual void CloseQuickActions() = 0;
  virtual void CloseSettings() = 0;
  virtual void FocusDrop() = 0;
  virtual void HideFileActions() = 0;
  virtual void HideMultiFileActions() = 0;
  virtual void OpenFileActions(domain::Offset at, MenuRows rows,
                               std::vector<json::Value> content) = 0;
  virtual void OpenFolderRename(json::Value folder, domain::Offset at) = 0;
  virtual void OpenGeneralActions(const std::string& window, domain::Offset at) = 0;
  virtual void OpenMultiFileActions(domain::Offset at, MenuRows rows,
                                    std::vector<json::Value> content) = 0;
  virtual void OpenOptions(const std::string& window, domain::Offset at, bool show_folders) = 0;
  virtual void OpenPdfTools(const std::string& window, domain::Offset at,
                            std::function<std::optional<PdfToolsContent>()> content) = 0;
  virtual void OpenPositionActions(const std::string& window, domain::Offset at) = 0;
  virtual void OpenQuickActions(json::Value slot, domain::Offset at) = 0;
  virtual void OpenSettings() = 0;
  virtual void ScheduleCloseGeneralActions() = 0;
  virtual void ScheduleClosePdfTools() = 0;
  virtual void ScheduleClosePositionActions() = 0;
  virtual void SetFolderRenamePicker(bool open) = 0;
  virtual void SetPdfToolsLocked(bool locked) = 0;
  virtual Result<void> SetWindowPosition(domain::WindowPosition position) = 0;
};

// The toast window.
class Toast {
 public:
  virtual ~Toast() = default;
  virtual void HideToast() = 0;
  virtual void SetToastExpanded(bool expanded) = 0;
  virtual void ShowToast(const std::string& file_name, const std::string& folder_name,
                         const std::string& folder_path, const std::string& action) = 0;
  virtual void ToastDone() = 0;
  virtual void ToastError(const std::string& message) = 0;
  virtual std::string ToastFolder() = 0;
  virtual void ToastProgress(int percent) = 0;
};

// The editor window.
class EditorWindows {
 public:
  virtual ~EditorWindows() = default;
  virtual void CloseEditor() = 0;
  virtual bool EditorOpen() = 0;
  virtual void MinimizeEditor() = 0;
  // True when this call made the window.
  virtual bool OpenEditor() = 0;
  virtual void ToggleMaximizeEditor() = 0;
};

// The cloud-actions popup.
class CloudMenus {
 public:
  virtual ~CloudMenus() = default;
  virtual void CancelCloseCloudActions() = 0;
  virtual void CloseCloudActions() = 0;
  virtual void CloudsChanged(int connected, json::Value statuses) = 0;
  virtual void OpenCloudActions(const std::string& window, const clouds::Provider& provider,
                                domain::Offset at,
                                std::function<std::optional<json::Value>()> content) = 0;
  virtual void ScheduleCloseCloudActions() = 0;
  virtual void SetCloudActionsLocked(bool locked) = 0;
};

// The desktop: opening things, the file manager and the clipboard.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual Result<void> OpenPath(const std::string& path_or_address) = 0;
  virtual Result<std::vector<std::string>> ReadClipboardFiles() = 0;
  // PNG bytes, or nothing when the clipboard holds no image.
  virtual Result<std::optional<std::string>> ReadClipboardPNG() = 0;
  virtual Result<std::string> ReadClipboardText() = 0;
  virtual Result<void> ShowInExplorer(const std::string& path) = 0;
  // One properties window for all the files.
  virtual Result<void> ShowProperties(const std::vector<std::string>& paths) = 0;
  virtual Result<void> WriteClipboardFiles(const std::vector<std::string>& paths) = 0;
  virtual Result<void> WriteClipboardText(const std::string& text) = 0;
};

// Message and file dialogs. A cancelled picker gives an empty path and no error.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual bool Confirm(const std::string& window, const Confirmation& question) = 0;
  virtual Result<std::string> PickFile(const std::string& title, const std::string& filter_name,
                                       const std::string& pattern) = 0;
  // Opens in `folder` ("": the home folder).
  virtual Result<std::string> PickFolder(const std::string& title, const std::string& folder) = 0;
};

class System {
 public:
  virtual ~System() = default;
  // The system accent colour as "#rrggbb".
  virtual Result<std::string> AccentColor() = 0;
  virtual Result<void> SetLaunchOnStartup(bool on) = 0;
};

class Gestures {
 public:
  virtual ~Gestures() = default;
  virtual void SetGameDetector(bool on, const std::vector<std::string>& blocklist) = 0;
  virtual void SetHotkey(const std::string& combination, bool on) = 0;
  virtual void SetShakeSensitivity(domain::ShakeSensitivity sensitivity) = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // The newest release when one newer than the running program is published.
  virtual Result<std::optional<update::Release>> Check(const Context& ctx) = 0;
  // The installer's path.
  virtual Result<std::string> Download(const Context& ctx, const update::Release& release,
                                       std::function<void(const update::Progress&)> progress) = 0;
  virtual Result<void> Install(const std::string& installer) = 0;
};

class Clouds {
 public:
  virtual ~Clouds() = default;
  using ProgressFunc = std::function<void(const clouds::Progress&)>;
  virtual void CancelAllConnects() = 0;
  virtual void CancelConnect(const clouds::Provider& provider) = 0;
  virtual void CancelSync(const clouds::Provider& provider) = 0;
  virtual clouds::Status Connect(const Context& ctx, const clouds::Provider& provider,
                                 ProgressFunc progress) = 0;
  virtual int Connected() = 0;
  virtual Result<void> Disconnect(const Context& ctx, const clouds::Provider& provider) = 0;
  // Ends every running sync and keeps new ones from starting until ResumeSyncs: no download may
  // land in a storage folder that is moving. Fails, holding nothing, when a sync is still running
  // as `ctx` ends.
  virtual Result<void> HoldSyncs(const Context& ctx) = 0;
  virtual Result<void> Remove(const Context& ctx, const clouds::Provider& provider,
                              const domain::StoredFile& file) = 0;
  virtual Result<std::string> ShareLink(const Context& ctx, const clouds::Provider& provider,
                                        const domain::StoredFile& file) = 0;
  virtual void ResumeSyncs() = 0;
  virtual std::vector<clouds::Status> Statuses() = 0;
  virtual Result<clouds::SyncResult> Sync(const Context& ctx, const clouds::Provider& provider,
                                          ProgressFunc progress) = 0;
  virtual Result<void> Upload(const Context& ctx, const clouds::Provider& provider,
                              const domain::StoredFile& file, std::function<void(int)> percent) = 0;
};

class StorageWatcher {
 public:
  virtual ~StorageWatcher() = default;
  virtual void Start(const std::string& folder) = 0;
  virtual void Stop() = 0;
};

}  // namespace tovik::service
