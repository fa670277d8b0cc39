// The shelf's two busiest requests through the bridge, as a page makes them: listing 10,000
// stored files (warm) through the shell's bridge method up to the answer's text, beside the
// store's own List of them in the same run (target: at most 1.2 times List), and importing 1,000
// files of 10 KiB beside `cp` of the same files. The two sides run in turns; each round prints
// both times, their ratio and the load, and each figure is the median of the rounds' ratios.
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
#include "processes.hpp"
#include "service/testing/harness.hpp"
#include "shell/app.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace tovik;

namespace {

using bench::Millis;

constexpr int kListRounds = 11;
constexpr int kImportRounds = 5;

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
  std::printf("get-all-images-from-storag, 10,000 files, warm, beside the store's List:\n");
  bench::RatioRounds listing("bridge call", "store List");
  listing.InTurns(
      kListRounds,
      [&] {
        auto start = Steady::now();
        list();
        return Millis(Steady::now() - start);
      },
      [&] {
        auto start = Steady::now();
        if (!harness.store_->List(ctx)) std::exit(1);
        return Millis(Steady::now() - start);
      });
  std::printf("  answer %zu bytes; %s\n", bytes, listing.Summary("target <= 1.20").c_str());

  std::string sources = root + "/sources";
  WriteFiles(sources, 1000, 10 * 1024);
  json::Value paths = json::Value::array();
  for (int i = 0; i < 1000; ++i) paths.push_back(sources + "/file" + std::to_string(i) + ".txt");
  std::printf("import-files-from-paths, 1,000 files of 10 KiB, beside cp of them:\n");
  bench::RatioRounds importing("import", "cp");
  int imports = 0, copies = 0;
  importing.InTurns(
      kImportRounds,
      [&] {
        auto start = Steady::now();
        auto imported = bridge.Invoke(
            ctx, "import-files-from-paths",
            {json::Dump(paths), json::Dump(json::Value("Imported " + std::to_string(++imports)))});
        const double ms = Millis(Steady::now() - start);
        if (!imported) {
          std::fprintf(stderr, "import failed: %s\n", imported.error().Message().c_str());
          std::exit(1);
        }
        return ms;
      },
      [&] {
        const std::string target = root + "/cp/" + std::to_string(++copies);
        fs::create_directories(target);
        auto start = Steady::now();
        std::string command = "cp " + sources + "/*.txt " + target + "/";
        if (std::system(command.c_str()) != 0) std::exit(1);
        return Millis(Steady::now() - start);
      });
  std::printf("  import median %.0f files/s, cp median %.0f files/s; %s\n",
              1e6 / bench::Median(importing.Ours()), 1e6 / bench::Median(importing.Theirs()),
              importing.Summary().c_str());
  return 0;
}
