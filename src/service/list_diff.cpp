/*
 * Compares two listings by path. DiffLists splits `after` into new files and files both lists
 * hold, and has longestGrowingRun pick which shared files can stay put when their order changed.
 */
#include "service/list_diff.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tovik::service {
namespace {

// Marks the longest run of `seq` that only grows (not necessarily contiguous).
std::vector<bool> longestGrowingRun(const std::vector<size_t>& seq) {
  // For 0 1 3 4 5 6 7 8 2 9, the late 2 replaces the 3 here, yet the chain from 9 still leads
  // through 8 to 3, so just the 2 is left out.
  std::vector<size_t> tails;  // positions in `seq` of each run length's smallest last value
  std::vector<size_t> prev(seq.size(), SIZE_MAX);
  for (size_t i = 0; i < seq.size(); ++i) {
    auto at = std::ranges::lower_bound(tails, seq[i], {}, [&](size_t t) { return seq[t]; });
    // Links to the end of the run one shorter; SIZE_MAX ends the chain.
    if (at != tails.begin()) prev[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool> in(seq.size(), false);
  for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = prev[i]) in[i] = true;
  return in;
}

}  // namespace

std::optional<domain::ListPatch> DiffLists(const std::vector<domain::StoredFile>& before,
                                           const std::vector<domain::StoredFile>& after) {
  // The keys view the paths inside `before`, which outlives the map.
  std::unordered_map<std::string_view, size_t> place;
  place.reserve(before.size());
  for (size_t i = 0; i < before.size(); ++i) place.emplace(before[i].Path, i);

  domain::ListPatch patch;
  std::vector<bool> listed(before.size(), false);
  // The files both lists hold: their places before, and after.
  std::vector<size_t> was, is;
  for (size_t j = 0; j < after.size(); ++j) {
    auto it = place.find(after[j].Path);
    if (it == place.end()) {
      patch.Changed.push_back({static_cast<int64_t>(j), after[j]});
      continue;
    }
    listed[it->second] = true;
    was.push_back(it->second);
    is.push_back(j);
  }
  for (size_t i = 0; i < before.size(); ++i) {
    if (!listed[i]) patch.Removed.push_back(before[i].Path);
  }
  const bool ordered = std::ranges::is_sorted(was);
  const std::vector<bool> stays = ordered ? std::vector<bool>() : longestGrowingRun(was);
  for (size_t k = 0; k < was.size(); ++k) {
    // `ordered` must be tested first, since `stays` is empty then.
    if ((ordered || stays[k]) && before[was[k]] == after[is[k]]) continue;
    patch.Changed.push_back({static_cast<int64_t>(is[k]), after[is[k]]});
  }
  // Five changes in ten files still give a patch, six do not.
  if (2 * (patch.Removed.size() + patch.Changed.size()) > after.size()) return std::nullopt;
  // New files were collected before moved or changed ones, but places hold only when filled from
  // the front.
  std::ranges::sort(patch.Changed, {}, &domain::ListChange::At);
  return patch;
}

}  // namespace tovik::service
