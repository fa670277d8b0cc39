/*
 * Runs the update client against a real HTTP server on the loopback interface. The fixture serves
 * a feed whose text each test sets in feed_, and a set of installer routes that each misbehave or
 * answer in one particular way: redirected, chunked, empty, endless, short or stalled. Tests build
 * a Client with MakeClient and a Release with ReleaseOf, call Check or Download, and then look at
 * the result, the error and the files left in the download folder. Routes that hold their answer
 * wait on release_, which TearDown sets.
 */
#include "update/client.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/base64.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/loopback_server.hpp"
#include "base/testing/temp_dir.hpp"

namespace tovik::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives the 64 raw digest bytes, not hex text, which is the form Release::SHA512 holds.
std::string Sha512(std::string_view data) {
  std::string digest(64, '\0');
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &n,
             EVP_sha512(), nullptr);
  return digest;
}

// Builds a feed with a single entry under "files". The digest is passed raw and written as Base64,
// so the client has to decode it before comparing.
std::string Feed(const std::string& version, const std::string& url, const std::string& digest,
                 int64_t size) {
  return "version: " + version + "\nfiles:\n  - url: " + url +
         "\n    sha512: " + Base64Encode(digest) + "\n    size: " + std::to_string(size) + "\n";
}

// A loopback feed and download server for the test's lifetime.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_ = std::string(3000, 'i');
    // Since 7 shares no factor with 256, the bytes run through all 256 values, zero included,
    // before repeating. A download that treated the body as text or stopped at a NUL would not
    // match.
    for (size_t i = 0; i < installer_.size(); ++i) installer_[i] = static_cast<char>(i * 7);
    server_.Route(
        "GET", R"(/releases/x64/latest\.yml)",
        [this](const httplib::Request& req, httplib::Response& res) {
          {
            // The handler runs while the test thread waits in Check, so the record of requests is
            // guarded by a lock.
            std::lock_guard lock(mu_);
            seen_.push_back(req.path + " cache-control=" + req.get_header_value("Cache-Control"));
          }
          res.set_content(feed_, "text/yaml");
        });
    server_.Route("GET", "/missing/latest.yml",
                  [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Sends nothing while the test runs, so the client's own limit has to end the wait.
    server_.Route("GET", "/silent/latest.yml", [this](const httplib::Request&, httplib::Response&) {
      (void)test::Eventually([this] { return release_.load(); });
    });
    server_.Route("GET", R"(/releases/x64/(.*\.run))",
                  [this](const httplib::Request&, httplib::Response& res) {
                    res.set_content(installer_, "application/octet-stream");
                  });
    // An address whose last element has no ".run", for the default file name.
    server_.Route("GET", "/dl/download", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(installer_, "application/octet-stream");
    });
    // The target's file name differs from the requested one, so a test can tell which of the two
    // names the download.
    server_.Route("GET", "/moved.run", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/releases/x64/Tovik-Setup-2.1.0.run");
    });
    // Chunked answers carry no Content-Length, which leaves the client without any total. The 3000
    // bytes go out as three pieces at offsets 0, 1000 and 2000, and the call at 3000 ends the
    // body.
    server_.Route("GET", "/chunked.run", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         if (offset < installer_.size()) {
                                           sink.write(installer_.data() + offset, 1000);
                                         } else {
                                           sink.done();
                                         }
                                         return true;
                                       });
    });
    // A complete body of zero bytes, again without an announced length.
    server_.Route("GET", "/empty.run", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         sink.done();
                                         return true;
                                       });
    });
    // Keeps sending pieces of 1000 bytes until the client hangs up and the write fails, or until
    // the test is torn down.
    server_.Route("GET", "/endless.run", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            return !release_.load() && sink.write(installer_.data(), 1000);
          });
    });
    server_.Route("GET", "/short.run", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 's'), "application/octet-stream");
    });
    // Announces 1 MiB but sends just 100 bytes and then stalls. The exchange lets only the first
    // call write, so the client has one piece in hand and is left waiting for more when the test
    // cancels it.
    server_.Route("GET", "/slow.run", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1 << 20, "application/octet-stream",
                               [this](size_t, size_t, httplib::DataSink& sink) {
                                 if (!sent_first_.exchange(true)) {
                                   return sink.write(installer_.data(), 100);
                                 }
                                 (void)test::Eventually([this] { return release_.load(); });
                                 return false;
                               });
    });
  }
  // Lets held answers go before the server stops.
  void TearDown() override { release_ = true; }
  std::string URL(const std::string& path) const { return server_.base() + path; }
  // No HTTP client is set, so these clients use the shared default, which permits the plain http
  // of the loopback server. The download folder lies three levels below a folder that exists, so
  // Download has to make all three.
  Client MakeClient(const std::string& feed = "/releases/x64/") const {
    return Client{.Feed = URL(feed),
                  .Current = "2.0.1",
                  .HTTP = nullptr,
                  .Dir = (dir_ / "cache" / "tovik-updater" / "pending").string()};
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    fs::path pending = dir_ / "cache" / "tovik-updater" / "pending";
    // A folder that was never made counts as holding no files, so the "no file left" checks also
    // work for downloads that fail before creating it.
    if (!fs::exists(pending)) return names;
    for (const auto& e : fs::directory_iterator(pending)) names.push_back(e.path().filename());
    return names;
  }
  // The digest is that of installer_ whatever the path, so a test that wants another body
  // accepted, or wants the size to be the only fault, must replace SHA512 itself.
  Release ReleaseOf(const std::string& path, int64_t size) const {
    return Release{
        .Version = "2.1.0", .URL = URL(path), .SHA512 = Sha512(installer_), .Size = size};
  }

  // Atomic because the test thread and the server's handlers both use them.
  std::atomic<bool> release_ = false;
  std::atomic<bool> sent_first_ = false;
  std::string installer_;
  std::string feed_;
  std::mutex mu_;
  std::vector<std::string> seen_;
  // Declared before dir_, which is initialised from it; members are built in order of declaration.
  test::TempDir temp_{"update"};
  const fs::path dir_ = temp_.path();
  // Last, so that it stops before what its routes use goes.
  test::LoopbackServer server_;
};

