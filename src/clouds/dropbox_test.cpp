/*
 * Drives the Dropbox adapter against fakes on a loopback server and judges it from two sides: what
 * its calls answer, and which requests the server logged or the fake stored. Tests seed files with
 * the fake, call the adapter, then read the log, so counts and offsets of requests are part of
 * what is checked. Failures come from faults scripted per method and path, or from switches on the
 * fake. Two tests leave the adapter aside: one checks path and argument encoding, the other the
 * fake's own strictness.
 */
#include "clouds/dropbox.hpp"

#include <gtest/gtest.h>

#include "base/testing/manual_clock.hpp"
#include "clouds/testing/adapter_cases.hpp"
#include "clouds/testing/fake_dropbox.hpp"
#include "clouds/testing/local_files.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using testing::FakeDropbox;
using testing::FakeOAuth;

constexpr int64_t MiB = 1 << 20;

class DropboxTest : public ::testing::Test {
 protected:
  // The same token pair goes to the OAuth fake and to the token store, so the bearer token the
  // adapter sends is one the fake knows. Its expiry lies two hours ahead on the test's own clock.
  void SetUp() override {
    session_->provider = "dropbox";
    session_->name = "Dropbox";
    oauth_.Seed("access-0", "refresh-0");
    ASSERT_TRUE(tokens_->SetToken(
        "dropbox", {"access-0", "refresh-0", testing::MillisIn(*clock_, std::chrono::hours(2))}));
  }
  static std::string Read(const std::string& path) { return testing::LocalFiles::Read(path); }

  // The offsets each content call carried, as "path@offset".
  std::vector<std::string> ContentCalls() {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) {
      // The prefix takes in both the single upload and the upload_session calls; listing, deleting
      // and other calls fall out here.
      if (!r.path.starts_with("/2/files/upload")) continue;
      auto arg = nlohmann::json::parse(r.Header("Dropbox-API-Arg"));
      std::string call = r.path.substr(std::string("/2/files/").size());
      // A start has no cursor and stays bare, while a finish at 8388608 becomes
      // "upload_session/finish@8388608".
      if (arg.contains("cursor"))
        call += "@" + std::to_string(arg["cursor"]["offset"].get<int64_t>());
      out.push_back(call);
    }
    return out;
  }
  // Looks files up by the path dropboxPath builds. The function holds a pointer to the fixture, so
  // it must not outlive the test.
  testing::StoredBytes Stored() {
    return [this](const std::string& folder, const std::string& name) {
      return fake_.Get(dropboxPath(folder, name));
    };
  }

  // Members are built in the order declared, and later ones take earlier ones: the fakes need the
  // server, the session needs the fakes, tokens and clock, and the adapter needs the session.
  // Moving one up would hand a constructor an object not yet built.
  test::LoopbackServer server_;
  FakeOAuth oauth_{server_, {"app-key", "", ""}};
  FakeDropbox fake_{server_, oauth_};
  std::shared_ptr<testing::MemoryTokens> tokens_ = std::make_shared<testing::MemoryTokens>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<session> session_ = testing::MakeSession(
      server_, oauth_, tokens_, testing::LoopbackClient(), clock_, {"app-key", ""});
  // RPC and content calls get the same base here, so both kinds land in one log under "/2/".
  dropbox box_{session_,
               {server_.base() + "/oauth2/authorize", oauth_.tokenURL(), fake_.api(), fake_.api()}};
  Context ctx_ = Context::Background();
  testing::LocalFiles files_;
};

