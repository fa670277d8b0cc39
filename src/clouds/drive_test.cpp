/*
 * Drives the Drive adapter over real HTTP against a fake Drive and a fake sign-in service that
 * share one loopback server. The fixture seeds one token pair in both the fake and the token
 * store, so requests start out signed in. Tests put files into the fake, call the adapter, and
 * then compare the result with the server's request log, the fake's contents and the stored folder
 * ids. Failures are scripted per method and path and used up in order, so a test has to know which
 * requests come before the one it wants to fail. Two tests do without the adapter: one for query
 * escaping, one for the fake's own strictness.
 */
#include "clouds/drive.hpp"

#include <gtest/gtest.h>

#include "base/testing/manual_clock.hpp"
#include "clouds/addresses.hpp"
#include "clouds/testing/adapter_cases.hpp"
#include "clouds/testing/fake_drive.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using testing::FakeDrive;
using testing::FakeOAuth;

// 1,048,576 bytes, so 8 * MiB equals kDriveChunk and the upload cases sit right at, just above and
// well above one chunk.
constexpr int64_t MiB = 1 << 20;

class DriveTest : public ::testing::Test {
 protected:
  // The same pair goes to both sides: the fake has to accept what the store hands out. The expiry
  // lies two hours ahead on the manual clock, so the access token starts out well within its life.
  void SetUp() override {
    oauth_.Seed("access-0", "refresh-0");
    ASSERT_TRUE(tokens_->SetToken(
        "drive", {"access-0", "refresh-0", testing::MillisIn(*clock_, std::chrono::hours(2))}));
  }
  // Each request's method and path below the API, with an upload's range or a query's terms.
  std::vector<std::string> Calls() {
    // The later tests override the earlier text. Only the exact path of the files collection
    // becomes a query; a check of one folder, whose path ends in an id, stays as method and path
    // and so can't pass for a lookup by name.
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) {
      std::string call = r.method + " " + r.path;
      if (r.method == "PUT") call = "PUT " + r.Header("Content-Range");
      if (r.path == "/drive/v3/files" && r.method == "GET") call = "GET q=" + r.Param("q");
      out.push_back(call);
    }
    return out;
  }
  // Reads the bytes back from the fake and not through the adapter, so a wrong path in the adapter
  // can't cancel itself out. The returned function holds `this` and must not outlive the fixture.
  testing::StoredBytes Stored() {
    return [this](const std::string& folder, const std::string& name) {
      return fake_.Get("Tovik Cloud/" + folder + "/" + name);
    };
  }
  // Filled by position in the order Auth, Token, Revoke, API, Upload. All five are strings, so a
  // swapped pair would still compile.
  DriveEndpoints Endpoints() {
    return {server_.base() + "/o/oauth2/v2/auth", oauth_.tokenURL(), fake_.revoke(), fake_.api(),
            fake_.upload()};
  }
  // Reads the ids from the token store, which is what a newly built adapter has to go by; the
  // adapter's in-memory `verified` set doesn't show here. The map is empty when the extras can't
  // be read.
  std::map<std::string, std::string> FolderCache() {
    auto extras = tokens_->Extra("drive");
    std::map<std::string, std::string> cache;
    if (extras) {
      EXPECT_TRUE(json::Unmarshal((*extras)[std::string(kDriveFolderCache)], cache));
    }
    return cache;
  }

  // The order of these members matters, since they are built from top to bottom: the fakes need
  // the server, the session needs the server, the sign-in fake, the tokens and the clock, and
  // `drive_` needs the session and the addresses from Endpoints().
  test::LoopbackServer server_;
  FakeOAuth oauth_{server_, {"client-1", "secret-1", ""}};
  FakeDrive fake_{server_, oauth_};
  std::shared_ptr<testing::MemoryTokens> tokens_ = std::make_shared<testing::MemoryTokens>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<session> session_ = testing::MakeSession(
      server_, oauth_, tokens_, testing::LoopbackClient(), clock_, {"client-1", "secret-1"});
  drive drive_{session_, Endpoints()};
  Context ctx_ = Context::Background();
  testing::LocalFiles files_;
};

