// The immutable flag, which keeps even root from changing or deleting a file: tests use it to
// make a step fail where rights alone cannot.
#pragma once

#include <string>

namespace tovik::test {

// Sets or clears the flag; false where the file system or the user can't.
bool SetImmutable(const std::string& path, bool on);

}  // namespace tovik::test
