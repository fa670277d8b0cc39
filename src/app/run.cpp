#include "app/run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/clouds.hpp"
#include "app/desktop_adapters.hpp"
#include "app/folders.hpp"
#include "app/import_electron.hpp"
#include "app/quit_request.hpp"
#include "app/relaunch.hpp"
#include "app/startup_tidy.hpp"
#include "app/tray.hpp"
#include "app/updater.hpp"
#include "assets/file_set.hpp"
#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/http_client.hpp"
#include "ipc/bridge.hpp"
#include "ipc/router.hpp"
#include "ipc/sync.hpp"
#include "service/service.hpp"
#include "settings/store.hpp"
#include "shell/emitter.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/single_instance.hpp"
#include "storage/inotify_watch.hpp"
#include "storage/store.hpp"
#include "storage/watcher.hpp"
#include "thumbs/cache.hpp"
#include "wm/manager.hpp"

namespace tovik::app {
namespace {

// The drop window's moves as the gestures and the tray use them.
class managerDrop : public DropControl {
 public:
  explicit managerDrop(wm::DropWindow& drop) : drop_(drop) {}
  std::shared_ptr<shell::Window> Drop() override { return drop_.Drop(); }
  void ShowDropAnimated() override { drop_.ShowDropAnimated(); }
  void HideDrop() override { drop_.HideDrop(); }
  void ShowDrop() override { drop_.ShowDrop(); }
  void ToggleDrop() override { drop_.ToggleDrop(); }

 private:
  wm::DropWindow& drop_;
};

// The storage watcher as the service starts and stops it.
class watcherControl : public service::StorageWatcher {
 public:
  explicit watcherControl(storage::Watcher& watcher) : watcher_(watcher) {}
  void Start(const std::string& folder) override { watcher_.Start(folder); }
  void Stop() override { watcher_.Stop(); }

