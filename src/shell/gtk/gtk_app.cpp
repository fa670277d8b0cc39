/*
 * Runs the shell on GTK and WebKit under X11: start-up, the main loop, the screen list, and the
 * traffic between pages and the program. NewApp opens the display, constructs GtkApp and calls
 * Init, which sets up the web context. A page's request or call is read on the UI thread, stored
 * under a number from next_id_ and dispatched with a callback that carries only the number;
 * FinishRequest or FinishReply looks it up, answers and releases it. The destructor answers
 * whatever is still stored.
 */
#include "shell/gtk/gtk_app.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "shell/drop_notice.hpp"
#include "shell/gtk/icon.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/runtime.hpp"

namespace tovik::shell::gtk {
namespace {

constexpr std::string_view kScheme = "tovik";
constexpr std::string_view kOrigin = "tovik://app";
// Timers of hidden pages run at full rate: popups are made hidden ahead of use.
constexpr std::string_view kFeaturesOff[] = {"HiddenPageDOMTimerThrottling"};

std::string Take(char* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

std::string ReadAll(GInputStream* stream) {
  std::string out;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buf, sizeof(buf), nullptr, nullptr);
    // An error ends the loop as the end of the stream does, and what was read before it is
    // returned.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->HandleSchemeRequest(request);
}

void OnScreensChanged(gpointer self) { static_cast<GtkApp*>(self)->RefreshScreens(); }

std::shared_ptr<Window> ShownOnTop(const std::vector<std::shared_ptr<Window>>& windows) {
  for (const auto& window : windows) {
    if (window->Options().always_on_top && window->Visible()) return window;
  }
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<App>> NewApp(AppOptions options) {
  // GDK keeps a copy of the list for good; set it once.
  static std::once_flag backends;
  // GDK reads the list when it opens the display, so this has to come before gtk_init_check.
  std::call_once(backends, [] { gdk_set_allowed_backends("x11"); });
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Fail(Errorf("shell: cannot open the X11 display {}", Quote(display ? display : "")));
  }
  auto app = std::make_unique<GtkApp>(std::move(options));
  if (auto r = app->Init(); !r) return Fail(r.error());
  return std::unique_ptr<App>(std::move(app));
}

GtkApp::GtkApp(AppOptions options) : App(std::move(options)) {
  // The thread that constructs the app becomes the UI thread, and RunLoop refuses to run on
  // another.
  SetUIThread(std::this_thread::get_id());
}

Result<void> GtkApp::Init() {
  const std::string& dir = Options().web_view_data_dir;
  WebKitWebsiteDataManager* data = nullptr;
  if (!dir.empty()) {
    std::string cache = dir + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", dir.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    // Without a directory the site data stays in memory and is gone with the context.
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kScheme.data(), OnSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Marked secure, the scheme's pages may use what browsers keep for secure contexts; marked for
  // CORS, it can take cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());

  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    for (std::string_view off : kFeaturesOff) {
      // The reference keeps the feature after the list is released; the destructor gives it back.
      // An identifier this WebKit doesn't have matches nothing and is passed over.
      if (id == off) features_off_.push_back(webkit_feature_ref(feature));
    }
  }
  webkit_feature_list_unref(features);

  SetDefaultIcon(Options().icon);

  GdkDisplay* display = gdk_display_get_default();
  g_signal_connect_swapped(display, "monitor-added", G_CALLBACK(OnScreensChanged), this);
  g_signal_connect_swapped(display, "monitor-removed", G_CALLBACK(OnScreensChanged), this);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(OnScreensChanged), this);
  g_signal_connect_swapped(screen, "size-changed", G_CALLBACK(OnScreensChanged), this);
  RefreshScreens();
  return {};
}

GtkApp::~GtkApp() {
  Shutdown();
  StoreClipboard();
  DestroyWindows();
  ClearTray();
  // Requests and calls leave these maps when they are answered, so what is left is still waiting.
  // Each gets an error and gives back the references taken when it was stored.
  for (auto& [id, request] : requests_) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "shell: quitting");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    g_object_unref(request);
  }
  for (auto& [id, reply] : replies_) {
    webkit_script_message_reply_return_error_message(reply.reply, "shell: quitting");
    webkit_script_message_reply_unref(reply.reply);
    g_object_unref(reply.context);
  }
  if (GdkDisplay* display = gdk_display_get_default()) {
    // The display outlives the app, and a handler left on it would be called with a dangling
    // pointer.
    g_signal_handlers_disconnect_by_data(display, this);
    g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display), this);
  }
  {
    std::lock_guard lock(idle_mu_);
    // A wake still queued would run Drain on the destroyed app.
    if (idle_id_ != 0) g_source_remove(idle_id_);
    idle_id_ = 0;
  }
  for (WebKitFeature* feature : features_off_) webkit_feature_unref(feature);
  if (context_ != nullptr) g_object_unref(context_);
}

