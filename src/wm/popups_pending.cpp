// Stand-ins until the popup windows and their close stack land.
#include "wm/manager.hpp"

namespace tovik::wm {

void Manager::CloseContextWindows() {}
void Manager::positionPicked() {}
void Manager::watchMenu(const std::shared_ptr<shell::Window>&) {}

}  // namespace tovik::wm