// Both spellings of the base must lead to the same feed address, and the relative installer name
// must resolve to a place beside the feed. The requests seen by the server also prove that each
// check asks caches for a fresh copy.
TEST_F(ClientTest, ChecksTheFeedBesideTheBaseAddressWithOrWithoutItsSlash) {
  feed_ = Feed("2.1.0", "Tovik-Setup-2.1.0.run", Sha512(installer_), 3000);
  for (std::string base : {"/releases/x64/", "/releases/x64"}) {
    auto found = MakeClient(base).Check(Context::Background());
    ASSERT_TRUE(found) << found.error().Message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->Version, "2.1.0");
    EXPECT_EQ((*found)->URL, URL("/releases/x64/Tovik-Setup-2.1.0.run"));
    EXPECT_EQ((*found)->SHA512, Sha512(installer_));
    EXPECT_EQ((*found)->Size, 3000);
  }
  std::lock_guard lock(mu_);
  EXPECT_EQ(seen_, (std::vector<std::string>{
                       "/releases/x64/latest.yml cache-control=no-cache",
                       "/releases/x64/latest.yml cache-control=no-cache",
                   }));
}

TEST_F(ClientTest, AnAbsoluteInstallerAddressStaysAndAnOlderOrEqualReleaseIsNotNewer) {
  feed_ = Feed("2.1.0", "https://downloads.example/x.run", Sha512(installer_), 3000);
  auto found = MakeClient().Check(Context::Background());
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ((*found)->URL, "https://downloads.example/x.run");

  // An equal version, a lower one, and a pre-release of the running version, which semantic
  // versioning ranks below the release itself. All are successes without a value, not errors.
  for (std::string version : {"2.0.1", "2.0.0", "2.0.1-rc.1"}) {
    feed_ = Feed(version, "x.run", Sha512(installer_), 3000);
    found = MakeClient().Check(Context::Background());
    ASSERT_TRUE(found) << found.error().Message();
    EXPECT_FALSE(found->has_value()) << version;
  }

  // Two numbers don't make a semantic version, so the check fails rather than reporting that
  // nothing is newer.
  feed_ = Feed("2.1", "x.run", Sha512(installer_), 3000);
  found = MakeClient().Check(Context::Background());
  ASSERT_FALSE(found);
  EXPECT_TRUE(Is(found.error(), ErrNotSemver));
}

