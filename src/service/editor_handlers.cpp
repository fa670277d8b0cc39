/*
 * Serves the editor page: opens files in it, saves edited images and PDFs, applies page operations
 * and guards unsaved edits. Opening records the file and its identity on disk, and an overwrite
 * compares that identity with the present one to warn of outside changes. The dirty flag, set by
 * the page, decides whether opening another file, closing or quitting must ask first. Close and
 * quit questions run on a thread of their own, one at a time, and Stop must join it before the
 * object goes. One mutex guards this state and is released before dialogs and joins.
 */
#include "service/editor_handlers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/files.hpp"
#include "ipc/bytes.hpp"
#include "pdfops/pdfops.hpp"
#include "service/adapters.hpp"
#include "service/args.hpp"
#include "service/service.hpp"
#include "storage/store.hpp"

namespace tovik::service {

// The file the editor is to load, as the editor page and the back end pass it around.
struct editorPayload {
  domain::StoredFile file;
  editor::Kind kind;
};

// The file is optional so that a request without one can be answered with a message of its own
// instead of failing as a bad call.
struct editorSaveRequest {
  std::optional<domain::StoredFile> file;
  ipc::Bytes bytes;
  editor::Mode mode;
  editor::Format format;
};

// One of three outcomes: a file when saved, an error text when refused or failed, or canceled when
// the user declined the overwrite.
struct editorSaveResult {
  std::optional<domain::StoredFile> file;
  std::string error;
  bool canceled = false;
};

struct pageOp {
  std::string type;
  int pageIndex = 0;
  int degrees = 0;
  int from = 0;
  int to = 0;
};

// Carries either the changed PDF or the text of what went wrong; the bytes go back to the page and
// are not stored.
struct pageOpsResult {
  std::optional<ipc::Bytes> bytes;
  std::string error;
};

}  // namespace tovik::service

// The strings in these lists are the JSON names the page uses, so renaming one breaks the exchange
// even though the C++ still compiles.
template <>
struct tovik::json::Fields<tovik::service::editorPayload> {
  using T = tovik::service::editorPayload;
  static constexpr auto kList =
      std::make_tuple(json::F("file", &T::file), json::F("kind", &T::kind));
};
template <>
struct tovik::json::Fields<tovik::service::editorSaveRequest> {
  using T = tovik::service::editorSaveRequest;
  static constexpr auto kList =
      std::make_tuple(json::F("file", &T::file), json::F("bytes", &T::bytes),
                      json::F("mode", &T::mode), json::F("format", &T::format));
};
template <>
struct tovik::json::Fields<tovik::service::editorSaveResult> {
  using T = tovik::service::editorSaveResult;
  // An empty error and a false canceled are left out, so a successful answer carries just the
  // file.
  static constexpr auto kList =
      std::make_tuple(json::F("file", &T::file), json::F("error", &T::error, json::Omit::Empty),
                      json::F("canceled", &T::canceled, json::Omit::Empty));
};
template <>
struct tovik::json::Fields<tovik::service::pageOp> {
  using T = tovik::service::pageOp;
  static constexpr auto kList = std::make_tuple(
      json::F("type", &T::type), json::F("pageIndex", &T::pageIndex),
      json::F("degrees", &T::degrees), json::F("from", &T::from), json::F("to", &T::to));
};
template <>
struct tovik::json::Fields<tovik::service::pageOpsResult> {
  using T = tovik::service::pageOpsResult;
  static constexpr auto kList =
      std::make_tuple(json::F("bytes", &T::bytes), json::F("error", &T::error, json::Omit::Empty));
};