 private:
  storage::Watcher& watcher_;
};

}  // namespace

void recordDrop(service::Drops& drops, const shell::FilesDropped& event) {
  if (!event.target) return;
  auto id = event.target->find("data-tovik-drop-id");
  drops.Add("drop", id == event.target->end() ? "" : id->second, event.paths);
}

void watchDrops(shell::Window& drop_window, service::Drops& drops) {
  drop_window.OnFilesDropped([&drops](const shell::FilesDropped& e) { recordDrop(drops, e); });
  drop_window.On(shell::Event::Reloaded, [&drops] { drops.Forget("drop"); });
}

Environment DesktopEnvironment() {
  return Environment{
      .make_app = shell::gtk::NewApp,
      .start_input = globalInput(),
      .query_fullscreen = queryFullscreen(),
      .watch_foreground = foregroundWatch(),
      .watcher_timing = {},
      .desktop = std::nullopt,
      .updater = BuiltUpdater(),
  };
}

Result<void> Run(const Config& config) { return RunWith(config, DesktopEnvironment()); }

Result<void> RunWith(const Config& config, const Environment& env) {
  const Logger& log = config.Log;
  SetGuardLog(log);
  // Found first: once an upgrade has replaced the file, the running process no longer names it.
  const Result<std::string> exe = executablePath();

  // Filled once the service exists; the hooks made before it reach it through this.
  std::atomic<service::Service*> late = nullptr;
  // The shell once it exists, for the hooks made before it.
  std::atomic<shell::App*> late_app = nullptr;

  // A quit signal during the start-up ends it after the step it came in, as a quit would.
  auto quit_asked = [&] {
    auto signal = config.Quit != nullptr ? config.Quit->Asked() : std::nullopt;
    if (signal) log.Info("quitting on signal", {Attr("signal", *signal)});
    return signal.has_value();
  };

  const std::vector<storage::OwnFolder> own = OwnFolders(config.UserDataDir, config.WebViewDataDir);
  // Before anything reads the settings it may write; never fatal.
  if (auto imported =
          importElectron(config.UserDataDir, config.Channel, log, migrate::BuiltInStoreKeys(), own);
      !imported) {
    log.Error("importing Electron data", {Attr("err", imported.error())});
  }
  if (quit_asked()) return {};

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

  auto watcher = std::make_shared<storage::Watcher>(
      storage::InotifyWatch,
      [&late] {
        if (auto* s = late.load()) s->StorageChanged();
      },
      log, env.watcher_timing);
  watcherControl watcher_control(*watcher);

  thumbs::Options thumb_options;
  thumb_options.Root = storage_root;
  thumb_options.Sources = {
      [](const Context& ctx, const std::string& path, int size) {
        return pdfThumbnail(ctx, path, size);
      },
      [](const Context& ctx, const std::string& path, int size) {
        return shellThumbnail(ctx, path, size);
      },
  };
  thumb_options.OnUpdated = [&late] {
    if (auto* s = late.load()) s->ThumbnailsUpdated();
  };
  // Tiles are fitted for the sharpest screen, so they stay sharp wherever the window goes.
  thumb_options.TileScale = [&late_app] {
    int scale = 1;
    if (auto* a = late_app.load()) {
      for (const auto& screen : a->Screens()) scale = std::max(scale, screen.scale);
    }
    return scale;
  };
  thumb_options.Log = log;
  auto thumbnails = std::make_shared<thumbs::Cache>(thumb_options);

  storage::Options store_options;
  store_options.Root = storage_root;
  store_options.Changes = watcher;
  store_options.Thumbnails = thumbnails;
  store_options.HTTPClient = std::make_shared<http::Client>(http::ClientOptions{
      .timeout = std::chrono::seconds(20), .plain_http = http::PlainHTTP::kAllowed});
  store_options.Log = log;
  storage::Store store(store_options);
  startupTidy tidy(store, *settings, {.Data = config.UserDataDir, .Keys = KeyFolder()}, log);

  service::Drops drops;
  ipc::Bridge bridge(router, log);

  // Set once the window manager exists; a later launch that arrives earlier finds no window.
  std::atomic<wm::Manager*> shown_on_launch = nullptr;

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
  // Before the service exists nothing can hold unsaved edits.
  app_options.should_quit = [&late] {
    auto* s = late.load();
    return s == nullptr || s->ShouldQuit();
  };
  app_options.web_view_data_dir = config.WebViewDataDir;
  app_options.icon = config.Icon;

  auto made = env.make_app(std::move(app_options));
  if (!made) return Fail(made.error());
  std::unique_ptr<shell::App> app = std::move(*made);
  late_app = app.get();
  if (quit_asked()) return {};
  shell::ShellEmitter emitter(*app);

  std::shared_ptr<wm::Manager> wm = wm::Manager::New(
      *app, *settings,
      {.DevTools = config.DevTools, .Events = &emitter, .Log = log, .desktop = env.desktop});
  managerDrop drop_control(wm->drop());
  std::unique_ptr<gestures> gesture = newGestures(drop_control, env.query_fullscreen);

  std::unique_ptr<cloudsService> clouds = newClouds(config.UserDataDir, store, log);
  wm->editorSettings().SetSettingsClosedHook([&clouds] { clouds->CancelAllConnects(); });

  desktopShell desktop_shell(*app);
  shellDialogs dialogs(*app);
  desktopSystem system(config.Channel, exe);
  Relauncher relauncher(*app, exe, config.Args);

  std::unique_ptr<service::Updater> updater;
  if (auto made = newUpdater(config.Channel, config.Version, env.updater)) {
    updater = std::move(*made);
  } else if (Is(made.error(), ErrNoUpdateSource)) {
    log.Info("updater unavailable", {Attr("err", made.error())});
  } else {
    log.Error("updater unavailable", {Attr("err", made.error())});
  }

  // Ends when the drop page holds its first list, or after a while without one; the popups'
  // pages load after it.
  const Context first_list = app->Root().WithTimeout(std::chrono::seconds(3));
  service::Service service(service::Deps{
      .Settings = settings.get(),
      .Windows = &wm->drop(),
      .Menus = &wm->popups(),
      .Toast = &wm->toast(),
      .Channel = config.Channel,
      .Store = &store,
      .Thumbs = thumbnails.get(),
      .Events = &emitter,
      .Shell = &desktop_shell,
      .Dialogs = &dialogs,
      .System = &system,
      .Gestures = gesture.get(),
      .Watcher = &watcher_control,
      .Clouds = clouds.get(),
      .Drops = &drops,
      .Editor = &wm->editorSettings(),
      .Updater = updater.get(),
      .Quit = [&app] { app->Quit(); },
      .DropListed = [first_list] { first_list.Cancel(); },
      .Log = log,
      .OwnFolders = own,
      .Root = app->Root(),
  });
  late = &service;
  wm->editorSettings().SetEditorHooks([&service] { return service.EditorMayClose(); },
                                      [&service] { service.EditorClosed(); });

  service.Register(router);
  if (auto err = router.Err()) return Fail(Errorf("registering IPC handlers: {}", *err));

  auto drop = wm->drop().CreateDrop();
  if (!drop) return Fail(Errorf("creating drop window: {}", drop.error()));
  if (quit_asked()) return {};
  watchDrops(**drop, drops);
  // A later launch with this data folder shows the drop window; undone before the app goes.
  if (config.Instance != nullptr) {
    shown_on_launch = wm.get();
    config.Instance->OnShow([&shown_on_launch, running = app.get()] {
      running->PostEvent([&shown_on_launch] {
        if (auto* manager = shown_on_launch.load()) manager->drop().ShowDrop();
      });
    });
  }

  Context root = app->Root();

  std::unique_ptr<tray> tray_icon;
  auto made_tray = newTray({.Root = root,
                            .App = app.get(),
                            .Windows = &drop_control,
                            .Settings = settings.get(),
                            .Store = &store,
                            .Relaunch = &relauncher,
                            .Cleared = [&service, root] { service.refresh(root); },
                            .Config = &config});
  if (made_tray) {
    tray_icon = std::move(*made_tray);
  } else {
    log.Error("showing tray icon", {Attr("err", made_tray.error())});
  }

  std::thread thumbnail_task;
  std::thread gesture_loop;
  std::atomic<bool> gestures_started = false;
  std::thread menus_task;
  std::thread shelf_task;
  auto join = [](std::thread& t) {
    if (t.joinable()) t.join();
  };

  app->SetShutdownHook([&] {
    // Everything is told to end before anything is waited for, so a slow task (the first listing
    // of a large shelf) ends at its next step instead of holding the quit up.
    root.Cancel();
    // Sign-ins and syncs run detached from the requests that started them.
    clouds->CancelAllConnects();
    // The listing starts the watcher when it is done.
    join(shelf_task);
    watcher->Stop();
    join(thumbnail_task);
    join(gesture_loop);
  });
  thumbnail_task = std::thread([&] { thumbnails->Run(root); });
  service.ApplyGestures();
  app->OnStarted([&] {
    if (auto placed = wm->drop().PlaceDrop(); !placed) {
      log.Error("placing drop window", {Attr("err", placed.error())});
    }
    wm->drop().ShowDrop();
    // The popups' pages load once the drop page has its first list, so they do not take the
    // cores from its first tiles.
    menus_task = std::thread([&] {
      first_list.Wait();
      if (!root.Done()) wm->StartMenus();
    });
    // A listing makes the shelf's folders on a fresh data folder, so the watch finds them.
    shelf_task = std::thread([&] {
      auto listed = store.List(root);
      if (root.Done()) return;
      if (!listed) log.Warn("listing storage", {Attr("err", listed.error())});
      watcher->Start(store.FoldersDir());
    });
    if (bool unset = false; gestures_started.compare_exchange_strong(unset, true)) {
      gesture_loop = std::thread([&] {
        runGestures(root, gesture->Recognisers(), gesture->Games(), log, env.start_input,
                    env.watch_foreground);
      });
    }
  });

  // From here a quit signal quits the application; one that came during the start-up quits it
  // now, and the loop ends before it shows anything.
  if (config.Quit != nullptr) {
    config.Quit->HandTo([&app, &log](const std::string& signal) {
      log.Info("quitting on signal", {Attr("signal", signal)});
      app->Quit();
    });
  }
  auto ran = app->Run();
  // Nothing may use the graph once it goes: first what acts on it from outside, then the shell's
  // own threads (with the app), then the rest in reverse order of making.
  if (config.Quit != nullptr) config.Quit->TakeBack();
  clouds->CancelAllConnects();
  root.Cancel();
  if (tray_icon) tray_icon->Stop();
  join(menus_task);
  join(shelf_task);
  join(thumbnail_task);
  join(gesture_loop);
  watcher->Stop();
  service.Stop();
  wm->Stop();
  shown_on_launch = nullptr;
  if (config.Instance != nullptr) config.Instance->OnShow(nullptr);
  late_app = nullptr;
  const bool requests_ended = app->Shutdown();
  app.reset();
  if (!ran) return Fail(Errorf("running app: {}", ran.error()));
  // A page request that did not end when told to still runs in the objects made above: the
  // process ends here rather than take them away from under it. The log has each one.
  if (!requests_ended) std::_Exit(0);
  return {};
}

}  // namespace tovik::app
