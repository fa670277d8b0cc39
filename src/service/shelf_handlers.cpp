// The drop page's shelf: listing, storing what is dropped or pasted, drag-out, the clipboard,
// opening files and folder paths.
#include "service/shelf_handlers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/numbers.hpp"
#include "base/unicode.hpp"
#include "base/url.hpp"
#include "domain/extensions.hpp"
#include "ipc/bytes.hpp"
#include "service/adapters.hpp"
#include "service/args.hpp"
#include "service/batch.hpp"
#include "service/questions.hpp"
#include "service/user_texts.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::service {

namespace {

using namespace std::chrono_literals;

// The single object that save-image-to-storage takes as its argument; the field list below ties
// its members to the page's keys.
struct storeParams {
  ipc::Bytes buffer;
  std::string filename;
  std::string extension;
  std::string folder;
};

// Clipboard text that is stored as a link: "http://" or "https://" in any case, then at least
// one character before a line feed.
bool IsWebURL(const std::string& text) {
  std::string head = ToLower(text.substr(0, 8));
  size_t prefix = head.rfind("http://", 0) == 0 ? 7 : head.rfind("https://", 0) == 0 ? 8 : 0;
  return prefix > 0 && text.size() > prefix && text[prefix] != '\n';
}

}  // namespace

}  // namespace tovik::service

// A specialization can't be declared inside tovik::service, as the template belongs to
// tovik::json, so the namespace is closed around it. It also has to stand before the first use of
// Args with storeParams.
template <>
struct tovik::json::Fields<tovik::service::storeParams> {
  using T = tovik::service::storeParams;
  // These strings are the keys in the page's message; renaming one here without the page breaks
  // storing.
  static constexpr auto kList =
      std::make_tuple(json::F("buffer", &T::buffer), json::F("filename", &T::filename),
                      json::F("extension", &T::extension), json::F("folder", &T::folder));
};

