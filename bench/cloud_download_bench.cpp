// A 256 MiB download through a cloud session to a file, beside `curl -o` of the same address on
// the same loopback server in the same run, in turns, with the growth of this process's peak
// memory. Each round prints both times, their ratio and the load; the figure is the median of the
// rounds' ratios.
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "clouds/session.hpp"
#include "clouds/transfers.hpp"
#include "processes.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kSize = size_t{256} << 20;
constexpr int kRounds = 5;

// The server runs in a child of its own, so this process's memory is the download's alone.
pid_t StartServer(int* port) {
  int fds[2];
  // The pipe carries one int, the port the system picked, from the child to the parent.
  if (::pipe(fds) != 0) bench::Die("cloud_download_bench", "pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
    httplib::Server server;
    server.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kSize, "application/octet-stream",
                               [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The reply is the 1 MiB block repeated, and one write stops at
                                 // the block's end. At offset 1,048,000 at most 576 bytes go out,
                                 // and httplib asks again from offset 1,048,576, where `at` is 0.
                                 size_t at = offset % block.size();
                                 size_t n = std::min(length, block.size() - at);
                                 return sink.write(block.data() + at, n);
                               });
    });
    // The port is settled by the bind, so it is sent before listen_after_bind, which blocks while
    // serving.
    int p = server.bind_to_any_port("127.0.0.1");
    (void)!::write(fds[1], &p, sizeof p);
    ::close(fds[1]);
    server.listen_after_bind();
    ::_exit(0);
  }
  ::close(fds[1]);
  // Waits until the child has sent its port. The parent's own write end must be closed by now: if
  // the child dies early, the read then meets end of file and ends in Die instead of hanging.
  if (::read(fds[0], port, sizeof *port) != sizeof *port)
    bench::Die("cloud_download_bench", "no port");
  ::close(fds[0]);
  return pid;
}

int Run() {
  int port = 0;
  // Forked before the folder and the session exist, so the child holds no copy of either.
  pid_t server = StartServer(&port);
  bench::TempFolder folder("tovik-cloud-bench");
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::string url = origin + "/file";

  // Both callbacks hand their input back unchanged, so no key is needed here.
  auto tokens = clouds::OpenSealedTokens(
                    folder.Path() + "/clouds.bin",
                    [](std::string_view d) -> Result<std::string> { return std::string(d); },
                    [](std::string_view d) -> Result<std::string> { return std::string(d); })
                    .store;
  auto s = std::make_shared<clouds::session>();
  s->provider = "drive";
  s->name = "Google Drive";
  s->tokens = tokens;
  s->http = std::make_shared<http::Client>(http::ClientOptions{
      .head_timeout = clouds::kReplyHeadLimit, .plain_http = http::PlainHTTP::kLoopback});
  // The origin holds the port picked for this run, so it can't be a constant.
  s->apiOrigins = {origin};
  // The token's time is in milliseconds since the epoch, a day ahead, so it lies well past the end
  // of the run.
  auto tomorrow = std::chrono::system_clock::now() + std::chrono::hours(24);
  (void)tokens->SetToken(
      "drive",
      {"bench", "",
       std::chrono::duration_cast<std::chrono::milliseconds>(tomorrow.time_since_epoch()).count()});

  // VmHWM is a high-water mark, so it is read after the setup and before the first round. The
  // growth then spans all rounds, and curl's memory, being another process's, stays out.
  long before = bench::SelfStatusKiB("VmHWM:");
  auto theirs = [&] {
    double c = bench::TimedRun({"curl", "-sS", "-o", folder.Path() + "/curl.bin", url});
    if (c < 0) bench::Die("cloud_download_bench", "curl failed");
    return c;
  };
  auto ours = [&] {
    auto start = Clock::now();
    auto resp = s->Do(Context::Background(), "GET", url);
    if (!resp) bench::Die("cloud_download_bench", resp.error().Message());
    if (resp->status() != 200) bench::Die("cloud_download_bench", "download answered not 200");
    // The body is pulled piece by piece into the buffer writeDownload offers, so the lambda here
    // never holds the whole file.
    auto placed =
        clouds::writeDownload({.root = folder.Path(), .rel = "ours.bin"},
                              [&](char* buf, size_t cap) { return resp->Read(buf, cap); });
    if (!placed) bench::Die("cloud_download_bench", placed.error().Message());
    // Catches a body cut short, by length only. It runs before the clock is read, so its small
    // cost counts in our time.
    if (std::filesystem::file_size(folder.Path() + "/ours.bin") != kSize) {
      bench::Die("cloud_download_bench", "the downloaded file has the wrong size");
    }
    return bench::Millis(Clock::now() - start);
  };
  std::printf("download 256 MiB to a file through a session, beside curl -o:\n");
  bench::RatioRounds rounds("session", "curl -o");
  rounds.InTurns(kRounds, ours, theirs);
  std::printf("  %s\n", rounds.Summary().c_str());
  long growth = bench::SelfStatusKiB("VmHWM:") - before;
  std::printf("  peak memory growth of the downloading process: %.1f MiB\n", growth / 1024.0);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return 0;
}

}  // namespace
}  // namespace tovik

int main() { return tovik::bench::Main(tovik::Run); }