TEST(DriveQuery, LiteralsEscapeBackslashesThenApostrophes) {
  EXPECT_EQ(escapeQuery("plain.txt"), "plain.txt");
  EXPECT_EQ(escapeQuery("it's"), "it\\'s");
  EXPECT_EQ(escapeQuery("a\\b"), "a\\\\b");
  // The case that depends on the order. Backslashes first turns \' into \\' and then \\\', which a
  // query reads as both characters. Apostrophes first would end in four backslashes and a bare
  // apostrophe, which closes the literal early.
  EXPECT_EQ(escapeQuery("\\'"), "\\\\\\'");
}

TEST_F(DriveTest, UploadsGoInResumablePutsOf8MiB) {
  // The fake numbers what it makes: id000001 is the root folder, id000002 is Work and id000003
  // will be the file. Each folder is looked up before it is made, as Drive would otherwise accept
  // a second one of the same name.
  const std::vector<std::string> start = {
      "GET q=name='Tovik Cloud' and 'root' in parents and trashed=false and "
      "mimeType='application/vnd.google-apps.folder'",
      "POST /drive/v3/files",
      "GET q=name='Work' and 'id000001' in parents and trashed=false and "
      "mimeType='application/vnd.google-apps.folder'",
      "POST /drive/v3/files",
      "GET q=name='big.bin' and 'id000002' in parents and trashed=false",
      "POST /upload/drive/v3/files"};
  auto first = start;
  // An empty file still needs one PUT to finish the session. It has no first and last byte to
  // name, so the range is written with a star.
  first.push_back("PUT bytes */0");
  // Later uploads know the folders and find the file: a new revision of it.
  auto again = [](std::vector<std::string> puts) {
    std::vector<std::string> out = {
        "GET q=name='big.bin' and 'id000002' in parents and trashed=false",
        "PATCH /upload/drive/v3/files/id000003"};
    out.insert(out.end(), puts.begin(), puts.end());
    return out;
  };
  // Range ends are inclusive: 8 MiB is 8388608 bytes, ending at 8388607, and one byte more makes a
  // second PUT of 8388608-8388608. Percentages round down: 8388608 of 8388609 gives 99, and 8 of 9
  // MiB gives 88.
  testing::CheckUploads(
      drive_, server_, files_,
      {
          {0, first, {100}},
          {8 * MiB, again({"PUT bytes 0-8388607/8388608"}), {100}},
          {8 * MiB + 1,
           again({"PUT bytes 0-8388607/8388609", "PUT bytes 8388608-8388608/8388609"}),
           {99, 100}},
          {9 * MiB,
           again({"PUT bytes 0-8388607/9437184", "PUT bytes 8388608-9437183/9437184"}),
           {88, 100}},
      },
      [&] { return Calls(); }, Stored());
  // Four uploads under one name leave one file, because the later ones patch the id they found.
  EXPECT_EQ(fake_.Count("Tovik Cloud/Work/big.bin"), 1u);
  for (const auto& r : server_.Requests()) {
    // Both sides are booleans: a PUT must go without the token, as the session address is enough
    // for it, and any other request must carry one.
    EXPECT_EQ(r.method == "PUT", r.Header("Authorization").empty()) << r.method << " " << r.path;
  }
}