TEST_F(ClientTest, OnlyWebAddressesAreFetched) {
  // The first two have schemes that aren't fetched. The third begins with two slashes, so it takes
  // the scheme from the base, but it names a port without a host.
  for (std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/x.run", "//:1/x.run"}) {
    feed_ = Feed("2.1.0", url, Sha512(installer_), 3000);
    auto found = MakeClient().Check(Context::Background());
    ASSERT_FALSE(found) << url;
    EXPECT_TRUE(Is(found.error(), ErrFeedMalformed)) << url;
    EXPECT_TRUE(found.error().Message().starts_with("update: feed is malformed: installer URL: "))
        << found.error().Message();
  }
  // "%zz" is not a valid percent escape, so the address is refused as part of a malformed feed.
  feed_ = Feed("2.1.0", "x%zz.run", Sha512(installer_), 3000);
  EXPECT_TRUE(Is(MakeClient().Check(Context::Background()).error(), ErrFeedMalformed));

  // A bad base address is an error in the client's settings, not in the feed, so the message
  // starts with "feed URL" and no request is sent.
  Client local = MakeClient();
  local.Feed = "file:///etc/";
  auto found = local.Check(Context::Background());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Message(), "feed URL: unsupported protocol scheme \"file\"");
}

TEST_F(ClientTest, FeedFailuresNameTheirStep) {
  auto found = MakeClient("/missing").Check(Context::Background());
  ASSERT_FALSE(found);
  EXPECT_TRUE(Is(found.error(), ErrHTTPStatus));
  EXPECT_EQ(found.error().Message(), "update: unexpected HTTP status: feed answered 404 Not Found");

  // The server never answers; the check ends at the client's head limit.
  Client silent = MakeClient("/silent/");
  // A client passed in replaces the default altogether, so plain http has to be allowed here again
  // for the loopback server.
  silent.HTTP = std::make_shared<http::Client>(
      http::ClientOptions{.head_timeout = 50ms, .plain_http = http::PlainHTTP::kAllowed});
  found = silent.Check(Context::Background());
  ASSERT_FALSE(found);
  EXPECT_TRUE(Is(found.error(), http::ErrHeadTimeout));
  EXPECT_TRUE(found.error().Message().starts_with("fetching feed: ")) << found.error().Message();

  // Cancelled before the call, so the check has to notice the parent context through the one it
  // derives with its own time limit.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  found = MakeClient().Check(cancelled);
  ASSERT_FALSE(found);
  EXPECT_TRUE(Is(found.error(), ErrCancelled));
}

TEST_F(ClientTest, TheFeedIsReadUpToItsCap) {
  // A valid feed followed by 2 MiB of comments: only the first MiB is read, and it is enough.
  std::string comment = "# " + std::string(1000, 'c') + "\n";
  // The entry comes first and the padding is comment lines, so wherever the cut at 1 MiB falls,
  // what is left of the last line doesn't change the feed's meaning.
  feed_ = Feed("2.1.0", "x.run", Sha512(installer_), 3000);
  while (feed_.size() < (2u << 20)) feed_ += comment;
  auto found = MakeClient().Check(Context::Background());
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_TRUE(found->has_value());

  // A digest beyond the cap is never seen.
  feed_ = "version: 2.1.0\npath: x.run\n";
  while (feed_.size() < kMaxFeedSize + 10) feed_ += comment;
  // The padding reaches at least 10 bytes past the cap, so this whole line lies in the unread part
  // and the feed parses as one without a digest.
  feed_ += "sha512: " + Base64Encode(Sha512(installer_)) + "\n";
  found = MakeClient().Check(Context::Background());
  ASSERT_FALSE(found);
  EXPECT_TRUE(Is(found.error(), ErrFeedMalformed));
}

