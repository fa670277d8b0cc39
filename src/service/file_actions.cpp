// What the user does to stored files from the file menus: copy or move them to a folder picked
// in a dialog, delete, rename, show their properties or select them in the file manager.
#include "service/file_actions.hpp"

#include "base/files.hpp"
#include "service/args.hpp"
#include "service/batch.hpp"
#include "service/questions.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

// Tells the JSON layer how a rename entry is read. It has to stand before renameFiles, whose Args
// call decodes a list of these; a specialization must be declared before its first use.
template <>
struct tovik::json::Fields<tovik::service::fileRename> {
  using T = tovik::service::fileRename;
  // The quoted names are the keys the pages send, so changing one breaks the bridge even though
  // the code still compiles.
  static constexpr auto kList =
      std::make_tuple(json::F("file", &T::file), json::F("newName", &T::newName));
};

namespace tovik::service {

void FileActions::Register(ipc::Router& router) {
  // Makes one handler per scope and direction. The returned handler holds both by value, as this
  // lambda is gone once Register returns, but it keeps a bare pointer to this object, which must
  // outlive the router's use of it.
  auto transfer_handler = [this](transferScope scope, bool move) {
    return ipc::Handler([this, scope, move](const Context& ctx, const ipc::Call& call) {
      return transferHandler(scope, move, ctx, call);
    });
  };
  std::pair<const char*, ipc::Handler> table[] = {
      {"copy-file-to", transfer_handler(transferScope::one, false)},
      {"move-file-to", transfer_handler(transferScope::one, true)},
      {"delete-file", bind(this, &FileActions::deleteFile)},
      {"copy-selected-to", transfer_handler(transferScope::selected, false)},
      {"move-selected-to", transfer_handler(transferScope::selected, true)},
      {"delete-selected-files", bind(this, &FileActions::deleteSelectedFiles)},
      {"copy-all-to", transfer_handler(transferScope::all, false)},
      {"move-all-to", transfer_handler(transferScope::all, true)},
      {"clear-all", bind(this, &FileActions::clearAll)},
      {"rename-file", bind(this, &FileActions::renameFile)},
      {"rename-files", bind(this, &FileActions::renameFiles)},
      {"show-file-properties", bind(this, &FileActions::showFileProperties)},
      {"show-files-properties", bind(this, &FileActions::showFilesProperties)},
      {"show-more-options", bind(this, &FileActions::showMoreOptions)},
  };
  for (auto& [name, handler] : table) router.Handle(name, std::move(handler));
}

// An empty path is passed on as a success: it means that nothing was chosen, and transferHandler
// ends quietly on it.
Result<std::string> FileActions::pickTarget(bool move) {
  auto folder = d_.Dialogs->PickFolder(move ? "Move to" : "Copy to", "");
  if (!folder) return Fail(Errorf("choosing target folder: {}", folder.error()));
  return folder;
}

// The scope only decides how the records are gathered. Choosing the target, checking it and
// transferring are the same for all scopes, and the null answers along the way mean there was
// nothing to do.
Answer FileActions::transferHandler(transferScope scope, bool move, const Context& ctx,
                                    const ipc::Call& call) {
  std::vector<domain::StoredFile> records;
  std::string label;
  switch (scope) {
    case transferScope::one: {
      domain::StoredFile file;
      // When set, the record only names a folder, and everything listed in that folder is
      // transferred in place of the one file.
      bool whole = false;
      if (auto r = Args(call, file, whole); !r) return Fail(r.error());
      if (!whole) {
        records.push_back(std::move(file));
        break;
      }
      if (file.Folder.empty()) return nullptr;
      auto listed = d_.Store->ListFolder(ctx, file.Folder);
      if (!listed) return Fail(Errorf("listing folder: {}", listed.error()));
      records = std::move(*listed);
      // Only a whole-folder transfer sets the label; for the other scopes the toast gets an empty
      // one.
      label = file.Folder;
      break;
    }
    case transferScope::selected:
      if (auto r = Args(call, records); !r) return Fail(r.error());
      if (records.empty()) return nullptr;
      break;
    case transferScope::all: {
      auto listed = d_.Store->List(ctx);
      if (!listed) return Fail(Errorf("listing storage: {}", listed.error()));
      if (listed->empty()) return nullptr;
      records = std::move(*listed);
      break;
    }
  }
  auto target = pickTarget(move);
  if (!target) return Fail(target.error());
  if (target->empty()) return nullptr;
  // Copies into the shelf or Tovik's data would be listed, moved or deleted with them.
  if (auto r = d_.Store->CheckOutFolder(*target, DirName(d_.Settings->Path())); !r) {
    // The user sees the refusal in the toast, and the page gets the same error as its answer.
    s_.tellError(batchTitle(records.size(), records[0].Name), move ? "Moving" : "Copying",
                 r.error());
    return Fail(r.error());
  }
  // Closed only once a target has been chosen and accepted, so a canceled dialog leaves the menu
  // open.
  if (scope == transferScope::all) d_.Menus->CloseGeneralActions();
  transfer(ctx, records, *target, move, label);
  // The target was checked to lie outside the shelf, so a copy changes nothing the pages show,
  // while a move takes files away.
  if (move) s_.refresh(ctx);
  return nullptr;
}

// Handles the records one at a time. A failure is logged and counted but doesn't stop the rest;
// only cancellation ends the batch early.
void FileActions::transfer(const Context& ctx, const std::vector<domain::StoredFile>& records,
                           const std::string& target, bool move, const std::string& folder_label) {
  batchToast toast(*d_.Toast,
                   {batchTitle(records.size(), records.empty() ? "" : records[0].Name),
                    folder_label, target, move ? "Moving" : "Copying"},
                   sumSizes(records, &domain::StoredFile::Size), records.size(), false);
  // Collects the paths this batch has put in the target and is handed to every copy and move, so
  // the store can tell them from files that were there before.
  storage::Placed placed;
  size_t failed = 0;
  int64_t done = 0;
  for (const auto& record : records) {
    // Progress within a file is counted on top of the finished ones: after a file of 100 bytes,
    // the next one's bytes start from 100.
    storage::Progress progress = toast.fileBytes(done);
    std::optional<Error> err;
    if (auto abs = d_.Store->AbsPath(record); !abs) {
      err = abs.error();
    } else if (move) {
      auto moved = d_.Store->MoveTo(ctx, *abs, target, record.ThumbnailPath, progress, &placed);
      // The path is noted apart from the error, since a move can report both: the file has arrived
      // but a later step failed.
      if (!moved.Path.empty()) placed.insert(moved.Path);
      err = moved.Err;
    } else if (auto copied = d_.Store->CopyTo(ctx, *abs, target, progress, &placed); copied) {
      placed.insert(*copied);
    } else {
      err = copied.error();
    }
    // A file that already is its own target needs no transfer, so it is neither logged nor counted
    // as failed.
    if (err && !Is(*err, storage::ErrSameFile)) {
      d_.Log.Warn("transferring file",
                  {Attr("file", record.Name), Attr("move", move), Attr("err", *err)});
      ++failed;
    }
    // Failed records add their size too; otherwise the bar would fall short of the total, which
    // sums all records.
    done = addSize(done, record.Size);
    toast.bytesDone(done);
    // Checked after the work, so the file in hand is still counted before the loop ends.
    if (ctx.Done()) break;
  }
  toast.end(failed, records.size());
  // The target opens even if some files failed, and failing to open it doesn't fail the transfer.
  if (auto r = d_.Shell->OpenPath(target); !r) {
    d_.Log.Warn("opening target folder", {Attr("err", r.error())});
  }
}

// Returns the stored path of the removed file, which deleteFile and deleteSelectedFiles send to
// the pages so that they drop its tile.
Result<std::string> FileActions::removeFile(const domain::StoredFile& file) {
  auto abs = d_.Store->AbsPath(file);
  if (!abs) return Fail(abs.error());
  // A file already gone is as removed as the page needs: its tile goes away.
  if (auto r = d_.Store->Remove(*abs, file.ThumbnailPath); !r && !Is(r.error(), ErrNotExist)) {
    return Fail(r.error());
  }
  return d_.Store->StoredPath(*abs);
}

Answer FileActions::deleteFile(const Context& ctx, const ipc::Call& call) {
  domain::StoredFile file;
  bool whole = false;
  if (auto r = Args(call, file, whole); !r) return Fail(r.error());
  if (whole && !file.Folder.empty()) {
    // A whole folder goes in one click only after the question Clear Folder asks.
    if (!d_.Dialogs->Confirm("drop", ClearFolderQuestion(file.Folder))) return nullptr;
    if (auto r = d_.Store->ClearFolder(ctx, file.Folder); !r) {
      d_.Log.Warn("deleting folder", {Attr("folder", file.Folder), Attr("err", r.error())});
      return nullptr;
    }
    d_.Menus->HideFileActions();
    // Clearing a folder gives no list of removed paths to patch with, so the pages are refreshed
    // in full.
    s_.refresh(ctx);
    return nullptr;
  }
  auto removed = removeFile(file);
  if (!removed) {
    d_.Log.Warn("deleting file", {Attr("file", file.Name), Attr("err", removed.error())});
    return nullptr;
  }
  d_.Menus->HideFileActions();
  // The first list holds removed paths, the second renames; a patch spares the pages a full
  // refresh.
  s_.sendPatch({*removed}, {});
  return nullptr;
}

// Stops at the first failure or on cancellation but still reports what is gone. If the second of
// three files fails, the patch names the first, the third is untouched and the menu stays open.
Answer FileActions::deleteSelectedFiles(const Context& ctx, const ipc::Call& call) {
  std::vector<domain::StoredFile> files;
  if (auto r = Args(call, files); !r) return Fail(r.error());
  std::vector<std::string> removed;
  bool all = true;
  for (const auto& file : files) {
    if (ctx.Done()) {
      all = false;
      break;
    }
    auto path = removeFile(file);
    if (!path) {
      d_.Log.Warn("deleting selected files", {Attr("err", path.error())});
      all = false;
      break;
    }
    removed.push_back(std::move(*path));
  }
  if (all) d_.Menus->HideMultiFileActions();
  s_.sendPatch(std::move(removed), {});
  return nullptr;
}

Answer FileActions::clearAll(const Context& ctx, const ipc::Call&) {
  if (!d_.Dialogs->Confirm("drop", ClearAllQuestion())) return nullptr;
  // A failure is only logged and the refresh below still runs, so the pages show whatever is left
  // in storage.
  if (auto r = d_.Store->ClearAll(ctx); !r) {
    d_.Log.Warn("clearing storage", {Attr("err", r.error())});
  }
  d_.Menus->CloseGeneralActions();
  s_.refresh(ctx);
  return nullptr;
}

// Renames one file and logs a failure itself, so renameFile and renameFiles only have to check for
// an empty result.
std::optional<domain::StoredFileRename> FileActions::rename(const Context& ctx,
                                                            const std::string& new_name,
                                                            const domain::StoredFile& file) {
  auto renamed = d_.Store->Rename(ctx, file, new_name);
  if (!renamed) {
    d_.Log.Warn("renaming file", {Attr("file", file.Name), Attr("err", renamed.error())});
    return std::nullopt;
  }
  // attachThumbnails works on a list in place, so the record is moved into a list of one and back
  // again.
  std::vector<domain::StoredFile> one{std::move(renamed->File)};
  s_.attachThumbnails(one);
  renamed->File = std::move(one[0]);
  return std::move(*renamed);
}

// A rename that fails answers false; only arguments that can't be decoded make the call an error.
Answer FileActions::renameFile(const Context& ctx, const ipc::Call& call) {
  domain::StoredFile file;
  std::string new_name;
  if (auto r = Args(call, file, new_name); !r) return Fail(r.error());
  auto renamed = rename(ctx, new_name, file);
  if (!renamed) return false;
  s_.sendPatch({}, {std::move(*renamed)});
  return true;
}

Answer FileActions::renameFiles(const Context& ctx, const ipc::Call& call) {
  std::vector<fileRename> list;
  if (auto r = Args(call, list); !r) return Fail(r.error());
  // Keeps one result per request in the same order, all false at first, so entries not reached
  // after a cancellation read as not renamed.
  std::vector<bool> results(list.size(), false);
  std::vector<domain::StoredFileRename> renamed;
  for (size_t i = 0; i < list.size() && !ctx.Done(); ++i) {
    auto one = rename(ctx, list[i].newName, list[i].file);
    // A failure doesn't stop the others: if the second of three fails, the answer is true, false,
    // true and the patch carries two renames.
    if (!one) continue;
    results[i] = true;
    renamed.push_back(std::move(*one));
  }
  s_.sendPatch({}, std::move(renamed));
  return json::Value(results);
}

void FileActions::showProperties(const Context& ctx, const std::vector<domain::StoredFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) {
    // Cancellation shows nothing at all, not the properties of the files gathered so far.
    if (ctx.Done()) return;
    // A stored link is never shown in its target's place.
    auto opened = d_.Store->OpenStored(file);
    if (!opened) {
      d_.Log.Warn("file properties rejected a path", {Attr("err", opened.error())});
      continue;
    }
    paths.push_back(std::move(opened->path));
  }
  // Every file may have been rejected above. Past this line the list of files can't be empty
  // either, so files[0] in the error title exists.
  if (paths.empty()) return;
  if (auto r = d_.Shell->ShowProperties(paths); !r) {
    s_.tellError(batchTitle(files.size(), files[0].Name), "Properties",
                 Errorf("showing file properties: {}", r.error()));
  }
}

