/*
 * Checks what ListFeed sends by recording each event as its name, a space and its argument text.
 * The fixture builds whole lists with the real JSON writer, so the expected strings show the exact
 * text. The last test uses a feed of its own whose send callback calls back into it.
 */
#include "service/list_feed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_text.hpp"

namespace tovik::service {
namespace {

using domain::StoredFile;
using Strings = std::vector<std::string>;

StoredFile File(const std::string& name) {
  return {.Name = name, .Path = "storage/Tovik/" + name, .Size = 1, .Folder = "Tovik"};
}

// The recorder is declared before the feed whose callback writes to it, so it is also destroyed
// after it.
class ListFeedTest : public testing::Test {
 protected:
  Strings sent_;
  ListFeed feed_{
      [this](const std::string& event, std::string_view args) {
        sent_.push_back(event + " " + std::string(args));
      },
      [](const std::vector<StoredFile>& files, std::string_view before, std::string_view after) {
        std::string out(before);
        json::AppendText(out, files);
        return out += after;
      }};
};

// The expected text of File("a"): width and height appear even at zero, while unset fields such as
// the thumbnail path are left out.
const std::string kA =
    R"({"name":"a","path":"storage/Tovik/a","size":1,"width":0,"height":0,"folder":"Tovik"})";
const std::string kB =
    R"({"name":"b","path":"storage/Tovik/b","size":1,"width":0,"height":0,"folder":"Tovik"})";
const std::string kC =
    R"({"name":"c","path":"storage/Tovik/c","size":1,"width":0,"height":0,"folder":"Tovik"})";

// The second push changes nothing and still goes out, as an empty patch with number 2. The third
// removes one file and leaves two, which is exactly half and so still a patch. After Forget the
// list is whole again, but the count runs on to 4.
TEST_F(ListFeedTest, SendsTheWholeListFirstAndThenWhatChanged) {
  feed_.Push("storage-changed", {File("a"), File("b"), File("c")});
  feed_.Push("thumbnails-updated", {File("a"), File("b"), File("c")});
  feed_.Push("refresh-stored-files", {File("a"), File("c")});
  feed_.Forget();
  feed_.Push("storage-changed", {File("a"), File("b"), File("c")});
  EXPECT_EQ(sent_, (Strings{
                       "storage-changed [[" + kA + "," + kB + "," + kC + "],1]",
                       R"(thumbnails-updated [{"removed":[],"changed":[]},2])",
                       R"(refresh-stored-files [{"removed":["storage/Tovik/b"],"changed":[]},3])",
                       "storage-changed [[" + kA + "," + kB + "," + kC + "],4]",
                   }));
}

// The page applies "stored-files-patched" to its list: the next list event starts from there.
TEST_F(ListFeedTest, ChangesItsListAsThePatchesItSendsChangeThePages) {
  feed_.Patched({{"storage/Tovik/x"}, {}});  // holds no list yet: only sent
  feed_.Push("storage-changed", {File("a"), File("b"), File("c")});
  feed_.Patched({{"storage/Tovik/b"}, {}});
  // Patched already took "b" out of the remembered list, so this listing differs in nothing. Its
  // number is 2 because patched events are not counted.
  feed_.Push("storage-changed", {File("a"), File("c")});
  // "a" renamed to "d" takes its place; the listing has it last, so "c" moves before it.
  feed_.Patched({{}, {{"storage/Tovik/a", File("d")}}});
  // The feed now holds d, c and is given c, d. Of the two, "d" keeps its place and "c" is sent
  // again at 0; one change in two files is still a patch.
  feed_.Push("storage-changed", {File("c"), File("d")});
  ASSERT_EQ(sent_.size(), 6u);
  EXPECT_EQ(sent_[0], R"(stored-files-patched [{"removed":["storage/Tovik/x"],"renamed":[]}])");
  EXPECT_EQ(sent_[2], R"(stored-files-patched [{"removed":["storage/Tovik/b"],"renamed":[]}])");
  EXPECT_EQ(sent_[3], R"(storage-changed [{"removed":[],"changed":[]},2])");
  EXPECT_TRUE(sent_[4].starts_with(R"(stored-files-patched [{"removed":[],"renamed":[)"));
  EXPECT_EQ(sent_[5],
            R"(storage-changed [{"removed":[],"changed":[{"at":0,"file":)" + kC + "}]},3]");
}

// An event handed over while another is being sent goes out after it.
TEST(ListFeed, SendsEventsInTheOrderTheyWereHandedOver) {
  // The callback needs the feed before it is built, so it goes through a pointer that is set
  // before the first push.
  Strings sent;
  ListFeed* feed = nullptr;
  ListFeed own(
      [&](const std::string& event, std::string_view args) {
        sent.push_back(event + " " + std::string(args));
        // This nested push only queues its event and returns, so "sent" is recorded before the
        // second event. One new file against an empty list is too much for a patch, hence a whole
        // list with number 2.
        if (sent.size() == 1) feed->Push("storage-changed", {File("a")});
        sent.push_back("sent");
      },
      [](const std::vector<StoredFile>&, std::string_view before, std::string_view after) {
        return std::string(before) + "[]" + std::string(after);
      });
  feed = &own;
  own.Push("refresh-stored-files", {});
  EXPECT_EQ(sent,
            (Strings{"refresh-stored-files [[],1]", "sent", "storage-changed [[],2]", "sent"}));
}

}  // namespace
}  // namespace tovik::service
