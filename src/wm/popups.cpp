/*
 * Turns a request to open a menu into a window that is made if missing, sized from the popup
 * table, clamped to the screen, shown and focused, with its data sent to the page. Most closing
 * goes through the close stack, which works back through the window operations implemented here.
 * Focus changes and Escape come in as window events and are passed to the stack or handled
 * directly, by popup name. Popups flagged idle are destroyed after a time hidden, and the creation
 * lock keeps that from crossing a new open.
 */
#include "wm/popups.hpp"

#include "wm/drop_window.hpp"
#include "wm/editor_windows.hpp"
#include "wm/popup_place.hpp"
#include "wm/popup_table.hpp"

namespace tovik::wm {
namespace {

// The popups and the toast share one web process.
constexpr std::string_view kPopupProcess = "popups";
// Counted from the latest hide, or from creation for a popup not shown since.
constexpr Duration kIdleClose = std::chrono::seconds(60);
// Options menu and its submenus keep this far from the work area's edges.
constexpr int kOptionsMargin = 10;
// Submenus open this far above the row that opens them.
constexpr int kSubmenuLift = 32;

// Y grows downwards: a row at 40 opens its submenu at 8 in the same window's coordinates. A
// negative result is fine, as callers clamp the final point to the screen.
domain::Offset lifted(domain::Offset at) { return domain::Offset{at.X, at.Y - kSubmenuLift}; }

}  // namespace

// The cast hands the stack the private windowOps base, which is reachable only from inside the
// class. The stack's delays run on the core's clock.
Popups::Popups(Core& core, DropWindow& drop, EditorSettingsWindows& windows)
    : core_(core),
      drop_(drop),
      windows_(windows),
      stack_(std::make_shared<Stack>(static_cast<windowOps&>(*this),
                                     [this](Duration delay, std::function<void()> fn) {
                                       return core_.after(delay, std::move(fn));
                                     })) {}

bool Popups::exists(const std::string& name) { return core_.window(name) != nullptr; }

// False also for a popup not made yet, so callers need no separate check for existence.
bool Popups::visible(const std::string& name) {
  auto w = core_.window(name);
  return w && w->Visible();
}

bool Popups::focused(const std::string& name) {
  auto w = core_.window(name);
  return w && w->Focused();
}

void Popups::focus(const std::string& name) {
  if (auto w = core_.window(name)) w->Focus();
}

void Popups::hide(const std::string& name) {
  auto w = core_.window(name);
  if (!w) return;
  // Hiding comes first: focusAfterClose acts only when the window holding the focus is no longer
  // visible.
  w->Hide();
  if (const menuSpec* spec = findMenuSpec(name); spec != nullptr && spec->idle) {
    scheduleIdleClose(name);
  }
  focusAfterClose();
}

// A popup still showing is the menu the hidden one came from; the close stack gives it the focus.
void Popups::focusAfterClose() {
  auto holder = core_.app().FocusHolder();
  // No holder, or one still on screen, means this close did not strand the keyboard.
  if (!holder || holder->Visible()) return;
  for (const auto& [name, spec] : menuSpecs()) {
    // The toast is not a menu, so a visible one does not stop the focus from going back.
    if (name != "toast" && visible(name)) return;
  }
  const bool picker = holder->Name() == "quick_actions" && visible("settings");
  const std::string target = picker ? "settings" : "drop";
  if (visible(target)) focus(target);
}

// The name must be in the popup table, since the lookup is dereferenced unchecked; ensureLocked
// has tested it before calling.
shell::WindowOptions Popups::popupOptions(const std::string& name) {
  const menuSpec& spec = *findMenuSpec(name);
  shell::WindowOptions o = core_.baseOptions(name, spec.size);
  o.url = "/" + spec.entry + "/";
  o.min_size = o.max_size = spec.size;
  o.process_group = kPopupProcess;
  // escapePressed has no case for the toast, so it gets no handler.
  if (name != "toast") {
    o.on_escape = core_.whileAlive([this, name] { escapePressed(name); });
  }
  return o;
}

// Creation and showing.

std::shared_ptr<shell::Window> Popups::ensure(std::string_view name) {
  // Looking up and creating under one lock keeps two threads from both making the same popup.
  std::lock_guard create(createMu_);
  return ensureLocked(std::string(name));
}

std::shared_ptr<shell::Window> Popups::ensureLocked(const std::string& name) {
  if (auto w = core_.window(name)) return w;
  const menuSpec* spec = findMenuSpec(name);
  if (spec == nullptr) return nullptr;
  auto made = core_.app().NewWindow(popupOptions(name));
  if (!made) {
    // A failed creation ends as null, which showMenu and the open methods take as nothing to show.
    core_.log().Warn("creating popup window", {{"window", name}, {"err", made.error()}});
    return nullptr;
  }
  // A window made ahead of use goes again when it is not shown in time.
  if (spec->idle) scheduleIdleClose(name);
  return *made;
}

// The idle close runs under the creation lock too, so it either destroys the window before this
// finds it (and this makes a new one) or finds its close cancelled.
std::shared_ptr<shell::Window> Popups::claimMenu(const std::string& name) {
  std::lock_guard create(createMu_);
  auto w = ensureLocked(name);
  // Needed for a new window too: ensureLocked has just started the idle close of an idle popup.
  if (w) cancelIdleClose(name);
  return w;
}

void Popups::markShowing(const std::string& name) {
  std::lock_guard lock(mu_);
  lastShown_ = name;
}

void Popups::showMenu(const std::string& name, shell::Point origin, shell::Size size) {
  // Recorded before the window is shown, so that an activation arriving while it is still hidden
  // is recognised in activated() and not sent to another window.
  markShowing(name);
  auto w = claimMenu(name);
  if (!w) return;
  // Placed while still hidden, so the popup appears at its new place instead of jumping there from
  // the last one.
  placeMenu(w, origin, size);
  w->Show();
  w->Focus();
}

void Popups::resizeInPlace(const std::string& name, shell::Size size) {
  auto w = core_.window(name);
  if (!w) return;
  // The current top-left corner is kept, so a taller size extends the popup downwards.
  shell::Rect b = w->Bounds();
  placeMenu(w, shell::Point{b.x, b.y}, size);
}

// Turns a point inside a window into a screen point: a window at (300, 200) and an offset of (170,
// 40) give (470, 240), with any fraction dropped. Empty when the window is not made, in which case
// the callers open nothing.
std::optional<shell::Point> Popups::relativeTo(const std::string& name,
                                               domain::Offset offset) const {
  auto w = core_.window(name);
  if (!w) return std::nullopt;
  shell::Rect b = w->Bounds();
  return shell::Point{b.x + static_cast<int>(offset.X), b.y + static_cast<int>(offset.Y)};
}

// The options menu and its submenus.

void Popups::OpenOptions(const std::string& window, domain::Offset at, bool show_folders) {
  auto origin = relativeTo(window, at);
  if (!origin) return;
  shell::Size size = findMenuSpec("options")->size;
  showMenu("options", clampToScreen(core_.app(), *origin, size, kOptionsMargin), size);
  core_.send("options", "show-folders-state", {json::Value(show_folders)});
  // Both submenus are made hidden now, so opening one finds its window ready. They are idle
  // popups, and idleExpired keeps them as long as the options menu shows.
  ensure("general_actions");
  ensure("position_actions");
}

void Popups::openOptionsSubmenu(const std::string& window, domain::Offset at,
                                const std::string& name) {
  // Resolved before the stack is told, so a missing opener leaves the submenu that is showing as
  // it was.
  auto origin = relativeTo(window, lifted(at));
  if (!origin) return;
  stack_->replaceOptionsSubmenu(name);
  shell::Size size = findMenuSpec(name)->size;
  showMenu(name, clampToScreen(core_.app(), *origin, size, kOptionsMargin), size);
}

void Popups::OpenGeneralActions(const std::string& window, domain::Offset at) {
  openOptionsSubmenu(window, at, "general_actions");
}

void Popups::OpenPositionActions(const std::string& window, domain::Offset at) {
  openOptionsSubmenu(window, at, "position_actions");
}

void Popups::CloseOptions() { stack_->closeOptions(); }
void Popups::CloseGeneralActions() { stack_->closeGeneralActions(); }
void Popups::ClosePositionActions() { stack_->closePositionActions(); }
void Popups::ScheduleCloseGeneralActions() { stack_->scheduleCloseGeneralActions(); }
void Popups::CancelCloseGeneralActions() { stack_->cancelCloseGeneralActions(); }
void Popups::ScheduleClosePositionActions() { stack_->scheduleClosePositionActions(); }
void Popups::CancelClosePositionActions() { stack_->cancelClosePositionActions(); }
void Popups::positionPicked() { stack_->positionPicked(); }

// The file menus and their submenus.

void Popups::openFileMenu(const std::string& name, domain::Offset at, service::MenuRows rows,
                          std::string_view event, std::vector<json::Value> content) {
  // A close still pending from an earlier blur must not hide the menu that is about to open.
  if (name == "file_actions") {
    stack_->cancelFileActionsBlur();
  } else {
    stack_->cancelMultiFileActionsBlur();
  }
  {
    std::lock_guard lock(mu_);
    // Kept for CloudsChanged, which is told only the number of clouds and needs the other rows to
    // work out the height.
    menuRows_[name] = rows;
  }
  shell::Size size = fileActionsSizeFor(name, rows);
  // Already a screen point, so it does not go through relativeTo as the submenu offsets do.
  shell::Point origin{static_cast<int>(at.X), static_cast<int>(at.Y)};
  showMenu(name, clampToScreen(core_.app(), origin, size, 0), size);
  core_.send(name, event, std::move(content));
}

void Popups::OpenFileActions(domain::Offset at, service::MenuRows rows,
                             std::vector<json::Value> content) {
  openFileMenu("file_actions", at, rows, "file-actions-data", std::move(content));
}

void Popups::OpenMultiFileActions(domain::Offset at, service::MenuRows rows,
                                  std::vector<json::Value> content) {
  // The height counts an Edit row whenever the flag is set, so leaving it on would make this
  // window 34 px taller.
  rows.Edit = false;
  openFileMenu("multi_file_actions", at, rows, "multi-file-actions-data", std::move(content));
}

void Popups::HideFileActions() { stack_->hideFileActions(); }
void Popups::HideMultiFileActions() { stack_->hideMultiFileActions(); }

void Popups::OpenPdfTools(const std::string& window, domain::Offset at,
                          std::function<std::optional<service::PdfToolsContent>()> content) {
  // Taken before content() runs, as that may last long enough for another open or a close to come
  // in. If a second open starts meanwhile, the first one's generation is no longer current and its
  // answer is dropped.
  uint64_t generation = stack_->beginPdfToolsOpen();
  auto answer = content();
  if (!answer || !stack_->pdfToolsOpenCurrent(generation)) return;
  // The opener may have been hidden while the content was fetched. With no parent menu open
  // either, the submenu would come up on its own.
  if (!visible(window) && stack_->parentMenuOpen().empty()) return;
  auto origin = relativeTo(window, lifted(at));
  if (!origin) return;
  // One PDF gives 200 x 136, two or more rows of content the 200 x 328 size.
  shell::Size size = pdfToolsSizeFor(answer->PdfCount);
  showMenu("pdf_tools", clampToScreen(core_.app(), *origin, size, 0), size);
  core_.send("pdf_tools", "pdf-tools-data", {std::move(answer->Data)});
}

void Popups::ClosePdfTools() { stack_->closePdfTools(); }
void Popups::ScheduleClosePdfTools() { stack_->scheduleClosePdfTools(); }
void Popups::CancelClosePdfTools() { stack_->cancelClosePdfTools(); }
void Popups::SetPdfToolsLocked(bool locked) { stack_->setPdfToolsLocked(locked); }

void Popups::OpenCloudActions(const std::string& window, const clouds::Provider& provider,
                              domain::Offset at,
                              std::function<std::optional<json::Value>()> content) {
  // Follows the steps of OpenPdfTools, with the generation taken before the fetch and both checks
  // after it; the size here is the table's fixed one.
  uint64_t generation = stack_->beginCloudActionsOpen();
  auto data = content();
  if (!data || !stack_->cloudActionsOpenCurrent(generation)) return;
  if (!visible(window) && stack_->parentMenuOpen().empty()) return;
  auto origin = relativeTo(window, lifted(at));
  if (!origin) return;
  shell::Size size = findMenuSpec("cloud_actions")->size;
  showMenu("cloud_actions", clampToScreen(core_.app(), *origin, size, 0), size);
  core_.send("cloud_actions", "cloud-actions-data", {WriteJSON(provider), std::move(*data)});
}

void Popups::CloseCloudActions() { stack_->closeCloudActions(); }
void Popups::ScheduleCloseCloudActions() { stack_->scheduleCloseCloudActions(); }
void Popups::CancelCloseCloudActions() { stack_->cancelCloseCloudActions(); }
void Popups::SetCloudActionsLocked(bool locked) { stack_->setCloudActionsLocked(locked); }

void Popups::CloudsChanged(int connected, json::Value statuses) {
  for (const std::string name : {"file_actions", "multi_file_actions"}) {
    // A hidden menu is updated as well; only one that was never made is passed over.
    if (!exists(name)) continue;
    service::MenuRows rows;
    {
      std::lock_guard lock(mu_);
      // A menu made by StartMenus but not opened yet has no entry and uses default rows: with two
      // clouds its height is 230 + 14 + 2 * 34 = 312.
      if (auto it = menuRows_.find(name); it != menuRows_.end()) rows = it->second;
    }
    // Changes only the local copy. The stored count may go stale without harm, since it is
    // overwritten here on each call and openFileMenu stores fresh rows.
    rows.Clouds = connected;
    resizeInPlace(name, fileActionsSizeFor(name, rows));
    core_.send(name, "cloud-status-changed", {statuses});
  }
}

// The folder-rename popup and the quick-action picker.

void Popups::OpenFolderRename(json::Value folder, domain::Offset at) {
  auto origin = relativeTo("drop", at);
  if (!origin) return;
  markShowing("folder_rename");
  // Claimed ahead of showMenu so that there is a window to receive the data and the idle close
  // cannot destroy it between the send and the show. The second claim in showMenu finds the same
  // window.
  if (!claimMenu("folder_rename")) return;
  // The page fills in while still hidden.
  core_.send("folder_rename", "folder-rename-data", {std::move(folder)});
  shell::Size size = folderRenameSizeFor(false);
  showMenu("folder_rename", clampToScreen(core_.app(), *origin, size, 0), size);
}

void Popups::CloseFolderRename() {
  // Tests existence, not visibility, so the drop page is sent the closed event even when the popup
  // was already hidden.
  if (!exists("folder_rename")) return;
  // Takes the height from 420 back to 132 if the picker was open, so the popup is not kept at the
  // picker's size.
  resizeInPlace("folder_rename", folderRenameSizeFor(false));
  hide("folder_rename");
  core_.send("drop", "folder-rename-closed", {});
}

void Popups::SetFolderRenamePicker(bool open) {
  resizeInPlace("folder_rename", folderRenameSizeFor(open));
}

void Popups::OpenQuickActions(json::Value slot, domain::Offset at) {
  auto origin = relativeTo("settings", at);
  if (!origin) return;
  // The same order as in OpenFolderRename: mark, claim, send the data to the hidden page, then
  // show.
  markShowing("quick_actions");
  if (!claimMenu("quick_actions")) return;
  core_.send("quick_actions", "quick-actions-data", {std::move(slot)});
  shell::Size size = findMenuSpec("quick_actions")->size;
  showMenu("quick_actions", clampToScreen(core_.app(), *origin, size, 0), size);
}

void Popups::CloseQuickActions() {
  hide("quick_actions");
  core_.send("settings", "quick-actions-closed", {});
}

void Popups::send(std::string_view window, std::string_view event, std::vector<json::Value> args) {
  core_.send(window, event, std::move(args));
}

void Popups::OpenSettings() { windows_.OpenSettings(); }
void Popups::CloseSettings() { windows_.CloseSettings(); }
void Popups::FocusDrop() { drop_.FocusDrop(); }
Result<void> Popups::SetWindowPosition(domain::WindowPosition position) {
  return drop_.SetWindowPosition(position);
}

void Popups::CloseContextWindows() {
  stack_->closeAll();
  // Closed separately because the folder-rename popup is handled in this class, not through the
  // stack.
  CloseFolderRename();
}

void Popups::StartMenus() {
  // None of these three is flagged idle in the table, so no idle close is started for them.
  for (const std::string name : {"options", "file_actions", "multi_file_actions"}) ensure(name);
}

// Idle destruction of the rarely used popups.

void Popups::scheduleIdleClose(const std::string& name) {
  std::lock_guard lock(mu_);
  idleClose& entry = idle_[name];
  // Stopping may come too late for a timer that has already fired and is waiting for a lock; the
  // generation covers that case.
  if (entry.timer) entry.timer->Stop();
  // One counter serves every popup and is not reset, so a number is not reused after its entry is
  // erased. If 7 is replaced by 8, a late timer carrying 7 finds a mismatch and does nothing.
  entry.generation = ++idleGeneration_;
  entry.timer =
      core_.after(kIdleClose, [this, name, g = entry.generation] { idleExpired(name, g); });
}

void Popups::cancelIdleClose(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = idle_.find(name);
  if (it == idle_.end()) return;
  if (it->second.timer) it->second.timer->Stop();
  // With the entry gone, a timer that fired just before the stop finds nothing in idleExpired and
  // returns.
  idle_.erase(it);
}

void Popups::idleExpired(const std::string& name, uint64_t generation) {
  // Held through Close() below, so claimMenu cannot pick up a window that is being destroyed.
  std::lock_guard create(createMu_);
  {
    std::lock_guard lock(mu_);
    auto it = idle_.find(name);
    if (it == idle_.end() || it->second.generation != generation) return;
    idle_.erase(it);
  }
  auto w = core_.window(name);
  // A popup in use is left alone; its next hide starts a new idle close.
  if (!w || w->Visible()) return;
  // A submenu stays made while its options menu is open.
  if ((name == "general_actions" || name == "position_actions") && visible("options")) {
    // Locks mu_ itself, which is why the block above has to have released it: a std::mutex cannot
    // be locked twice by one thread.
    scheduleIdleClose(name);
    return;
  }
  w->Close();
}

// Focus and blur.

void Popups::watchMenu(const std::shared_ptr<shell::Window>& window) {
  // Copied because the handlers run later and need the name independently of this call.
  const std::string name = window->Name();
  if (findMenuSpec(name) == nullptr) return;
  window->On(shell::Event::Deactivated, core_.whileAlive([this, name] { blurred(name); }));
  window->On(shell::Event::Activated, core_.whileAlive([this, name] { activated(name); }));
}

// The shell's mirror tells which of our windows has the focus: a hidden popup holding it is the
// window system handing the focus around, not the user leaving the menu.
bool Popups::hiddenMenuHasFocus() {
  for (const auto& [name, spec] : menuSpecs()) {
    auto w = core_.window(name);
    if (w && w->Focused() && !w->Visible()) return true;
  }
  return false;
}

void Popups::blurred(const std::string& name) {
  // Hiding a popup can itself cause a blur; that one is ignored here because the popup is no
  // longer visible.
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

// Deals with a hidden popup being handed the focus. The focus moves on to the popup shown last if
// it is still visible, otherwise to the drop window.
void Popups::activated(const std::string& name) {
  std::string last;
  {
    std::lock_guard lock(mu_);
    // Copied so that mu_ is free before the window calls below.
    last = lastShown_;
  }
  // The popup marked last may be activated before it counts as visible, and must keep the focus it
  // is being given.
  if (name == last || visible(name)) return;
  std::string target = !last.empty() && visible(last) ? last : "drop";
  if (visible(target)) focus(target);
}

// The file-menu pages never close themselves, so Escape closes popups natively.
void Popups::escapePressed(const std::string& name) {
  if (name == "options" || name == "general_actions" || name == "position_actions") {
    // Escape in either submenu closes the options menu along with it, while a PDF or cloud submenu
    // below closes alone and leaves its parent open.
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
