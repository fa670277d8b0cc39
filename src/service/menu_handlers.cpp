// The popups' requests: the file menus with their rows and remembered targets, the PDF-tools and
// options menus, the drop window's anchor, folder renames and colours, the quick-action slots and
// the toast the drop page drives itself.
#include "service/menu_handlers.hpp"

#include "domain/extensions.hpp"
#include "service/adapters.hpp"
#include "service/args.hpp"
#include "service/batch.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::service {
namespace {

// What the drop page tells about a folder item; other keys are relayed, not read.
struct folderSummary {
  // openFileActions uses these for a whole-folder menu, in place of the checks it makes on a
  // single file's name.
  bool hasZip = false;
  bool hasCreatePdf = false;
  bool hasPdfTools = false;
};

// The one argument of "open-options", an object; both members are handed to OpenOptions as they
// are.
struct optionsArg {
  domain::Offset offset;
  bool showFolders = false;
};

// Gives the bare names in list order, as the domain checks on which menu rows to show take names,
// not records.
std::vector<std::string> names(const std::vector<domain::StoredFile>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(f.Name);
  return out;
}

}  // namespace
}  // namespace tovik::service

// Ties JSON keys to the members they fill. A specialisation has to stand in a namespace that
// encloses its template, so the service namespace is closed above and opened again below. It must
// also come before the handlers that parse the type.
template <>
struct tovik::json::Fields<tovik::service::folderSummary> {
  using T = tovik::service::folderSummary;
  static constexpr auto kList =
      std::make_tuple(json::F("hasZip", &T::hasZip), json::F("hasCreatePdf", &T::hasCreatePdf),
                      json::F("hasPdfTools", &T::hasPdfTools));
};

// A new member of optionsArg needs an entry here too, or it keeps its default.
template <>
struct tovik::json::Fields<tovik::service::optionsArg> {
  using T = tovik::service::optionsArg;
  static constexpr auto kList =
      std::make_tuple(json::F("offset", &T::offset), json::F("showFolders", &T::showFolders));
};

