#pragma once

#include "assets/file_set.hpp"
#include "base/result.hpp"

namespace tovik::app {

// The pages every start needs; a build without them can't show a window.
Result<void> CheckUIBundle(const assets::FileSet& pages);

}  // namespace tovik::app
