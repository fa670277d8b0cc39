// A 256 MiB upload through each provider's adapter to that provider's loopback fake, beside curl
// sending the same file in one request to a plain loopback sink that only reads and drops what
// it gets, and to the same fake, in the same run, in turns, with the growth of this process's peak
// memory during the adapter's uploads. The fakes answer as in the tests, but their server only
// counts the uploaded bytes as the sink does (checked against each request's stated length), so
// the time is the sender's; after each upload the fakes' count must have grown by the whole file.
// Each round prints both times, their ratio and the load; the figure is the median of the
// rounds' ratios.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "clouds/drive.hpp"
#include "clouds/dropbox.hpp"
#include "clouds/onedrive.hpp"
#include "clouds/testing/fake_drive.hpp"
#include "clouds/testing/fake_dropbox.hpp"
#include "clouds/testing/fake_graph.hpp"
#include "clouds/testing/test_session.hpp"
#include "processes.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kSize = int64_t{256} << 20;
constexpr int kRounds = 9;
constexpr std::string_view kBench = "cloud_upload_bench";
const std::string kToken = "bench-access";

// Starts counting this process's peak memory afresh, from the memory in use now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Ports {
  int fakes = 0;
  int sink = 0;
};

// The three fakes on one loopback server, and the reference's sink on another, in a child of
// their own, so this process's memory is the uploads' alone. The fakes' server counts uploaded
// bytes and drops them, and tells how many it has counted at /bench/counted.
pid_t StartFakes(Ports* ports) {
  int fds[2];
  if (::pipe(fds) != 0) bench::Die(kBench, "pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    // Ends with this process, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    test::LoopbackServer server(test::Bodies::kCounted);
    server.Route("GET", "/bench/counted",
                 [&server](const httplib::Request&, httplib::Response& res) {
                   res.set_content(std::to_string(server.Counted()), "text/plain");
                 });
    clouds::testing::FakeOAuth oauth(server, {"bench", "", ""});
    oauth.Seed(kToken, "bench-refresh");
    clouds::testing::FakeDrive drive(server, oauth);
    clouds::testing::FakeGraph graph(server, oauth);
    clouds::testing::FakeDropbox dropbox(server, oauth);
    httplib::Server sink;
    sink.Put("/sink", [](const httplib::Request&, httplib::Response& res,
                         const httplib::ContentReader& read) {
      read([](const char*, size_t) { return true; });
      res.status = 200;
    });
    Ports p{server.port(), sink.bind_to_any_port("127.0.0.1")};
    (void)!::write(fds[1], &p, sizeof p);
    ::close(fds[1]);
    sink.listen_after_bind();
    ::_exit(1);
  }
  ::close(fds[1]);
  if (::read(fds[0], ports, sizeof *ports) != sizeof *ports) bench::Die(kBench, "no port");
  ::close(fds[0]);
  return pid;
}

std::shared_ptr<clouds::session> Session(const std::string& provider, const std::string& base,
                                         clouds::Config cfg) {
  auto s = std::make_shared<clouds::session>();
  s->provider = provider;
  s->name = provider;
  s->cfg = std::move(cfg);
  s->tokens = std::make_shared<clouds::testing::MemoryTokens>();
  s->http = clouds::testing::LoopbackClient();
  s->apiOrigins = {base};
  auto tomorrow = std::chrono::system_clock::now() + std::chrono::hours(24);
  (void)s->tokens->SetToken(
      provider,
      {kToken, "bench-refresh",
       std::chrono::duration_cast<std::chrono::milliseconds>(tomorrow.time_since_epoch()).count()});
  return s;
}

// The address a provider's upload session gives, opened for curl's one request.
std::string StartSession(httplib::Client& client, const std::string& path, const std::string& body,
                         const std::string& header) {
  auto res = client.Post(path, {{"Authorization", "Bearer " + kToken}}, body, "application/json");
  if (!res || res->status != 200) bench::Die(kBench, "no upload session for curl at " + path);
  if (header == "Location") return res->get_header_value("Location");
  return nlohmann::json::parse(res->body).value(header, std::string());
}

struct Target {
  std::string name;
  int64_t chunk;
  std::unique_ptr<clouds::Adapter> adapter;
  // curl's arguments that send the file in one request.
  std::function<std::vector<std::string>(const std::string& file)> curl;
};

std::string Range() { return fmt::format("Content-Range: bytes 0-{}/{}", kSize - 1, kSize); }

