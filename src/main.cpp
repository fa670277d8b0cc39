// Tovik's entry point: the command line, the folders, the log and the embedded pages, then the
// application itself.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/build_values.hpp"
#include "app/command_line.hpp"
#include "app/config.hpp"
#include "app/fatal.hpp"
#include "app/folders.hpp"
#include "app/instance.hpp"
#include "app/log_file.hpp"
#include "app/quit_request.hpp"
#include "app/quit_signals.hpp"
#include "app/run.hpp"
#include "app/ui_bundle.hpp"
#include "app/wait_for_exit.hpp"
#include "assets/icon.hpp"
#include "base/http_client.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

Result<void> run(const app::Options& options, const std::vector<std::string>& args,
                 app::quitRequest& quit) {
  if (options.WaitPid > 0) {
    if (auto r = app::WaitForExit(options.WaitPid, 15s); !r) {
      return Fail(Errorf("waiting for the previous instance to exit: {}", r.error()));
    }
    if (quit.Asked()) return {};
  }
  auto cwd = app::CurrentDir();
  if (!cwd && !options.UserDataDir.empty()) {
    return Fail(Errorf("--user-data-dir: {}", cwd.error()));
  }
  auto folders = app::FindFolders(options.UserDataDir, ProcessEnv, cwd.value_or("/"));
  if (!folders) return Fail(folders.error());

  // Claimed before anything touches the data folder: a second launch hands over and leaves it
  // alone. Until the log is open, the lock's own records go to standard error.
  auto instance =
      app::ClaimInstance(folders->Data, Logger({std::make_shared<FdLogSink>(STDERR_FILENO)}));
  if (!instance && Is(instance.error(), shell::ErrHandedOver)) return {};
  if (!instance) return Fail(instance.error());

  auto log = app::OpenLog(JoinPath(JoinPath(folders->Data, "logs"), "tovik.log"));
  if (!log) return Fail(log.error());
  auto result = [&]() -> Result<void> {
    auto pages = assets::Embedded();
    if (!pages) return Fail(Errorf("loading the embedded UI: {}", pages.error()));
    if (auto r = app::CheckUIBundle(**pages); !r) return r;

    app::Config config{
        .UserDataDir = folders->Data,
        .WebViewDataDir = folders->WebView,
        .Channel = app::ChannelFromBuild(app::kBuiltChannel),
        .Version = std::string(app::kBuiltVersion),
        .DevTools = app::DevToolsFromBuild(app::kBuiltDevTools),
        .Log = log->Log,
        .Assets = *pages,
        .Icon = std::string(assets::Icon()),
        .Args = args,
        .Instance = instance->get(),
        .Quit = &quit,
    };
    config.Log.Info("starting",
                    {Attr("version", config.Version), Attr("channel", app::kBuiltChannel),
                     Attr("data", config.UserDataDir)});
    return app::Run(config);
  }();
  if (auto closed = log->Close(); !closed) {
    std::fprintf(stderr, "closing log: %s\n", closed.error().Message().c_str());
  }
  return result;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  // A peer that goes away (a page's request, a thumbnailer's pipe, a socket) is an error value on
  // the write, never the end of the program.
  ::signal(SIGPIPE, SIG_IGN);
  // libcurl's global set-up is not safe once other threads run.
  tovik::http::GlobalInit();
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = tovik::app::ParseCommandLine(args);
  if (auto* exit = std::get_if<tovik::app::ExitNow>(&parsed)) {
    (exit->Code == 0 ? std::cout : std::cerr) << exit->Text << std::flush;
    return exit->Code;
  }
  tovik::app::quitRequest quit;
  auto ran = [&] {
    // Before anything slow: a quit signal from here on ends the program the normal way, with 0.
    // They are given back before a start failure's box, which a kill simply ends.
    tovik::app::quitOnSignals signals(
        [&quit](std::string_view signal) { quit.Ask(std::string(signal)); },
        tovik::Logger({std::make_shared<tovik::FdLogSink>(STDERR_FILENO)}));
    return tovik::run(std::get<tovik::app::Options>(parsed), args, quit);
  }();
  if (!ran) tovik::app::Fatal(ran.error());
  return 0;
}