TEST_F(DriveTest, AChunkAnsweredWrongFailsTheUpload) {
  // Nine MiB makes two chunks, so the first one scripted below is not the last.
  auto local = testing::LocalFiles::Open(files_.Sparse(9 * MiB));
  // A chunk before the last answered 200 in place of 308.
  server_.Script("PUT", "/upload/drive/v3/files", {test::Fault{.status = 200}});
  // A success status in the middle is still an error: it would mean a finished file after 8 of 9
  // MiB. The error keeps the 200 as its status.
  auto early = drive_.Upload(ctx_, local, "Work", "a.bin", nullptr);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Detail<http::StatusDetail>()->op, "Drive chunk upload");
  EXPECT_EQ(http::StatusOf(early.error()), 200);
  // A start without a session address.
  server_.Script("POST", "/upload/drive/v3/files", {test::Fault{.status = 200}});
  auto none = drive_.Upload(ctx_, local, "Work", "a.bin", nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "Drive upload init returned no session URI");
  // A session address that is neither https nor loopback is not used.
  fake_.SetLocationBase("http://example.com");
  auto elsewhere = drive_.Upload(ctx_, local, "Work", "a.bin", nullptr);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().Message(),
            "clouds: refusing the address the server gave at http://example.com:80");
  // The operation name tells a refused start from a refused chunk, which the first case reports
  // under another name.
  server_.Script("POST", "/upload/drive/v3/files", {test::Fault{.status = 403}});
  EXPECT_EQ(
      drive_.Upload(ctx_, local, "Work", "a.bin", nullptr).error().Detail<http::StatusDetail>()->op,
      "Drive upload init");
}

// Talks to the fake with a plain HTTP client, so that the upload tests can rely on it to turn down
// badly cut chunks.
TEST_F(DriveTest, TheFakeTakesOnlyChunksIn256KiBUnitsButTheLast) {
  httplib::Client client("127.0.0.1", server_.port());
  httplib::Headers auth{{"Authorization", "Bearer access-0"}};
  auto start = client.Post("/upload/drive/v3/files?uploadType=resumable", auth,
                           R"({"name":"a.bin","parents":["root"]})", "application/json");
  ASSERT_TRUE(start);
  std::string location = start->get_header_value("Location");
  // The client is already bound to the host and port, so only what follows the base of the session
  // address is wanted.
  std::string path = location.substr(server_.base().size());
  auto put = [&](const std::string& range, size_t n) {
    return client.Put(path, {{"Content-Range", range}}, std::string(n, 'x'),
                      "application/octet-stream");
  };
  struct Case {
    std::string range;
    size_t size;
    int status;
    std::string answered_range;
  };
  // All four run in one session, and a refused chunk stores nothing: after the first 400 the
  // upload still starts at byte 0. One unit is 262144 bytes, which leaves 300000 - 262144 = 37856
  // for the last chunk, starting at 262144; the third case starts one byte too late.
  std::vector<Case> cases = {
      {"bytes 0-99999/300000", 100000, 400, ""},  // not a multiple of 256 KiB
      {"bytes 0-262143/300000", 262144, 308, "bytes=0-262143"},
      {"bytes 262145-299999/300000", 37855, 400, ""},  // a gap
      {"bytes 262144-299999/300000", 37856, 200, ""},  // the last may be any length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto res = put(c.range, c.size);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Range"), c.answered_range);
  }
  EXPECT_EQ(fake_.Get("a.bin")->size(), 300000u);
  // A query whose literal leaves an apostrophe unescaped is refused.
  auto bad = client.Get("/drive/v3/files?" + formEncode({{"q", "name='it's'"}}), auth);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(DriveTest, AwkwardNamesTravelEscapedAndComeBackAsTheyWere) {
  testing::CheckAwkwardNames(drive_, files_, Stored());
}

TEST_F(DriveTest, NamesThatAreNotUtf8AreRefusedBeforeAnyRequest) {
  testing::CheckRefusesNamesThatAreNotUtf8(drive_, server_, files_);
}

TEST_F(DriveTest, ShareLinksAreReaderLinksForAnyoneOrEmptyWhenRefused) {
  // Work and the folder above it take the first two ids, which is why the requests below name
  // id000003.
  fake_.Put("Tovik Cloud/Work/a.txt", "a");
  auto link = drive_.ShareLink(ctx_, "Work", "a.txt");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->starts_with("https://drive.google.com/file/d/")) << *link;
  EXPECT_TRUE(fake_.Shared("Tovik Cloud/Work/a.txt"));
  // Sharing again posts the same grant a second time and gives the same link, hence the two grants
  // counted below.
  EXPECT_EQ(drive_.ShareLink(ctx_, "Work", "a.txt"), *link);  // already shared
  auto grants = server_.Requests("POST", "/drive/v3/files/id000003/permissions");
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0].body, R"({"role":"reader","type":"anyone"})");
  // A missing file gives an empty link and not an error, the same answer as a refused permission
  // further down.
  EXPECT_EQ(drive_.ShareLink(ctx_, "Work", "missing.txt"), "");
  fake_.RefusePermissions(true);
  EXPECT_EQ(drive_.ShareLink(ctx_, "Work", "a.txt"), "");
  fake_.RefusePermissions(false);
  // A reply cut short is an error, not an empty link.
  server_.Script("GET", "/drive/v3/files/id000003", {test::Fault{.drop = true}});
  EXPECT_FALSE(drive_.ShareLink(ctx_, "Work", "a.txt"));
}

