/*
 * Runs the OneDrive adapter against a loopback server on which FakeOAuth and FakeGraph play the
 * sign-in service and the drive. The fixture seeds one signed-in user, so tests can call the
 * adapter at once; they then check its results, the contents held by the fake and the requests the
 * server recorded. Files are put into the fake under "Tovik Cloud/", the adapter's root. Page
 * size, next-link base and scripted faults steer the paging tests.
 */
#include "clouds/onedrive.hpp"

#include <gtest/gtest.h>

#include "base/testing/manual_clock.hpp"
#include "clouds/testing/adapter_cases.hpp"
#include "clouds/testing/fake_graph.hpp"
#include "clouds/testing/local_files.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds {
namespace {

using testing::FakeGraph;
using testing::FakeOAuth;

constexpr int64_t MiB = 1 << 20;

class OneDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tokens below are stored under this same provider name, which Disconnect also clears by.
    // The pair must match the one seeded in oauth_.
    session_->provider = "onedrive";
    session_->name = "OneDrive";
    oauth_.Seed("access-0", "refresh-0");
    ASSERT_TRUE(tokens_->SetToken(
        "onedrive", {"access-0", "refresh-0", testing::MillisIn(*clock_, std::chrono::hours(2))}));
  }
  // Each request's method and the part of its path after the drive, or the upload's range.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) {
      if (r.path.starts_with("/upload/")) {
        out.push_back("PUT " + r.Header("Content-Range"));
      } else {
        // The last colon ends the item path, so a PUT to ".../a.txt:/content" reads "PUT
        // /content". With no colon, npos + 1 wraps to 0 and the whole path stays.
        out.push_back(r.method + " " + r.path.substr(r.path.rfind(':') + 1));
      }
    }
    return out;
  }
  testing::StoredBytes Stored() {
    return [this](const std::string& folder, const std::string& name) {
      return fake_.Get("Tovik Cloud/" + folder + "/" + name);
    };
  }

  // Declaration order matters: the fakes are built on server_, session_ takes the server, tokens
  // and clock, and drive_ takes the session and the fakes' addresses.
  test::LoopbackServer server_;
  FakeOAuth oauth_{server_, {"client-1", "", std::string(kOneDriveScope)}};
  FakeGraph fake_{server_, oauth_};
  std::shared_ptr<testing::MemoryTokens> tokens_ = std::make_shared<testing::MemoryTokens>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<session> session_ =
      testing::MakeSession(server_, oauth_, tokens_, testing::LoopbackClient(), clock_,
                           {"client-1", ""}, std::string(kOneDriveScope));
  oneDrive drive_{
      session_, {server_.base() + "/common/oauth2/v2.0/authorize", oauth_.tokenURL(), fake_.api()}};
  Context ctx_ = Context::Background();
  testing::LocalFiles files_;
};

TEST_F(OneDriveTest, ItemAddressesEscapeEachSegmentOnItsOwn) {
  const std::string api = fake_.api() + "/root:/";
  EXPECT_EQ(drive_.itemURL("", "", "/children"), api + "Tovik%20Cloud:/children");
  EXPECT_EQ(drive_.itemURL("Work/sub", "a b.txt"), api + "Tovik%20Cloud/Work/sub/a%20b.txt");
  // Left bare, # would start a URL fragment and % an escape.
  EXPECT_EQ(drive_.itemURL("#1", "100%.txt", "/content"),
            api + "Tovik%20Cloud/%231/100%25.txt:/content");
  // The empty folder leaves no doubled slash, and the accented letter is escaped as its two UTF-8
  // bytes, C3 A9.
  EXPECT_EQ(drive_.itemURL("", "caf\u00e9 \"q\"\\.txt"),
            api + "Tovik%20Cloud/caf%C3%A9%20%22q%22%5C.txt");
}

TEST_F(OneDriveTest, UploadsUseOnePutUpToTheLimitAndFragmentsAboveIt) {
  // Rows give the size, the calls expected and the percentages reported. The limit itself still
  // takes one PUT; one byte more gives 4194305 bytes, whose last index is 4194304. 25 MiB splits
  // into 10, 10 and 5 MiB, so progress reads 10/25, 20/25 and 25/25.
  testing::CheckUploads(
      drive_, server_, files_,
      {
          {0, {"PUT /content"}, {100}},
          {4 * MiB, {"PUT /content"}, {100}},
          {4 * MiB + 1, {"POST /createUploadSession", "PUT bytes 0-4194304/4194305"}, {100}},
          {25 * MiB,
           {"POST /createUploadSession", "PUT bytes 0-10485759/26214400",
            "PUT bytes 10485760-20971519/26214400", "PUT bytes 20971520-26214399/26214400"},
           {40, 80, 100}},
      },
      [&] { return Calls(); }, Stored());
  for (const auto& r : server_.Requests()) {
    // Holds both ways: upload addresses get no token, and all other requests here carry one.
    EXPECT_EQ(r.path.starts_with("/upload/"), r.Header("Authorization").empty()) << r.path;
  }
}

TEST_F(OneDriveTest, AwkwardNamesTravelEscapedAndComeBackAsTheyWere) {
  testing::CheckAwkwardNames(drive_, files_, Stored());
}

