// Takes over the earlier desktop version's settings, cloud tokens and launch-at-login entries on
// the first start in a data folder that still holds its "config.json".
#pragma once

#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"
#include "domain/enums.hpp"
#include "migrate/convert.hpp"
#include "storage/store.hpp"

namespace tovik::app {

// Runs only while the data folder holds "config.json" and no "settings.json"; writing
// "settings.json" ends it for good, and everything before that is safe to repeat. `keys` are the
// earlier store's key strings; a storage location inside one of `own` is not taken over.
Result<void> importElectron(const std::string& data_dir, const domain::DistributionChannel& channel,
                            const Logger& log,
                            const std::vector<std::string>& keys = migrate::BuiltInStoreKeys(),
                            const std::vector<storage::OwnFolder>& own = {});

// Removes the earlier version's launch-at-login entries and any other that runs this program
// but "Tovik", then writes "Tovik" when `on`.
Result<void> replaceElectronRunEntry(bool on);

// Removes the earlier version's web engine profile from the data folder.
void removeLeftovers(const std::string& data_dir, const Logger& log);

}  // namespace tovik::app
