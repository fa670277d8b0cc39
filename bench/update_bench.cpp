// The update check and download of a 256 MiB installer from a loopback server, beside
// `curl -o` followed by `sha512sum` of the same file in the same run (the same work done by
// two standard tools one after the other).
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
#include "update/client.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tovik;

namespace {

constexpr int64_t kSize = int64_t{256} << 20;
constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A file of `size` bytes that compresses badly, and its SHA-512.
std::string WriteInstaller(const std::string& path, int64_t size) {
  std::string block = RandomBytes(1 << 20);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha512(), nullptr);
  std::ofstream out(path, std::ios::binary);
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
    block[0] = static_cast<char>(done >> 20);  // no two blocks alike
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    EVP_DigestUpdate(md.get(), block.data(), block.size());
  }
  std::string digest(64, '\0');
  unsigned int n = 0;
  EVP_DigestFinal_ex(md.get(), reinterpret_cast<unsigned char*>(digest.data()), &n);
  return digest;
}

int Run() {
  fs::path dir = fs::temp_directory_path() / ("tovik-update-bench-" + RandomHex(8));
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
    auto in = std::make_shared<std::ifstream>(installer, std::ios::binary);
    res.set_content_provider(static_cast<size_t>(kSize), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               static thread_local std::string buffer(1 << 20, '\0');
                               length = std::min(length, buffer.size());
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buffer.data(), static_cast<std::streamsize>(length));
                               return sink.write(buffer.data(), static_cast<size_t>(in->gcount()));
                             });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/releases/x64/";

  update::Client client{
      .Feed = base, .Current = "2.0.1", .HTTP = nullptr, .Dir = (dir / "pending").string()};
  std::string reference_file = (dir / "reference.run").string();
  std::string reference = "curl -sf -o '" + reference_file + "' '" + base +
                          "Tovik-Setup-9.0.0.run' && sha512sum '" + reference_file + "' >/dev/null";
  std::vector<double> ours, theirs;
  int status = 0;
  for (int round = 0; round < kRounds && status == 0; ++round) {
    auto start = Clock::now();
    auto found = client.Check(Context::Background());
    if (!found || !*found) {
      std::fprintf(stderr, "update_bench: check failed: %s\n",
                   found ? "no newer release" : found.error().Message().c_str());
      status = 1;
      break;
    }
    auto path = client.Download(Context::Background(), **found, nullptr);
    ours.push_back(Seconds(Clock::now() - start));
    if (!path) {
      std::fprintf(stderr, "update_bench: download failed: %s\n", path.error().Message().c_str());
      status = 1;
      break;
    }
    fs::remove(*path);

    start = Clock::now();
    if (std::system(reference.c_str()) != 0) {
      std::fprintf(stderr, "update_bench: the reference command failed\n");
      status = 1;
      break;
    }
    theirs.push_back(Seconds(Clock::now() - start));
    fs::remove(reference_file);
  }
  server.stop();
  serving.join();
  fs::remove_all(dir);
  if (status != 0) return status;
  double a = Median(ours), b = Median(theirs);
  std::printf("update check + download of 256 MiB (median of %d): %.3f s (%.0f MiB/s)\n", kRounds,
              a, 256 / a);
  std::printf("curl -o + sha512sum of the same file:          %.3f s (%.0f MiB/s)\n", b, 256 / b);
  std::printf("ratio: %.2fx\n", a / b);
  return 0;
}

}  // namespace

int main() { return Run(); }
