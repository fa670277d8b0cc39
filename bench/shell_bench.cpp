// The desktop shell's start-up time and memory, each beside a plain GTK + WebKitGTK program
// measured in the same run:
//  - start-up: from spawning the program to the drop page's script having run (its first
//    synchronous request), beside one web view loading a page of the same size (seven rounds);
//  - memory: proportional set size (PSS) and unique set size (USS, the pages no other process
//    shares, which does not move with what else runs) of the whole process tree with the drop
//    window, four hidden popups and the hidden toast made, beside the same six pages in six
//    independent web views, each with a web process of its own, once painting in software as
//    ours do and once with WebKitGTK's default policy (five rounds);
//  - idle wake-ups: how often the threads of the whole process tree wake (voluntary context
//    switches a second) while nothing happens, with only the drop window, beside the minimal
//    program with its one window, each counted for a minute once its rate has settled, as a user
//    would see it (three rounds).
// Every measurement is a fresh process (this program started again with a mode argument) with a
// fresh data folder; the rounds run the two sides in turn, each round printed with the load, and
// each figure is the median of the rounds' ratios with their range. Needs an X display.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/build_values.hpp"
#include "app/config.hpp"
#include "app/folders.hpp"
#include "app/log_file.hpp"
#include "app/run.hpp"
#include "app/ui_bundle.hpp"
#include "assets/file_set.hpp"
#include "base/files.hpp"
#include "base/xdg.hpp"
#include "ipc/bridge.hpp"
#include "ipc/sync.hpp"
#include "processes.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/runtime.hpp"

extern char** environ;

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kStartRuns = 7;
constexpr int kMemoryRuns = 5;
constexpr int kIdleRuns = 3;
constexpr auto kIdleSpan = 60s;
constexpr auto kReportLimit = 60s;
constexpr auto kSettle = 2s;
// Idle wake-ups are counted once two windows of this length in a row differ by less than
// kSettled (a share of the rate, or kSettledFloor a second), and at most kSettleLimit after the
// start.
constexpr auto kSettleWindow = 5s;
constexpr double kSettled = 0.1;
constexpr double kSettledFloor = 0.5;
constexpr auto kSettleLimit = 120s;
constexpr std::string_view kRan = "ran\n";

// Tells the parent that the pages have run their script.
void ReportRan() {
  if (::write(STDOUT_FILENO, kRan.data(), kRan.size()) != static_cast<ssize_t>(kRan.size())) {
    std::_Exit(3);
  }
}

// ---- The page of the reference programs ----

// The bytes of the drop page as it loads: its index.html with the script and style files it
// names from the embedded set; and how many of them are style.
struct PageSize {
  size_t total = 0;
  size_t style = 0;
};

