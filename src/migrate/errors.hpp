// The failures the earlier version's formats report.
#pragma once

#include "base/error.hpp"

namespace tovik::migrate {

inline const Error ErrStoreUndecryptable =
    Sentinel("migrate: Electron settings store can't be decrypted");
inline const Error ErrNoSafeStorage = Sentinel("migrate: no usable safeStorage key in Local State");
inline const Error ErrSecretUnreadable = Sentinel("migrate: Electron secret can't be read");

}  // namespace tovik::migrate
