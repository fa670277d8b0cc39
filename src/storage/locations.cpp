// Judging storage locations: whether two name one folder, whether one may hold the storage,
// and whether a target lies in Tovik's own folders. All by identity, so a link or a bind mount
// is seen for the folder it reaches.
#include "base/folder_identity.hpp"
#include "storage/internal.hpp"

namespace tovik::storage {

bool SameRoot(const std::string& a, const std::string& b) {
  auto x = absoluteClean(a);
  auto y = absoluteClean(b);
  if (!x || !y) return false;
  if (*x == *y) return true;
  auto ix = IdentityOf(*x);
  auto iy = IdentityOf(*y);
  return ix && iy && *ix == *iy;
}

Result<std::string> CheckLocation(const std::string& path, const std::vector<OwnFolder>& own) {
  if (path.find('\0') != std::string::npos) {
    return Fail(Errorf("{}: {} holds a NUL character", ErrBadLocation, Quote(path)));
  }
  auto clean = absoluteClean(path);
  if (!clean) return Fail(clean.error());
  auto id = IdentityOf(*clean);
  auto top = IdentityOf("/");
  if (*clean == "/" || (id && top && *id == *top)) {
    return Fail(Errorf("{}: {} is the file-system root", ErrBadLocation, Quote(path)));
  }
  for (const OwnFolder& folder : own) {
    if (folder.Path.empty()) continue;
    auto dir = absoluteClean(folder.Path);
    if (!dir) return Fail(dir.error());
    auto in = InsideFolder(*clean, *dir);
    if (!in) return Fail(in.error());
    if (*in) {
      return Fail(Errorf("{}: {} is inside Tovik's {} {}", ErrBadLocation, Quote(path), folder.What,
                         Quote(*dir)));
    }
  }
  return *clean;
}

// A copy or move out never goes into the storage, the thumbnail cache or the data folder.
Result<void> Store::CheckOutFolder(const std::string& out_folder,
                                   const std::string& data_dir) const {
  auto target = absoluteClean(out_folder);
  if (!target) return Fail(target.error());
  auto root = absoluteClean(Root());
  if (!root) return Fail(root.error());
  for (const std::string& own :
       {JoinPath(*root, "storage"), JoinPath(*root, ".thumbnails"), data_dir}) {
    if (own.empty()) continue;
    auto dir = absoluteClean(own);
    if (!dir) return Fail(dir.error());
    auto in = InsideFolder(*target, *dir);
    if (!in) return Fail(in.error());
    if (*in) return Fail(ErrTargetInOwnFolders);
  }
  return {};
}

}  // namespace tovik::storage
