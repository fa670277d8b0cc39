/*
 * Looks up the two required pages in the given file set and stops at the first absent one, naming
 * it in the error.
 */
#include "app/ui_bundle.hpp"

namespace tovik::app {

Result<void> CheckUIBundle(const assets::FileSet& pages) {
  for (const char* required : {"index.html", "drop_window/index.html"}) {
    if (!pages.Exists(required)) {
      return Fail(Errorf(
          "the UI bundle is missing from this build ({} not found): build the web pages first "
          "(npm run build in frontend/), then build the program again",
          required));
    }
  }
  return {};
}

}  // namespace tovik::app