namespace tovik::service {
namespace {

// Both the window whose calls are accepted and the one that events and dialogs are addressed to.
constexpr std::string_view kEditorWindow = "editor";
constexpr std::string_view kNotOpen = "The editor isn't open";
constexpr std::string_view kCouldNotSave = "Couldn't save the file";
constexpr std::string_view kNoLongerExists = "The original file no longer exists";

// These texts reach the user. An error from the check that is missing here falls back to
// kCouldNotSave.
const std::pair<Error, std::string_view> kSaveErrorMessages[] = {
    {editor::ErrEmpty, "File is empty"},
    {editor::ErrTooLarge, "File is too large"},
    {editor::ErrNotEditable, "This file type can't be edited"},
    {editor::ErrPDFOnly, "A PDF can only be saved as a PDF"},
    {editor::ErrFormatMismatch, "The edited file doesn't match its format"},
    {editor::ErrOverwriteFormat, "Overwrite needs the same format as the original"},
    {editor::ErrUnknownMode, "Unknown save mode"},
};

const std::pair<Error, std::string_view> kPageOpErrorMessages[] = {
    {pdfops::ErrPageRange, "Page number is out of range"},
    {pdfops::ErrRotateStep, "Pages rotate in steps of 90 degrees"},
    {pdfops::ErrLastPage, "A PDF needs at least one page"},
    {pdfops::ErrUnknownPageOp, "Unknown page operation"},
};

// The message of the first entry `err` is or wraps.
template <size_t N>
std::optional<std::string> messageFor(const std::pair<Error, std::string_view> (&table)[N],
                                      const Error& err) {
  for (const auto& [sentinel, message] : table) {
    if (Is(err, sentinel)) return std::string(message);
  }
  // No match is left to the caller, as saving and page operations have different fallback texts.
  return std::nullopt;
}

bool fromEditor(const ipc::Call& call) { return call.Window == kEditorWindow; }

json::Value saveAnswer(editorSaveResult result) { return json::Write(result); }

// Refusals travel as an ordinary answer with an error text; Fail is kept for calls whose arguments
// can't be read.
json::Value saveFailure(std::string_view message) {
  return saveAnswer({.file = std::nullopt, .error = std::string(message)});
}

}  // namespace

EditorHandlers::EditorHandlers(Service& service) : service_(service) {}

// Setting stopped_ under the lock keeps goConfirm from starting another thread after this one is
// taken. The join happens outside the lock, because the ending task needs the same mutex to clear
// its flag and would otherwise deadlock. It waits for a running task to finish, including any
// dialog that task is showing.
void EditorHandlers::Stop() {
  std::thread confirmation;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    confirmation = std::move(confirmation_);
  }
  if (confirmation.joinable()) confirmation.join();
}

void EditorHandlers::Register(ipc::Router& router) {
  EditorWindows* windows = service_.deps().Editor;
  // Adapts the methods that have no use for the context to the router's handler signature.
  auto on = [this](Answer (EditorHandlers::*fn)(const ipc::Call&)) {
    return ipc::Handler([this, fn](const Context&, const ipc::Call& call) -> Result<ipc::Reply> {
      return (this->*fn)(call);
    });
  };
  // The kind is fixed at registration: both save commands share one method, which refuses a file
  // of the other kind.
  auto saving = [this](editor::Kind kind) {
    return ipc::Handler(
        [this, kind](const Context& ctx, const ipc::Call& call) -> Result<ipc::Reply> {
          return save(kind, ctx, call);
        });
  };
  // The window buttons act only for the editor's own page.
  auto window = [windows](void (EditorWindows::*op)()) {
    return ipc::Handler([windows, op](const Context&, const ipc::Call& call) -> Result<ipc::Reply> {
      // A call from another window gets the same null answer but does nothing.
      if (fromEditor(call)) (windows->*op)();
      return json::Value(nullptr);
    });
  };
  std::pair<const char*, ipc::Handler> table[] = {
      {"open-editor", on(&EditorHandlers::openEditor)},
      {"editor-confirm-open", on(&EditorHandlers::confirmOpen)},
      {"editor-set-dirty", on(&EditorHandlers::setDirty)},
      {"editor-save-image", saving("image")},
      {"editor-save-pdf", saving("pdf")},
      {"editor-apply-page-ops",
       ipc::Handler([this](const Context& ctx, const ipc::Call& call) -> Result<ipc::Reply> {
         return applyPageOps(ctx, call);
       })},
      {"close-editor", window(&EditorWindows::CloseEditor)},
      {"minimize-editor", window(&EditorWindows::MinimizeEditor)},
      {"toggle-maximize-editor", window(&EditorWindows::ToggleMaximizeEditor)},
  };
  for (auto& [name, handler] : table) router.Handle(name, std::move(handler));
}

// Opening a file.