namespace tovik::service {

// Fills one table of channel names and handlers and hands it to the router. Most handlers are
// bound to this object and the window actions hold the Windows pointer, so both must live as long
// as the router can call them.
void ShelfHandlers::Register(ipc::Router& router) {
  Windows* windows = d_.Windows;
  std::pair<const char*, ipc::Handler> table[] = {
      {"hide-drop-window", windowAction([windows] { windows->HideDrop(); })},
      {"get-all-images-from-storag", bind(this, &ShelfHandlers::getAllImages)},
      {"save-image-to-storage", bind(this, &ShelfHandlers::saveImageToStorage)},
      {"import-files-from-paths", bind(this, &ShelfHandlers::importFilesFromPaths)},
      {"tovik:resolve-dropped-files", bind(this, &ShelfHandlers::resolveDroppedFiles)},
      {"save-link-to-storage", bind(this, &ShelfHandlers::saveLinkToStorage)},
      {"save-image-from-url", bind(this, &ShelfHandlers::saveImageFromURL)},
      {"drag-out-image", bind(this, &ShelfHandlers::dragOutImage)},
      {"drag-out-images", bind(this, &ShelfHandlers::dragOutImages)},
      {"cancel-drag-deletion", bind(this, &ShelfHandlers::cancelDragDeletion)},
      {"expand-drop-window", windowAction([windows] { windows->ExpandDrop(); })},
      {"collapse-drop-window", windowAction([windows] { windows->CollapseDrop(); })},
      {"request-expand-mode", windowAction([windows] { windows->RequestExpandMode(); })},
      {"hide-drop-window-animated", bind(this, &ShelfHandlers::hideDropWindowAnimated)},
      {"set-rename-mode", bind(this, &ShelfHandlers::setRenameMode)},
      {"add-from-clipboard", bind(this, &ShelfHandlers::addFromClipboardHandler)},
      {"copy-to-clipboard", bind(this, &ShelfHandlers::copyToClipboardHandler)},
      {"open-file", bind(this, &ShelfHandlers::openFileHandler)},
      {"show-in-folder", bind(this, &ShelfHandlers::showInFolder)},
      {"get-storage-folder-path", bind(this, &ShelfHandlers::getStorageFolderPath)},
      {"clear-active-folder", bind(this, &ShelfHandlers::clearActiveFolder)},
      {"open-folders", bind(this, &ShelfHandlers::openFolders)},
  };
  // The handlers are moved out of the local table, which is why the loop takes its entries by
  // non-const reference.
  for (auto& [name, handler] : table) router.Handle(name, std::move(handler));
}

Result<ipc::Reply> ShelfHandlers::getAllImages(const Context& ctx, const ipc::Call& call) {
  auto files = s_.allFiles(ctx);
  if (!files) {
    d_.Log.Error("listing storage", {Attr("err", files.error())});
    // The page gets an empty list and no error; the cause stands only in the log.
    return json::Value::array();
  }
  // Reached only after a listing that worked, and counted only for the drop window, so a failed
  // listing or one for another window isn't reported as answered.
  if (call.Window == "drop") s_.listAnswered();
  // filesText gives finished JSON text, so it is passed on as it is and not encoded a second time.
  return ipc::Reply::Encoded(s_.filesText(*files, "", ""));
}

Answer ShelfHandlers::saveImageToStorage(const Context&, const ipc::Call& call) {
  storeParams params;
  if (auto r = Args(call, params); !r) return Fail(r.error());
  auto file =
      d_.Store->Save({params.buffer.data, params.filename, params.extension, params.folder});
  if (!file) {
    d_.Log.Warn("storing file failed", {Attr("err", file.error())});
    // Null tells the page that nothing was stored. An error answer is kept for arguments that
    // can't be read; the link and image address handlers below follow the same rule.
    return nullptr;
  }
  return json::Write(*file);
}

Answer ShelfHandlers::importFilesFromPaths(const Context& ctx, const ipc::Call& call) {
  std::vector<std::string> paths;
  std::string folder;
  if (auto r = Args(call, paths, folder); !r) return Fail(r.error());
  // A page that names no folder means the one active in the settings.
  if (folder.empty()) folder = d_.Settings->Get().Folder;
  // Dropped paths the page can't carry as text come back as their markers.
  std::vector<size_t> marked;
  std::vector<std::string> markers;
  // Remembers where each marker stood, so all of them can be resolved in one call. For {a, marker,
  // b}, marked holds {1}, and the first resolved path goes back into place 1.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (parseMarker(paths[i])) {
      marked.push_back(i);
      markers.push_back(paths[i]);
    }
  }
  if (!markers.empty()) {
    std::vector<std::string> resolved = d_.Drops->Resolve(ctx, call.Window, markers);
    // Relies on Resolve giving one path per marker, in the same order.
    for (size_t i = 0; i < marked.size(); ++i) paths[marked[i]] = std::move(resolved[i]);
  }
  return json::Write(importSources(ctx, statSources(paths), folder));
}

// Turns paths into import sources with their sizes. An empty path, one that can't be read, or one
// that is neither file nor folder is skipped silently. stat follows links, so a link to a regular
// file counts as that file, with its size.
std::vector<importSource> ShelfHandlers::statSources(const std::vector<std::string>& paths) {
  std::vector<importSource> sources;
  std::string folder;
  for (const auto& path : paths) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
    // Only the first folder is remembered, so a drop with several folders gives a single message.
    if (S_ISDIR(st.st_mode) && folder.empty()) folder = path;
    if (!S_ISREG(st.st_mode)) continue;
    sources.push_back({path, static_cast<int64_t>(st.st_size)});
  }
  // The shelf holds files only; a folder left out is said, never dropped without a word.
  if (!folder.empty()) {
    std::string name = BaseName(folder);
    s_.tellError(name, "Adding", Errorf("{}: {}", ErrFolderNotAdded, Quote(name)));
  }
  return sources;
}

