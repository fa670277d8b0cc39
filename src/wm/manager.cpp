/*
 * Builds the four window parts around one Core and ties them to the application.
 */
#include "wm/manager.hpp"

namespace tovik::wm {

std::shared_ptr<Manager> Manager::New(shell::App& app, settings::Store& settings, Options opts) {
  std::shared_ptr<Manager> m(new Manager(app, settings, std::move(opts)));
  m->core_.SetOwner(m);
  // Held weakly, so the application's callback does not keep the manager alive.
  std::weak_ptr<Manager> weak = m;
  app.OnWindowCreated([weak](const std::shared_ptr<shell::Window>& window) {
    if (auto self = weak.lock()) self->popups_.watchMenu(window);
  });
  return m;
}

// popups_ and toast_ receive references to members constructed after them, so their constructors
// may keep these but must not use them yet.
Manager::Manager(shell::App& app, settings::Store& settings, Options opts)
    : core_(app, settings, std::move(opts)),
      popups_(core_, drop_, editor_settings_),
      toast_(core_, popups_, drop_),
      drop_(core_, popups_, toast_),
      editor_settings_(core_, popups_) {}

// The parts' timers and tasks end before the parts go.
Manager::~Manager() { Stop(); }

void Manager::Stop() { core_.Stop(); }

void Manager::StartMenus() {
  popups_.StartMenus();
  toast_.PrimeToast();
  if (popups_.visible("drop")) drop_.FocusDrop();
}

}  // namespace tovik::wm