EditorHandlers::Answer EditorHandlers::openEditor(const ipc::Call& call) {
  domain::StoredFile file;
  if (auto r = Args(call, file); !r) return Fail(r.error());
  const Deps& d = service_.deps();
  // The kind comes from the file name alone. A file that can't be edited is logged and answered
  // with null before any menu or window is touched.
  auto kind = editor::KindOf(file.Name);
  if (!kind.ok) {
    d.Log.Warn("OpenEditor: file type can't be edited", {Attr("name", file.Name)});
    return json::Value(nullptr);
  }
  d.Menus->HideFileActions();
  bool busy = false;
  {
    std::lock_guard lock(mu_);
    // A dirty flag counts only while the window is open; without the window there are no edits to
    // ask about.
    busy = dirty_ && d.Editor->EditorOpen();
  }
  if (!busy) {
    loadEditor(file, kind.kind);
    return json::Value(nullptr);
  }
  // The page asks its user and answers with "editor-confirm-open"; until then nothing changes.
  service_.emit(std::string(kEditorWindow), "editor-request-open",
                {json::Write(editorPayload{file, kind.kind})});
  d.Editor->OpenEditor();
  return json::Value(nullptr);
}

// The page's answer to "editor-request-open", carrying the same payload back. It is ignored if the
// editor has closed meanwhile or if another window sent it.
EditorHandlers::Answer EditorHandlers::confirmOpen(const ipc::Call& call) {
  editorPayload payload;
  if (auto r = Args(call, payload); !r) return Fail(r.error());
  if (!fromEditor(call) || !service_.deps().Editor->EditorOpen()) return json::Value(nullptr);
  // The kind is worked out again from the name; the one in the payload is not used.
  auto kind = editor::KindOf(payload.file.Name);
  if (kind.ok) loadEditor(payload.file, kind.kind);
  return json::Value(nullptr);
}

// The page reports here when edits begin or are gone. Calls from other windows are ignored, as
// they could otherwise suppress or cause the question about unsaved edits.
EditorHandlers::Answer EditorHandlers::setDirty(const ipc::Call& call) {
  bool dirty = false;
  if (auto r = Args(call, dirty); !r) return Fail(r.error());
  if (!fromEditor(call)) return json::Value(nullptr);
  std::lock_guard lock(mu_);
  dirty_ = dirty;
  return json::Value(nullptr);
}

void EditorHandlers::loadEditor(const domain::StoredFile& file, const editor::Kind& kind) {
  // The disk is read before the lock is taken, so other requests don't wait on the file system.
  auto disk = onDisk(file);
  {
    std::lock_guard lock(mu_);
    file_ = file;
    // Without an identity, as for a file that is missing, later overwrites skip the comparison and
    // its second question.
    opened_ = disk ? std::optional(disk->identity) : std::nullopt;
    dirty_ = false;
  }
  // The state is in place before the window shows and the data goes out, so a dirty report
  // prompted by the new file is not reset by this call.
  service_.deps().Editor->OpenEditor();
  // A window made just now gets the message from its page client's early queue.
  service_.emit(std::string(kEditorWindow), "editor-data",
                {json::Write(editorPayload{file, kind})});
}

