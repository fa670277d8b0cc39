/*
 * Tests the folder before the file name and stops at the first failure, so a caller sees one
 * error.
 */
#include "clouds/names.hpp"

#include "base/unicode.hpp"

namespace tovik::clouds {

Result<void> checkNames(std::string_view folder, std::string_view filename) {
  if (!ValidUTF8(folder)) return Fail(Error("clouds: the folder name is not valid UTF-8"));
  if (!ValidUTF8(filename)) return Fail(Error("clouds: the file name is not valid UTF-8"));
  return {};
}

}  // namespace tovik::clouds
