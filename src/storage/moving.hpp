// The pieces of a storage move that the move itself and the next start's recovery share; not
// for other modules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "storage/store.hpp"

namespace tovik::storage {

// How far a move came, as its journal records it.
struct moveJournal {
  std::string From;     // the old root
  std::string To;       // the new root
  std::string Stage;    // kRenaming, kCopying or kPlacing
  std::string Staging;  // the copy's hidden folder in the new root
};

}  // namespace tovik::storage

template <>
struct tovik::json::Fields<tovik::storage::moveJournal> {
  using T = tovik::storage::moveJournal;
  static constexpr auto kList =
      std::make_tuple(json::F("from", &T::From), json::F("to", &T::To), json::F("stage", &T::Stage),
                      json::F("staging", &T::Staging));
};

namespace tovik::storage {

// The old "storage" is being renamed into the new root: done once it is gone from the old.
inline constexpr std::string_view kRenaming = "renaming";
// The old tree is being copied into the staging folder: undone by removing that folder.
inline constexpr std::string_view kCopying = "copying";
// The copy is complete and is being put in place: finished by placing it, committing the new
// root and removing the old tree.
inline constexpr std::string_view kPlacing = "placing";

// What a merge moved in, so that a failed merge can take it away again: each entry in its open
// folder (shared by the entries of one folder). A folder goes with everything in it.
class Made {
 public:
  void Add(std::shared_ptr<const UniqueFd> dir, const std::string& name, const std::string& path) {
    entries_.push_back({std::move(dir), name, path});
  }
  Result<void> Undo() {
    std::vector<Error> errs;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (auto r = RemoveAllAt(it->dir->Get(), it->name, it->path); !r) errs.push_back(r.error());
    }
    entries_.clear();
    if (auto err = Join(std::move(errs))) return Fail(*err);
    return {};
  }

 private:
  struct Entry {
    std::shared_ptr<const UniqueFd> dir;
    std::string name;
    std::string path;
  };
  std::vector<Entry> entries_;
};

struct Roots {
  UniqueFd old_fd;
  std::string old_root;
  std::string old_storage;
  UniqueFd new_fd;
  std::string new_root;
  std::string new_storage;
};

// Whether the entry "storage" of the open folder `root` is a shelf folder Tovik made.
bool isShelf(int root);
// Whether the open folder `dir` holds an entry `name` of any kind (a link included).
bool holds(int dir, const std::string& name);
// The journal written whole, or removed; nothing without a journal path.
Result<void> writeJournal(const MoveOptions& opts, const moveJournal& journal);
void dropJournal(const MoveOptions& opts);
Result<std::optional<moveJournal>> readJournal(const std::string& path);
// Puts the complete copy `staging` of the new root in place as its "storage": renamed there when
// the name is free, merged into Tovik's own shelf folder when one is there. What a merge moved
// is recorded in `made`.
Result<void> placeCopy(const Context& ctx, const Roots& roots, const std::string& staging,
                       Made& made, const MoveOptions& opts);

}  // namespace tovik::storage