namespace tovik::service {

// Builds one table from request names to handlers and passes it to the router. The small handlers
// hold copies of the menus, toast and cloud pointers, and others hold `this`, so all of these must
// outlive the handlers. Requests that need no more than one call on a popup are written in place;
// the rest go to a method below.
void MenuHandlers::Register(ipc::Router& router) {
  Menus* menus = d_.Menus;
  Toast* toast = d_.Toast;
  CloudMenus* cloud_menus = d_.CloudMenus;
  // Without a cloud-actions popup these do nothing.
  auto cloud = [cloud_menus](auto op) {
    return windowAction([cloud_menus, op] {
      if (cloud_menus != nullptr) (cloud_menus->*op)();
    });
  };
  // The left and right quick actions differ only in the settings field they write, so both share
  // setQuickAction.
  auto slot = [this](domain::QuickAction settings::Values::*field) {
    return ipc::Handler([this, field](const Context&, const ipc::Call& call) {
      return setQuickAction(field, call);
    });
  };
  std::pair<const char*, ipc::Handler> table[] = {
      {"open-file-actions", bind(this, &MenuHandlers::openFileActions)},
      {"open-multi-file-actions", bind(this, &MenuHandlers::openMultiFileActions)},
      {"file-rename-selected", bind(this, &MenuHandlers::fileRenameSelected)},
      {"multi-file-rename-selected", bind(this, &MenuHandlers::multiFileRenameSelected)},
      {"open-pdf-tools", bind(this, &MenuHandlers::openPdfTools)},
      {"close-pdf-tools", windowAction([menus] { menus->ClosePdfTools(); })},
      {"schedule-close-pdf-tools", windowAction([menus] { menus->ScheduleClosePdfTools(); })},
      {"cancel-close-pdf-tools", windowAction([menus] { menus->CancelClosePdfTools(); })},
      {"set-pdf-tools-locked", boolAction([menus](bool on) { menus->SetPdfToolsLocked(on); })},
      {"open-options", bind(this, &MenuHandlers::openOptions)},
      {"close-options", windowAction([menus] { menus->CloseOptions(); })},
      {"open-general-actions", openAt([menus](const std::string& w, domain::Offset at) {
         menus->OpenGeneralActions(w, at);
       })},
      {"close-general-actions", windowAction([menus] { menus->CloseGeneralActions(); })},
      {"schedule-close-general-actions",
       windowAction([menus] { menus->ScheduleCloseGeneralActions(); })},
      {"cancel-close-general-actions",
       windowAction([menus] { menus->CancelCloseGeneralActions(); })},
      {"open-position-actions", openAt([menus](const std::string& w, domain::Offset at) {
         menus->OpenPositionActions(w, at);
       })},
      {"close-position-actions", windowAction([menus] { menus->ClosePositionActions(); })},
      {"schedule-close-position-actions",
       windowAction([menus] { menus->ScheduleClosePositionActions(); })},
      {"cancel-close-position-actions",
       windowAction([menus] { menus->CancelClosePositionActions(); })},
      {"set-window-position", bind(this, &MenuHandlers::setWindowPosition)},
      {"open-folder-rename", bind(this, &MenuHandlers::openFolderRename)},
      {"close-folder-rename", windowAction([menus] { menus->CloseFolderRename(); })},
      {"folder-rename-color-picker-active",
       boolAction([menus](bool on) { menus->SetFolderRenamePicker(on); })},
      {"rename-folder", bind(this, &MenuHandlers::renameFolder)},
      {"set-holder-color", bind(this, &MenuHandlers::setHolderColor)},
      {"open-quick-actions", bind(this, &MenuHandlers::openQuickActions)},
      {"close-quick-actions", windowAction([menus] { menus->CloseQuickActions(); })},
      {"set-quick-action-left", slot(&settings::Values::QuickActionLeft)},
      {"set-quick-action-right", slot(&settings::Values::QuickActionRight)},
      {"show-toast", bind(this, &MenuHandlers::showToast)},
      {"update-toast-progress", bind(this, &MenuHandlers::updateToastProgress)},
      {"toast-done", windowAction([toast] { toast->ToastDone(); })},
      {"toast-error", bind(this, &MenuHandlers::toastError)},
      {"hide-toast", windowAction([toast] { toast->HideToast(); })},
      {"toast-close", windowAction([toast] { toast->HideToast(); })},
      {"toast-open-folder", bind(this, &MenuHandlers::toastOpenFolder)},
      {"toast-set-expanded", boolAction([toast](bool on) { toast->SetToastExpanded(on); })},
      {"close-cloud-actions", cloud(&CloudMenus::CloseCloudActions)},
      {"schedule-close-cloud-actions", cloud(&CloudMenus::ScheduleCloseCloudActions)},
      {"cancel-close-cloud-actions", cloud(&CloudMenus::CancelCloseCloudActions)},
      {"set-cloud-actions-locked", boolAction([cloud_menus](bool on) {
         if (cloud_menus != nullptr) cloud_menus->SetCloudActionsLocked(on);
       })},
  };
  // The table is not const so that its handlers can be moved out.
  for (auto& [name, handler] : table) router.Handle(name, std::move(handler));
}

// Zero stands for no cloud service as well as for none connected, so the menus need no separate
// case.
int MenuHandlers::connectedClouds() { return d_.Clouds == nullptr ? 0 : d_.Clouds->Connected(); }

// Reads four arguments: the file, the offset, whether the menu is for the whole folder, and the
// folder's summary. It works out the rows, remembers the targets for later requests from the
// popup, then opens the menu.
Answer MenuHandlers::openFileActions(const Context&, const ipc::Call& call) {
  domain::StoredFile file;
  domain::Offset at;
  bool whole = false;
  folderSummary summary;
  if (auto r = Args(call, file, at, whole, summary); !r) return Fail(r.error());
  // The file and summary are read twice: typed for the decisions here, and raw so that the popup
  // gets the keys that are not read too.
  auto raw_file = rawArg(call, 0);
  if (!raw_file) return Fail(raw_file.error());
  auto raw_summary = rawArg(call, 3);
  if (!raw_summary) return Fail(raw_summary.error());

  MenuRows rows{.Clouds = connectedClouds()};
  if (whole) {
    rows.Zip = summary.hasZip;
    rows.CreatePdf = summary.hasCreatePdf;
    rows.PdfTools = summary.hasPdfTools;
  } else {
    // An extension of "pdf" turns on both Zip and PdfTools, while "zip" turns on neither. Edit is
    // set only in this branch.
    std::string ext = domain::Extension(file.Name);
    std::vector<std::string> one{file.Name};
    rows.Edit = domain::CanEdit(file.Name);
    rows.Zip = ext != "zip";
    rows.CreatePdf = domain::CanShowCreatePdf(one);
    rows.PdfTools = ext == "pdf";
  }
  // A whole-folder menu for a record without a folder acts on the one file.
  if (whole && !file.Folder.empty()) {
    // Remembers either a folder name or a list of files, never both. With a folder, the files are
    // found when stashedTargets is asked for them.
    s_.stashTargets({}, file.Folder);
  } else {
    s_.stashTargets({file}, "");
  }
  // The popup gets the summary only for a whole-folder menu, and null otherwise.
  d_.Menus->OpenFileActions(at, rows,
                            {*raw_file, whole, whole ? *raw_summary : json::Value(nullptr)});
  return nullptr;
}

// Like openFileActions, but the rows are judged on all the names together, and the targets are
// always the listed files, without a folder.
Answer MenuHandlers::openMultiFileActions(const Context&, const ipc::Call& call) {
  std::vector<domain::StoredFile> files;
  domain::Offset at;
  if (auto r = Args(call, files, at); !r) return Fail(r.error());
  auto raw_files = rawArg(call, 0);
  if (!raw_files) return Fail(raw_files.error());
  // Must be taken before the files are moved into the stash below.
  auto list = names(files);
  MenuRows rows{.Zip = domain::CanShowZip(list),
                .CreatePdf = domain::CanShowCreatePdf(list),
                .PdfTools = domain::CanShowPdfTools(list),
                .Clouds = connectedClouds()};
  // Remembered before the menu opens, so that a request from the popup finds its targets.
  s_.stashTargets(std::move(files), "");
  d_.Menus->OpenMultiFileActions(at, rows, {*raw_files});
  return nullptr;
}

// The file is not parsed here, only relayed. The menu is hidden and the drop window focused before
// the page is told to start the rename.
Answer MenuHandlers::fileRenameSelected(const Context&, const ipc::Call& call) {
  auto raw_file = rawArg(call, 0);
  if (!raw_file) return Fail(raw_file.error());
  d_.Menus->HideFileActions();
  d_.Menus->FocusDrop();
  s_.emit("drop", "file-rename-selected", {*raw_file});
  return nullptr;
}

// Either menu can send this request, so both are hidden. That happens once the arguments are read,
// but before the targets are looked up, so a failed lookup still leaves the menus closed.
Answer MenuHandlers::multiFileRenameSelected(const Context& ctx, const ipc::Call& call) {
  std::vector<domain::StoredFile> files;
  if (auto r = Args(call, files); !r) return Fail(r.error());
  auto raw_files = rawArg(call, 0);
  if (!raw_files) return Fail(raw_files.error());
  d_.Menus->HideMultiFileActions();
  d_.Menus->HideFileActions();
  if (!files.empty()) {
    s_.emit("drop", "multi-file-rename-selected", {*raw_files});
    return nullptr;
  }
  // An empty list comes from a whole-folder file menu: rename what it was opened for.
  auto targets = s_.stashedTargets(ctx);
  if (!targets) return Fail(Errorf("listing folder to rename: {}", targets.error()));
  // With no files there is nothing to rename: no event goes out and the request still succeeds.
  if (!targets->empty()) s_.emit("drop", "multi-file-rename-selected", {json::Write(*targets)});
  return nullptr;
}

// Hands OpenPdfTools a callback instead of the content, so the targets are looked up when the
// callback runs, not when the request comes in. It copies `ctx`, as it may run after this method
// has returned.
Answer MenuHandlers::openPdfTools(const Context& ctx, const ipc::Call& call) {
  domain::Offset at;
  if (auto r = Args(call, at); !r) return Fail(r.error());
  d_.Menus->OpenPdfTools(call.Window, at, [this, ctx]() -> std::optional<PdfToolsContent> {
    auto targets = s_.stashedTargets(ctx);
    if (!targets) {
      // The callback has no way to pass an error on, so a failed lookup is logged and gives no
      // content, the same result as for files that PDF tools are not offered for.
      d_.Log.Warn("listing PDF tools targets", {Attr("err", targets.error())});
      return std::nullopt;
    }
    if (!domain::CanShowPdfTools(names(*targets))) return std::nullopt;
    // The count goes along with the list, already written as JSON.
    return PdfToolsContent{json::Write(*targets), static_cast<int>(targets->size())};
  });
  return nullptr;
}

// Passes on the window that made the request, as openPdfTools does, along with the offset.
Answer MenuHandlers::openOptions(const Context&, const ipc::Call& call) {
  optionsArg options;
  if (auto r = Args(call, options); !r) return Fail(r.error());
  d_.Menus->OpenOptions(call.Window, options.offset, options.showFolders);
  return nullptr;
}

Answer MenuHandlers::setWindowPosition(const Context&, const ipc::Call& call) {
  domain::WindowPosition position;
  if (auto r = Args(call, position); !r) return Fail(r.error());
  // An argument that parses can still name an unknown position. Checking here reports it as a bad
  // argument and keeps it from being saved.
  if (!position.Valid()) {
    return Fail(
        Errorf("{}: unknown window position {}", ipc::ErrBadArgument, Quote(position.value)));
  }
  // Goes through Menus and not straight to the settings, unlike the quick actions and folder
  // colours; a failure here is reported to the caller.
  if (auto r = d_.Menus->SetWindowPosition(position); !r) {
    return Fail(Errorf("saving window position: {}", r.error()));
  }
  return nullptr;
}

Answer MenuHandlers::openFolderRename(const Context&, const ipc::Call& call) {
  std::string folder;
  domain::Offset at;
  if (auto r = Args(call, folder, at); !r) return Fail(r.error());
  d_.Menus->OpenFolderRename(folder, at);
  return nullptr;
}

// Renames in the store first, then saves the active folder, then refreshes. The answer is the name
// the store reports, which is also the one saved, so the caller should go by it and not by the
// name it asked for.
Answer MenuHandlers::renameFolder(const Context& ctx, const ipc::Call& call) {
  std::string from, to;
  if (auto r = Args(call, from, to); !r) return Fail(r.error());
  auto used = d_.Store->RenameFolder(from, to);
  if (!used) {
    // A failed rename is logged and answered with null, not with an error, so the caller has to
    // check for null.
    d_.Log.Warn("renaming folder", {Attr("from", from), Attr("to", to), Attr("err", used.error())});
    return nullptr;
  }
  // The folder already has its new name here, so a failed save is only logged, and the refresh and
  // the answer still follow.
  if (auto r = d_.Settings->Update([&](settings::Values& v) { v.Folder = *used; }); !r) {
    d_.Log.Warn("saving active folder after rename", {Attr("err", r.error())});
  }
  s_.refresh(ctx);
  return *used;
}

Answer MenuHandlers::setHolderColor(const Context&, const ipc::Call& call) {
  std::string folder, color;
  if (auto r = Args(call, folder, color); !r) return Fail(r.error());
  // Adds or replaces the colour of this one folder; the entries of other folders stay.
  if (auto r = d_.Settings->Update([&](settings::Values& v) { v.HolderColor[folder] = color; });
      !r) {
    return Fail(Errorf("saving holder colour: {}", r.error()));
  }
  // The colour is saved by now, so a missing event sender or a failed broadcast does not fail the
  // request.
  if (d_.Events != nullptr) {
    if (auto r = d_.Events->Broadcast("holder-color-changed", {folder, color}); !r) {
      d_.Log.Warn("broadcasting holder colour", {Attr("err", r.error())});
    }
  }
  return nullptr;
}

// The side is passed on as plain text; which setting a choice changes depends on the request sent
// later, "set-quick-action-left" or "set-quick-action-right".
Answer MenuHandlers::openQuickActions(const Context&, const ipc::Call& call) {
  std::string side;
  domain::Offset at;
  if (auto r = Args(call, side, at); !r) return Fail(r.error());
  d_.Menus->OpenQuickActions(side, at);
  return nullptr;
}

// `field` says which member of the settings to write. An unknown action is refused before anything
// is stored.
Answer MenuHandlers::setQuickAction(domain::QuickAction settings::Values::*field,
                                    const ipc::Call& call) {
  domain::QuickAction action;
  if (auto r = Args(call, action); !r) return Fail(r.error());
  if (!action.Valid()) {
    return Fail(Errorf("{}: unknown quick action {}", ipc::ErrBadArgument, Quote(action.value)));
  }
  if (auto r = d_.Settings->Update([&](settings::Values& v) { v.*field = action; }); !r) {
    return Fail(Errorf("saving quick action: {}", r.error()));
  }
  // Sent only after a successful save. It carries neither the side nor the action, so the page has
  // to look up the new values itself.
  s_.emit("drop", "quick-actions-changed", {});
  return nullptr;
}

// The four texts are read by position: title, folder, path, action.
Answer MenuHandlers::showToast(const Context&, const ipc::Call& call) {
  std::string title, folder, path, action;
  if (auto r = Args(call, title, folder, path, action); !r) return Fail(r.error());
  d_.Toast->ShowToast(title, folder, path, action);
  return nullptr;
}

// Progress comes in as a double, since JSON numbers may have fractions, and toastPercent turns it
// into what the toast takes.
Answer MenuHandlers::updateToastProgress(const Context&, const ipc::Call& call) {
  double percent = 0;
  if (auto r = Args(call, percent); !r) return Fail(r.error());
  d_.Toast->ToastProgress(toastPercent(percent));
  return nullptr;
}

// Needs a handler of its own because it carries a message, unlike "toast-done", which takes no
// argument and is handled in the table.
Answer MenuHandlers::toastError(const Context&, const ipc::Call& call) {
  std::string message;
  if (auto r = Args(call, message); !r) return Fail(r.error());
  d_.Toast->ToastError(message);
  return nullptr;
}

// The folder comes from the toast itself and not from the request, so the call's arguments are
// ignored.
Answer MenuHandlers::toastOpenFolder(const Context&, const ipc::Call&) {
  std::string folder = d_.Toast->ToastFolder();
  // A toast without a folder has nothing to open, which is not an error.
  if (folder.empty()) return nullptr;
  if (auto r = d_.Shell->OpenPath(folder); !r) {
    return Fail(Errorf("opening toast folder: {}", r.error()));
  }
  return nullptr;
}

}  // namespace tovik::service