// Imports the sources one after another and returns those that were stored, in their order. A file
// that fails is logged and skipped; only a cancelled context ends the loop early.
std::vector<domain::StoredFile> ShelfHandlers::importSources(
    const Context& ctx, const std::vector<importSource>& sources, const std::string& folder) {
  // Needed for the toast alone, so a failure here doesn't stop the import: the toast gets an empty
  // path instead.
  auto folder_path = d_.Store->FolderPath(folder);
  const int64_t bytes = sumSizes(sources, &importSource::size);
  if (!folder_path && heavyBatch(bytes, sources.size())) {
    d_.Log.Warn("resolving import folder for the toast",
                {Attr("folder", folder), Attr("err", folder_path.error())});
  }
  batchToast toast(*d_.Toast,
                   {batchTitle(sources.size(), sources.empty() ? "" : BaseName(sources[0].path)),
                    folder, folder_path.value_or(""), "Adding"},
                   bytes, sources.size(), false);
  std::vector<domain::StoredFile> stored;
  // Bytes of the sources already dealt with. With sizes 100 and 50, the first import reports its
  // progress from 0 and the second from 100, and the last bytesDone gets 150.
  int64_t before = 0;
  for (const auto& source : sources) {
    auto file = d_.Store->Import(ctx, source.path, folder, toast.fileBytes(before));
    // Counted before the result is checked, so a failed file also moves the progress on and the
    // sum still reaches the total.
    before = addSize(before, source.size);
    toast.bytesDone(before);
    if (!file) {
      d_.Log.Warn("importing file", {Attr("path", source.path), Attr("err", file.error())});
      if (ctx.Done()) break;
      continue;
    }
    stored.push_back(std::move(*file));
  }
  // Files not tried after a cancel count as failed too: of 5 sources with 2 stored before the
  // cancel, 3 are reported.
  toast.end(sources.size() - stored.size(), sources.size());
  s_.attachThumbnails(stored);
  return stored;
}

// First half of a round trip: the page asks for paths here and sends the list back through
// import-files-from-paths, where any marker left in it is resolved again.
Answer ShelfHandlers::resolveDroppedFiles(const Context& ctx, const ipc::Call& call) {
  std::vector<std::string> markers;
  if (auto r = Args(call, markers); !r) return Fail(r.error());
  std::vector<std::string> paths = d_.Drops->Resolve(ctx, call.Window, markers);
  // A path that is no UTF-8 can't travel as text: the page hands its marker back for the import.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!ValidUTF8(paths[i])) paths[i] = markers[i];
  }
  return json::Write(paths);
}

Answer ShelfHandlers::saveLinkToStorage(const Context&, const ipc::Call& call) {
  std::string address, title, folder;
  if (auto r = Args(call, address, title, folder); !r) return Fail(r.error());
  auto file = d_.Store->SaveLink(address, title, folder);
  if (!file) {
    d_.Log.Warn("saving link failed", {Attr("err", file.error())});
    return nullptr;
  }
  return json::Write(*file);
}

Answer ShelfHandlers::saveImageFromURL(const Context& ctx, const ipc::Call& call) {
  std::string address, folder;
  if (auto r = Args(call, address, folder); !r) return Fail(r.error());
  auto file = d_.Store->SaveImageFromURL(ctx, address, folder);
  if (!file) {
    d_.Log.Warn("saving image from URL failed", {Attr("err", file.error())});
    return nullptr;
  }
  return json::Write(*file);
}

Answer ShelfHandlers::dragOutImage(const Context&, const ipc::Call& call) {
  std::string path;
  ipc::Bytes image;
  if (auto r = Args(call, path, image); !r) return Fail(r.error());
  if (auto r = dragOut(call.Window, {path}, image.data); !r) return Fail(r.error());
  return nullptr;
}

