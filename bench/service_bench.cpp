// The shelf's two busiest requests through the bridge, as a page makes them: listing 10,000
// stored files (warm) through the shell's bridge method up to the answer's text, beside the
// store's own List of them in the same run (target: at most 1.2 times List), and importing 1,000
// files of 10 KiB beside `cp` of the same files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "ipc/bridge.hpp"
#include "service/testing/harness.hpp"
#include "shell/app.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace tovik;

namespace {

double Millis(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

void WriteFiles(const std::string& dir, int count, size_t size) {
  fs::create_directories(dir);
  std::string bytes(size, 'x');
  for (int i = 0; i < count; ++i) {
    std::ofstream(dir + "/file" + std::to_string(i) + ".txt", std::ios::binary) << bytes;
  }
}

}  // namespace

int main() {
  service::testing::Harness harness;
  if (auto started = harness.Start(service::testing::Harness::Time::System); !started) {
    std::fprintf(stderr, "service: %s\n", started.error().Message().c_str());
    return 1;
  }
  const std::string& root = harness.root_;
  ipc::Bridge bridge(harness.router_, Logger());

  for (int folder = 0; folder < 100; ++folder) {
    WriteFiles(root + "/storage/folder" + std::to_string(folder), 100, 16);
  }
  Context ctx = Context::Background().WithValue(ipc::kCallingWindowKey, ipc::CallingWindow{"drop"});
  // As the shell answers a page: its bridge method, then the text handed to the web view.
  shell::Service bound = shell::BridgeService(bridge);
  const shell::Method& invoke = bound.methods.at("Invoke");
  const json::Value call = json::Value::array({"get-all-images-from-storag", json::Value::array()});
  size_t bytes = 0;
  auto list = [&] {
    auto reply = invoke(ctx, call);
    if (!reply) std::exit(1);
    bytes = std::move(*reply).Encode().size();
  };
  list();  // warm the metadata cache
  // Ours and the store's List in turns, so both see the same machine.
  std::vector<double> bridge_ms, list_ms;
  for (int i = 0; i < 21; ++i) {
    auto start = Steady::now();
    list();
    bridge_ms.push_back(Millis(Steady::now() - start));
    start = Steady::now();
    if (!harness.store_->List(ctx)) return 1;
    list_ms.push_back(Millis(Steady::now() - start));
  }
  double call_ms = Median(bridge_ms), reference = Median(list_ms);
  std::printf(
      "get-all-images-from-storag, 10,000 files, warm: bridge call %.1f ms (%zu bytes), store List "
      "%.1f ms, ratio %.2f (target <= 1.20: %s)\n",
      call_ms, bytes, reference, call_ms / reference,
      call_ms <= 1.2 * reference ? "met" : "missed");

  std::string sources = root + "/sources";
  WriteFiles(sources, 1000, 10 * 1024);
  json::Value paths = json::Value::array();
  for (int i = 0; i < 1000; ++i) paths.push_back(sources + "/file" + std::to_string(i) + ".txt");
  auto start = Steady::now();
  auto imported = bridge.Invoke(ctx, "import-files-from-paths",
                                {json::Dump(paths), json::Dump(json::Value("Imported"))});
  double ours = Millis(Steady::now() - start);
  if (!imported) {
    std::fprintf(stderr, "import failed: %s\n", imported.error().Message().c_str());
    return 1;
  }
  fs::create_directories(root + "/cp");
  start = Steady::now();
  std::string command = "cp " + sources + "/*.txt " + root + "/cp/";
  if (std::system(command.c_str()) != 0) return 1;
  double cp = Millis(Steady::now() - start);
  std::printf("import-files-from-paths, 1,000 files of 10 KiB: %.0f files/s; cp: %.0f files/s\n",
              1000 / (ours / 1000), 1000 / (cp / 1000));
  return 0;
}