PageSize DropPageSize(const assets::FileSet& pages) {
  std::string_view html = pages.Open("drop_window/index.html").value_or("");
  PageSize size{html.size(), 0};
  static const std::regex kLink(R"re((src|href)="/([^"]+)")re");
  std::string text(html);
  for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it) {
    std::string path = (*it)[2];
    auto file = pages.Open(path);
    if (!file) continue;  // the shell's run-time, not one of the pages' files
    size.total += file->size();
    if (path.ends_with(".css")) size.style += file->size();
  }
  return size;
}

// A page of `size` bytes, its style and script inline, whose script posts "ran" to the handler
// of that name. The filler is real rules and functions, so both get parsed.
std::string ReferencePage(PageSize size) {
  std::string style;
  for (int i = 0; style.size() < size.style; ++i) {
    style += ".c" + std::to_string(i) + "{margin:" + std::to_string(i % 97) + "px}\n";
  }
  const std::string head =
      "<!doctype html><html><head><meta charset=\"UTF-8\"><title>Tovik</title>";
  const std::string post = "window.webkit.messageHandlers.ran.postMessage(\"ran\");";
  std::string page = head + "<style>" + style + "</style></head><body><div id=\"root\"></div>";
  const std::string tail = post + "</script></body></html>";
  std::string script;
  size_t room =
      size.total > page.size() + tail.size() + 8 ? size.total - page.size() - tail.size() - 8 : 0;
  for (int i = 0; script.size() + 40 < room; ++i) {
    script += "function f" + std::to_string(i) + "(x){return x*" + std::to_string(i) + "+1;}\n";
  }
  script.resize(std::max(script.size(), room), ' ');
  return page + "<script>" + script + tail;
}

// ---- The children ----

// The windows made hidden beside the drop window, with their sizes.
constexpr std::pair<const char*, shell::Size> kHiddenWindows[] = {
    {"options", {300, 420}},       {"file_actions", {300, 420}}, {"general_actions", {300, 420}},
    {"quick_actions", {300, 420}}, {"toast", {360, 96}},
};
constexpr shell::Size kDropSize = {264, 264};

int Failed(const Error& err) {
  std::fprintf(stderr, "shell_bench: %s\n", err.Message().c_str());
  return 1;
}

// Tovik's own start-up as the entry point makes it, over the GTK shell with a request handler
// in front that reports once every page has made its first synchronous request (the pages'
// bootstrap asks for the theme first thing). With `popups`, the four popups and the toast are
// made hidden beside the drop window, sharing one web process.
int RunTovik(const std::string& dir, bool popups) {
  auto folders = app::FindFolders(dir, ProcessEnv, "/");
  if (!folders) return Failed(folders.error());
  auto log = app::OpenLog(JoinPath(JoinPath(folders->Data, "logs"), "tovik.log"));
  if (!log) return Failed(log.error());
  auto pages = assets::Embedded();
  if (!pages) return Failed(pages.error());
  if (auto r = app::CheckUIBundle(**pages); !r) return Failed(r.error());
  app::Config config{
      .UserDataDir = folders->Data,
      .WebViewDataDir = folders->WebView,
      .Channel = app::ChannelFromBuild(app::kBuiltChannel),
      .Version = std::string(app::kBuiltVersion),
      .DevTools = false,
      .Log = log->Log,
      .Assets = *pages,
  };

  struct Seen {
    std::mutex mu;
    std::set<std::string> windows;
  };
  auto seen = std::make_shared<Seen>();
  const size_t expected = popups ? 6 : 1;
  shell::Middleware reporter = [seen, expected](http::Handler next) {
    return [seen, expected, next = std::move(next)](const http::Request& request) {
      if (request.path == ipc::kSyncPath) {
        const std::any* value = request.context.Value(ipc::kCallingWindowKey);
        const auto* window = value ? std::any_cast<ipc::CallingWindow>(value) : nullptr;
        std::lock_guard lock(seen->mu);
        size_t before = seen->windows.size();
        seen->windows.insert(window ? window->name : "");
        if (before < expected && seen->windows.size() == expected) ReportRan();
      }
      return next(request);
    };
  };

  auto factory = [&](shell::AppOptions options) -> Result<std::unique_ptr<shell::App>> {
    options.middleware.insert(options.middleware.begin(), reporter);
    auto made = shell::gtk::NewApp(std::move(options));
    if (!made || !popups) return made;
    for (const auto& [name, size] : kHiddenWindows) {
      shell::WindowOptions o;
      o.name = name;
      o.url = std::string("/") + name + "_window/";
      o.width = size.width;
      o.height = size.height;
      o.frameless = true;
      o.transparent = true;
      o.always_on_top = true;
      o.hidden = true;
      o.taskbar = false;
      o.context_menu = false;
      o.process_group = "popups";
      o.accelerated = false;
      if (auto w = (*made)->NewWindow(o); !w) return Fail(w.error());
    }
    return made;
  };
  app::Environment env = app::DesktopEnvironment();
  env.make_app = factory;
  auto ran = app::RunWith(config, env);
  return ran ? 0 : Failed(ran.error());
}

// What a reference program has seen of its pages.
struct Views {
  const assets::FileSet* pages = nullptr;
  size_t expected = 0;
  std::set<WebKitWebView*> ran;
  void Ran(WebKitWebView* view) {
    if (ran.insert(view).second && ran.size() == expected) ReportRan();
  }
};

void OnRanMessage(WebKitUserContentManager*, gpointer, gpointer data) {
  static_cast<Views*>(data)->Ran(nullptr);
}

// Serves the pages from the embedded set as they are, with their media types, and counts each
// view's first synchronous request as its script having run. Requests are answered at once on
// the UI thread: the least a scheme handler can do.
void OnReferenceRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* views = static_cast<Views*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string_view body = "{\"result\":null}";
  std::string type = "application/json";
  guint status = 200;
  if (path == ipc::kSyncPath) {
    views->Ran(webkit_uri_scheme_request_get_web_view(request));
  } else if (path == shell::kRuntimePath) {
    body = shell::RuntimeScript();
    type = assets::ContentType(path);
  } else {
    std::string file = path.substr(1) + (path.ends_with("/") ? "index.html" : "");
    auto found = views->pages->Open(file);
    body = found.value_or("");
    type = assets::ContentType(file);
    status = found ? 200 : 404;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), body.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body.size());
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Module scripts need the type as a real header too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A web context of the reference programs' own, its data in `dir`, like ours starting fresh.
WebKitWebContext* ReferenceContext(const std::string& dir) {
  std::string data_dir = dir + "/webkit";
  std::string cache_dir = dir + "/webkit/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

// A web view in a window of its own, not related to any other, so it has a web process of its
// own. Its page may post to the script-message handler `handler`; with `counted`, a message there
// counts as the page's script having run.
WebKitWebView* ReferenceView(WebKitWebContext* context, shell::Size size, bool shown,
                             const char* handler, Views* counted, bool software = false) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, handler);
  if (counted != nullptr) {
    std::string signal = std::string("script-message-received::") + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(OnRanMessage), counted);
  }
  WebKitSettings* settings = webkit_settings_new();
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  if (shown) gtk_widget_show(window);
  return WEBKIT_WEB_VIEW(view);
}

