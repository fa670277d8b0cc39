// The service's Shell, Dialogs and System over the desktop helpers and the desktop shell, and
// the thumbnail cache's two sources over the desktop's renderers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "domain/enums.hpp"
#include "imaging/imaging.hpp"
#include "platform/thumbnails.hpp"
#include "service/interfaces.hpp"
#include "shell/app.hpp"

namespace tovik::app {

inline const Error ErrNoPattern = Sentinel("app: file dialog needs a pattern");

// Opening things, the file manager and the clipboard. The clipboard goes through the shell, which
// runs the transfers on its UI thread while the calling request waits.
class desktopShell : public service::Shell {
 public:
  explicit desktopShell(shell::App& app) : app_(app) {}

  Result<void> OpenPath(const std::string& path_or_address) override;
  Result<std::vector<std::string>> ReadClipboardFiles() override;
  Result<std::optional<std::string>> ReadClipboardPNG() override;
  Result<std::string> ReadClipboardText() override;
  Result<void> ShowInExplorer(const std::string& path) override;
  Result<void> ShowProperties(const std::vector<std::string>& paths) override;
  Result<void> WriteClipboardFiles(const std::vector<std::string>& paths) override;
  Result<void> WriteClipboardText(const std::string& text) override;

 private:
  platform::ClipboardAccess clipboard();

  shell::App& app_;
};

// The shell's dialogs; the caller waits for the answer (never on the UI thread).
class shellDialogs : public service::Dialogs {
 public:
  explicit shellDialogs(shell::App& app) : app_(app) {}

  bool Confirm(const std::string& window, const service::Confirmation& question) override;
  Result<std::string> PickFile(const std::string& title, const std::string& filter_name,
                               const std::string& pattern) override;
  Result<std::string> PickFolder(const std::string& title, const std::string& folder) override;

 private:
  shell::App& app_;
};

// A question titled "Tovik": `message`, an empty line and `detail`, with the confirming button
// and "Cancel", which is the default and what Escape or closing answers.
shell::MessageDialog Question(const std::string& message, const std::string& detail,
                              const std::string& ok, const std::string& owner = "");

class desktopSystem : public service::System {
 public:
  // `exe`: this program's file, found at start-up.
  desktopSystem(domain::DistributionChannel channel, Result<std::string> exe);

  Result<std::string> AccentColor() override;
  Result<void> SetLaunchOnStartup(bool on) override;

 private:
  const domain::DistributionChannel channel_;
  const Result<std::string> exe_;
};

// The file this program (or the process whose "/proc/PID/exe" `link` is) was started from,
// also after that file was replaced.
Result<std::string> executablePath(const std::string& link = "/proc/self/exe");

// The first page of a ".pdf" file (any letter case); none for other files and for a PDF the
// renderer has no preview of. A failed render while the context is live is "no preview now".
Result<std::optional<imaging::Image>> pdfThumbnail(const Context& ctx, const std::string& path,
                                                   int size,
                                                   const platform::RendererOptions& renderer = {});
// The desktop's thumbnailer for the file's type; none when it has none. The thumbnailer ends
// with the context.
Result<std::optional<imaging::Image>> shellThumbnail(
    const Context& ctx, const std::string& path, int size,
    const platform::RendererOptions& renderer = {});

}  // namespace tovik::app
