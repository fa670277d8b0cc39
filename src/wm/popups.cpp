// The popup windows: made on first use in one shared web process, placed at the caller's point
// inside the screen, filled by their data events, and the rarely used ones destroyed after a
// while hidden. When they close is the close stack's business.
#include "wm/manager.hpp"
#include "wm/popup_place.hpp"
#include "wm/popup_table.hpp"

namespace tovik::wm {
namespace {

// The popups and the toast share one web process.
constexpr std::string_view kPopupProcess = "popups";
constexpr Duration kIdleClose = std::chrono::seconds(60);
// Options menu and its submenus keep this far from the work area's edges.
constexpr int kOptionsMargin = 10;
// Submenus open this far above the row that opens them.
constexpr int kSubmenuLift = 32;

domain::Offset lifted(domain::Offset at) { return domain::Offset{at.X, at.Y - kSubmenuLift}; }

}  // namespace

std::shared_ptr<shell::Window> Manager::window(const std::string& name) const {
  auto w = app_.FindWindow(name);
  return w && !w->Closed() ? w : nullptr;
}

bool Manager::exists(const std::string& name) { return window(name) != nullptr; }

bool Manager::visible(const std::string& name) {
  auto w = window(name);
  return w && w->Visible();
}

bool Manager::focused(const std::string& name) {
  auto w = window(name);
  return w && w->Focused();
}

void Manager::focus(const std::string& name) {
  if (auto w = window(name)) w->Focus();
}

void Manager::hide(const std::string& name) {
  auto w = window(name);
  if (!w) return;
  w->Hide();
  if (const menuSpec* spec = findMenuSpec(name); spec != nullptr && spec->idle) {
    scheduleIdleClose(name);
  }
}

shell::WindowOptions Manager::popupOptions(const std::string& name) {
  const menuSpec& spec = *findMenuSpec(name);
  shell::WindowOptions o = baseOptions(name, spec.size);
  o.url = "/" + spec.entry + "/";
  o.min_size = o.max_size = spec.size;
  o.process_group = kPopupProcess;
  if (name != "toast") {
    o.on_escape = [weak = weak_from_this(), name] {
      if (auto self = weak.lock()) self->escapePressed(name);
    };
  }
  return o;
}

// Creation and showing.

std::shared_ptr<shell::Window> Manager::ensure(std::string_view name) {
  std::lock_guard create(createMu_);
  return ensureLocked(std::string(name));
}

std::shared_ptr<shell::Window> Manager::ensureLocked(const std::string& name) {
  if (auto w = window(name)) return w;
  const menuSpec* spec = findMenuSpec(name);
  if (spec == nullptr) return nullptr;
  auto made = app_.NewWindow(popupOptions(name));
  if (!made) {
    log_.Warn("creating popup window", {{"window", name}, {"err", made.error()}});
    return nullptr;
  }
  // A window made ahead of use goes again when it is not shown in time.
  if (spec->idle) scheduleIdleClose(name);
  return *made;
}

// The idle close runs under the creation lock too, so it either destroys the window before this
// finds it (and this makes a new one) or finds its close cancelled.
std::shared_ptr<shell::Window> Manager::claimMenu(const std::string& name) {
  std::lock_guard create(createMu_);
  auto w = ensureLocked(name);
  if (w) cancelIdleClose(name);
  return w;
}

void Manager::markShowing(const std::string& name) {
  std::lock_guard lock(mu_);
  lastShown_ = name;
}

void Manager::showMenu(const std::string& name, shell::Point origin, shell::Size size) {
  markShowing(name);
  auto w = claimMenu(name);
  if (!w) return;
  placeMenu(w, origin, size);
  w->Show();
  w->Focus();
}

void Manager::placeMenu(const std::shared_ptr<shell::Window>& window, shell::Point origin,
                        shell::Size size) {
  window->SetMinSize(size);
  window->SetMaxSize(size);
  window->SetBounds(shell::Rect{origin.x, origin.y, size.width, size.height});
}

void Manager::resizeInPlace(const std::string& name, shell::Size size) {
  auto w = window(name);
  if (!w) return;
  shell::Rect b = w->Bounds();
  placeMenu(w, shell::Point{b.x, b.y}, size);
}

std::optional<shell::Point> Manager::relativeTo(const std::string& name,
                                                domain::Offset offset) const {
  auto w = window(name);
  if (!w) return std::nullopt;
  shell::Rect b = w->Bounds();
  return shell::Point{b.x + static_cast<int>(offset.X), b.y + static_cast<int>(offset.Y)};
}

// The options menu and its submenus.

void Manager::OpenOptions(const std::string& window, domain::Offset at, bool show_folders) {
  auto origin = relativeTo(window, at);
  if (!origin) return;
  shell::Size size = findMenuSpec("options")->size;
  showMenu("options", clampToScreen(app_, *origin, size, kOptionsMargin), size);
  send("options", "show-folders-state", {json::Value(show_folders)});
  ensure("general_actions");
  ensure("position_actions");
}

void Manager::openOptionsSubmenu(const std::string& window, domain::Offset at,
                                 const std::string& name) {
  auto origin = relativeTo(window, lifted(at));
  if (!origin) return;
  stack_->replaceOptionsSubmenu(name);
  shell::Size size = findMenuSpec(name)->size;
  showMenu(name, clampToScreen(app_, *origin, size, kOptionsMargin), size);
}

void Manager::OpenGeneralActions(const std::string& window, domain::Offset at) {
  openOptionsSubmenu(window, at, "general_actions");
}

void Manager::OpenPositionActions(const std::string& window, domain::Offset at) {
  openOptionsSubmenu(window, at, "position_actions");
}

void Manager::CloseOptions() { stack_->closeOptions(); }
void Manager::CloseGeneralActions() { stack_->closeGeneralActions(); }
void Manager::ClosePositionActions() { stack_->closePositionActions(); }
void Manager::ScheduleCloseGeneralActions() { stack_->scheduleCloseGeneralActions(); }
void Manager::CancelCloseGeneralActions() { stack_->cancelCloseGeneralActions(); }
void Manager::ScheduleClosePositionActions() { stack_->scheduleClosePositionActions(); }
void Manager::CancelClosePositionActions() { stack_->cancelClosePositionActions(); }
void Manager::positionPicked() { stack_->positionPicked(); }

// The file menus and their submenus.

void Manager::openFileMenu(const std::string& name, domain::Offset at, service::MenuRows rows,
                           std::string_view event, std::vector<json::Value> content) {
  if (name == "file_actions") {
    stack_->cancelFileActionsBlur();
  } else {
    stack_->cancelMultiFileActionsBlur();
  }
  {
    std::lock_guard lock(mu_);
    menuRows_[name] = rows;
  }
  shell::Size size = fileActionsSizeFor(name, rows);
  shell::Point origin{static_cast<int>(at.X), static_cast<int>(at.Y)};
  showMenu(name, clampToScreen(app_, origin, size, 0), size);
  send(name, event, std::move(content));
}

void Manager::OpenFileActions(domain::Offset at, service::MenuRows rows,
                              std::vector<json::Value> content) {
  openFileMenu("file_actions", at, rows, "file-actions-data", std::move(content));
}

void Manager::OpenMultiFileActions(domain::Offset at, service::MenuRows rows,
                                   std::vector<json::Value> content) {
  rows.Edit = false;
  openFileMenu("multi_file_actions", at, rows, "multi-file-actions-data", std::move(content));
}

void Manager::HideFileActions() { stack_->hideFileActions(); }
void Manager::HideMultiFileActions() { stack_->hideMultiFileActions(); }

void Manager::OpenPdfTools(const std::string& window, domain::Offset at,
                           std::function<std::optional<service::PdfToolsContent>()> content) {
  uint64_t generation = stack_->beginPdfToolsOpen();
  auto answer = content();
  if (!answer || !stack_->pdfToolsOpenCurrent(generation)) return;
  if (!visible(window) && stack_->parentMenuOpen().empty()) return;
  auto origin = relativeTo(window, lifted(at));
  if (!origin) return;
  shell::Size size = pdfToolsSizeFor(answer->PdfCount);
  showMenu("pdf_tools", clampToScreen(app_, *origin, size, 0), size);
  send("pdf_tools", "pdf-tools-data", {std::move(answer->Data)});
}

void Manager::ClosePdfTools() { stack_->closePdfTools(); }
void Manager::ScheduleClosePdfTools() { stack_->scheduleClosePdfTools(); }
void Manager::CancelClosePdfTools() { stack_->cancelClosePdfTools(); }
void Manager::SetPdfToolsLocked(bool locked) { stack_->setPdfToolsLocked(locked); }

void Manager::OpenCloudActions(const std::string& window, const clouds::Provider& provider,
                               domain::Offset at,
                               std::function<std::optional<json::Value>()> content) {
  uint64_t generation = stack_->beginCloudActionsOpen();
  auto data = content();
  if (!data || !stack_->cloudActionsOpenCurrent(generation)) return;
  if (!visible(window) && stack_->parentMenuOpen().empty()) return;
  auto origin = relativeTo(window, lifted(at));
  if (!origin) return;
  shell::Size size = findMenuSpec("cloud_actions")->size;
  showMenu("cloud_actions", clampToScreen(app_, *origin, size, 0), size);
  send("cloud_actions", "cloud-actions-data", {WriteJSON(provider), std::move(*data)});
}

void Manager::CloseCloudActions() { stack_->closeCloudActions(); }
void Manager::ScheduleCloseCloudActions() { stack_->scheduleCloseCloudActions(); }
void Manager::CancelCloseCloudActions() { stack_->cancelCloseCloudActions(); }
void Manager::SetCloudActionsLocked(bool locked) { stack_->setCloudActionsLocked(locked); }

void Manager::CloudsChanged(int connected, json::Value statuses) {
  for (const std::string name : {"file_actions", "multi_file_actions"}) {
    if (!exists(name)) continue;
    service::MenuRows rows;
    {
      std::lock_guard lock(mu_);
      if (auto it = menuRows_.find(name); it != menuRows_.end()) rows = it->second;
    }
    rows.Clouds = connected;
    resizeInPlace(name, fileActionsSizeFor(name, rows));
    send(name, "cloud-status-changed", {statuses});
  }
}

// The folder-rename popup and the quick-action picker.

void Manager::OpenFolderRename(json::Value folder, domain::Offset at) {
  auto origin = relativeTo("drop", at);
  if (!origin) return;
  markShowing("folder_rename");
  if (!claimMenu("folder_rename")) return;
  // The page fills in while still hidden.
  send("folder_rename", "folder-rename-data", {std::move(folder)});
  shell::Size size = folderRenameSizeFor(false);
  showMenu("folder_rename", clampToScreen(app_, *origin, size, 0), size);
}

void Manager::CloseFolderRename() {
  if (!exists("folder_rename")) return;
  resizeInPlace("folder_rename", folderRenameSizeFor(false));
  hide("folder_rename");
  send("drop", "folder-rename-closed", {});
}

void Manager::SetFolderRenamePicker(bool open) {
  resizeInPlace("folder_rename", folderRenameSizeFor(open));
}

void Manager::OpenQuickActions(json::Value slot, domain::Offset at) {
  auto origin = relativeTo("settings", at);
  if (!origin) return;
  markShowing("quick_actions");
  if (!claimMenu("quick_actions")) return;
  send("quick_actions", "quick-actions-data", {std::move(slot)});
  shell::Size size = findMenuSpec("quick_actions")->size;
  showMenu("quick_actions", clampToScreen(app_, *origin, size, 0), size);
}

void Manager::CloseQuickActions() {
  hide("quick_actions");
  send("settings", "quick-actions-closed", {});
}

void Manager::CloseContextWindows() {
  stack_->closeAll();
  CloseFolderRename();
}

void Manager::StartMenus() {
  for (const std::string name : {"options", "file_actions", "multi_file_actions"}) ensure(name);
  PrimeToast();
  if (visible("drop")) focus("drop");
}

// Idle destruction of the rarely used popups.

void Manager::scheduleIdleClose(const std::string& name) {
  std::lock_guard lock(mu_);
  idleClose& entry = idle_[name];
  if (entry.timer) entry.timer->Stop();
  entry.generation = ++idleGeneration_;
  entry.timer = after(kIdleClose, [this, name, g = entry.generation] { idleExpired(name, g); });
}

void Manager::cancelIdleClose(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = idle_.find(name);
  if (it == idle_.end()) return;
  if (it->second.timer) it->second.timer->Stop();
  idle_.erase(it);
}

void Manager::idleExpired(const std::string& name, uint64_t generation) {
  std::lock_guard create(createMu_);
  {
    std::lock_guard lock(mu_);
    auto it = idle_.find(name);
    if (it == idle_.end() || it->second.generation != generation) return;
    idle_.erase(it);
  }
  auto w = window(name);
  if (!w || w->Visible()) return;
  // A submenu stays made while its options menu is open.
  if ((name == "general_actions" || name == "position_actions") && visible("options")) {
    scheduleIdleClose(name);
    return;
  }
  w->Close();
}

// Focus and blur.

void Manager::watchMenu(const std::shared_ptr<shell::Window>& window) {
  const std::string name = window->Name();
  if (findMenuSpec(name) == nullptr) return;
  std::weak_ptr<Manager> weak = weak_from_this();
  window->On(shell::Event::Deactivated, [weak, name] {
    if (auto self = weak.lock()) self->blurred(name);
  });
  window->On(shell::Event::Activated, [weak, name] {
    if (auto self = weak.lock()) self->activated(name);
  });
}

// The shell's mirror tells which of our windows has the focus: a hidden popup holding it is the
// window system handing the focus around, not the user leaving the menu.
bool Manager::hiddenMenuHasFocus() {
  for (const auto& [name, spec] : menuSpecs()) {
    auto w = window(name);
    if (w && w->Focused() && !w->Visible()) return true;
  }
  return false;
}

void Manager::blurred(const std::string& name) {
  if (!visible(name) || hiddenMenuHasFocus()) return;
  if (name == "options") {
    stack_->optionsBlurred();
  } else if (name == "general_actions" || name == "position_actions") {
    stack_->optionsSubmenuBlurred(name);
  } else if (name == "file_actions") {
    stack_->fileActionsBlurred();
  } else if (name == "multi_file_actions") {
    stack_->multiFileActionsBlurred();
  } else if (name == "pdf_tools" || name == "cloud_actions") {
    stack_->submenuBlurred();
  } else if (name == "folder_rename") {
    CloseFolderRename();
  } else if (name == "quick_actions") {
    hide("quick_actions");
  }
}

void Manager::activated(const std::string& name) {
  std::string last;
  {
    std::lock_guard lock(mu_);
    last = lastShown_;
  }
  if (name == last || visible(name)) return;
  std::string target = !last.empty() && visible(last) ? last : "drop";
  if (visible(target)) focus(target);
}

// The file-menu pages never close themselves, so Escape closes popups natively.
void Manager::escapePressed(const std::string& name) {
  if (name == "options" || name == "general_actions" || name == "position_actions") {
    stack_->closeOptionsHierarchy();
  } else if (name == "file_actions") {
    stack_->hideFileActions();
  } else if (name == "multi_file_actions") {
    stack_->hideMultiFileActions();
  } else if (name == "pdf_tools" || name == "cloud_actions") {
    if (name == "pdf_tools") {
      stack_->closePdfTools();
    } else {
      stack_->closeCloudActions();
    }
    // The menu it came from keeps the keyboard, so a click elsewhere still closes it.
    if (std::string parent = stack_->parentMenuOpen(); !parent.empty()) focus(parent);
  } else if (name == "folder_rename") {
    CloseFolderRename();
  } else if (name == "quick_actions") {
    CloseQuickActions();
  }
}

}  // namespace tovik::wm