TEST_F(DriveTest, RemovingDeletesForGoodAndAMissingFileIsNoError) {
  std::string id = fake_.Put("Tovik Cloud/Work/a.txt", "a");
  ASSERT_TRUE(drive_.Remove(ctx_, "Work", "a.txt"));
  EXPECT_FALSE(fake_.Get("Tovik Cloud/Work/a.txt"));
  EXPECT_EQ(server_.Requests("DELETE", "/drive/v3/files/" + id).size(), 1u);
  // The file is already gone, and removing it again succeeds, so a caller may repeat a removal
  // without harm.
  EXPECT_TRUE(drive_.Remove(ctx_, "Work", "a.txt"));
  // A shelf folder Drive never had: both folders are made, and nothing is found.
  EXPECT_TRUE(drive_.Remove(ctx_, "Never", "a.txt"));
  EXPECT_NE(fake_.FolderID("Tovik Cloud/Never"), "");
  fake_.Put("Tovik Cloud/Work/b.txt", "b");
  // The scripted answers stand in for the fake's own, so b.txt stays stored and the second Remove
  // finds it again. A 404 means someone else deleted it first and counts as done; a 403 has to
  // reach the caller.
  server_.Script("DELETE", "/drive/v3/files/.*",
                 {test::Fault{.status = 404}, test::Fault{.status = 403}});
  EXPECT_TRUE(drive_.Remove(ctx_, "Work", "b.txt"));
  EXPECT_EQ(http::StatusOf(drive_.Remove(ctx_, "Work", "b.txt").error()), 403);
}

TEST_F(DriveTest, ListingTakesTwoLevelsPageByPage) {
  // Only files directly inside a shelf folder belong in the listing: this one lies a level too
  // high, the one under "deep" a level too low, and gone.txt is in the bin. With two entries a
  // page, A's five files take three pages.
  fake_.Put("Tovik Cloud/top.txt", "not listed");
  for (int i = 0; i < 5; ++i) fake_.Put("Tovik Cloud/A/" + std::to_string(i), "x");
  fake_.Put("Tovik Cloud/A/deep/not-listed", "x");
  fake_.Put("Tovik Cloud/B/b.txt", "x");
  fake_.Trash(fake_.Put("Tovik Cloud/B/gone.txt", "x"));
  fake_.SetPageSize(2);
  auto listing = drive_.ListAll(ctx_);
  ASSERT_FALSE(listing.error) << listing.error->Message();
  std::vector<ListedFile> want = {{"A", "0"}, {"A", "1"}, {"A", "2"},
                                  {"A", "3"}, {"A", "4"}, {"B", "b.txt"}};
  EXPECT_EQ(listing.files, want);
  for (const auto& r : server_.Requests("GET", "/drive/v3/files")) {
    // Drive returns just the fields asked for. Without nextPageToken among them, a listing would
    // end after its first page with no sign of the rest.
    EXPECT_TRUE(r.Param("fields").starts_with("nextPageToken,files(")) << r.Param("fields");
    EXPECT_EQ(r.Param("spaces"), "drive");
  }
}