Answer ShelfHandlers::dragOutImages(const Context&, const ipc::Call& call) {
  std::vector<std::string> paths;
  ipc::Bytes image;
  if (auto r = Args(call, paths, image); !r) return Fail(r.error());
  // An empty selection is answered without starting a drag.
  if (paths.empty()) return nullptr;
  if (auto r = dragOut(call.Window, paths, image.data); !r) return Fail(r.error());
  return nullptr;
}

// Every path is resolved before the drag starts, so one bad path fails the whole request with
// nothing dragged. Afterwards the window first hears that the drag ended, then the shelf learns
// which files are gone.
Result<void> ShelfHandlers::dragOut(const std::string& window,
                                    const std::vector<std::string>& paths,
                                    const std::string& image_bytes) {
  std::vector<std::string> abs;
  for (const auto& path : paths) {
    // Only stored files are dragged: never a folder or what a link points to.
    auto resolved = d_.Store->ResolveFile(path);
    if (!resolved) return Fail(resolved.error());
    abs.push_back(std::move(*resolved));
  }
  std::optional<imaging::Image> image;
  if (!image_bytes.empty()) {
    // A picture that can't be decoded is left out, and the drag goes on without it.
    auto decoded = imaging::Decode(image_bytes);
    if (decoded.image) image = std::move(*decoded.image);
  }
  // A target takes a file only by moving it: it has its copy when it moves the file itself or
  // asks for it to be deleted, while a target that copies may still be reading it (a file
  // manager copies after the drop, an editor opens the file by its path).
  const bool offer_move = !d_.Settings->Get().SaveFilesAfterExtraction;
  auto outcome = d_.Windows->DragOut(window, abs, std::move(image), offer_move);
  if (!outcome) return Fail(outcome.error());
  domain::StoredFilesPatch patch;
  // Files are looked at only after a drop outside the app that was offered as a move. In any other
  // case the patch stays empty and every file is kept.
  if (outcome->Outside && offer_move) {
    for (const auto& path : abs) {
      if (outcome->DeleteAsked) {
        // A file already gone counts as deleted. With any other error it is left out of the patch,
        // so the shelf goes on showing it.
        if (auto r = d_.Store->Remove(path, ""); !r && !Is(r.error(), ErrNotExist)) {
          d_.Log.Warn("deleting file after drag", {Attr("path", path), Attr("err", r.error())});
          continue;
        }
      } else {
        struct stat st;
        // The target may have moved the file itself. Only ENOENT proves that; any other error
        // leaves the file listed. lstat doesn't follow links, so a link still standing at the path
        // counts as present.
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) continue;
      }
      patch.Removed.push_back(d_.Store->StoredPath(path));
    }
  }
  // The files that are still there show again; those the target took leave with the patch.
  const bool keep = patch.Removed.size() < abs.size();
  s_.emit(window, "drag-end", {outcome->Outside, keep});
  if (!patch.Removed.empty()) s_.sendPatch(std::move(patch.Removed), {}, window);
  return {};
}

// Every drop on the page sends it; nothing deletes after a drag by time, so nothing is pending.
Answer ShelfHandlers::cancelDragDeletion(const Context&, const ipc::Call&) { return nullptr; }

// The page sends milliseconds, possibly fractional: 250.5 becomes 250,500,000 nanoseconds. A
// negative length becomes zero.
Answer ShelfHandlers::hideDropWindowAnimated(const Context&, const ipc::Call& call) {
  double millis = 0;
  if (auto r = Args(call, millis); !r) return Fail(r.error());
  // A length past the longest duration is held at it.
  d_.Windows->HideDropAnimated(
      std::chrono::nanoseconds(SaturatingCast<int64_t>(std::max(millis, 0.0) * 1'000'000)));
  return nullptr;
}

Answer ShelfHandlers::setRenameMode(const Context&, const ipc::Call& call) {
  bool on = false;
  if (auto r = Args(call, on); !r) return Fail(r.error());
  d_.Windows->SetRenameMode(on);
  return nullptr;
}