// The smallest honest GTK + WebKitGTK program: one view whose page, of the drop page's size, is
// given inline with webkit_web_view_load_html (no scheme handler or file reads, the cheapest way
// for a view to get a page) and posts "ran" from its script.
int RunMinimal(const std::string& dir, const std::string& page) {
  gtk_init(nullptr, nullptr);
  Views views{.expected = 1};
  WebKitWebView* view = ReferenceView(ReferenceContext(dir), kDropSize, true, "ran", &views);
  webkit_web_view_load_html(view, page.c_str(), nullptr);
  gtk_main();
  return 0;
}

// The same six windows as ours, drop shown and the rest hidden, with the same pages, but as six
// independent web views: each page in a web process of its own, painting in software as ours do
// or with WebKitGTK's default policy.
int RunSixViews(const std::string& dir, bool software) {
  gtk_init(nullptr, nullptr);
  auto pages = assets::Embedded();
  if (!pages) return Failed(pages.error());
  Views views{.pages = *pages, .expected = 1 + std::size(kHiddenWindows)};
  WebKitWebContext* context = ReferenceContext(dir);
  webkit_web_context_register_uri_scheme(context, "tovik", OnReferenceRequest, &views, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tovik");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tovik");
  auto load = [&](const std::string& name, shell::Size size, bool shown) {
    // The pages' run-time posts to "tovik"; nothing here answers it.
    WebKitWebView* view = ReferenceView(context, size, shown, "tovik", nullptr, software);
    webkit_web_view_load_uri(view, ("tovik://app/" + name + "_window/").c_str());
  };
  load("drop", kDropSize, true);
  for (const auto& [name, size] : kHiddenWindows) load(name, size, false);
  gtk_main();
  return 0;
}

int RunChild(std::string_view mode, const std::string& dir, PageSize size) {
  if (mode == "tovik") return RunTovik(dir, false);
  if (mode == "tovik-windows") return RunTovik(dir, true);
  if (mode == "minimal") return RunMinimal(dir, ReferencePage(size));
  if (mode == "six-software") return RunSixViews(dir, true);
  if (mode == "six-default") return RunSixViews(dir, false);
  std::fprintf(stderr, "shell_bench: unknown mode %s\n", std::string(mode).c_str());
  return 2;
}

