/*
 * Builds the handler groups over one set of dependencies and gives them the helpers they share. A
 * listing runs from the store through the thumbnail cache into the list feed, which calls back
 * here to turn records into text and to send them to the drop page. Failed sends and pushed
 * listings end in the log, because nobody waits for an answer to them. The stashed menu targets
 * sit behind a mutex, and the size estimate for list texts is a relaxed atomic.
 */
#include "service/service.hpp"

#include "base/json_text.hpp"
#include "base/url.hpp"
#include "service/cloud_handlers.hpp"
#include "service/core_handlers.hpp"
#include "service/editor_handlers.hpp"
#include "service/file_actions.hpp"
#include "service/job_handlers.hpp"
#include "service/menu_handlers.hpp"
#include "service/settings_handlers.hpp"
#include "service/shelf_handlers.hpp"
#include "service/user_texts.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"
#include "thumbs/cache.hpp"

namespace tovik::service {

// The defaults are filled in before the handler groups are made, because each group receives this
// service and may read its dependencies from then on.
Service::Service(Deps deps)
    : d_(std::move(deps)),
      feed_([this](const std::string& event,
                   std::string_view args) { emitEncoded("drop", event, args); },
            [this](const std::vector<domain::StoredFile>& files, std::string_view before,
                   std::string_view after) { return filesText(files, before, after); }) {
  // The cast gives null when Menus is null or does not offer CloudMenus, so the field stays
  // optional for its users.
  if (d_.CloudMenus == nullptr) d_.CloudMenus = dynamic_cast<CloudMenus*>(d_.Menus);
  if (d_.Clock == nullptr) d_.Clock = SystemClock().get();
  if (d_.Drops == nullptr) {
    // own_drops_ holds the fallback while d_.Drops stays a plain pointer. It is declared before
    // the handler groups, so it is destroyed after them.
    own_drops_ = std::make_unique<Drops>();
    d_.Drops = own_drops_.get();
  }
  core_ = std::make_unique<CoreHandlers>(*this);
  shelf_ = std::make_unique<ShelfHandlers>(*this);
  menus_ = std::make_unique<MenuHandlers>(*this);
  fileActions_ = std::make_unique<FileActions>(*this);
  jobs_ = std::make_unique<JobHandlers>(*this);
  settings_ = std::make_unique<SettingsHandlers>(*this);
  editor_ = std::make_unique<EditorHandlers>(*this);
  clouds_ = std::make_unique<CloudHandlers>(*this);
}

// Defined here because the header only declares the handler classes, and unique_ptr needs the
// complete types to delete them. Members go in reverse order of declaration, so the groups are
// gone before the feed and the dependencies they use.
Service::~Service() = default;

void Service::ApplyGestures() { settings_->ApplyGestures(); }

bool Service::EditorMayClose() { return editor_->EditorMayClose(); }
void Service::EditorClosed() { editor_->EditorClosed(); }
bool Service::ShouldQuit() { return editor_->ShouldQuit(); }
void Service::Stop() { editor_->Stop(); }

void Service::emit(const std::string& window, const std::string& event,
                   std::vector<json::Value> args) {
  emitEncoded(window, event, ipc::EncodeArgs(args));
}

void Service::emitEncoded(const std::string& window, const std::string& event,
                          std::string_view args) {
  if (d_.Events == nullptr) return;
  if (auto r = d_.Events->SendEncoded(window, event, args); !r) {
    d_.Log.Warn("sending event",
                {Attr("window", window), Attr("channel", event), Attr("err", r.error())});
  }
}

void Service::attachThumbnails(std::vector<domain::StoredFile>& files) {
  if (d_.Thumbs == nullptr) return;
  // The lambda captures the store pointer alone and needs nothing else of the service. The list is
  // moved into Attach and replaced by what comes back.
  storage::Store* store = d_.Store;
  files = d_.Thumbs->Attach(std::move(files),
                            [store](const domain::StoredFile& f) { return store->AbsPath(f); });
}

Result<std::vector<domain::StoredFile>> Service::allFiles(const Context& ctx) {
  auto files = d_.Store->List(ctx);
  if (!files) return files;
  attachThumbnails(*files);
  return files;
}

std::string Service::filesText(const std::vector<domain::StoredFile>& files,
                               std::string_view before, std::string_view after) {
  // One buffer sized from the last listing, with room to spare: growing a text of megabytes
  // copies it each time and touches fresh pages, and the bridge wraps the answer in place.
  std::string out;
  // The estimate adds an eighth and 64 bytes. With the initial 128, 100 files reserve 100 * 128 *
  // 9 / 8 + 64 = 14464 bytes. If their text then takes 20000 bytes, 201 is stored and the next 100
  // files reserve 22676.
  out.reserve(files.size() * bytesPerFile_.load(std::memory_order_relaxed) * 9 / 8 + 64);
  out += before;
  json::AppendText(out, files);
  out += after;
  // An empty list would divide by zero, so it leaves the estimate alone. The added 1 makes up for
  // the division rounding down. Relaxed order is enough because the number only sizes a buffer: a
  // stale value costs a reallocation, not a wrong text.
  if (!files.empty()) bytesPerFile_.store(out.size() / files.size() + 1, std::memory_order_relaxed);
  return out;
}

void Service::pushFiles(const Context& ctx, const std::string& event) {
  auto files = allFiles(ctx);
  if (!files) {
    d_.Log.Warn("listing storage", {Attr("channel", event), Attr("err", files.error())});
    return;
  }
  feed_.Push(event, std::move(*files));
}

void Service::listAnswered() {
  feed_.Forget();
  if (d_.DropListed) d_.DropListed();
}

void Service::refresh(const Context& ctx) { pushFiles(ctx, "refresh-stored-files"); }

void Service::StorageChanged() { pushFiles(d_.Root, "storage-changed"); }

void Service::ThumbnailsUpdated() { pushFiles(d_.Root, "thumbnails-updated"); }

// Answers true only when the shell took the address. The scheme is compared in a lower-case copy,
// so "HTTPS" passes while "file" is refused; the shell gets the address unchanged.
bool Service::openExternalSafe(const std::string& address) {
  auto url = ParseURL(address);
  if (!url) return false;
  std::string scheme = url->scheme;
  // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
  // the unsigned cast.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    d_.Log.Warn("refused to open a URL", {Attr("scheme", url->scheme)});
    return false;
  }
  if (auto r = d_.Shell->OpenPath(address); !r) {
    d_.Log.Warn("opening URL", {Attr("err", r.error())});
    return false;
  }
  return true;
}

