// Stand-ins until the popup windows and their close stack land; only the toast is made here.
#include "wm/manager.hpp"

namespace tovik::wm {

void Manager::CloseContextWindows() {}
void Manager::positionPicked() {}
void Manager::watchMenu(const std::shared_ptr<shell::Window>&) {}

// Lookup and creation share createMu_, so two callers asking at once cannot both miss and make the
// window twice. Null means creation failed or an absent window isn't the toast.
std::shared_ptr<shell::Window> Manager::ensure(std::string_view name) {
  std::lock_guard lock(createMu_);
  if (auto window = app_.FindWindow(name)) return window;
  if (name != "toast") return nullptr;
  auto options = baseOptions(name, {168, 28});
  // Matches the collapsed progress size in toastSizes; placeMenu replaces both limits when the
  // size changes.
  options.min_size = options.max_size = {168, 28};
  auto made = app_.NewWindow(std::move(options));
  if (!made) {
    log_.Warn("creating window", {{"window", name}, {"err", made.error()}});
    return nullptr;
  }
  return *made;
}

void Manager::placeMenu(const std::shared_ptr<shell::Window>& window, shell::Point origin,
                        shell::Size size) {
  // Limits change before the bounds: a toast limited to 168x28 has to admit 216x112 before
  // expanding to it.
  window->SetMinSize(size);
  window->SetMaxSize(size);
  window->SetBounds({origin.x, origin.y, size.width, size.height});
}

}  // namespace tovik::wm