Answer ShelfHandlers::addFromClipboardHandler(const Context& ctx, const ipc::Call&) {
  return json::Write(addFromClipboard(ctx));
}

// Tries files, then a web address, then an image, and goes on to the next kind only while nothing
// has been stored. Files that were found but all failed to import therefore still lead to the
// text. A clipboard read that fails is logged and treated as empty.
std::vector<domain::StoredFile> ShelfHandlers::addFromClipboard(const Context& ctx) {
  std::string folder = d_.Settings->Get().Folder;
  std::vector<domain::StoredFile> stored;
  auto paths = d_.Shell->ReadClipboardFiles();
  if (!paths) d_.Log.Warn("reading clipboard files", {Attr("err", paths.error())});
  auto sources = statSources(paths.value_or(std::vector<std::string>{}));
  bool found_files = !sources.empty();
  if (found_files) {
    // Closed before the import begins, so the menu doesn't stay open while files are copied. For a
    // link or an image it is closed further down, and only if something was stored.
    d_.Menus->CloseGeneralActions();
    stored = importSources(ctx, sources, folder);
  }
  if (stored.empty()) {
    auto text = d_.Shell->ReadClipboardText();
    if (!text) d_.Log.Warn("reading clipboard text", {Attr("err", text.error())});
    std::string trimmed(TrimSpace(text.value_or("")));
    if (IsWebURL(trimmed)) {
      std::string title = trimmed;
      if (auto url = ParseURL(trimmed); url && !url->hostname.empty()) title = url->hostname;
      auto link = d_.Store->SaveLink(trimmed, title, folder);
      if (link) {
        stored.push_back(std::move(*link));
      } else {
        d_.Log.Warn("saving clipboard link", {Attr("err", link.error())});
      }
    }
  }
  if (stored.empty()) {
    auto png = d_.Shell->ReadClipboardPNG();
    if (!png) d_.Log.Warn("reading clipboard image", {Attr("err", png.error())});
    // Two separate checks: the read succeeded, and there was an image on the clipboard. No image
    // is not an error and isn't logged.
    if (png && *png) {
      auto file = d_.Store->Save({**png, "clipboard.png", "png", folder});
      if (file) {
        stored.push_back(std::move(*file));
      } else {
        d_.Log.Warn("saving clipboard image", {Attr("err", file.error())});
      }
    }
  }
  if (!stored.empty()) {
    s_.refresh(ctx);
    if (!found_files) d_.Menus->CloseGeneralActions();
  }
  return stored;
}

Answer ShelfHandlers::copyToClipboardHandler(const Context&, const ipc::Call& call) {
  std::vector<std::string> paths;
  if (auto r = Args(call, paths); !r) return Fail(r.error());
  return copyToClipboard(paths);
}

// Paths that can't be resolved are skipped and the rest is still copied. False means that no path
// was left or that the clipboard refused the files, so true doesn't promise that every path was
// copied.
bool ShelfHandlers::copyToClipboard(const std::vector<std::string>& paths) {
  std::vector<std::string> abs;
  for (const auto& path : paths) {
    auto resolved = d_.Store->ResolveFile(path);
    if (!resolved) {
      // A file that has gone missing is passed over without a log line; any other refusal is
      // logged.
      if (!Is(resolved.error(), ErrNotExist)) {
        d_.Log.Warn("copyToClipboard rejected a path", {Attr("err", resolved.error())});
      }
      continue;
    }
    abs.push_back(std::move(*resolved));
  }
  if (abs.empty()) return false;
  if (auto r = d_.Shell->WriteClipboardFiles(abs); !r) {
    d_.Log.Warn("copying files to clipboard", {Attr("err", r.error())});
    return false;
  }
  return true;
}

