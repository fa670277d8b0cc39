/*
 * Derives the lock's name and claims the lock under it. The folder is made canonical before it is
 * hashed, so two spellings of one folder lead to the same name.
 */
#include "app/instance.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "base/files.hpp"

namespace tovik::app {
namespace {

// FNV-1a: a stable digest that keeps long folder paths within a socket name's 107 bytes.
uint64_t Digest(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  // Unsigned, because a byte above 0x7f would otherwise be sign-extended and flip the upper bits
  // of h too.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

Result<std::string> InstanceName(const std::string& instance_id, const std::string& data_folder) {
  auto canonical = CanonicalPath(data_folder);
  if (!canonical) return Fail(Errorf("single instance: {}", canonical.error()));
  // Padded to 16 hex digits, so the name's length varies with the instance id alone.
  return fmt::format("{}.{:016x}", instance_id, Digest(*canonical));
}

Result<std::unique_ptr<shell::SingleInstance>> ClaimInstance(const std::string& data_folder,
                                                             Logger log) {
  auto name = InstanceName(TOVIK_INSTANCE_ID, data_folder);
  if (!name) return Fail(name.error());
  return shell::SingleInstance::Claim(*name, nullptr, std::move(log));
}

}  // namespace tovik::app