Answer FileActions::showFileProperties(const Context& ctx, const ipc::Call& call) {
  domain::StoredFile file;
  if (auto r = Args(call, file); !r) return Fail(r.error());
  showProperties(ctx, {file});
  return nullptr;
}

Answer FileActions::showFilesProperties(const Context& ctx, const ipc::Call& call) {
  std::vector<domain::StoredFile> files;
  if (auto r = Args(call, files); !r) return Fail(r.error());
  // An empty selection isn't an error here: the targets the service has stashed are used in its
  // place.
  if (files.empty()) {
    auto targets = s_.stashedTargets(ctx);
    if (!targets) return Fail(Errorf("listing folder for properties: {}", targets.error()));
    files = std::move(*targets);
  }
  showProperties(ctx, files);
  return nullptr;
}

// Unlike the properties handlers, a failure here is returned to the page; one from the shell is
// also shown in the toast.
Answer FileActions::showMoreOptions(const Context&, const ipc::Call& call) {
  domain::StoredFile file;
  if (auto r = Args(call, file); !r) return Fail(r.error());
  auto opened = d_.Store->OpenStored(file);
  if (!opened) return Fail(opened.error());
  if (auto r = d_.Shell->ShowInExplorer(opened->path); !r) {
    Error err = Errorf("showing file in Explorer: {}", r.error());
    s_.tellError(file.Name, "Opening", err);
    return Fail(err);
  }
  return nullptr;
}

}  // namespace tovik::service