TEST(DropboxNames, PathsAndArgumentsAreAsciiJsonWithSortedKeys) {
  // Empty parts add no slash, so neither a trailing nor a doubled one appears.
  EXPECT_EQ(dropboxPath("", ""), "/Tovik Cloud");
  EXPECT_EQ(dropboxPath("", "a.txt"), "/Tovik Cloud/a.txt");
  EXPECT_EQ(dropboxPath("Work/Sub", "a.txt"), "/Tovik Cloud/Work/Sub/a.txt");
  struct Case {
    json::Value value;
    std::string header;
  };
  // On the left the escapes are the characters themselves; in the raw strings on the right they
  // stay as six ASCII characters each. U+1F600 lies beyond 16 bits and so becomes a surrogate
  // pair: less 0x10000 it is 0xF600, whose upper bits give d83d and lower ten de00. Keys are given
  // out of order, also in the nested object, to show sorting at both levels.
  std::vector<Case> cases = {
      {{{"path", "/caf\u00e9"}, {"mode", "overwrite"}},
       R"({"mode":"overwrite","path":"/caf\u00e9"})"},
      {{{"path", "/\U0001F600.png"}}, R"({"path":"/\ud83d\ude00.png"})"},
      {{{"path", "/a \"q\" \\ #%"}}, R"({"path":"/a \"q\" \\ #%"})"},
      {{{"z", {{"b", 1}, {"a", 2}}}, {"close", false}}, R"({"close":false,"z":{"a":2,"b":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(apiArg(c.value), c.header);
}

// Each case is a size, the content calls expected and the percentages reported. An empty file
// still takes one call and reports 100. One byte above 8 MiB, the start carries 8 MiB and the
// finish a single byte; the share sent before it rounds down to 99. At 20 MiB, 8 and 16 MiB sent
// give 40 and 80.
TEST_F(DropboxTest, UploadsUseOneCallUpToTheLimitAndASessionAboveIt) {
  testing::CheckUploads(
      box_, server_, files_,
      {
          {0, {"upload"}, {100}},
          {8 * MiB, {"upload"}, {100}},
          {8 * MiB + 1, {"upload_session/start", "upload_session/finish@8388608"}, {99, 100}},
          {20 * MiB,
           {"upload_session/start", "upload_session/append_v2@8388608",
            "upload_session/finish@16777216"},
           {40, 80, 100}},
      },
      [&] { return ContentCalls(); }, Stored());
}

// Speaks to the fake directly, because the offsets in the upload test prove something only if a
// wrong one is refused.
TEST_F(DropboxTest, TheFakeRefusesAnAppendAtTheWrongOffset) {
  httplib::Client client("127.0.0.1", server_.port());
  httplib::Headers headers{{"Authorization", "Bearer access-0"},
                           {"Dropbox-API-Arg", R"({"close":false})"}};
  auto start =
      client.Post("/2/files/upload_session/start", headers, "abc", "application/octet-stream");
  ASSERT_TRUE(start);
  auto id = nlohmann::json::parse(start->body)["session_id"].get<std::string>();
  // The start stored three bytes, "abc", so the next offset is 3; claiming 2 must give a conflict.
  headers = {
      {"Authorization", "Bearer access-0"},
      {"Dropbox-API-Arg",
       nlohmann::json{{"close", false}, {"cursor", {{"offset", 2}, {"session_id", id}}}}.dump()}};
  auto append =
      client.Post("/2/files/upload_session/append_v2", headers, "d", "application/octet-stream");
  ASSERT_TRUE(append);
  EXPECT_EQ(append->status, 409);
  EXPECT_TRUE(append->body.find("incorrect_offset/") != std::string::npos);
  // Nor does it take an argument header that is not pure ASCII.
  headers = {{"Authorization", "Bearer access-0"},
             {"Dropbox-API-Arg", "{\"path\":\"/caf\xc3\xa9\"}"}};
  auto upload = client.Post("/2/files/upload", headers, "x", "application/octet-stream");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 400);
}

TEST_F(DropboxTest, AwkwardNamesTravelEscapedAndComeBackAsTheyWere) {
  testing::CheckAwkwardNames(box_, files_, Stored());
}

TEST_F(DropboxTest, NamesThatAreNotUtf8AreRefusedBeforeAnyRequest) {
  testing::CheckRefusesNamesThatAreNotUtf8(box_, server_, files_);
}

TEST_F(DropboxTest, ShareLinks) {
  fake_.Put("/Tovik Cloud/Work/new.txt", "n");
  fake_.Put("/Tovik Cloud/Work/old.txt", "o");
  fake_.AddLink("/Tovik Cloud/Work/old.txt", "https://www.dropbox.com/s/old");
  auto made = box_.ShareLink(ctx_, "Work", "new.txt");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->starts_with("https://www.dropbox.com/s/")) << *made;
  // The letter case differs from the stored path on purpose: the link that already exists must
  // still be found and given back.
  EXPECT_EQ(box_.ShareLink(ctx_, "work", "OLD.txt"), "https://www.dropbox.com/s/old");
  // A missing file gives an empty link, not an error; so does a refusal to make one, below.
  EXPECT_EQ(box_.ShareLink(ctx_, "Work", "missing.txt"), "");
  fake_.RefuseLinks(true);
  // A fresh file has no link yet, so the answer can't come from an existing one.
  fake_.Put("/Tovik Cloud/Work/other.txt", "x");
  EXPECT_EQ(box_.ShareLink(ctx_, "Work", "other.txt"), "");
}

TEST_F(DropboxTest, RemovingAMissingFileIsNoError) {
  fake_.Put("/Tovik Cloud/Work/a.txt", "a");
  ASSERT_TRUE(box_.Remove(ctx_, "Work", "a.txt"));
  EXPECT_FALSE(fake_.Get("/Tovik Cloud/Work/a.txt"));
  EXPECT_TRUE(box_.Remove(ctx_, "Work", "a.txt"));
  // Only the missing file is forgiven: another refusal, here a 403, must reach the caller with its
  // status.
  server_.Script("POST", "/2/files/delete_v2", {test::Fault{.status = 403}});
  EXPECT_EQ(http::StatusOf(box_.Remove(ctx_, "Work", "a.txt").error()), 403);
}

