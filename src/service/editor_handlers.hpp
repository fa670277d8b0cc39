// The editor window's back end: which file the editor holds and whether it has unsaved edits,
// the question before such edits are thrown away, saving edited bytes, and PDF page operations.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/context.hpp"
#include "base/json.hpp"
#include "domain/records.hpp"
#include "editor/editor.hpp"
#include "ipc/call.hpp"
#include "ipc/router.hpp"

namespace tovik::service {

class Service;

// What a stored file was when the editor opened it; an overwrite asks again when the file on
// disk is no longer that one.
struct fileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;

  bool operator==(const fileIdentity&) const = default;
};

// A stored file as it is on disk now.
struct fileOnDisk {
  fileIdentity identity;
  mode_t permissions = 0;
};

class EditorHandlers {
 public:
  explicit EditorHandlers(Service& service);
  ~EditorHandlers() { Stop(); }
  EditorHandlers(const EditorHandlers&) = delete;
  EditorHandlers& operator=(const EditorHandlers&) = delete;

  void Register(ipc::Router& router);
  // Waits for a confirmation still on its task and starts no other.
  void Stop();

  // The window manager's hooks and the quit veto. None of them waits for the user: a question
  // runs on a task of its own, which closes the window or quits on consent.
  bool EditorMayClose();
  void EditorClosed();
  bool ShouldQuit();

 private:
  using Answer = Result<json::Value>;
  // A stored record, or the message the user sees.
  using Saved = std::pair<std::optional<domain::StoredFile>, std::string>;

  Answer openEditor(const ipc::Call& call);
  Answer confirmOpen(const ipc::Call& call);
  Answer setDirty(const ipc::Call& call);
  Answer save(const editor::Kind& kind, const Context& ctx, const ipc::Call& call);
  Answer applyPageOps(const Context& ctx, const ipc::Call& call);

  void loadEditor(const domain::StoredFile& file, const editor::Kind& kind);
  Saved saveEdited(const Context& ctx, const domain::StoredFile& file, const std::string& bytes,
                   const editor::Mode& mode, const editor::Format& format);
  Result<domain::StoredFile> overwrite(const domain::StoredFile& file, const std::string& bytes);
  Result<domain::StoredFile> createEdited(const Context& ctx, const std::string& folder,
                                          const std::string& name, const std::string& bytes);
  std::optional<fileOnDisk> onDisk(const domain::StoredFile& file);
  // How `file` on disk differs from the one the editor opened, in words for the user; none when
  // it is that file unchanged, or when the editor opened another one.
  std::optional<std::string> changeSinceOpened(const domain::StoredFile& file);
  bool confirmOverwrite(const std::string& name, const std::string& detail);

  // The loaded file's name when there are unsaved edits in an open editor window.
  std::optional<std::string> dirtyName();
  void goConfirm(std::function<void()> action);
  bool confirmDiscard(const std::string& name);

  Service& service_;

  std::mutex mu_;
  bool dirty_ = false;
  std::optional<domain::StoredFile> file_;
  std::optional<fileIdentity> opened_;  // of file_, when it could be read
  bool confirming_ = false;
  bool stopped_ = false;
  std::thread confirmation_;
};

}  // namespace tovik::service
