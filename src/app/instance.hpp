// One running Tovik per user and data folder: the single-instance lock named from the build's
// instance id and the data folder as the file system sees it, so a Tovik started with another
// --user-data-dir (a test, a second profile) runs beside the one the user has open.
#pragma once

#include <memory>
#include <string>

#include "base/log.hpp"
#include "base/result.hpp"
#include "shell/single_instance.hpp"

namespace tovik::app {

// The lock's name for `data_folder` (absolute): the instance id and a digest of the folder's
// canonical path. Touches nothing.
Result<std::string> InstanceName(const std::string& instance_id, const std::string& data_folder);

// Claims the lock for `data_folder`. When a Tovik of this user holds it already, tells it to
// show its drop window and fails with shell::ErrHandedOver. Null when another user holds the
// name (the program then runs without the lock).
Result<std::unique_ptr<shell::SingleInstance>> ClaimInstance(const std::string& data_folder,
                                                             Logger log);

}  // namespace tovik::app