TEST_F(DropboxTest, ListingFollowsCursorsAndCutsTheRootByLength) {
  fake_.Put("/Tovik Cloud/top.txt", "1");
  fake_.Put("/Tovik Cloud/Work/a.txt", "2");
  fake_.Put("/Tovik Cloud/Work/Sub/b.txt", "3");
  // Both spellings of the root are 12 characters long, so cutting by length leaves "/Zed/c.txt"
  // here, which splits into "Zed" and "c.txt".
  fake_.Put("/tovik cloud/Zed/c.txt", "4");  // the service's own spelling of the root
  fake_.Put("/Tovik Cloud/Zed/d.txt", "5");
  fake_.SetPageSize(2);
  auto listing = box_.ListAll(ctx_);
  ASSERT_FALSE(listing.error) << listing.error->Message();
  std::vector<ListedFile> want = {{"Work", "a.txt"},
                                  {"Work/Sub", "b.txt"},
                                  {"", "top.txt"},
                                  {"Zed", "c.txt"},
                                  {"Zed", "d.txt"}};
  // Both lists are sorted by file name, so the order of the listing doesn't matter; the names are
  // distinct, which leaves no ties.
  std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.Filename < b.Filename; });
  auto got = listing.files;
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.Filename < b.Filename; });
  EXPECT_EQ(got, want);
  // Five files at two a page make pages of 2, 2 and 1: the first call and two continuations.
  EXPECT_EQ(server_.Requests("POST", "/2/files/list_folder/continue").size(), 2u);
}

TEST_F(DropboxTest, AFailedPageGivesWhatWasGatheredAndTheError) {
  for (int i = 0; i < 5; ++i) fake_.Put("/Tovik Cloud/f" + std::to_string(i), "x");
  fake_.SetPageSize(2);
  // The empty fault lets the first continuation through and the second fails, so two full pages, 4
  // files, are kept beside the error.
  server_.Script("POST", "/2/files/list_folder/continue",
                 {test::Fault{}, test::Fault{.status = 400}});
  auto listing = box_.ListAll(ctx_);
  ASSERT_TRUE(listing.error);
  EXPECT_EQ(http::StatusOf(*listing.error), 400);
  EXPECT_EQ(listing.files.size(), 4u);
}

TEST_F(DropboxTest, ARepeatedCursorStopsTheListing) {
  for (int i = 0; i < 5; ++i) fake_.Put("/Tovik Cloud/f" + std::to_string(i), "x");
  fake_.SetPageSize(2);
  // The first continuation brings back a cursor already used. Following it could go on without
  // end, so the listing must stop after that one call, with the 4 files of both pages.
  fake_.RepeatCursor(true);
  auto listing = box_.ListAll(ctx_);
  ASSERT_TRUE(listing.error);
  EXPECT_NE(listing.error->Message().find("repeated a cursor"), std::string::npos);
  EXPECT_EQ(server_.Requests("POST", "/2/files/list_folder/continue").size(), 1u);
  EXPECT_EQ(listing.files.size(), 4u);
}

TEST_F(DropboxTest, DownloadsCarryNoBodyAndFailWithTheStatus) {
  fake_.Put("/Tovik Cloud/Work/a.txt", "content");
  std::string dest = files_.Path("a.txt");
  ASSERT_TRUE(box_.Download(ctx_, "Work", "a.txt", files_.Into("a.txt")));
  EXPECT_EQ(Read(dest), "content");
  // Aims at the file just downloaded, so that the last check shows a failed download leaves the
  // earlier content in place.
  auto missing = box_.Download(ctx_, "Work", "gone.txt", files_.Into("a.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(http::StatusOf(missing.error()), 409);
  EXPECT_EQ(missing.error().Detail<http::StatusDetail>()->op, "downloading from Dropbox");
  EXPECT_EQ(Read(dest), "content");
}

TEST_F(DropboxTest, DisconnectForgetsTheTokensThenRevokesThem) {
  ASSERT_TRUE(box_.Disconnect(ctx_));
  EXPECT_FALSE(tokens_->Token("dropbox").second);
  auto revokes = server_.Requests("POST", "/2/auth/token/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  // The store no longer has this token, so the adapter must read it before forgetting it in order
  // to revoke it.
  EXPECT_EQ(revokes[0].Header("Authorization"), "Bearer access-0");
  // Not connected: nothing to revoke, and still no error.
  ASSERT_TRUE(box_.Disconnect(ctx_));
  EXPECT_EQ(server_.Requests("POST", "/2/auth/token/revoke").size(), 1u);
}

TEST_F(DropboxTest, TheSignInAddressCarriesSortedParameters) {
  // Sorted parameters make the address predictable enough to compare whole. The redirect address
  // is percent-encoded, as its colons and slashes are part of a value.
  EXPECT_EQ(box_.authorizationURL("http://127.0.0.1:42813/callback", "st", "ch"),
            server_.base() +
                "/oauth2/authorize?client_id=app-key&code_challenge=ch&code_challenge_method=S256"
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A42813%2Fcallback&response_type=code"
                "&state=st&token_access_type=offline");
  EXPECT_TRUE(box_.Registered());
  // The adapter shares this session, so clearing the ID here takes effect in it at once. Connect
  // must then refuse before it calls either callback, both being null.
  session_->cfg.ClientID.clear();
  EXPECT_FALSE(box_.Registered());
  EXPECT_FALSE(box_.Connect(ctx_, nullptr, nullptr));
}

}  // namespace
}  // namespace tovik::clouds