Answer ShelfHandlers::openFileHandler(const Context&, const ipc::Call& call) {
  domain::StoredFile file;
  if (auto r = Args(call, file); !r) return Fail(r.error());
  if (auto r = openFile(file); !r) return Fail(r.error());
  return nullptr;
}

// Opens a stored file with the system's program, except for a ".url" shortcut holding an address,
// which is opened as that address.
Result<void> ShelfHandlers::openFile(const domain::StoredFile& file) {
  // A stored link is never opened, nor read for an address.
  auto opened = d_.Store->OpenStored(file);
  if (!opened) return Fail(opened.error());
  std::string_view name = file.Name;
  auto last_sep = name.find_last_of("/\\");
  auto dot = name.rfind('.');
  // The dot must come after the last separator, so "dir.url/file" is no shortcut, while "Site.URL"
  // is one because the ending is lowered first.
  bool shortcut = dot != std::string_view::npos &&
                  (last_sep == std::string_view::npos || dot > last_sep) &&
                  ToLower(name.substr(dot)) == ".url";
  if (shortcut) {
    // The address stands near the start, where the listing reads it too.
    std::string text(storage::kLinkBytes, '\0');
    // Reads through the descriptor OpenStored returned and not by path, so the text comes from the
    // very file that was checked. At most kLinkBytes are read.
    ssize_t n = ::pread(opened->fd.Get(), text.data(), text.size(), 0);
    // A failed read gives -1 and an empty file gives 0. Both leave an empty text, which must not
    // keep the zero bytes it was created with.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A shortcut without a usable address falls through and is opened like any other file.
    if (std::string address = storage::ShortcutURL(text); !address.empty()) {
      s_.openExternalSafe(address);
      return {};
    }
  }
  if (auto r = d_.Shell->OpenPath(opened->path); !r) {
    Error err = Errorf("opening file: {}", r.error());
    // The error is shown to the user as well as returned, since callers other than the page's
    // handler may use this method.
    s_.tellError(BaseName(opened->path), "Opening", err);
    return Fail(err);
  }
  return {};
}

// Uses only the Folder of the file it is given: the folder is opened, and whether the file itself
// still exists isn't checked.
Answer ShelfHandlers::showInFolder(const Context&, const ipc::Call& call) {
  domain::StoredFile file;
  if (auto r = Args(call, file); !r) return Fail(r.error());
  auto folder = d_.Store->FolderPath(file.Folder);
  if (!folder) return Fail(folder.error());
  if (auto r = d_.Shell->OpenPath(*folder); !r) {
    Error err = Errorf("opening folder: {}", r.error());
    s_.tellError(BaseName(*folder), "Opening", err);
    return Fail(err);
  }
  return nullptr;
}

Answer ShelfHandlers::getStorageFolderPath(const Context&, const ipc::Call& call) {
  std::string folder;
  if (auto r = Args(call, folder); !r) return Fail(r.error());
  auto path = d_.Store->FolderPath(folder);
  if (!path) return Fail(path.error());
  return *path;
}

Answer ShelfHandlers::clearActiveFolder(const Context& ctx, const ipc::Call&) {
  // Read once, so the folder that was confirmed is the one cleared, even if the active folder
  // changes while the question is open.
  std::string folder = d_.Settings->Get().Folder;
  if (!folder.empty()) {
    if (!d_.Dialogs->Confirm("drop", ClearFolderQuestion(folder))) return nullptr;
    if (auto r = d_.Store->ClearFolder(ctx, folder); !r) {
      d_.Log.Warn("clearing folder", {Attr("folder", folder), Attr("err", r.error())});
    }
    // Runs after a failed clearing too, so the page shows whatever is left.
    s_.refresh(ctx);
  }
  return nullptr;
}

Answer ShelfHandlers::openFolders(const Context&, const ipc::Call&) {
  d_.Menus->CloseOptions();
  s_.emit("drop", "folders-opened", {});
  return nullptr;
}

}  // namespace tovik::service
