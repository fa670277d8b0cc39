/*
 * Lets the service and the thumbnail cache reach the desktop. Opening files, the accent colour and
 * autostart go straight to the platform helpers, while clipboard transfers and dialogs run through
 * the shell app, which is held by reference and must outlive the adapters. The thumbnail functions
 * sort a renderer's result into an image, an empty optional for "no preview", or an error.
 */
#include "app/desktop_adapters.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "domain/extensions.hpp"
#include "platform/autostart.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"
#include "thumbs/cache.hpp"

namespace tovik::app {

Result<void> desktopShell::OpenPath(const std::string& path_or_address) {
  return platform::OpenPath(path_or_address);
}

Result<void> desktopShell::ShowInExplorer(const std::string& path) {
  return platform::ShowInExplorer(path);
}

Result<void> desktopShell::ShowProperties(const std::vector<std::string>& paths) {
  return platform::ShowProperties(paths);
}

// The callbacks capture `this`, so they must not be kept longer than this object lives.
platform::ClipboardAccess desktopShell::clipboard() {
  return platform::ClipboardAccess{
      .read =
          [this](const std::string& target) {
            return app_.ReadClipboard(target, platform::kClipboardLimit);
          },
      .write =
          [this](std::vector<platform::ClipboardData> forms) {
            return app_.WriteClipboard(std::move(forms));
          },
  };
}

Result<std::vector<std::string>> desktopShell::ReadClipboardFiles() {
  return platform::ReadClipboardFiles(clipboard());
}

Result<std::optional<std::string>> desktopShell::ReadClipboardPNG() {
  return platform::ReadClipboardPNG(clipboard());
}

Result<std::string> desktopShell::ReadClipboardText() {
  return platform::ReadClipboardText(clipboard());
}

Result<void> desktopShell::WriteClipboardFiles(const std::vector<std::string>& paths) {
  return platform::WriteClipboardFiles(clipboard(), paths);
}

Result<void> desktopShell::WriteClipboardText(const std::string& text) {
  return platform::WriteClipboardText(clipboard(), text);
}

// Answers are indexes into `buttons`: 0 confirms and 1 cancels. Confirm relies on this order. An
// empty detail still leaves both newlines after the message.
shell::MessageDialog Question(const std::string& message, const std::string& detail,
                              const std::string& ok, const std::string& owner) {
  return shell::MessageDialog{
      .kind = shell::MessageDialog::Kind::Question,
      .title = "Tovik",
      .message = message + "\n\n" + detail,
      .buttons = {ok, "Cancel"},
      .default_button = 1,
      .cancel_button = 1,
      .owner = owner,
  };
}

bool shellDialogs::Confirm(const std::string& window, const service::Confirmation& question) {
  auto answer = app_.ShowMessage(Question(question.Message, question.Detail, question.OK, window));
  // A dialog that could not be shown is logged and answered like "Cancel", so the caller can't
  // tell the two apart, and an error never counts as consent.
  if (!answer) {
    app_.Log().Warn("showing confirmation", {Attr("window", window), Attr("err", answer.error())});
    return false;
  }
  return *answer == 0;
}

Result<std::string> shellDialogs::PickFile(const std::string& title, const std::string& filter_name,
                                           const std::string& pattern) {
  // Refused before the shell is asked, so no dialog appears.
  if (pattern.empty()) return Fail(ErrNoPattern);
  return app_.ChooseFile({.title = title,
                          .folders = false,
                          .create_folders = true,
                          .filters = {{.name = filter_name, .pattern = pattern}}});
}

Result<std::string> shellDialogs::PickFolder(const std::string& title, const std::string& folder) {
  return app_.ChooseFile(
      {.title = title, .folders = true, .create_folders = true, .folder = folder});
}

Result<std::string> desktopSystem::AccentColor() { return platform::AccentColor(); }

Result<std::string> executablePath(const std::string& link) {
  std::error_code ec;
  // This overload reports failure through `ec` instead of throwing, so `ec` has to be checked
  // before the path is used.
  std::string path = std::filesystem::read_symlink(link, ec).string();
  if (ec) return Fail(ErrnoError("readlink", link, ec.value()));
  // The kernel marks a file that was replaced or removed since it was started; the mark is no
  // part of the name unless a file of that very name is the one running.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) {
    struct stat running {
    }, named{};
    // Device and inode together identify a file, and stat on the /proc link reaches the running
    // file even when its name is gone. Only if both calls succeed and agree is " (deleted)" part
    // of the real name; a failed stat counts as a different file.
    bool named_is_running = ::stat(link.c_str(), &running) == 0 &&
                            ::stat(path.c_str(), &named) == 0 && running.st_dev == named.st_dev &&
                            running.st_ino == named.st_ino;
    // Cuts the ten characters of the mark: "/opt/tovik (deleted)" becomes "/opt/tovik".
    if (!named_is_running) path.resize(path.size() - kDeleted.size());
  }
  return path;
}

desktopSystem::desktopSystem(domain::DistributionChannel channel, Result<std::string> exe)
    : channel_(std::move(channel)), exe_(std::move(exe)) {}

Result<void> desktopSystem::SetLaunchOnStartup(bool on) {
  // Reported as done with nothing written. This comes before the look at `exe_`, so a failed
  // executable lookup does not matter on this channel.
  if (channel_.value == "store") return {};
  if (!exe_) return Fail(Errorf("finding executable: {}", exe_.error()));
  return platform::SetRunAtLogin("Tovik", platform::ExecLine({*exe_}), on);
}

Result<std::optional<imaging::Image>> pdfThumbnail(const Context& ctx, const std::string& path,
                                                   int size,
                                                   const platform::RendererOptions& renderer) {
  // Only the last element counts: a path ending in "/" names a folder.
  if (path.ends_with('/') || !domain::IsPDF(path)) return std::nullopt;
  auto image = platform::PDFThumbnail(ctx, path, size, renderer);
  if (image) return std::move(*image);
  // Having no preview is a normal answer, so it is sorted out before the real errors below.
  if (Is(image.error(), platform::ErrNoShellThumbnail)) return std::nullopt;
  // Once the context is done the error goes out unwrapped, so that a shutdown is not mistaken for
  // a source that is unavailable.
  if (ctx.Done()) return Fail(image.error());
  // Callers can match ErrSourceUnavailable with Is. The renderer's own error is added only as
  // message text and can't be matched any more.
  return Fail(Errorf("{}: {}", thumbs::ErrSourceUnavailable, image.error().Message()));
}

Result<std::optional<imaging::Image>> shellThumbnail(const Context& ctx, const std::string& path,
                                                     int size,
                                                     const platform::RendererOptions& renderer) {
  auto image = platform::ShellThumbnail(ctx, path, size, renderer);
  if (image) return std::move(*image);
  if (Is(image.error(), platform::ErrNoShellThumbnail)) return std::nullopt;
  // Unlike in pdfThumbnail, other errors pass unchanged, without ErrSourceUnavailable in front.
  return Fail(image.error());
}

}  // namespace tovik::app
