// A Drive sync of 1,000 small stored files (both passes) through the cloud manager against the
// loopback Drive fake, beside a plain libcurl program sending the same requests one after another
// to a fresh fake in the same run, 5 rounds, each printed with both times, their ratio and the
// load; the figure is the median of the rounds' ratios.
//
// The plain program replays the requests the fake logged during the manager's turn (methods,
// addresses, headers and bodies as sent) through one reused easy handle and writes each media
// download to a file of its own. The fake gives ids and session addresses in order, so a fresh
// fake answers the replay as it answered the sync.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clouds/drive.hpp"
#include "clouds/manager.hpp"
#include "clouds/store_files.hpp"
#include "clouds/testing/fake_drive.hpp"
#include "clouds/testing/test_session.hpp"
#include "processes.hpp"
#include "storage/store.hpp"

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr int kFolders = 4;
constexpr int kFiles = 1000;
constexpr std::string_view kBench = "cloud_sync_bench";
const std::string kToken = "bench-access";

// A fresh Drive fake on a loopback port of its own.
struct Fake {
  // Stopped before the fakes behind it go.
  std::unique_ptr<test::LoopbackServer> owned = std::make_unique<test::LoopbackServer>();
  test::LoopbackServer& server = *owned;
  clouds::testing::FakeOAuth oauth{server, {"bench", "secret", ""}};
  clouds::testing::FakeDrive drive{server, oauth};

  Fake() { oauth.Seed(kToken, "bench-refresh"); }
  ~Fake() { owned.reset(); }
  std::string base() const { return server.base(); }
};

// The shelf: kFiles files of 1 to 4 KiB spread over kFolders shelf folders.
void FillShelf(const std::string& root) {
  for (int i = 0; i < kFiles; ++i) {
    std::string dir = root + "/storage/Folder " + std::to_string(i % kFolders);
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/file-" + std::to_string(i) + ".txt", std::ios::binary);
    out << std::string(1024 + (i * 37) % 3072, static_cast<char>('a' + i % 26));
    if (!out) bench::Die(kBench, "could not write the shelf");
  }
}

struct Turn {
  double millis;
  std::vector<test::LoggedRequest> requests;
};

Turn Ours(const std::string& root) {
  Fake fake;
  auto tokens = std::make_shared<clouds::testing::MemoryTokens>();
  (void)tokens->SetToken(
      "drive",
      {kToken, "bench-refresh", clouds::testing::MillisIn(*SystemClock(), std::chrono::hours(24))});
  auto s = clouds::testing::MakeSession(fake.server, fake.oauth, tokens,
                                        clouds::testing::LoopbackClient(), SystemClock(),
                                        {"bench", "secret"});
  const std::string base = fake.base();
  auto adapter = std::make_shared<clouds::drive>(
      s, clouds::DriveEndpoints{base + "/o/oauth2/v2/auth", base + "/token", base + "/revoke",
                                base + "/drive/v3", base + "/upload/drive/v3"});
  storage::Store store(storage::Options{.Root = [root] { return root; }});
  clouds::Manager manager(clouds::ManagerOptions{
      .adapters = {{"drive", adapter}},
      .tokens = tokens,
      .files = std::make_shared<clouds::StoreFiles>(store),
  });
  auto start = Clock::now();
  auto synced = manager.Sync(Context::Background(), "drive", nullptr);
  double took = bench::Millis(Clock::now() - start);
  if (!synced) bench::Die(kBench, synced.error().Message());
  if (synced->Total != kFiles || synced->Failed != 0 || !synced->LastError.empty()) {
    bench::Die(kBench, "the sync did not move every file: " + synced->LastError);
  }
  if (fake.drive.Count("Tovik Cloud/Folder 0/file-0.txt") != 1) {
    bench::Die(kBench, "the fake does not hold the synced files");
  }
  return {took, fake.server.Requests()};
}

// What one reply body goes to: a media download into its own file, anything else nowhere.
struct Sink {
  std::FILE* file = nullptr;
  static size_t Write(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->file == nullptr) return size * n;
    return std::fwrite(data, size, n, sink->file) * size;
  }
};

double Plain(const std::vector<test::LoggedRequest>& requests, const std::string& out) {
  Fake fake;
  const std::string base = fake.base();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) bench::Die(kBench, "curl_easy_init");
  int downloads = 0;
  auto start = Clock::now();
  for (const auto& r : requests) {
    std::string url = base + r.path;
    char sep = '?';
    for (const auto& [name, value] : r.query) {
      char* n = curl_easy_escape(curl, name.data(), static_cast<int>(name.size()));
      char* v = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
      url += sep + std::string(n) + "=" + v;
      curl_free(n);
      curl_free(v);
      sep = '&';
    }
    curl_slist* headers = nullptr;
    for (const char* name : {"Authorization", "Content-Type", "Content-Range"}) {
      std::string value = r.Header(name);
      if (!value.empty()) headers = curl_slist_append(headers, (name + (": " + value)).c_str());
    }
    headers = curl_slist_append(headers, "Expect:");
    Sink sink;
    if (r.method == "GET" && r.Param("alt") == "media") {
      sink.file = std::fopen((out + "/" + std::to_string(downloads++)).c_str(), "wb");
      if (sink.file == nullptr) bench::Die(kBench, "could not open a download file");
    }
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (r.method != "GET") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Sink::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (sink.file != nullptr) std::fclose(sink.file);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) bench::Die(kBench, std::string("curl: ") + curl_easy_strerror(rc));
    if ((status < 200 || status >= 300) && status != 308) {
      bench::Die(kBench, "the replay got HTTP " + std::to_string(status) + " for " + r.path);
    }
  }
  double took = bench::Millis(Clock::now() - start);
  curl_easy_cleanup(curl);
  if (downloads != kFiles) bench::Die(kBench, "the replay downloaded " + std::to_string(downloads));
  if (fake.drive.Count("Tovik Cloud/Folder 0/file-0.txt") != 1) {
    bench::Die(kBench, "the replay did not reach the same state");
  }
  return took;
}

int Run() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::TempFolder folder("tovik-cloud-sync-bench");
  const std::string root = folder.Path() + "/data";
  const std::string out = folder.Path() + "/plain";
  FillShelf(root);
  // The plain program, too, replaces files that are there.
  std::filesystem::create_directories(out);
  for (int i = 0; i < kFiles; ++i) std::ofstream(out + "/" + std::to_string(i)) << "old";
  // The replay sends what our turn of the round sent, so ours goes first in each round.
  std::printf(
      "sync of %d small files with the Drive fake, beside plain libcurl replaying its requests:\n",
      kFiles);
  bench::RatioRounds rounds("manager", "plain libcurl");
  size_t requests = 0;
  for (int round = 0; round < kRounds; ++round) {
    Turn turn = Ours(root);
    requests = turn.requests.size();
    rounds.Add(turn.millis, Plain(turn.requests, out));
  }
  std::printf("  %zu requests a sync; %s\n", requests, rounds.Summary("goal <= 1.2").c_str());
  curl_global_cleanup();
  return 0;
}

}  // namespace
}  // namespace tovik

int main() { return tovik::bench::Main(tovik::Run); }
