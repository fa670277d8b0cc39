// The toast: a small window hung centred below the drop window that shows a long operation's
// progress and result without taking the focus. mu_ is held only to read or write the fields
// below it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "service/interfaces.hpp"
#include "shell/app.hpp"
#include "wm/core.hpp"

namespace tovik::wm {

enum class toastPhase { Progress, Done, Error };
enum class toastLayout { Collapsed, Expanded };
// The toast's size in a layout and phase.
shell::Size toastSizes(toastLayout layout, toastPhase phase);

class DropWindow;
class Popups;

class ToastWindow : public service::Toast {
 public:
  // The toast is a popup window made by `popups`; it hangs below `drop`'s window.
  ToastWindow(Core& core, Popups& popups, DropWindow& drop);
  ToastWindow(const ToastWindow&) = delete;
  ToastWindow& operator=(const ToastWindow&) = delete;

  void ShowToast(const std::string& name, const std::string& folder_name,
                 const std::string& folder_path, const std::string& action) override;
  void ToastProgress(int percent) override;
  void ToastDone() override;
  void ToastError(const std::string& message) override;
  void HideToast() override;
  void SetToastExpanded(bool on) override;
  std::string ToastFolder() override;
  // Makes the toast window ahead of use, hidden, so its page has loaded by the first toast.
  void PrimeToast();
  // Moves a shown toast along with the drop window.
  void followDrop();

 private:
  struct state {
    std::string folderPath;
    toastPhase phase = toastPhase::Progress;
    toastLayout layout = toastLayout::Collapsed;
    bool popup = false;
  };

  // Under the drop window at the size of the toast's phase and layout.
  void placeToast();
  void finishToast(toastPhase phase, std::optional<std::string> message);

  Core& core_;
  Popups& popups_;
  DropWindow& drop_;
  std::mutex mu_;
  state state_;
};

}  // namespace tovik::wm