// ---- The parent ----

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "shell_bench: %s\n", what.c_str());
  std::exit(1);
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A file's text, or "" when it can't be read (a process that went away meanwhile).
std::string ReadText(const std::string& path) { return ReadFile(path).value_or(""); }

using bench::ProcessInfo;
using bench::ProcessTree;

class Child {
 public:
  Child(std::string_view mode, PageSize size)
      : mode_(mode), folder_(std::make_unique<bench::TempFolder>("tovik-shell-bench")) {
    const std::string& dir = folder_->Path();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Die("pipe failed");
    out_ = fds[0];
    std::string errors = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {"shell_bench", std::string(mode), dir,
                                     std::to_string(size.total), std::to_string(size.style)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = Clock::now();
    int err = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (err != 0) {
      folder_.reset();
      Die("cannot start the " + mode_ + " child: " + std::strerror(err));
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  pid_t Pid() const { return pid_; }

  // Time from the spawn to the child's "ran"; fails the run when it never comes.
  Clock::duration WaitForRan() {
    std::string got;
    auto deadline = started_ + kReportLimit;
    while (got.find(kRan) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{out_, POLLIN, 0};
      int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (n < 0 && errno == EINTR) continue;
      char buf[256];
      ssize_t r = n > 0 ? ::read(out_, buf, sizeof(buf)) : 0;
      if (r <= 0) {
        std::string why = n == 0 ? fmt::format("did not report within {} s", kReportLimit.count())
                                 : "ended without reporting";
        std::string errors = ReadText(folder_->Path() + "/stderr.txt");
        if (errors.size() > 2000) errors = "..." + errors.substr(errors.size() - 2000);
        Stop();
        Die("the " + mode_ + " child " + why + "; its standard error:\n" + errors);
      }
      got.append(buf, static_cast<size_t>(r));
    }
    return Clock::now() - started_;
  }

  // Ends the child, waits for what it started to go too, and removes its data folder.
  void Stop() {
    if (pid_ <= 0) return;
    bench::EndTree(pid_);
    pid_ = 0;
    ::close(out_);
    folder_.reset();
  }

 private:
  std::string mode_;
  std::unique_ptr<bench::TempFolder> folder_;
  pid_t pid_ = 0;
  int out_ = -1;
  Clock::time_point started_;
};

struct Memory {
  double mib = 0;                                         // PSS
  double uss_mib = 0;                                     // USS
  std::vector<std::pair<std::string, double>> processes;  // name, PSS in MiB
};

// The program's name from its command line; the kernel's name is cut at 15 characters.
std::string ProgramName(const ProcessInfo& p) {
  std::string cmdline = ReadText("/proc/" + std::to_string(p.pid) + "/cmdline");
  std::string program = cmdline.substr(0, cmdline.find('\0'));
  return program.empty() ? p.name : BaseName(program);
}

Memory TreePss(pid_t root) {
  Memory memory;
  for (const auto& p : ProcessTree(root)) {
    std::ifstream in("/proc/" + std::to_string(p.pid) + "/smaps_rollup");
    if (!in) {
      if (fs::exists("/proc/" + std::to_string(p.pid))) {
        Die("cannot read the memory figures of " + p.name + " (" + std::to_string(p.pid) + ")");
      }
      continue;  // gone meanwhile
    }
    double mib = 0;
    for (std::string line; std::getline(in, line);) {
      // In kB.
      if (line.starts_with("Pss:")) mib = std::atof(line.c_str() + 4) / 1024;
      for (std::string_view key : {"Private_Clean:", "Private_Dirty:"}) {
        if (line.starts_with(key)) memory.uss_mib += std::atof(line.c_str() + key.size()) / 1024;
      }
    }
    memory.mib += mib;
    memory.processes.emplace_back(ProgramName(p), mib);
  }
  return memory;
}

// The run of median PSS, and the median USS of all runs.
Memory MedianMemory(std::vector<Memory> v) {
  std::vector<double> uss;
  for (const Memory& m : v) uss.push_back(m.uss_mib);
  std::ranges::sort(v, {}, &Memory::mib);
  Memory median = v[v.size() / 2];
  median.uss_mib = bench::Median(uss);
  return median;
}

Memory MeasureMemory(std::string_view mode, PageSize size) {
  Child child(mode, size);
  child.WaitForRan();
  std::this_thread::sleep_for(kSettle);
  return TreePss(child.Pid());
}

// Voluntary context switches of every thread of the tree below `root`, with the program and
// thread names of each.
std::map<pid_t, std::pair<std::string, long>> TreeSwitches(pid_t root) {
  std::map<pid_t, std::pair<std::string, long>> switches;
  for (const auto& p : ProcessTree(root)) {
    const std::string tasks = "/proc/" + std::to_string(p.pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      std::istringstream status(ReadText(task.path().string() + "/status"));
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("voluntary_ctxt_switches:")) continue;
        const pid_t tid = std::atoi(task.path().filename().c_str());
        std::string thread = ReadText(task.path().string() + "/comm");
        if (thread.ends_with('\n')) thread.pop_back();
        switches[tid] = {ProgramName(p) + "/" + thread,
                         std::atol(line.c_str() + line.find(':') + 1)};
      }
    }
  }
  return switches;
}

struct Wakes {
  double per_second = 0;
  std::map<std::string, double> by_thread;  // program/thread: wake-ups a second
  double settled_after = 0;                 // seconds from the start to the count
};

// Wake-ups a second of the tree from `before` to now; threads that came or went meanwhile count
// what they were seen to do.
Wakes WakesSince(pid_t root, const std::map<pid_t, std::pair<std::string, long>>& before,
                 Clock::time_point since) {
  auto after = TreeSwitches(root);
  const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
  Wakes wakes;
  for (const auto& [tid, seen] : after) {
    auto it = before.find(tid);
    const double n =
        static_cast<double>(seen.second - (it == before.end() ? 0 : it->second.second));
    wakes.per_second += n / seconds;
    wakes.by_thread[seen.first] += n / seconds;
  }
  return wakes;
}

// Wake-ups a second of the tree while idle, counted over kIdleSpan once the rate has settled:
// what a user sees of a program that has finished starting.
Wakes MeasureWakes(std::string_view mode, PageSize size) {
  Child child(mode, size);
  child.WaitForRan();
  const auto started = Clock::now();
  double last = -1;
  for (;;) {
    auto before = TreeSwitches(child.Pid());
    const auto from = Clock::now();
    std::this_thread::sleep_for(kSettleWindow);
    const double rate = WakesSince(child.Pid(), before, from).per_second;
    if ((last >= 0 && std::abs(rate - last) <= std::max(kSettledFloor, kSettled * last)) ||
        Clock::now() - started > kSettleLimit) {
      break;
    }
    last = rate;
  }
  auto before = TreeSwitches(child.Pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(kIdleSpan);
  Wakes wakes = WakesSince(child.Pid(), before, start);
  wakes.settled_after = std::chrono::duration<double>(start - started).count();
  return wakes;
}

// The threads that woke at least once in ten seconds.
std::string Breakdown(const Wakes& wakes) {
  std::string out;
  for (const auto& [name, n] : wakes.by_thread) {
    if (n < 0.1) continue;
    out += fmt::format("{}{} {:.2f}", out.empty() ? "" : ", ", name, n);
  }
  return out;
}

// "shell_bench 120, WebKitNetworkProcess 20, WebKitWebProcess 80 + 90 (MiB)"
std::string Breakdown(const Memory& memory) {
  std::map<std::string, std::string> by_name;
  for (const auto& [name, mib] : memory.processes) {
    std::string& figures = by_name[name];
    figures += (figures.empty() ? "" : " + ") + std::to_string(std::lround(mib));
  }
  std::string out;
  for (const auto& [name, figures] : by_name) {
    out += (out.empty() ? "" : ", ") + name + " " + figures;
  }
  return out + " (MiB)";
}

int RunParent() {
  auto pages = assets::Embedded();
  if (!pages) Die("the embedded pages: " + pages.error().Message());
  PageSize size = DropPageSize(**pages);

  std::printf(
      "start-up to drop page script, beside a minimal GTK+WebKit program with a page of %zu bytes "
      "(%zu of style):\n",
      size.total, size.style);
  bench::RatioRounds start("tovik", "minimal", "ms");
  start.InTurns(
      kStartRuns, [&] { return Millis(Child("tovik", size).WaitForRan()); },
      [&] { return Millis(Child("minimal", size).WaitForRan()); });
  std::printf("  %s\n", start.Summary("target <= 1.2").c_str());
  std::fflush(stdout);

  std::printf(
      "memory with drop + 4 popups + toast, beside six independent web views painting in software "
      "as ours do, and with WebKitGTK's default policy:\n");
  bench::RatioRounds pss_software("tovik PSS", "six views in software PSS", "MiB"),
      uss_software("tovik USS", "six views in software USS", "MiB"),
      pss_default("tovik PSS", "six views by default PSS", "MiB"),
      uss_default("tovik USS", "six views by default USS", "MiB");
  std::vector<Memory> windows, software, defaults;
  for (int run = 0; run < kMemoryRuns; ++run) {
    windows.push_back(MeasureMemory("tovik-windows", size));
    software.push_back(MeasureMemory("six-software", size));
    defaults.push_back(MeasureMemory("six-default", size));
    pss_software.Add(windows.back().mib, software.back().mib);
    uss_software.Add(windows.back().uss_mib, software.back().uss_mib);
    pss_default.Add(windows.back().mib, defaults.back().mib);
    uss_default.Add(windows.back().uss_mib, defaults.back().uss_mib);
  }
  for (const auto* rounds : {&pss_software, &uss_software, &pss_default, &uss_default}) {
    std::printf("  %s\n", rounds->Summary("target <= 0.7").c_str());
  }
  Memory a = MedianMemory(windows), b = MedianMemory(software), c = MedianMemory(defaults);
  std::printf("  the runs of median PSS: tovik %zu processes, six views %zu processes\n",
              a.processes.size(), b.processes.size());
  std::printf("  tovik: %s\n  six views in software: %s\n  six views by default: %s\n",
              Breakdown(a).c_str(), Breakdown(b).c_str(), Breakdown(c).c_str());
  std::fflush(stdout);

  std::printf(
      "idle wake-ups a second with the drop window, beside the minimal program, each counted for "
      "%lld s once its rate settled:\n",
      static_cast<long long>(kIdleSpan.count()));
  std::vector<Wakes> idle, idle_minimal;
  std::vector<double> above;
  for (int run = 0; run < kIdleRuns; ++run) {
    idle.push_back(MeasureWakes("tovik", size));
    idle_minimal.push_back(MeasureWakes("minimal", size));
    above.push_back(idle.back().per_second - idle_minimal.back().per_second);
    std::printf(
        "    round %d: tovik %.2f (settled after %.0f s), minimal %.2f (after %.0f s), above it "
        "%.2f, load %.2f\n",
        run + 1, idle.back().per_second, idle.back().settled_after, idle_minimal.back().per_second,
        idle_minimal.back().settled_after, above.back(), bench::Load());
    std::fflush(stdout);
  }
  std::printf("  tovik above minimal: median %.2f (%.2f to %.2f over %d rounds; target <= 1)\n",
              bench::Median(above), std::ranges::min(above), std::ranges::max(above), kIdleRuns);
  auto median = [](std::vector<Wakes> v) {
    std::ranges::sort(v, {}, &Wakes::per_second);
    return v[v.size() / 2];
  };
  std::printf("  tovik: %s\n  minimal: %s\n", Breakdown(median(idle)).c_str(),
              Breakdown(median(idle_minimal)).c_str());
  return 0;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  if (argc == 5) {
    tovik::PageSize size{std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10)};
    return tovik::RunChild(argv[1], argv[2], size);
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: shell_bench (needs an X display)\n");
    return 2;
  }
  return tovik::RunParent();
}
