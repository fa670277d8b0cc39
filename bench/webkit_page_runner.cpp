// Opens one page in a WebKitGTK web view, for the page benchmarks, which measure in the page, and
// the page tests that must run in the program's engine:
//
//   webkit_page_runner [--software] URL SCRIPT_FILE TIMEOUT_SECONDS [WIDTHxHEIGHT]
//
// The script runs at document start of the top frame; each text it posts to
// window.webkit.messageHandlers.bench is printed on a line of its own, and "done" ends the run
// with status 0. A failed load, an ended web process or the time-out ends it with status 1 and
// says why on stderr. Every page gets the same view: a window of the given size (608x480 unless
// given), a fresh ephemeral data store, the program's cache model and WebKit's default settings;
// with --software, the page paints without the GPU, as the program's small windows do.
// Needs an X display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kDefaultWidth = 608;
constexpr int kDefaultHeight = 480;
constexpr char kHandler[] = "bench";

struct Run {
  GMainLoop* loop = nullptr;
  std::string url;
  int status = 1;
  bool finished = false;
};

// The first end wins: a load that fails can still end its web process after.
void Finish(Run& run, int status, const std::string& error) {
  if (run.finished) return;
  run.finished = true;
  if (!error.empty()) std::fprintf(stderr, "webkit_page_runner: %s\n", error.c_str());
  run.status = status;
  g_main_loop_quit(run.loop);
}

void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string line = text != nullptr ? text : "";
  g_free(text);
  if (line == "done") return Finish(run, 0, "");
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  Finish(*static_cast<Run*>(data), 1, std::string("loading ") + uri + ": " + error->message);
  return TRUE;
}

void OnWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "went over its memory limit"
                        : "was ended";
  Finish(*static_cast<Run*>(data), 1, std::string("the web process ") + why);
}

// "WIDTHxHEIGHT" with both at least 1.
bool ParseSize(const char* text, int& width, int& height) {
  char* end = nullptr;
  long w = std::strtol(text, &end, 10);
  if (end == text || *end != 'x') return false;
  const char* rest = end + 1;
  long h = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || w < 1 || h < 1 || w > 10000 || h > 10000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

gboolean OnTimeout(gpointer data) {
  auto& run = *static_cast<Run*>(data);
  Finish(run, 1, "no \"done\" from " + run.url + " in time");
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool software = argc > 1 && std::string(argv[1]) == "--software";
  if (software) {
    --argc;
    ++argv;
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: webkit_page_runner [--software] URL SCRIPT_FILE TIMEOUT_SECONDS "
                 "[WIDTHxHEIGHT]\n");
    return 2;
  }
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  if (argc == 5 && !ParseSize(argv[4], width, height)) {
    std::fprintf(stderr, "webkit_page_runner: bad size \"%s\"\n", argv[4]);
    return 2;
  }
  char* end = nullptr;
  long timeout = std::strtol(argv[3], &end, 10);
  if (*end != '\0' || timeout <= 0) {
    std::fprintf(stderr, "webkit_page_runner: bad time-out \"%s\"\n", argv[3]);
    return 2;
  }
  gchar* script = nullptr;
  GError* error = nullptr;
  if (!g_file_get_contents(argv[2], &script, nullptr, &error)) {
    std::fprintf(stderr, "webkit_page_runner: reading the script: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "webkit_page_runner: cannot open the X11 display \"%s\"\n",
                 display != nullptr ? display : "");
    return 1;
  }

  Run run{.loop = g_main_loop_new(nullptr, FALSE), .url = argv[1]};
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler exists, so that no message can come first.
  g_signal_connect(content, (std::string("script-message-received::") + kHandler).c_str(),
                   G_CALLBACK(OnMessage), &run);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  WebKitUserScript* user_script =
      webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_free(script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &run);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), &run);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  g_timeout_add_seconds(static_cast<guint>(timeout), OnTimeout, &run);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  g_main_loop_run(run.loop);

  gtk_widget_destroy(window);
  g_object_unref(context);
  g_main_loop_unref(run.loop);
  return run.status;
}