std::vector<Target> Targets(const std::string& base, httplib::Client& client) {
  std::vector<Target> out;
  out.push_back(
      {"Google Drive", clouds::kDriveChunk,
       std::make_unique<clouds::drive>(
           Session("drive", base, {"bench", "secret"}),
           clouds::DriveEndpoints{base + "/o/oauth2/v2/auth", base + "/token", base + "/revoke",
                                  base + "/drive/v3", base + "/upload/drive/v3"}),
       [&client](const std::string& file) -> std::vector<std::string> {
         std::string url = StartSession(client, "/upload/drive/v3/files?uploadType=resumable",
                                        R"({"name":"curl.bin","parents":["root"]})", "Location");
         return {"-H", Range(), "-T", file, url};
       }});
  out.push_back({"OneDrive", clouds::kOneDriveFragment,
                 std::make_unique<clouds::oneDrive>(
                     Session("onedrive", base, {"bench", ""}),
                     clouds::OneDriveEndpoints{base + "/authorize", base + "/token",
                                               base + "/v1.0/me/drive"}),
                 [&client](const std::string& file) -> std::vector<std::string> {
                   std::string url = StartSession(
                       client,
                       "/v1.0/me/drive/root:/Tovik%20Cloud/Bench/curl.bin:/createUploadSession",
                       R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})", "uploadUrl");
                   return {"-H", Range(), "-T", file, url};
                 }});
  out.push_back(
      {"Dropbox", clouds::kDropboxSingleLimit,
       std::make_unique<clouds::dropbox>(
           Session("dropbox", base, {"bench", ""}),
           clouds::DropboxEndpoints{base + "/authorize", base + "/token", base + "/2",
                                    base + "/2"}),
       [base](const std::string& file) -> std::vector<std::string> {
         return {
             "-X",
             "POST",
             "-H",
             "Authorization: Bearer " + kToken,
             "-H",
             "Content-Type: application/octet-stream",
             "-H",
             R"(Dropbox-API-Arg: {"mode":"overwrite","mute":true,"path":"/Tovik Cloud/Bench/curl.bin"})",
             "-T",
             file,
             base + "/2/files/upload"};
       }});
  return out;
}

int Run() {
  Ports ports;
  pid_t fakes = StartFakes(&ports);
  bench::TempFolder folder("tovik-cloud-upload-bench");
  std::string file = folder.Path() + "/upload.bin";
  {
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
    std::ofstream out(file, std::ios::binary);
    for (int64_t done = 0; done < kSize; done += static_cast<int64_t>(block.size())) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) bench::Die(kBench, "could not write the file to upload");
  }
  std::string base = "http://127.0.0.1:" + std::to_string(ports.fakes);
  const std::string sink = "http://127.0.0.1:" + std::to_string(ports.sink) + "/sink";
  // Growth is counted from here: what one provider's uploads keep also counts for the next.
  const long baseline = bench::SelfStatusKiB("VmRSS:");
  httplib::Client client("127.0.0.1", ports.fakes);
  auto counted = [&client] {
    auto res = client.Get("/bench/counted");
    if (!res || res->status != 200) bench::Die(kBench, "the fakes tell no count");
    return std::stoll(res->body);
  };
  // Proves outside the timing that the whole file reached the fake.
  auto all_counted = [&](int64_t before, const std::string& who) {
    if (int64_t got = counted() - before; got != kSize) {
      bench::Die(kBench, fmt::format("{} sent {} bytes of {}", who, got, kSize));
    }
  };
  for (auto& target : Targets(base, client)) {
    long growth = 0;
    auto ours = [&] {
      const int64_t before = counted();
      ResetPeak();
      auto fd = OpenFile(file, O_RDONLY);
      if (!fd) bench::Die(kBench, fd.error().Message());
      auto start = Clock::now();
      auto r = target.adapter->Upload(Context::Background(), {std::move(*fd), kSize, file}, "Bench",
                                      "ours.bin", nullptr);
      double took = bench::Millis(Clock::now() - start);
      if (!r) bench::Die(kBench, target.name + ": " + r.error().Message());
      growth = std::max(growth, bench::SelfStatusKiB("VmHWM:") - baseline);
      all_counted(before, "the " + target.name + " adapter");
      return took;
    };
    auto curl = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"curl", "-sS", "-f", "-o", "/dev/null", "-H", "Expect:"});
      double took = bench::TimedRun(std::move(args));
      if (took < 0) bench::Die(kBench, "curl failed for " + target.name);
      return took;
    };
    auto curl_to_fake = [&] {
      const int64_t before = counted();
      double took = curl(target.curl(file));
      all_counted(before, "curl to the " + target.name + " fake");
      return took;
    };
    std::printf(
        "upload 256 MiB to the %s fake, beside curl sending it in one request to a plain sink and "
        "to the same fake (which counts the bytes as the sink does):\n",
        target.name.c_str());
    bench::RatioRounds to_sink("adapter", "curl to a sink"), to_fake("adapter", "curl to the fake");
    for (int round = 0; round < kRounds; ++round) {
      double a = 0, b = 0, c = 0;
      if (round % 2 == 0) {
        a = ours();
        b = curl({"-T", file, sink});
        c = curl_to_fake();
      } else {
        c = curl_to_fake();
        b = curl({"-T", file, sink});
        a = ours();
      }
      to_sink.Add(a, b);
      to_fake.Add(a, c);
    }
    std::printf("  %s\n  %s\n", to_sink.Summary("goal <= 1.15").c_str(), to_fake.Summary().c_str());
    std::printf(
        "  peak memory growth of the uploading process: %.1f MiB (goal <= %lld MiB: one "
        "%lld MiB chunk + 16 MiB)\n",
        growth / 1024.0, static_cast<long long>((target.chunk >> 20) + 16),
        static_cast<long long>(target.chunk >> 20));
  }
  ::kill(fakes, SIGKILL);
  ::waitpid(fakes, nullptr, 0);
  return 0;
}

}  // namespace
}  // namespace tovik

int main() { return tovik::bench::Main(tovik::Run); }
