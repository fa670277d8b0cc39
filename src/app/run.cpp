#include "app/run.hpp"

#include <thread>

#include "assets/file_set.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/http_client.hpp"
#include "ipc/bridge.hpp"
#include "ipc/router.hpp"
#include "ipc/sync.hpp"
#include "settings/store.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/single_instance.hpp"
#include "storage/inotify_watch.hpp"
#include "storage/store.hpp"
#include "storage/watcher.hpp"
#include "thumbs/cache.hpp"

namespace tovik::app {

void recordDrop(service::Drops& drops, const shell::FilesDropped& event) {
  if (!event.target) return;
  auto id = event.target->find("data-tovik-drop-id");
  drops.Add("drop", id == event.target->end() ? "" : id->second, event.paths);
}

void watchDrops(shell::Window& drop_window, service::Drops& drops) {
  drop_window.OnFilesDropped([&drops](const shell::FilesDropped& e) { recordDrop(drops, e); });
  drop_window.On(shell::Event::Reloaded, [&drops] { drops.Forget("drop"); });
}

shell::WindowOptions DropWindowOptions(bool dev_tools) {
  shell::WindowOptions options;
  options.name = "drop";
  options.title = "Tovik";
  options.url = "/drop_window/";
  options.width = 264;
  options.height = 264;
  options.min_size = {264, 264};
  options.always_on_top = true;
  options.resizable = true;
  options.frameless = true;
  options.transparent = true;
  options.hidden = true;
  options.taskbar = false;
  options.context_menu = false;
  options.file_drop = true;
  options.dev_tools = dev_tools;
  options.centered = true;
  return options;
}

Result<void> Run(const Config& config) { return RunWith(config, shell::gtk::NewApp); }

Result<void> RunWith(const Config& config, const AppFactory& make_app) {
  const Logger& log = config.Log;
  SetGuardLog(log);

  // Settings.
  settings::Values defaults;
  defaults.StoragePath = config.UserDataDir;
  auto opened = settings::Store::Open(JoinPath(config.UserDataDir, "settings.json"), defaults);
  if (!opened) return Fail(Errorf("opening settings: {}", opened.error()));
  std::unique_ptr<settings::Store> settings = std::move(*opened);
  if (!settings->Recovered().empty()) {
    log.Warn("settings file was unreadable and was reset", {Attr("backup", settings->Recovered())});
  }
  auto storage_root = [store = settings.get()] { return store->Get().StoragePath; };

  ipc::Router router;

  // The storage watcher tells the drop page about outside changes once the shelf handlers are
  // wired; until then it only keeps the file store's own changes apart.
  auto watcher = std::make_shared<storage::Watcher>(
      storage::InotifyWatch, [] {}, log);

  thumbs::Options thumb_options;
  thumb_options.Root = storage_root;
  thumb_options.Log = log;
  auto thumbnails = std::make_shared<thumbs::Cache>(thumb_options);

  storage::Options store_options;
  store_options.Root = storage_root;
  store_options.Changes = watcher;
  store_options.Thumbnails = thumbnails;
  store_options.HTTPClient =
      std::make_shared<http::Client>(http::ClientOptions{.timeout = std::chrono::seconds(20)});
  store_options.Log = log;
  storage::Store store(store_options);

  service::Drops drops;
  ipc::Bridge bridge(router, log);

  shell::AppOptions app_options;
  app_options.name = "Tovik";
  app_options.description = "Temporary space for files you're working with right now.";
  app_options.services = {shell::BridgeService(bridge)};
  app_options.log = log;
  app_options.middleware = {
      [&router](http::Handler next) {
        return ipc::Middleware(ipc::SyncHandler(router), std::move(next));
      },
      [&store](http::Handler next) { return store.Middleware(std::move(next)); },
  };
  app_options.pages = assets::PagesHandler(*config.Assets);
  app_options.web_view_data_dir = config.WebViewDataDir;
  app_options.icon = config.Icon;

  auto made = make_app(std::move(app_options));
  if (!made) return Fail(made.error());
  std::unique_ptr<shell::App> app = std::move(*made);

  auto drop = app->NewWindow(DropWindowOptions(config.DevTools));
  if (!drop) return Fail(Errorf("creating drop window: {}", drop.error()));
  watchDrops(**drop, drops);
  // A later launch with this data folder shows the drop window; undone before the app goes.
  if (config.Instance != nullptr) {
    config.Instance->OnShow([running = app.get()] {
      running->PostEvent([running] {
        if (auto window = running->FindWindow("drop")) {
          window->Show();
          window->Focus();
        }
      });
    });
  }

  Context root = Context::Background().WithCancel();
  std::thread thumbnail_task([&] { thumbnails->Run(root); });
  app->SetShutdownHook([&] {
    watcher->Stop();
    root.Cancel();
    if (thumbnail_task.joinable()) thumbnail_task.join();
  });
  app->OnStarted([&, window = *drop] {
    window->Show();
    window->Focus();
    watcher->Start(store.FoldersDir());
  });

  auto ran = app->Run();
  root.Cancel();
  if (thumbnail_task.joinable()) thumbnail_task.join();
  watcher->Stop();
  if (config.Instance != nullptr) config.Instance->OnShow(nullptr);
  app.reset();
  if (!ran) return Fail(Errorf("running app: {}", ran.error()));
  return {};
}

}  // namespace tovik::app