void Service::stashTargets(std::vector<domain::StoredFile> files, std::string folder) {
  std::lock_guard lock(targetsMu_);
  targets_ = {std::move(files), std::move(folder)};
}

Result<std::vector<domain::StoredFile>> Service::stashedTargets(const Context& ctx) {
  actionTargets targets;
  {
    // The lock covers only the copy, so a slow folder listing does not block the next stash. File
    // targets come back as they were stashed, without a fresh look at the storage.
    std::lock_guard lock(targetsMu_);
    targets = targets_;
  }
  if (!targets.folder.empty()) return d_.Store->ListFolder(ctx, targets.folder);
  return targets.files;
}

void Service::sendPatch(std::vector<std::string> removed,
                        std::vector<domain::StoredFileRename> renamed, const std::string& window) {
  if (removed.empty() && renamed.empty()) return;
  domain::StoredFilesPatch patch{std::move(removed), std::move(renamed)};
  // The drop page's patches go in line with its list events, whose list they change.
  if (window == "drop") {
    feed_.Patched(std::move(patch));
  } else {
    emit(window, "stored-files-patched", {json::Write(patch)});
  }
}

// The log gets the error itself, the user a sentence made from it. The toast is shown with its
// name and action before it is given the error.
void Service::tellError(const std::string& name, const std::string& action, const Error& err) {
  d_.Log.Warn("telling the user", {Attr("action", action), Attr("err", err)});
  d_.Toast->ShowToast(name, "", "", action);
  d_.Toast->ToastError(UserSentence(err, action));
}

}  // namespace tovik::service
