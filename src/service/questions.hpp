// The questions asked before a whole shelf or folder is deleted with no way back: the tray's
// Clear, the general actions' "Clear Tovik" and the Clear Folder quick action ask the same.
#pragma once

#include <string>

#include "service/interfaces.hpp"

namespace tovik::service {

Confirmation ClearAllQuestion();
Confirmation ClearFolderQuestion(const std::string& folder);

}  // namespace tovik::service