// The UI thread.

void GtkApp::WakeUI() {
  std::lock_guard lock(idle_mu_);
  // At most one idle source is queued, as a non-zero id shows. The lock is held across g_idle_add
  // so that Drain, on the UI thread, can't clear the id before it is stored; the late store would
  // then block each later wake.
  if (idle_id_ == 0) idle_id_ = g_idle_add(Drain, this);
}

gboolean GtkApp::Drain(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  {
    std::lock_guard lock(app->idle_mu_);
    // Cleared before the draining: work posted meanwhile finds 0 and queues another wake. Cleared
    // afterwards, that wake would be skipped and the work could lie there.
    app->idle_id_ = 0;
  }
  app->DrainUI();
  return G_SOURCE_REMOVE;
}

Result<void> GtkApp::RunLoop() {
  if (!OnUIThread()) return Fail(Error("shell: Run must be called on the UI thread"));
  // StopLoop may come before there is a loop to quit; the flag makes this run return at once.
  if (stop_before_run_) return {};
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return {};
}

void GtkApp::StopLoop() {
  if (loop_ != nullptr) {
    g_main_loop_quit(loop_);
  } else {
    stop_before_run_ = true;
  }
}

// Screens.

void GtkApp::RefreshScreens() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Screen> screens;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &area);
    const char* model = gdk_monitor_get_model(monitor);
    // The index keeps two screens of one model apart, as in "M-0" and "M-1"; without a model the
    // name is the index alone.
    screens.push_back(
        Screen{model != nullptr ? std::string(model) + "-" + std::to_string(i) : std::to_string(i),
               Rect{geometry.x, geometry.y, geometry.width, geometry.height},
               Rect{area.x, area.y, area.width, area.height}, gdk_monitor_get_scale_factor(monitor),
               gdk_monitor_is_primary(monitor) != FALSE});
  }
  SetScreens(std::move(screens));
}

// Windows.

Result<std::shared_ptr<Window>> GtkApp::MakeWindow(const WindowOptions& options, Rect bounds) {
  auto window = std::make_shared<WebWindow>(*this, options, bounds);
  window->Create();
  return window;
}

// The caller owns the returned settings. Features are switched per settings object, so the list
// kept by Init is applied to each new one.
WebKitSettings* GtkApp::NewSettings(const WindowOptions& options) const {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.dev_tools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (!options.accelerated) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  for (WebKitFeature* feature : features_off_) {
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  return settings;
}

// Finds a view already in the group, which a new view can be related to so that both share a web
// process. Null when the name is empty or no window has it yet. The pointer is borrowed from the
// window.
WebKitWebView* GtkApp::RelatedView(const std::string& group) const {
  if (group.empty()) return nullptr;
  for (const auto& window : Windows()) {
    if (window->Options().process_group == group) {
      return static_cast<WebWindow&>(*window).View();
    }
  }
  return nullptr;
}

WebWindow* GtkApp::WindowOf(WebKitWebView* view) const {
  return static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), "tovik-window"));
}

// An empty and an unknown name both give null, and the dialog then opens without an owner.
GtkWindow* GtkApp::Owner(const std::string& name) const {
  if (name.empty()) return nullptr;
  auto window = FindWindow(name);
  return window ? static_cast<WebWindow&>(*window).Native() : nullptr;
}

GtkWindow* GtkApp::AlwaysOnTop() const {
  auto window = ShownOnTop(Windows());
  return window ? static_cast<WebWindow&>(*window).Native() : nullptr;
}

// In order of preference: what FocusHolder gives, the owner, then a shown always-on-top window.
// Entries may be empty or repeat, as GiveFocusBack skips what is gone or hidden; weak pointers
// keep an open dialog from holding a closed window alive.
std::vector<std::weak_ptr<Window>> GtkApp::FocusBack(const std::string& owner) const {
  std::vector<std::weak_ptr<Window>> back{FocusHolder()};
  if (!owner.empty()) back.push_back(FindWindow(owner));
  back.push_back(ShownOnTop(Windows()));
  return back;
}

// Page requests: read on the UI thread, answered by the chain on a worker, finished here.

