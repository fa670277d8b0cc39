// The update check and download of a 256 MiB installer from a loopback server, beside
// `curl | tee | sha512sum` of the same file in the same run: the file written and its digest
// taken as the bytes arrive, as the updater does. The two run in turns; each round prints both
// times, their ratio and the load, and the figure is the median of the rounds' ratios.
#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "processes.hpp"
#include "update/client.hpp"

namespace fs = std::filesystem;
using namespace tovik;

namespace {

// Must stay a whole number of MiB: WriteInstaller writes full 1 MiB blocks, and both the feed and
// the download handler state this size as the file's exact length.
constexpr int64_t kSize = int64_t{256} << 20;
constexpr int kRounds = 5;

constexpr std::string_view kBench = "update_bench";

// A file of `size` bytes that compresses badly, and its SHA-512.
std::string WriteInstaller(const std::string& path, int64_t size) {
  // One random block is reused for the whole file, with its first byte changed each time, which
  // keeps the preparation short.
  std::string block = RandomBytes(1 << 20);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha512(), nullptr);
  std::ofstream out(path, std::ios::binary);
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
    // The shift turns the byte offset into the block's index, 0 to 255 for 256 MiB, which just
    // fills one byte; in a larger file the 257th block would equal the first.
    block[0] = static_cast<char>(done >> 20);  // no two blocks alike
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    EVP_DigestUpdate(md.get(), block.data(), block.size());
  }
  // The digest is 64 raw bytes, not hex text; Run encodes it in base64 for the feed.
  std::string digest(64, '\0');
  unsigned int n = 0;
  EVP_DigestFinal_ex(md.get(), reinterpret_cast<unsigned char*>(digest.data()), &n);
  return digest;
}

int Run() {
  bench::TempFolder folder("tovik-update-bench");
  fs::path dir = folder.Path();
  fs::create_directories(dir / "releases");
  std::string installer = (dir / "releases" / "Tovik-Setup-9.0.0.run").string();
  std::string digest = WriteInstaller(installer, kSize);
  std::string feed = "version: 9.0.0\nfiles:\n  - url: Tovik-Setup-9.0.0.run\n    sha512: " +
                     Base64Encode(digest) + "\n    size: " + std::to_string(kSize) + "\n";

  httplib::Server server;
  server.Get("/releases/x64/latest.yml", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed, "text/yaml");
  });
  server.Get("/releases/x64/Tovik-Setup-9.0.0.run", [&](const httplib::Request&,
                                                        httplib::Response& res) {
    // The library calls the provider after this handler has returned, so the lambda shares
    // ownership of the stream. Each request opens its own, so no two move the same read position.
    auto in = std::make_shared<std::ifstream>(installer, std::ios::binary);
    res.set_content_provider(static_cast<size_t>(kSize), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               static thread_local std::string buffer(1 << 20, '\0');
                               // Sends at most 1 MiB a call; the library calls again with a higher
                               // offset until the whole size is sent, so a full download takes at
                               // least 256 calls.
                               length = std::min(length, buffer.size());
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buffer.data(), static_cast<std::streamsize>(length));
                               return sink.write(buffer.data(), static_cast<size_t>(in->gcount()));
                             });
  });
  // Bound before the thread starts, so the port the system picked is known when the base address
  // is built.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // Declared last of what the server uses, so destroyed first: the serving thread has ended before
  // the feed, the installer path and the server that its handlers refer to go away. Stopping makes
  // the listen call return, without which the join would wait forever.
  struct Stop {
    httplib::Server& server;
    std::thread& serving;
    ~Stop() {
      server.stop();
      serving.join();
    }
  } stop{server, serving};
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/releases/x64/";

  // The current version is below the feed's 9.0.0, so each check has an update to find.
  update::Client client{
      .Feed = base, .Current = "2.0.1", .HTTP = nullptr, .Dir = (dir / "pending").string()};
  std::string reference_file = (dir / "reference.run").string();
  auto ours = [&] {
    auto start = std::chrono::steady_clock::now();
    auto found = client.Check(Context::Background());
    // Two ways to fail: the check itself gave an error, or it worked and found nothing newer.
    if (!found || !*found) {
      bench::Die(kBench, "check failed: " +
                             (found ? std::string("no newer release") : found.error().Message()));
    }
    auto path = client.Download(Context::Background(), **found, nullptr);
    const double ms = bench::Millis(std::chrono::steady_clock::now() - start);
    if (!path) bench::Die(kBench, "download failed: " + path.error().Message());
    // Removed after the clock is read, so the deletion is not timed and the next round starts
    // without the finished file.
    fs::remove(*path);
    return ms;
  };
  auto theirs = [&] {
    // The address and the file reach the script as $1 and $2, with "reference" filling $0, so
    // neither needs quoting inside it. Without pipefail only sha512sum's exit status would count,
    // and a failed curl, which -f makes of an HTTP error, would pass as a very fast run.
    const double ms = bench::TimedRun(
        {"bash", "-o", "pipefail", "-c", "curl -sf \"$1\" | tee \"$2\" | sha512sum >/dev/null",
         "reference", base + "Tovik-Setup-9.0.0.run", reference_file});
    if (ms < 0) bench::Die(kBench, "the reference command failed");
    fs::remove(reference_file);
    return ms;
  };
  std::printf("update check + download of 256 MiB beside curl | tee | sha512sum, in turns:\n");
  bench::RatioRounds rounds("tovik", "curl | tee | sha512sum");
  rounds.InTurns(kRounds, ours, theirs);
  // These medians are taken for each side alone, so their quotient can differ from the median of
  // the rounds' ratios in the summary.
  const double a = bench::Median(rounds.Ours()), b = bench::Median(rounds.Theirs());
  // Times are in milliseconds, so 256 MiB over a/1000 seconds is 256000 / a: 500 ms gives 512
  // MiB/s.
  std::printf(
      "  tovik median %.3f s (%.0f MiB/s), curl | tee | sha512sum median %.3f s (%.0f MiB/s)\n",
      a / 1000, 256000 / a, b / 1000, 256000 / b);
  std::printf("  %s\n", rounds.Summary().c_str());
  return 0;
}

}  // namespace

int main() { return bench::Main(Run); }
