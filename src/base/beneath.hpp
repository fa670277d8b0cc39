// Paths opened beneath an open folder without following symbolic links, so that a link placed
// inside a folder Tovik owns can never lead an open, a write or a delete out of it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

#include "base/files.hpp"
#include "base/result.hpp"

namespace tovik {

// Opens `rel` beneath the open folder `base`, following no symbolic link on the way or at the
// end (a link met gives an error wrapping ErrSymlink). `rel` is a relative "/" path without "."
// or ".." segments; "" opens `base` itself. `flags` and `mode` are those of openat; O_CLOEXEC and
// O_NOFOLLOW are added. Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or
// OpenBeneathBySegments where the kernel has no openat2.
Result<UniqueFd> OpenBeneath(int base, std::string_view rel, int flags, mode_t mode = 0);
// The same by one openat with O_NOFOLLOW per segment.
Result<UniqueFd> OpenBeneathBySegments(int base, std::string_view rel, int flags, mode_t mode = 0);

// The folder `rel` beneath `base`, opened for reading after making it and its missing parents
// (permissions `mode`); every segment is entered without following links. `before_make` hears
// the relative path of each folder just before it is made.
Result<UniqueFd> MakeDirsBeneath(int base, std::string_view rel, mode_t mode = 0755,
                                 const std::function<void(std::string_view)>& before_make = {});

}  // namespace tovik
