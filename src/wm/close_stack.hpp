// When the popups of the two menu hierarchies really close: the options menu with its general-
// and position-actions submenus, and the file menus with their PDF-tools and cloud-actions
// submenus. Closes wait 150 ms so that a pointer or focus coming back cancels them, a hierarchy
// closes as a whole when the focus leaves it, a submenu can be held open while it works, and
// submenu opens that a later close overtook are discarded (generations).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace tovik::wm {

// What the stack does with windows; the manager's popup operations.
class windowOps {
 public:
  virtual ~windowOps() = default;
  virtual bool exists(const std::string& name) = 0;
  virtual void focus(const std::string& name) = 0;
  virtual bool focused(const std::string& name) = 0;
  // Hides the window when it exists (restarting an idle popup's idle close).
  virtual void hide(const std::string& name) = 0;
  virtual void send(std::string_view window, std::string_view event,
                    std::vector<json::Value> args) = 0;
  virtual bool visible(const std::string& name) = 0;
};

// Starts a timer whose function runs once after the duration unless the timer is stopped.
using afterFunc = std::function<std::unique_ptr<ClockTimer>(Duration, std::function<void()>)>;

class Stack {
 public:
  static constexpr Duration kCloseDelay = std::chrono::milliseconds(150);
  static constexpr Duration kLockLimit = std::chrono::seconds(10);

  Stack(windowOps& ops, afterFunc after);
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // The options hierarchy.
  void closeOptions();
  void closeGeneralActions();
  void closePositionActions();
  void scheduleCloseGeneralActions();
  void cancelCloseGeneralActions();
  void scheduleClosePositionActions();
  void cancelClosePositionActions();
  // Before the submenu `name` opens: the other one closes at once.
  void replaceOptionsSubmenu(const std::string& name);
  // A window position was chosen.
  void positionPicked();
  // Escape in a window of the options hierarchy.
  void closeOptionsHierarchy();

  // The file menus.
  void hideFileActions();
  void hideMultiFileActions();
  void cancelFileActionsBlur();
  void cancelMultiFileActionsBlur();

  // The PDF-tools submenu.
  uint64_t beginPdfToolsOpen();
  bool pdfToolsOpenCurrent(uint64_t generation);
  void scheduleClosePdfTools();
  void cancelClosePdfTools();
  void setPdfToolsLocked(bool on);
  void closePdfTools();

  // The cloud-actions submenu.
  uint64_t beginCloudActionsOpen();
  bool cloudActionsOpenCurrent(uint64_t generation);
  void scheduleCloseCloudActions();
  void cancelCloseCloudActions();
  void setCloudActionsLocked(bool on);
  void closeCloudActions();

  // A popup of a hierarchy lost the focus.
  void optionsBlurred();
  void optionsSubmenuBlurred(const std::string& name);
  void fileActionsBlurred();
  void multiFileActionsBlurred();
  void submenuBlurred();

  // Every popup menu closes.
  void closeAll();
  // The open file menu: "file_actions", else "multi_file_actions", else "".
  std::string parentMenuOpen();
  // After a submenu closed: its menu takes the focus back when nothing of the file menus holds
  // it, so that the menu still closes once the focus leaves it.
  void focusParentMenu();
  bool fileActionsStackFocused();

 private:
  struct pending {
    std::unique_ptr<ClockTimer> t;
  };
  using Slot = std::shared_ptr<pending>;
  // What runs after the lock is released: hides, events, focus.
  using FollowUp = std::function<void()>;

  // With mu_ held. `fn` runs under mu_ when the timer fires while `slot` still holds it.
  void schedule(Slot& slot, Duration delay, std::function<FollowUp()> fn);
  static void stop(Slot& slot);
  void clearOptionsBlur();

  void hideOptions();
  void hideGeneralActions();
  void hidePositionActions();
  // Hides `name` when it exists and sends `event` to `to`.
  bool hideWith(const std::string& name, const std::string& event, const std::string& to);
  void hidePdfTools();
  void hideCloudActions();
  void hideFileMenu(const std::string& name, const std::string& event);
  void hideFileMenuStack();
  // A submenu's pointer-leave close.
  void scheduleSubmenuClose(Slot& leave, bool& locked, uint64_t& generation, void (Stack::*hide)());
  void setLocked(bool& locked, Slot& timer, bool on);

  windowOps& ops_;
  afterFunc after_;

  std::mutex mu_;
  Slot gaBlur_;
  Slot paBlur_;
  Slot gaClose_;
  Slot paClose_;
  Slot faBlur_;
  Slot mfaBlur_;
  Slot pdfLeave_;
  Slot stackBlur_;
  bool pdfLocked_ = false;
  Slot pdfLockTimer_;
  uint64_t pdfGen_ = 0;
  Slot cloudLeave_;
  bool cloudLocked_ = false;
  Slot cloudLockTimer_;
  uint64_t cloudGen_ = 0;
};

}  // namespace tovik::wm