std::optional<fileOnDisk> EditorHandlers::onDisk(const domain::StoredFile& file) {
  auto abs = service_.deps().Store->AbsPath(file);
  struct stat st {};
  // lstat does not follow a final symbolic link, so a link counts as no regular file, like a
  // directory or a missing path.
  if (!abs || ::lstat(abs->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Device and inode tell which file it is, size and modification time whether its content moved
  // on. The time is joined into nanoseconds: 2 s and 5 ns become 2000000005. The 64-bit factor
  // comes first to keep the product from overflowing a narrower type.
  return fileOnDisk{
      .identity = {st.st_dev, st.st_ino, st.st_size,
                   int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec},
      .permissions = static_cast<mode_t>(st.st_mode & 0777),
  };
}

std::optional<std::string> EditorHandlers::changeSinceOpened(const domain::StoredFile& file) {
  auto now = onDisk(file);
  // A file that is gone is answered by the save itself.
  if (!now) return std::nullopt;
  std::lock_guard lock(mu_);
  // A comparison needs the very file that was loaded, with a known identity. For anything else
  // there is no earlier state to compare with, and no change is reported.
  if (!file_ || file_->Folder != file.Folder || file_->Name != file.Name || !opened_) {
    return std::nullopt;
  }
  if (now->identity == *opened_) return std::nullopt;
  // A sync or another program writes a new file and renames it into place; an editor of its own
  // may write the file where it is.
  if (now->identity.device != opened_->device || now->identity.inode != opened_->inode) {
    return "was replaced by another file";
  }
  return "was changed";
}

bool EditorHandlers::confirmOverwrite(const std::string& name, const std::string& detail) {
  Confirmation question{
      .Message = fmt::format("Overwrite {}?", Quote(name)),
      .Detail = detail,
      .OK = "Overwrite",
  };
  // Blocks until the user has answered, so callers must not hold mu_.
  return service_.deps().Dialogs->Confirm(std::string(kEditorWindow), question);
}

// Unsaved edits and the question before they go.

std::optional<std::string> EditorHandlers::dirtyName() {
  std::lock_guard lock(mu_);
  if (!dirty_ || !service_.deps().Editor->EditorOpen()) return std::nullopt;
  // Three results are possible: nothing means no edits at risk, a name means edits to that file,
  // and an empty string means edits without a known file, for which confirmDiscard has a wording
  // of its own.
  return file_ ? file_->Name : std::string();
}

// Answers at once instead of waiting for the user: false holds the window open while the question
// runs on its own thread. Agreeing clears the dirty flag and then closes the editor, so a repeated
// check finds nothing to ask.
bool EditorHandlers::EditorMayClose() {
  auto name = dirtyName();
  if (!name) return true;
  goConfirm([this, name = *name] {
    if (confirmDiscard(name)) service_.deps().Editor->CloseEditor();
  });
  return false;
}

// Forgets the file and its identity as well as the flag, so the next file is not measured against
// this one.
void EditorHandlers::EditorClosed() {
  std::lock_guard lock(mu_);
  dirty_ = false;
  file_.reset();
  opened_.reset();
}

// Works like EditorMayClose: false stops this attempt, and the user's consent leads to a new one
// through Quit with the flag already cleared.
bool EditorHandlers::ShouldQuit() {
  auto name = dirtyName();
  if (!name) return true;
  goConfirm([this, name = *name] {
    const Deps& d = service_.deps();
    // Brought up before the question, which belongs to the editor window.
    d.Editor->OpenEditor();
    // Quit may be unset, and calling an empty function would throw, hence the check after the
    // consent.
    if (confirmDiscard(name) && d.Quit) d.Quit();
  });
  return false;
}

void EditorHandlers::goConfirm(std::function<void()> action) {
  std::thread finished;
  {
    std::lock_guard lock(mu_);
    // While one question is pending, further close or quit attempts are dropped instead of
    // stacking dialogs. After Stop no thread may start, as nothing would join it.
    if (confirming_ || stopped_) return;
    confirming_ = true;
    // The task before this one cleared the flag as its last step: it has ended or is ending.
    finished = std::move(confirmation_);
    // The old thread had to be moved out first: assigning to a std::thread that is still joinable
    // ends the program.
    confirmation_ = std::thread([this, action = std::move(action)] {
      // A destructor clears the flag, so it happens after the action on every normal way out and
      // the next question can be asked.
      struct clearing {
        EditorHandlers* self;
        ~clearing() {
          std::lock_guard lock(self->mu_);
          self->confirming_ = false;
        }
      } clear{this};
      action();
    });
  }
  // Joined outside the lock, since the previous task may still be waiting for the mutex in its
  // last step.
  if (finished.joinable()) finished.join();
}

bool EditorHandlers::confirmDiscard(const std::string& name) {
  Confirmation question{
      .Message = "Discard unsaved changes?",
      .Detail = name.empty() ? "Your edits haven't been saved."
                             : fmt::format("Your edits to {} haven't been saved.", Quote(name)),
      .OK = "Discard",
  };
  if (!service_.deps().Dialogs->Confirm(std::string(kEditorWindow), question)) return false;
  // Locked after the answer, so the page can still report its state while the dialog shows.
  // Declining leaves the flag as it was.
  std::lock_guard lock(mu_);
  dirty_ = false;
  return true;
}

// Saving.

EditorHandlers::Answer EditorHandlers::save(const editor::Kind& kind, const Context& ctx,
                                            const ipc::Call& call) {
  const Deps& d = service_.deps();
  // Checked before the arguments are read, so a call from elsewhere is refused without decoding
  // the file's bytes.
  if (!fromEditor(call) || !d.Editor->EditorOpen()) return saveFailure(kNotOpen);
  editorSaveRequest request;
  if (auto r = Args(call, request); !r) return Fail(r.error());
  if (!request.file) return saveFailure("Nothing to save");
  const domain::StoredFile& file = *request.file;
  auto file_kind = editor::KindOf(file.Name);
  // Keeps a PDF from going through the image command and the reverse; the name decides, as it did
  // on opening.
  if (!file_kind.ok || file_kind.kind != kind) {
    return saveFailure("This file type can't be saved here");
  }
  if (request.mode == "overwrite") {
    auto canceled = [] {
      return saveAnswer({.file = std::nullopt, .error = "", .canceled = true});
    };
    if (!confirmOverwrite(file.Name, "The original file will be replaced. This can't be undone.")) {
      return canceled();
    }
    // Asked after the first answer, so that a change made while that question showed counts.
    if (auto change = changeSinceOpened(file)) {
      auto detail = fmt::format(
          "Since you opened it, {} {} on disk. Overwriting replaces the changed file. This can't "
          "be undone.",
          Quote(file.Name), *change);
      // The second question appears only for a file changed since it was opened, and declining
      // either one leaves the disk untouched.
      if (!confirmOverwrite(file.Name, detail)) return canceled();
    }
  }
  auto [stored, message] = saveEdited(ctx, file, request.bytes.data, request.mode, request.format);
  // After a failure the toast falls back to the original file, as there is no stored one to name.
  const domain::StoredFile& shown = stored ? *stored : file;
  auto folder_path = d.Store->FolderPath(shown.Folder);
  // Shown once the outcome is known. It must come before ToastError or ToastDone, which take no
  // file and so rely on this call for what they refer to.
  d.Toast->ShowToast(shown.Name, file.Folder, folder_path ? *folder_path : "", "Saving");
  if (!stored) {
    d.Toast->ToastError(message);
    d.Editor->OpenEditor();
    return saveFailure(message);
  }
  // A failed save has returned by now, so the refresh runs just for files that were written.
  service_.refresh(ctx);
  d.Toast->ToastDone();
  d.Editor->OpenEditor();
  return saveAnswer({.file = *stored});
}

// Returns the stored file, or nothing and a text for the user. The cheap checks come first, and
// until the write below every refusal leaves the storage unchanged.
EditorHandlers::Saved EditorHandlers::saveEdited(const Context& ctx, const domain::StoredFile& file,
                                                 const std::string& bytes, const editor::Mode& mode,
                                                 const editor::Format& format) {
  const Deps& d = service_.deps();
  // The result also settles the output name, its format and whether the original is replaced; the
  // code below follows these and not the raw request.
  auto checked = editor::Check(file.Name, bytes, mode, format);
  if (!checked) {
    return {std::nullopt,
            messageFor(kSaveErrorMessages, checked.error()).value_or(std::string(kCouldNotSave))};
  }
  auto source = d.Store->Stat(file);
  if (!source) {
    return {std::nullopt, Is(source.error(), storage::ErrOutsideRoot)
                              ? "The original file is outside storage"
                              : std::string(kNoLongerExists)};
  }
  if (checked->format == "pdf") {
    // Validated before writing, so a damaged PDF can't replace a good original.
    if (auto valid = pdfops::Validate(ctx, bytes); !valid) {
      d.Log.Warn("editor saved a damaged PDF",
                 {Attr("name", file.Name), Attr("err", valid.error())});
      return {std::nullopt, "The edited PDF is damaged and wasn't saved"};
    }
  }
  // A copy goes into the folder reported by Stat, next to the original.
  Result<domain::StoredFile> written =
      checked->overwrite ? overwrite(file, bytes)
                         : createEdited(ctx, source->Folder, checked->name, bytes);
  if (!written) {
    // The file can vanish between the Stat above and the write, so its absence is handled a second
    // time.
    if (Is(written.error(), ErrNotExist)) return {std::nullopt, std::string(kNoLongerExists)};
    d.Log.Error("editor save failed",
                {Attr("name", file.Name), Attr("mode", mode.value), Attr("err", written.error())});
    return {std::nullopt, std::string(kCouldNotSave)};
  }
  if (checked->overwrite) {
    // The editor now holds the file it wrote: a later overwrite of it is no surprise.
    auto disk = onDisk(*written);
    std::lock_guard lock(mu_);
    // The user may have opened another file during the save, and that file's identity must not be
    // replaced by this one's.
    if (file_ && file_->Folder == file.Folder && file_->Name == file.Name) {
      opened_ = disk ? std::optional(disk->identity) : std::nullopt;
    }
  }
  return {*written, ""};
}

Result<domain::StoredFile> EditorHandlers::overwrite(const domain::StoredFile& file,
                                                     const std::string& bytes) {
  // The new content keeps who may read it: a private file stays private.
  auto disk = onDisk(file);
  // Falls back to 0644 when there is no regular file whose mode could be taken over.
  mode_t permissions = disk ? disk->permissions : 0644;
  return service_.deps().Store->Replace(file, [&](int fd) -> Result<void> {
    // The mode is set on the descriptor before any content is written, so the bytes of a private
    // file are not exposed under a wider mode. Unlike a mode given at creation, fchmod is not
    // narrowed by the umask.
    if (::fchmod(fd, permissions) != 0) return Fail(ErrnoError("chmod", file.Name, errno));
    return WriteAll(fd, bytes, "edited file");
  });
}

Result<domain::StoredFile> EditorHandlers::createEdited(const Context& ctx,
                                                        const std::string& folder,
                                                        const std::string& name,
                                                        const std::string& bytes) {
  const Deps& d = service_.deps();
  auto created = d.Store->Create(ctx, folder, name,
                                 [&bytes](int fd) { return WriteAll(fd, bytes, "edited copy"); });
  if (!created) return created;
  auto fresh = d.Store->Stat(*created);
  // The copy is already on disk, so a failed Stat is just logged and the record from Create
  // returned; reporting an error would invite a second copy.
  if (!fresh) {
    d.Log.Warn("reading saved copy", {Attr("name", created->Name), Attr("err", fresh.error())});
    return created;
  }
  return fresh;
}

// Page operations.

EditorHandlers::Answer EditorHandlers::applyPageOps(const Context& ctx, const ipc::Call& call) {
  auto failure = [](std::string message) {
    return json::Write(pageOpsResult{.bytes = std::nullopt, .error = std::move(message)});
  };
  // Needs the editor's page as caller but, unlike saving, does not check that the window is open.
  if (!fromEditor(call)) return failure(std::string(kNotOpen));
  ipc::Bytes pdf;
  if (auto r = call.Arg(0, pdf); !r) return Fail(r.error());
  std::optional<std::vector<pageOp>> ops;
  // The optional tells a JSON null from an empty list: null or an unreadable list is refused here,
  // while an empty list goes on to pdfops.
  if (auto r = call.Arg(1, ops); !r || !ops) return failure("No page operations");
  std::vector<pdfops::PageOp> converted;
  converted.reserve(ops->size());
  // The order is kept, which matters because removing or moving a page can shift the indexes that
  // later operations refer to.
  for (const pageOp& op : *ops) {
    converted.push_back({.Type = op.type,
                         .PageIndex = op.pageIndex,
                         .Degrees = op.degrees,
                         .From = op.from,
                         .To = op.to});
  }
  auto applied = pdfops::ApplyPageOps(ctx, pdf.data, converted);
  if (!applied) {
    // Mistakes in the request get their own text and no log entry; anything else is logged with
    // its cause and shown as a general message.
    if (auto message = messageFor(kPageOpErrorMessages, applied.error())) return failure(*message);
    service_.deps().Log.Warn("editor page operation failed", {Attr("err", applied.error())});
    return failure("This PDF's pages can't be changed");
  }
  // Nothing is written to disk here: the page receives the new bytes and must send them with a
  // save to keep them.
  return json::Write(pageOpsResult{.bytes = ipc::Bytes{std::move(*applied)}});
}

}  // namespace tovik::service