TEST_F(OneDriveTest, NamesThatAreNotUtf8AreRefusedBeforeAnyRequest) {
  testing::CheckRefusesNamesThatAreNotUtf8(drive_, server_, files_);
}

TEST_F(OneDriveTest, ShareLinksAndRemoval) {
  fake_.Put("Tovik Cloud/Work/a.txt", "a");
  auto first = drive_.ShareLink(ctx_, "Work", "a.txt");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("https://1drv.ms/")) << *first;
  EXPECT_EQ(drive_.ShareLink(ctx_, "Work", "a.txt"), *first);  // already existing
  EXPECT_EQ(drive_.ShareLink(ctx_, "Work", "missing.txt"), "");
  fake_.RefuseLinks(true);
  EXPECT_EQ(drive_.ShareLink(ctx_, "Work", "a.txt"), "");

  ASSERT_TRUE(drive_.Remove(ctx_, "Work", "a.txt"));
  EXPECT_FALSE(fake_.Get("Tovik Cloud/Work/a.txt"));
  // The 404 for a file already gone counts as success.
  EXPECT_TRUE(drive_.Remove(ctx_, "Work", "a.txt"));
}

TEST_F(OneDriveTest, ListingFollowsNextLinksPerFolder) {
  fake_.Put("Tovik Cloud/top.txt", "not listed");
  for (int i = 0; i < 5; ++i) fake_.Put("Tovik Cloud/A/" + std::to_string(i), "x");
  fake_.Put("Tovik Cloud/A/deep/not-listed", "x");
  fake_.Put("Tovik Cloud/B/b.txt", "x");
  // Two to a page spreads A's five files over at least three pages, so more than one next link
  // must be followed.
  fake_.SetPageSize(2);
  auto listing = drive_.ListAll(ctx_);
  ASSERT_FALSE(listing.error) << listing.error->Message();
  std::vector<ListedFile> want = {{"A", "0"}, {"A", "1"}, {"A", "2"},
                                  {"A", "3"}, {"A", "4"}, {"B", "b.txt"}};
  EXPECT_EQ(listing.files, want);
}

TEST_F(OneDriveTest, AFailedPageKeepsWhatWasGatheredAndGoesOn) {
  for (int i = 0; i < 5; ++i) fake_.Put("Tovik Cloud/A/" + std::to_string(i), "x");
  fake_.Put("Tovik Cloud/B/b.txt", "x");
  fake_.SetPageSize(2);
  // Root page, A's first page, then A's second fails.
  server_.Script("GET", ".*:/children", {test::Fault{}, test::Fault{}, test::Fault{.status = 403}});
  auto listing = drive_.ListAll(ctx_);
  ASSERT_TRUE(listing.error);
  EXPECT_EQ(http::StatusOf(*listing.error), 403);
  // A's files 2 to 4 are lost with its failed page, while B is reached after the script has run
  // out.
  std::vector<ListedFile> want = {{"A", "0"}, {"A", "1"}, {"B", "b.txt"}};
  EXPECT_EQ(listing.files, want);
}

TEST_F(OneDriveTest, ANextLinkToAnotherOriginIsNotFollowed) {
  test::LoopbackServer other;
  for (int i = 0; i < 3; ++i) fake_.Put("Tovik Cloud/A/" + std::to_string(i), "x");
  fake_.SetPageSize(2);
  for (std::string base : {other.base(), std::string("http://example.com")}) {
    SCOPED_TRACE(base);
    fake_.SetNextLinkBase(base);
    auto listing = drive_.ListAll(ctx_);
    ASSERT_TRUE(listing.error);
    // A's first page of two is kept; the third file lay behind the refused link.
    EXPECT_EQ(listing.files.size(), 2u);
  }
  // The listing error alone would not prove this: no request, and so no token, reached the other
  // server.
  EXPECT_TRUE(other.Requests().empty());
}

TEST_F(OneDriveTest, DownloadsGoThroughThePreauthorisedAddressWithoutTheToken) {
  fake_.Put("Tovik Cloud/Work/a.txt", "content");
  std::string dest = files_.Path("a.txt");
  ASSERT_TRUE(drive_.Download(ctx_, "Work", "a.txt", files_.Into("a.txt")));
  EXPECT_EQ(files_.Read(dest), "content");
  auto downloads = server_.Requests("GET", "/download/Tovik Cloud/Work/a.txt");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].Header("Authorization"), "");
  auto missing = drive_.Download(ctx_, "Work", "gone.txt", files_.Into("a.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(http::StatusOf(missing.error()), 404);
}

TEST_F(OneDriveTest, SignInAddressAndDisconnect) {
  // Form encoding writes the spaces between scopes as +, where item paths use %20.
  EXPECT_EQ(drive_.authorizationURL("http://localhost:42813/callback", "st", "ch"),
            server_.base() +
                "/common/oauth2/v2.0/authorize?client_id=client-1&code_challenge=ch"
                "&code_challenge_method=S256&redirect_uri=http%3A%2F%2Flocalhost%3A42813%2Fcallback"
                "&response_mode=query&response_type=code"
                "&scope=openid+offline_access+Files.ReadWrite&state=st");
  ASSERT_TRUE(drive_.Disconnect(ctx_));
  EXPECT_FALSE(tokens_->Token("onedrive").second);
  // Building the address and disconnecting are both local, so nothing was sent.
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace tovik::clouds
