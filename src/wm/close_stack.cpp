/*
 * Closes a set of menu windows in step with blur, leave and lock events, at once or after a delay.
 * Each delayed close has its own Slot, and scheduling into a slot replaces what was pending there.
 * The mutex guards slots, lock flags and generation counters, while windows are hidden, focused
 * and messaged after it is released. Delayed work therefore has two halves: a check under the
 * lock, and a FollowUp that runs without it. The file menus close their submenus along with
 * themselves.
 */
#include "wm/close_stack.hpp"

#include <array>

namespace tovik::wm {
namespace {

const std::string kDrop = "drop";
const std::string kOptions = "options";
const std::string kGeneralActions = "general_actions";
const std::string kPositionActions = "position_actions";
const std::string kFileActions = "file_actions";
const std::string kMultiFileActions = "multi_file_actions";
const std::string kPdfTools = "pdf_tools";
const std::string kCloudActions = "cloud_actions";

}  // namespace

Stack::Stack(windowOps& ops, afterFunc after) : ops_(ops), after_(std::move(after)) {}

Stack::~Stack() {
  std::lock_guard lock(mu_);
  for (Slot* slot : {&gaBlur_, &paBlur_, &gaClose_, &paClose_, &faBlur_, &mfaBlur_, &pdfLeave_,
                     &stackBlur_, &pdfLockTimer_, &cloudLeave_, &cloudLockTimer_}) {
    stop(*slot);
  }
}

// Call with `mu_` held. `fn` runs later under the lock and returns the work to do without it, or
// null for none; that work may take `mu_` again, as closeOptionsHierarchy does.
void Stack::schedule(Slot& slot, Duration delay, std::function<FollowUp()> fn) {
  stop(slot);
  auto p = std::make_shared<pending>();
  slot = p;
  // The callback holds only a weak pointer, because the entry owns the timer and a strong one
  // could make the two keep each other alive. Until the caller releases `mu_`, a callback on
  // another thread waits, so it can't run before `p->t` is set.
  p->t = after_(delay, [this, &slot, weak = std::weak_ptr<pending>(p), fn = std::move(fn)] {
    FollowUp follow;
    Slot fired;
    {
      std::lock_guard lock(mu_);
      fired = weak.lock();
      // A timer may fire just as its slot is stopped or scheduled anew. The slot then no longer
      // holds this entry, and the late callback does nothing.
      if (!fired || slot != fired) return;
      // The slot is emptied before `fn` runs, since a filled slot means that a close is still
      // pending; scheduleSubmenuClose relies on this for `stackBlur_`.
      slot.reset();
      follow = fn();
    }
    if (follow) follow();
  });
}

// Call with `mu_` held. Resetting the slot matters as much as stopping the timer: it turns away a
// callback that has already started and is waiting for the lock.
void Stack::stop(Slot& slot) {
  if (slot && slot->t) slot->t->Stop();
  slot.reset();
}

void Stack::clearOptionsBlur() {
  stop(gaBlur_);
  stop(paBlur_);
}

// Hiding; no lock held.

bool Stack::hideWith(const std::string& name, const std::string& event, const std::string& to) {
  // The test is for existence, not visibility, so the closed event goes out even when the window
  // was already hidden.
  if (!ops_.exists(name)) return false;
  ops_.hide(name);
  ops_.send(to, event, {});
  return true;
}

void Stack::hideOptions() { hideWith(kOptions, "options-closed", kDrop); }

void Stack::hideGeneralActions() {
  if (!hideWith(kGeneralActions, "general-actions-closed", kOptions)) return;
  // The keyboard returns to the options only when the other submenu isn't showing.
  if (ops_.visible(kOptions) && !ops_.visible(kPositionActions)) ops_.focus(kOptions);
}

void Stack::hidePositionActions() {
  if (!hideWith(kPositionActions, "position-actions-closed", kOptions)) return;
  if (ops_.visible(kOptions) && !ops_.visible(kGeneralActions)) ops_.focus(kOptions);
}

void Stack::hidePdfTools() {
  if (!ops_.exists(kPdfTools)) return;
  ops_.hide(kPdfTools);
  // Either file menu can be the parent, so both are told.
  ops_.send(kFileActions, "pdf-tools-closed", {});
  ops_.send(kMultiFileActions, "pdf-tools-closed", {});
}

void Stack::hideCloudActions() {
  if (!ops_.exists(kCloudActions)) return;
  ops_.hide(kCloudActions);
  ops_.send(kFileActions, "cloud-actions-closed", {});
  ops_.send(kMultiFileActions, "cloud-actions-closed", {});
}

void Stack::hideFileMenu(const std::string& name, const std::string& event) {
  hideCloudActions();
  hidePdfTools();
  hideWith(name, event, kDrop);
}

void Stack::hideFileMenuStack() {
  hideCloudActions();
  hidePdfTools();
  hideWith(kFileActions, "file-actions-closed", kDrop);
  hideWith(kMultiFileActions, "multi-file-actions-closed", kDrop);
}

// The options hierarchy.

void Stack::closeOptions() {
  {
    std::lock_guard lock(mu_);
    clearOptionsBlur();
  }
  hideOptions();
}

void Stack::closeGeneralActions() {
  {
    std::lock_guard lock(mu_);
    stop(gaBlur_);
  }
  hideGeneralActions();
}

void Stack::closePositionActions() {
  {
    std::lock_guard lock(mu_);
    stop(paBlur_);
  }
  hidePositionActions();
}

void Stack::scheduleCloseGeneralActions() {
  std::lock_guard lock(mu_);
  schedule(gaClose_, kCloseDelay, [this] { return FollowUp([this] { hideGeneralActions(); }); });
}

void Stack::cancelCloseGeneralActions() {
  std::lock_guard lock(mu_);
  stop(gaClose_);
}

void Stack::scheduleClosePositionActions() {
  std::lock_guard lock(mu_);
  schedule(paClose_, kCloseDelay, [this] { return FollowUp([this] { hidePositionActions(); }); });
}

void Stack::cancelClosePositionActions() {
  std::lock_guard lock(mu_);
  stop(paClose_);
}

// Clears the way for submenu `name`; a name other than the general actions counts as the position
// actions. Both delayed closes are cancelled, but only the other submenu's blur timer. The other
// window is hidden directly, because its own hide function could move the focus back to the
// options.
void Stack::replaceOptionsSubmenu(const std::string& name) {
  const bool general = name == kGeneralActions;
  const std::string& other = general ? kPositionActions : kGeneralActions;
  {
    std::lock_guard lock(mu_);
    stop(gaClose_);
    stop(paClose_);
    stop(general ? paBlur_ : gaBlur_);
  }
  if (!ops_.visible(other)) return;
  ops_.hide(other);
  ops_.send(kOptions, general ? "position-actions-closed" : "general-actions-closed", {});
}

void Stack::positionPicked() {
  {
    std::lock_guard lock(mu_);
    clearOptionsBlur();
  }
  hidePositionActions();
  hideOptions();
}

void Stack::closeOptionsHierarchy() {
  {
    std::lock_guard lock(mu_);
    clearOptionsBlur();
  }
  hideGeneralActions();
  hidePositionActions();
  hideOptions();
}

void Stack::optionsBlurred() {
  // With a submenu showing, the options stay open, and the submenu's own blur decides about the
  // whole hierarchy.
  if (ops_.visible(kGeneralActions) || ops_.visible(kPositionActions)) return;
  closeOptions();
}

void Stack::optionsSubmenuBlurred(const std::string& name) {
  std::lock_guard lock(mu_);
  schedule(name == kPositionActions ? paBlur_ : gaBlur_, kCloseDelay, [this] {
    // Focus is looked at when the delay ends, so moving between these three windows within it
    // closes nothing.
    return FollowUp([this] {
      if (ops_.focused(kOptions) || ops_.focused(kGeneralActions) ||
          ops_.focused(kPositionActions)) {
        return;
      }
      closeOptionsHierarchy();
    });
  });
}

// The file menus.

bool Stack::fileActionsStackFocused() {
  for (const std::string* name : {&kFileActions, &kMultiFileActions, &kCloudActions, &kPdfTools}) {
    if (ops_.focused(*name)) return true;
  }
  return false;
}

void Stack::focusParentMenu() {
  std::string parent = parentMenuOpen();
  // A window of the stack that already has the focus keeps it.
  if (!parent.empty() && !fileActionsStackFocused()) ops_.focus(parent);
}

// The file actions win if both menus are visible; an empty string means neither is.
std::string Stack::parentMenuOpen() {
  if (ops_.visible(kFileActions)) return kFileActions;
  if (ops_.visible(kMultiFileActions)) return kMultiFileActions;
  return "";
}

void Stack::hideFileActions() { hideFileMenu(kFileActions, "file-actions-closed"); }

void Stack::hideMultiFileActions() { hideFileMenu(kMultiFileActions, "multi-file-actions-closed"); }

void Stack::cancelFileActionsBlur() {
  std::lock_guard lock(mu_);
  stop(faBlur_);
}

void Stack::cancelMultiFileActionsBlur() {
  std::lock_guard lock(mu_);
  stop(mfaBlur_);
}

void Stack::fileActionsBlurred() {
  // Focus on the drop window closes the menu at once. Otherwise the close waits, which gives the
  // focus time to reach a submenu.
  if (ops_.focused(kDrop)) {
    {
      std::lock_guard lock(mu_);
      stop(faBlur_);
    }
    hideFileActions();
    return;
  }
  std::lock_guard lock(mu_);
  schedule(faBlur_, kCloseDelay, [this] {
    return FollowUp([this] {
      if (!fileActionsStackFocused()) hideFileActions();
    });
  });
}

void Stack::multiFileActionsBlurred() {
  if (ops_.focused(kDrop)) {
    {
      std::lock_guard lock(mu_);
      stop(mfaBlur_);
    }
    hideMultiFileActions();
    return;
  }
  std::lock_guard lock(mu_);
  schedule(mfaBlur_, kCloseDelay, [this] {
    return FollowUp([this] {
      if (!fileActionsStackFocused()) hideMultiFileActions();
    });
  });
}

void Stack::submenuBlurred() {
  // The focus is read before locking, so that no window call is made under `mu_`.
  const bool drop_focused = ops_.focused(kDrop);
  {
    std::lock_guard lock(mu_);
    if (pdfLocked_ || cloudLocked_) return;
    // The whole stack is about to close or be scheduled to, so the separate submenu closes are
    // dropped.
    stop(pdfLeave_);
    stop(cloudLeave_);
    if (!drop_focused) {
      schedule(stackBlur_, kCloseDelay, [this]() -> FollowUp {
        // The locks are tested again because one may have been set during the delay.
        if (pdfLocked_ || cloudLocked_) return nullptr;
        return [this] {
          if (!fileActionsStackFocused()) hideFileMenuStack();
        };
      });
      return;
    }
    stop(stackBlur_);
  }
  hideFileMenuStack();
}

// The two submenus of the file menus.

void Stack::scheduleSubmenuClose(Slot& leave, bool& locked, uint64_t& generation,
                                 void (Stack::*hide)()) {
  std::lock_guard lock(mu_);
  // The counter moves even when no close gets scheduled, so an opening already under way finds its
  // number out of date.
  ++generation;
  // A pending `stackBlur_` decides about the submenu together with its menu, so no second close is
  // started.
  if (locked || stackBlur_) return;
  // `locked` is captured by reference to read its value when the timer fires, not the value it has
  // now.
  schedule(leave, kCloseDelay, [this, &locked, hide]() -> FollowUp {
    if (locked || stackBlur_) return nullptr;
    return [this, hide] {
      (this->*hide)();
      focusParentMenu();
    };
  });
}

void Stack::setLocked(bool& locked, Slot& timer, bool on) {
  std::lock_guard lock(mu_);
  locked = on;
  if (!on) {
    stop(timer);
    return;
  }
  // The lock ends by itself after kLockLimit, so a missed unlock can't hold a submenu open for
  // ever. Locking again restarts the limit.
  schedule(timer, kLockLimit, [&locked]() -> FollowUp {
    locked = false;
    return nullptr;
  });
}

// Returns the number of this opening, to be checked with pdfToolsOpenCurrent before showing the
// window. If it returns 5 and a close is then requested, the counter becomes 6 and the check for 5
// fails.
uint64_t Stack::beginPdfToolsOpen() {
  std::lock_guard lock(mu_);
  stop(pdfLeave_);
  stop(stackBlur_);
  return ++pdfGen_;
}

bool Stack::pdfToolsOpenCurrent(uint64_t generation) {
  std::lock_guard lock(mu_);
  return generation == pdfGen_;
}

void Stack::scheduleClosePdfTools() {
  scheduleSubmenuClose(pdfLeave_, pdfLocked_, pdfGen_, &Stack::hidePdfTools);
}

void Stack::cancelClosePdfTools() {
  std::lock_guard lock(mu_);
  stop(pdfLeave_);
}

void Stack::setPdfToolsLocked(bool on) { setLocked(pdfLocked_, pdfLockTimer_, on); }

void Stack::closePdfTools() {
  {
    std::lock_guard lock(mu_);
    ++pdfGen_;
    stop(pdfLeave_);
  }
  hidePdfTools();
}

// Works like beginPdfToolsOpen with a counter of its own, so closing one submenu doesn't cancel
// the opening of the other.
uint64_t Stack::beginCloudActionsOpen() {
  std::lock_guard lock(mu_);
  stop(cloudLeave_);
  stop(stackBlur_);
  return ++cloudGen_;
}

bool Stack::cloudActionsOpenCurrent(uint64_t generation) {
  std::lock_guard lock(mu_);
  return generation == cloudGen_;
}

void Stack::scheduleCloseCloudActions() {
  scheduleSubmenuClose(cloudLeave_, cloudLocked_, cloudGen_, &Stack::hideCloudActions);
}

void Stack::cancelCloseCloudActions() {
  std::lock_guard lock(mu_);
  stop(cloudLeave_);
}

void Stack::setCloudActionsLocked(bool on) { setLocked(cloudLocked_, cloudLockTimer_, on); }

void Stack::closeCloudActions() {
  // Their menu takes the keyboard back only from the cloud actions themselves: when the user has
  // gone on to another window, the focus stays there and the menus close as it left them.
  const bool had_focus = ops_.focused(kCloudActions);
  {
    std::lock_guard lock(mu_);
    ++cloudGen_;
    stop(cloudLeave_);
  }
  hideCloudActions();
  if (had_focus) focusParentMenu();
}

void Stack::closeAll() {
  {
    std::lock_guard lock(mu_);
    // The two lock timers are left out on purpose of the flags they guard: those stay set here,
    // and without its timer a lock would no longer expire.
    for (Slot* slot : {&gaBlur_, &paBlur_, &gaClose_, &paClose_, &faBlur_, &mfaBlur_, &pdfLeave_,
                       &cloudLeave_, &stackBlur_}) {
      stop(*slot);
    }
    // Openings still under way become outdated, so they can tell that everything was closed
    // meanwhile.
    ++pdfGen_;
    ++cloudGen_;
  }
  hideFileActions();
  hideMultiFileActions();
  // The options are hidden before their submenus, so the submenu functions find them no longer
  // visible and don't give them the focus.
  hideOptions();
  hideGeneralActions();
  hidePositionActions();
}

}  // namespace tovik::wm
