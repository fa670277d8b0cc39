/*
 * Wires a real settings store, thumbnail cache and file store to a service whose other
 * dependencies are the harness's fakes. Start builds them in dependency order and hands the
 * service mostly raw pointers into the harness, so those members must outlive it. Call then sends
 * a request through the router that the service registered on. Stop ends the thumbnail thread
 * before the service.
 */
#include "service/testing/harness.hpp"

#include <algorithm>

namespace tovik::service::testing {

// temp_ is declared before root_, so it is already constructed when emplace fills it here.
Harness::Harness(const std::string& root)
    : root_(root.empty() ? temp_.emplace("service").path() : root) {}

Harness::~Harness() { Stop(); }

Result<void> Harness::Start(Time time) {
  settings::Values defaults;
  defaults.StoragePath = root_;
  auto opened = settings::Store::Open(root_ + "/settings.json", defaults);
  if (!opened) return Fail(opened.error());
  settings_ = std::move(*opened);
  storage::Options options;
  // Reads the setting on each call, so a changed storage path is seen without rebuilding the
  // stores.
  options.Root = [this] { return settings_->Get().StoragePath; };
  thumbs::Options thumb_options;
  thumb_options.Root = options.Root;
  // Stands in for the desktop's renderers: every file previews as a grey square.
  thumb_options.Sources = {
      [](const Context&, const std::string&, int size) -> Result<std::optional<imaging::Image>> {
        auto image = imaging::Image::Make(size, size);
        std::fill(image.pix.begin(), image.pix.end(), uint8_t{128});
        return std::optional<imaging::Image>(std::move(image));
      }};
  thumb_options.OnUpdated = [this] {
    // The cache is built before the service and outlives it after Stop, so service_ can be null
    // here.
    if (service_) service_->ThumbnailsUpdated();
  };
  thumbs_ = std::make_shared<thumbs::Cache>(thumb_options);
  options.Thumbnails = thumbs_;
  store_ = std::make_unique<storage::Store>(options);
  drops_ = std::make_unique<Drops>(std::chrono::milliseconds(50));
  Deps deps;
  deps.Settings = settings_.get();
  deps.Windows = &windows_;
  deps.Menus = &menus_;
  deps.Toast = &toast_;
  deps.Channel = "direct";
  deps.Store = store_.get();
  deps.Thumbs = thumbs_.get();
  deps.Events = &events_;
  deps.Shell = &shell_;
  deps.Dialogs = &dialogs_;
  deps.Clouds = &clouds_;
  deps.Drops = drops_.get();
  deps.Clock = time == Time::Manual ? &clock_ : nullptr;
  deps.System = &system_;
  deps.Gestures = &gestures_;
  deps.Watcher = &watcher_;
  deps.Updater = &updater_;
  deps.Editor = &editor_;
  deps.Quit = [this] { quits_++; };
  deps.DropListed = [this] { drop_lists_++; };
  deps.Log = Logger({log_});
  deps.Root = life_;
  service_ = std::make_unique<Service>(std::move(deps));
  service_->Register(router_);
  editor_.may_close = [this] { return service_->EditorMayClose(); };
  editor_.closed = [this] { service_->EditorClosed(); };
  return {};
}

void Harness::Stop() {
  // Cancel comes first, as the join waits for Run to return. The service goes last because a
  // running worker can still reach it through OnUpdated. A second call, such as the destructor's
  // after TearDown, finds nothing left to join or reset.
  thumbs_ctx_.Cancel();
  if (thumbs_thread_.joinable()) thumbs_thread_.join();
  service_.reset();
}

Result<json::Value> Harness::Call(const std::string& channel, std::vector<std::string> args,
                                  const std::string& window) {
  auto r = router_.Dispatch(Context::Background(), ipc::Call{channel, window, std::move(args)});
  if (!r) return Fail(r.error());
  return r->Decode();
}

void Harness::RunThumbnails() {
  // Needs a successful Start, which creates thumbs_. Calling it again before Stop would assign
  // over a joinable thread, which terminates the program.
  thumbs_thread_ = std::thread([this] { thumbs_->Run(thumbs_ctx_); });
}

}  // namespace tovik::service::testing
