// What changed between two listings of the stored files, for the drop page that holds the first.
#pragma once

#include <optional>
#include <vector>

#include "domain/records.hpp"

namespace tovik::service {

// The patch that turns `before` into `after`, or none when it would change most of `after`
// (the whole list is then cheaper to send and to read). Paths are unique within each list.
// A file that `after` holds out of the order `before` gave it is sent again at its place.
std::optional<domain::ListPatch> DiffLists(const std::vector<domain::StoredFile>& before,
                                           const std::vector<domain::StoredFile>& after);

}  // namespace tovik::service