void GtkApp::HandleSchemeRequest(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WebWindow* window = view != nullptr ? WindowOf(view) : nullptr;
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // G_URI_FLAGS_ENCODED leaves percent escapes in place, so "/a%20b" is passed on as written.
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (window == nullptr || parsed == nullptr || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
    if (parsed != nullptr) g_uri_unref(parsed);
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  http::Request req;
  req.method = webkit_uri_scheme_request_get_http_method(request);
  req.path = g_uri_get_path(parsed);
  if (req.path.empty()) req.path = "/";
  if (const char* query = g_uri_get_query(parsed)) req.query = query;
  g_uri_unref(parsed);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) req.headers.Add(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    req.body = ReadAll(body);
    g_object_unref(body);
  }
  uint64_t id = next_id_++;
  // Stored with its own reference before the dispatch, so an answer finds the request however soon
  // it comes.
  requests_[id] = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  DispatchRequest(window->Name(), std::move(req),
                  [this, id](http::Response response) { FinishRequest(id, response); });
}

void GtkApp::FinishRequest(uint64_t id, const http::Response& response) {
  auto it = requests_.find(id);
  // A second answer for the same number finds nothing and is dropped.
  if (it == requests_.end()) return;
  WebKitURISchemeRequest* request = it->second;
  requests_.erase(it);

  GInputStream* stream;
  if (const auto* text = std::get_if<std::string>(&response.body)) {
    // g_bytes_new copies the text, so the stream doesn't depend on the response.
    GBytes* bytes = g_bytes_new(text->data(), text->size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  } else {
    stream = NewRangeStream(std::get<http::FileRange>(response.body));
  }
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.BodySize()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  // Module scripts need the type as a real header as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers.All()) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (auto type = response.headers.Get("Content-Type")) {
    webkit_uri_scheme_response_set_content_type(answer, type->c_str());
  }
  // The answer takes over the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_object_unref(request);
}

// Page messages.

void GtkApp::HandleMessage(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  auto answer_null = [&] {
    JSCValue* null = jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, null);
    g_object_unref(null);
  };
  // Only our own pages may talk to the shell.
  const char* uri = webkit_web_view_get_uri(window.View());
  if (uri == nullptr || !std::string_view(uri).starts_with(std::string(kOrigin) + "/")) {
    webkit_script_message_reply_return_error_message(reply, "shell: not a page of this program");
    return;
  }
  // Starts as a failure, so a value that is no string is refused in the same way as bad JSON.
  Result<json::Value> message = Fail(Error("not text"));
  if (jsc_value_is_string(value)) message = json::Parse(Take(jsc_value_to_string(value)));
  if (!message || !message->is_object() || !message->contains("t") ||
      !(*message)["t"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "shell: unreadable message");
    return;
  }
  const json::Value& m = *message;
  std::string type = m["t"].get<std::string>();
  if (type == "call") {
    std::string name =
        m.contains("name") && m["name"].is_string() ? m["name"].get<std::string>() : std::string();
    json::Value args = m.contains("args") ? m["args"] : json::Value::array();
    uint64_t id = next_id_++;
    // Both references must last until FinishReply, as `reply` and `js` are only borrowed here.
    replies_[id] = Reply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))};
    DispatchCall(window.Name(), name, std::move(args),
                 [this, id](Result<ipc::Reply> result) { FinishReply(id, std::move(result)); });
    return;
  }
  if (type == "ready") {
    window.PageReady();
  } else if (type == "drop") {
    DropNotice notice = ReadDropNotice(m);
    window.PageDrop(notice.point, std::move(notice.target));
  } else if (type == "drag") {
    window.StartMove();
  }
  // An unknown type gets null as well, so the page isn't left waiting.
  answer_null();
}

void GtkApp::FinishReply(uint64_t id, Result<ipc::Reply> result) {
  auto it = replies_.find(id);
  if (it == replies_.end()) return;
  Reply reply = it->second;
  replies_.erase(it);
  if (result) {
    // Handed over as text and parsed by the run-time: an answer is data, never script.
    JSCValue* text = jsc_value_new_string(reply.context, std::move(*result).Encode().c_str());
    webkit_script_message_reply_return_value(reply.reply, text);
    g_object_unref(text);
  } else {
    webkit_script_message_reply_return_error_message(reply.reply, result.error().Message().c_str());
  }
  webkit_script_message_reply_unref(reply.reply);
  g_object_unref(reply.context);
}

}  // namespace tovik::shell::gtk