TEST_F(DriveTest, AFolderWhosePageFailsIsSkippedAndTheOthersListed) {
  for (int i = 0; i < 5; ++i) fake_.Put("Tovik Cloud/A/" + std::to_string(i), "x");
  fake_.Put("Tovik Cloud/B/b.txt", "x");
  fake_.SetPageSize(2);
  // This first listing matters for the script below: looking up the root folder by name is also a
  // GET of the files collection and would use up one of the scripted answers.
  ASSERT_FALSE(drive_.ListAll(ctx_).error);  // the folders are known from here on
  // The folders' page, A's first page, then A's second fails.
  server_.Script("GET", "/drive/v3/files",
                 {test::Fault{}, test::Fault{}, test::Fault{.status = 403}});
  auto listing = drive_.ListAll(ctx_);
  ASSERT_FALSE(listing.error) << listing.error->Message();
  ASSERT_EQ(listing.skipped.size(), 1u);
  EXPECT_EQ(http::StatusOf(listing.skipped[0]), 403);
  EXPECT_TRUE(
      listing.skipped[0].Message().starts_with("Skipped the folder A (listing Drive files: "))
      << listing.skipped[0].Message();
  // A's first page did arrive, yet its two files are left out as well: a folder is listed whole or
  // skipped.
  std::vector<ListedFile> want = {{"B", "b.txt"}};
  EXPECT_EQ(listing.files, want);
}

TEST_F(DriveTest, ARepeatedPageTokenStopsTheListing) {
  for (int i = 0; i < 5; ++i) fake_.Put("Tovik Cloud/A/" + std::to_string(i), "x");
  fake_.SetPageSize(2);
  ASSERT_FALSE(drive_.ListAll(ctx_).error);
  fake_.RepeatPageToken(true);
  server_.ClearLog();
  auto listing = drive_.ListAll(ctx_);
  ASSERT_EQ(listing.skipped.size(), 1u);
  EXPECT_NE(listing.skipped[0].Message().find("repeated a page token"), std::string::npos);
  EXPECT_TRUE(listing.files.empty());
  // One query for the folders, one for A's first page and one for its second, which hands out the
  // same token again. Following it would go on without end.
  EXPECT_EQ(server_.Requests("GET", "/drive/v3/files").size(), 3u);
}

