// The platform layer's shared sentinels.
#pragma once

#include "base/error.hpp"

namespace tovik::platform {

// The desktop offers no such facility here; callers fall back (the window manager then places
// and shows windows through the desktop shell).
inline const Error ErrUnsupportedPlatform = Sentinel("platform: not supported on this platform");
inline const Error ErrNoWindowHandle = Sentinel("platform: no window handle");
inline const Error ErrNoFiles = Sentinel("platform: no files");

}  // namespace tovik::platform