// Follows a redirect to the installer and checks the file's name and bytes, the folders'
// permissions and the last progress report.
TEST_F(ClientTest, DownloadsTheCheckedInstallerIntoAPrivateFolder) {
  std::vector<Progress> reports;
  auto path = MakeClient().Download(Context::Background(), ReleaseOf("/moved.run", 3000),
                                    [&](const Progress& p) { reports.push_back(p); });
  ASSERT_TRUE(path) << path.error().Message();
  // Named after the address asked for, not the one redirected to.
  EXPECT_TRUE(fs::path(*path).filename().string().ends_with("-moved.run")) << *path;
  std::string name = fs::path(*path).filename().string();
  EXPECT_GT(name.size(), std::string("-moved.run").size());
  // The first character that isn't a digit must be the dash of "-moved.run". That suffix is 10
  // characters long, so with 10 random digits the name has 20 and the dash stands at index 10.
  EXPECT_EQ(name.find_first_not_of("0123456789"), name.size() - std::string("-moved.run").size());
  std::ifstream in(*path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), installer_);
  // The parents made along the way must be as private as the download folder itself, not just the
  // last one.
  for (const fs::path& folder : {dir_ / "cache" / "tovik-updater" / "pending",
                                 dir_ / "cache" / "tovik-updater", dir_ / "cache"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back().percent, 100);
  EXPECT_EQ(reports.back().transferred, 3000);
  EXPECT_EQ(reports.back().total, 3000);

  // A second download of the same release leaves the first alone.
  auto again = MakeClient().Download(Context::Background(), ReleaseOf("/moved.run", 3000), nullptr);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_NE(*again, *path);
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(ClientTest, AnUnknownSizeIsCheckedByTheDigestAlone) {
  std::vector<Progress> reports;
  auto path = MakeClient().Download(Context::Background(), ReleaseOf("/chunked.run", 0),
                                    [&](const Progress& p) { reports.push_back(p); });
  ASSERT_TRUE(path) << path.error().Message();
  ASSERT_FALSE(reports.empty());
  // With neither a feed size nor an announced length the total stays 0, and the percentage stays 0
  // with it, while the transferred bytes are still counted.
  EXPECT_EQ(reports.back().total, 0);
  EXPECT_EQ(reports.back().percent, 0);
  EXPECT_EQ(reports.back().transferred, 3000);

  // A size of 0 means unknown, not empty: this empty body is accepted because its digest is the
  // one of no bytes.
  Release empty{.Version = "2.1.0", .URL = URL("/empty.run"), .SHA512 = Sha512(""), .Size = 0};
  path = MakeClient().Download(Context::Background(), empty, nullptr);
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(fs::file_size(*path), 0u);

  // The announced length stands in for an unknown size.
  reports.clear();
  // This route's answer has a fixed length, so it carries a Content-Length of 3000, which the
  // reports use as their total.
  path = MakeClient().Download(Context::Background(), ReleaseOf("/releases/x64/a.run", 0),
                               [&](const Progress& p) { reports.push_back(p); });
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(reports.back().total, 3000);
}

TEST_F(ClientTest, AFailedDownloadLeavesNoFile) {
  Release short_one = ReleaseOf("/short.run", 1001);
  // With the digest right for the 1000 bytes sent, the size is the only thing that can fail. The
  // body never passes 1001 bytes, so it is the check after the loop that finds it one byte short.
  short_one.SHA512 = Sha512(std::string(1000, 's'));
  auto path = MakeClient().Download(Context::Background(), short_one, nullptr);
  ASSERT_FALSE(path);
  EXPECT_TRUE(Is(path.error(), ErrSizeMismatch));
  EXPECT_EQ(path.error().Message(),
            "update: download doesn't match the feed's size: got 1000 bytes, want 1001");
  EXPECT_TRUE(Files().empty());

  // Here the size is right and only the digest differs, so the whole body is written before the
  // file is removed.
  Release wrong = ReleaseOf("/releases/x64/a.run", 3000);
  wrong.SHA512 = Sha512("something else");
  path = MakeClient().Download(Context::Background(), wrong, nullptr);
  ASSERT_FALSE(path);
  EXPECT_TRUE(Is(path.error(), ErrDigestMismatch));
  EXPECT_TRUE(Files().empty());

  // No route answers this path. The status is checked before the folder and file are made, so
  // there is nothing to remove.
  path = MakeClient().Download(Context::Background(), ReleaseOf("/nothing.run", 3000), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Message(),
            "update: unexpected HTTP status: download answered 404 Not Found");
  EXPECT_TRUE(Files().empty());

  Release local = ReleaseOf("/x.run", 3000);
  local.URL = "file:///etc/hostname";
  path = MakeClient().Download(Context::Background(), local, nullptr);
  ASSERT_FALSE(path);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ClientTest, ADownloadStopsOnceItPassesTheFeedsSize) {
  int64_t most_on_disk = 0;
  // The body comes in pieces of 1000, so 3000 bytes would be the first multiple past 2500. How
  // much one read returns isn't fixed, which is why the message is checked only by its ending and
  // the sizes by an upper bound.
  auto path = MakeClient().Download(
      Context::Background(), ReleaseOf("/endless.run", 2500), [&](const Progress& p) {
        EXPECT_LE(p.transferred, 2500);
        // Looks at the disk during the download, since the file is gone by the time the call
        // returns.
        for (const auto& name : Files()) {
          auto size = static_cast<int64_t>(
              fs::file_size(dir_ / "cache" / "tovik-updater" / "pending" / name));
          most_on_disk = std::max(most_on_disk, size);
        }
      });
  ASSERT_FALSE(path);
  EXPECT_TRUE(Is(path.error(), ErrSizeMismatch));
  EXPECT_TRUE(path.error().Message().ends_with(", want 2500")) << path.error().Message();
  EXPECT_LE(most_on_disk, 2500);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ClientTest, ACancelledDownloadEndsWithTheContextsErrorAndNoFile) {
  Context ctx = Context::Background().WithCancel();
  bool had_file = false;
  // Cancelling from inside the progress function makes sure that the download is under way and its
  // file exists. The next read then has to end although the server is stalled.
  auto path = MakeClient().Download(ctx, ReleaseOf("/slow.run", 1 << 20), [&](const Progress&) {
    had_file = Files().size() == 1;
    ctx.Cancel();
  });
  ASSERT_FALSE(path);
  EXPECT_TRUE(Is(path.error(), ErrCancelled)) << path.error().Message();
  // Download passes a read error on without a prefix of its own, so the context's message arrives
  // unchanged.
  EXPECT_EQ(path.error().Message(), "context cancelled");
  EXPECT_TRUE(had_file);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ClientTest, TheFileIsNamedByTheAddressWhenItNamesAnInstaller) {
  // The last path element is "download", without the ending, so the default name is used; the
  // query plays no part in it.
  auto path =
      MakeClient().Download(Context::Background(), ReleaseOf("/dl/download?x=1", 3000), nullptr);
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_TRUE(fs::path(*path).filename().string().ends_with("-Tovik-Setup.run")) << *path;

  // Covers the rules of InstallerName without a download. The ending is matched in any letter case
  // but the name keeps its own, so "Setup.RUN" stays. Escapes are decoded, so "a%20b.run" gets a
  // real space, while an encoded slash, backslash or NUL makes the name fall back to the default,
  // as do another ending, an empty last element and an address without a path.
  const std::pair<std::string, std::string> names[] = {
      {"https://h/r/Tovik-Setup-2.1.0.run", "Tovik-Setup-2.1.0.run"},
      {"https://h/r/Setup.RUN?x=1#y", "Setup.RUN"},
      {"https://h/r/a%20b.run", "a b.run"},
      {"https://h/r/..%2F..%2Fevil.run", "Tovik-Setup.run"},
      {"https://h/r/a%5Cb.run", "Tovik-Setup.run"},
      {"https://h/r/a%00.run", "Tovik-Setup.run"},
      {"https://h/r/setup.exe", "Tovik-Setup.run"},
      {"https://h/r/", "Tovik-Setup.run"},
      {"https://h", "Tovik-Setup.run"},
  };
  for (const auto& [url, want] : names) EXPECT_EQ(InstallerName(url), want) << url;
}

}  // namespace
}  // namespace tovik::update