TEST_F(DriveTest, DownloadsTakeTheMediaOfTheFileFound) {
  std::string id = fake_.Put("Tovik Cloud/Work/a.txt", "content");
  std::string dest = files_.Path("a.txt");
  ASSERT_TRUE(drive_.Download(ctx_, "Work", "a.txt", files_.Into("a.txt")));
  EXPECT_EQ(testing::LocalFiles::Read(dest), "content");
  auto media = server_.Requests("GET", "/drive/v3/files/" + id);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].Param("alt"), "media");
  auto missing = drive_.Download(ctx_, "Work", "gone.txt", files_.Into("a.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "gone.txt isn't in Google Drive");
  // The lookup by name goes to the collection's own path and still succeeds; the refusal hits only
  // the request for the media.
  server_.Script("GET", "/drive/v3/files/" + id, {test::Fault{.status = 403}});
  auto refused = drive_.Download(ctx_, "Work", "a.txt", files_.Into("a.txt"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Detail<http::StatusDetail>()->op, "downloading from Drive");
  // Both failed downloads had this file as their destination, and the earlier content must survive
  // them.
  EXPECT_EQ(testing::LocalFiles::Read(dest), "content");
}

TEST_F(DriveTest, ACachedFolderTrashedOrDeletedBetweenUploadsIsReplaced) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> lose;
  };
  // The two losses look different to the adapter: Drive still knows a trashed folder and marks it
  // so, while a deleted one is not found. Either must make folderUsable answer false.
  std::vector<Case> cases = {{"trashed", [&](const std::string& id) { fake_.Trash(id); }},
                             {"deleted", [&](const std::string& id) { fake_.Delete(id); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(drive_.Upload(ctx_, files_.Write("one"), "Work", "a.txt", nullptr));
    std::string old_id = FolderCache()["Tovik Cloud/Work"];
    ASSERT_EQ(old_id, fake_.FolderID("Tovik Cloud/Work"));
    c.lose(old_id);
    // A new process: only the stored cache is known.
    drive fresh{session_, Endpoints()};
    server_.ClearLog();
    ASSERT_TRUE(fresh.Upload(ctx_, files_.Write("two"), "Work", "a.txt", nullptr));
    EXPECT_EQ(fake_.Get("Tovik Cloud/Work/a.txt"), "two");
    std::string new_id = FolderCache()["Tovik Cloud/Work"];
    EXPECT_NE(new_id, old_id);
    EXPECT_EQ(new_id, fake_.FolderID("Tovik Cloud/Work"));
    // The old id is asked about once and then dropped for the new folder's id.
    EXPECT_EQ(server_.Requests("GET", "/drive/v3/files/" + old_id).size(), 1u);
    // Known usable now: the next upload asks nothing about the folders.
    server_.ClearLog();
    ASSERT_TRUE(fresh.Upload(ctx_, files_.Write("three"), "Work", "a.txt", nullptr));
    EXPECT_EQ(server_.Requests("GET", "/drive/v3/files/" + new_id).size(), 0u);
  }
  // A check that fails otherwise fails the operation and keeps the cache as it was.
  auto cache = FolderCache();
  drive fresh{session_, Endpoints()};
  server_.Script("GET", "/drive/v3/files/" + cache["Tovik Cloud"], {test::Fault{.status = 403}});
  auto failed = fresh.Upload(ctx_, files_.Write("four"), "Work", "a.txt", nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Detail<http::StatusDetail>()->op, "Drive folder check");
  // A 403 doesn't tell whether the folder still exists. Dropping its id on such an answer could
  // lead to a second folder of the same name.
  EXPECT_EQ(FolderCache(), cache);
}

TEST_F(DriveTest, TheSignInAddressCarriesSortedParameters) {
  EXPECT_EQ(drive_.authorizationURL("http://127.0.0.1:42813/callback", "st", "ch"),
            server_.base() +
                "/o/oauth2/v2/auth?access_type=offline&client_id=client-1&code_challenge=ch"
                "&code_challenge_method=S256&prompt=consent"
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A42813%2Fcallback&response_type=code"
                "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&state=st");
  EXPECT_TRUE(drive_.Registered());
  // The adapter reads the configuration through the shared session, so the change shows at once.
  // The missing secret alone is enough to refuse Connect, and it does so before the null opener
  // would be needed.
  session_->cfg.ClientSecret.clear();
  EXPECT_FALSE(drive_.Registered());
  auto r = drive_.Connect(ctx_, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "clouds: provider is not configured in this build: Google Drive");
}

TEST_F(DriveTest, DisconnectForgetsTheTokensThenRevokesTheRefreshToken) {
  ASSERT_TRUE(drive_.Disconnect(ctx_));
  EXPECT_FALSE(tokens_->Token("drive").second);
  EXPECT_EQ(fake_.Revoked(), std::vector<std::string>{"refresh-0"});
  auto revokes = server_.Requests("POST", "/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  // The revocation identifies itself by the token in its body, so it needs no Authorization
  // header.
  EXPECT_EQ(revokes[0].Header("Authorization"), "");
  EXPECT_EQ(revokes[0].body, "token=refresh-0");
  // Nothing stored: nothing to revoke, and a refused revocation is no error either.
  ASSERT_TRUE(drive_.Disconnect(ctx_));
  EXPECT_EQ(server_.Requests("POST", "/revoke").size(), 1u);
  // With no refresh token stored a request still goes out, as the count of two shows. The fake
  // doesn't list another token as revoked, and Disconnect succeeds all the same.
  ASSERT_TRUE(
      tokens_->SetToken("drive", {"stale", "", testing::MillisIn(*clock_, std::chrono::hours(1))}));
  ASSERT_TRUE(drive_.Disconnect(ctx_));
  EXPECT_EQ(server_.Requests("POST", "/revoke").size(), 2u);
  EXPECT_EQ(fake_.Revoked().size(), 1u);
}

}  // namespace
}  // namespace tovik::clouds
