/*
 * Drives the cloud channels through the service fixture, whose fakes stand in for the cloud
 * manager, the menus, the shell and the page events. A test sets what the fake manager answers,
 * calls a channel with arguments written as JSON text, and compares the reply with the lines the
 * fakes recorded. Those lines pile up, so tests clear a fake before checking a later step. The
 * last two tests use the storage move channel to see how it holds and resumes syncs.
 */
#include <algorithm>

#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

using Lines = std::vector<std::string>;

// A stored file as the JSON text a page would send as an argument.
std::string File(const std::string& folder, const std::string& name) {
  return json::Dump(json::Value{{"folder", folder}, {"name", name}});
}

TEST_F(ServiceTest, AProviderThatIsNoneOfTheThreeIsRefusedBeforeAnythingHappens) {
  // These are the channels that take a provider; get-cloud-statuses takes none.
  for (const char* channel :
       {"connect-cloud", "disconnect-cloud", "cancel-cloud-connect", "sync-cloud", "cancel-sync",
        "upload-file-to-cloud", "remove-file-from-cloud", "open-cloud-actions"}) {
    // One pair of arguments serves every channel, as handlers ignore arguments they do not read.
    // The exact message below also shows that the file object adds no second failure, even where
    // open-cloud-actions reads an offset.
    auto r = Call(channel, {R"("box")", File("Tovik", "a.txt")});
    ASSERT_FALSE(r) << channel;
    EXPECT_EQ(r.error().Message(), "ipc: bad argument: unknown cloud provider \"box\"") << channel;
    // With no arguments the provider keeps its default value, which must be refused as well.
    auto missing = Call(channel);
    ASSERT_FALSE(missing) << channel;
    EXPECT_TRUE(Is(missing.error(), ipc::ErrBadArgument)) << channel;
  }
  // Checked once after the loop: no refused call reached the manager, a page or a menu.
  EXPECT_TRUE(clouds_.Calls().empty());
  EXPECT_TRUE(events_.Calls().empty());
  EXPECT_TRUE(menus_.Calls().empty());
}

TEST_F(ServiceTest, StatusesComeFromTheManager) {
  // One status in each state, to show that the order and the states pass through unchanged.
  clouds_.statuses = {{.provider = "drive", .state = "disconnected"},
                      {.provider = "onedrive", .state = "connected"}};
  EXPECT_EQ(json::Dump(Ok("get-cloud-statuses")),
            R"([{"provider":"drive","state":"disconnected"},)"
            R"({"provider":"onedrive","state":"connected"}])");
}

TEST_F(ServiceTest, ConnectReportsToTheSettingsPageAndTellsTheMenusWhenConnected) {
  // The count the fake manager gives for Connected, which comes out in the menu line as
  // `CloudsChanged 1`.
  clouds_.connected = 1;
  // The second report sets no url, and its event below has no url field at all.
  clouds_.reports = {{.provider = "dropbox", .stage = "url_ready", .url = "http://x"},
                     {.provider = "dropbox", .stage = "success"}};
  EXPECT_EQ(json::Dump(Ok("connect-cloud", {R"("dropbox")"}, "settings")),
            R"({"provider":"dropbox","state":"connected"})");
  EXPECT_EQ(
      events_.Calls(),
      (Lines{
          R"(settings cloud-auth-progress [{"provider":"dropbox","stage":"url_ready","url":"http://x"}])",
          R"(settings cloud-auth-progress [{"provider":"dropbox","stage":"success"}])"}));
  EXPECT_EQ(menus_.Calls(), (Lines{"CloudsChanged 1"}));

  // A failed sign-in answers its status, not an error, and changes no menu.
  menus_.Clear();
  clouds_.reports.clear();
  // Connect still succeeds as a call; only the state in its status changes.
  clouds_.connect_state = "error";
  EXPECT_EQ(json::Dump(Ok("connect-cloud", {R"("dropbox")"}, "settings")),
            R"({"provider":"dropbox","state":"error"})");
  EXPECT_TRUE(menus_.Calls().empty());
}

TEST_F(ServiceTest, DisconnectAnswersDisconnectedOrTheWrappedFailure) {
  EXPECT_EQ(json::Dump(Ok("disconnect-cloud", {R"("onedrive")"})),
            R"({"provider":"onedrive","state":"disconnected"})");
  // The 0 is the fake manager's own count, not something worked out from the disconnect.
  EXPECT_EQ(menus_.Calls(), (Lines{"CloudsChanged 0"}));
  // The handler puts its own words and the provider in front of this text and keeps the rest as it
  // is.
  clouds_.disconnected = Fail(Error("clouds: clearing tokens: disk full"));
  auto r = Call("disconnect-cloud", {R"("onedrive")"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "disconnecting onedrive: clouds: clearing tokens: disk full");
}

TEST_F(ServiceTest, CancelsReachTheManager) {
  Ok("cancel-cloud-connect", {R"("drive")"});
  Ok("cancel-sync", {R"("dropbox")"});
  EXPECT_EQ(clouds_.Calls(), (Lines{"CancelConnect drive", "CancelSync dropbox"}));
}

TEST_F(ServiceTest, ASyncReportsItsProgressThenItsEndThenRefreshesTheShelf) {
  // What the manager's Sync returns, and the JSON of the closing event it must lead to.
  struct Case {
    Result<clouds::SyncResult> synced;
    std::string last;
  };
  // The number of failed files decides the stage, not the message: 2 of 10 failed gives an error
  // with the counts, while 0 of 3 is a success although a message is present. A sync that fails as
  // a whole reports its own text.
  const Case cases[] = {
      {clouds::SyncResult{10, 2, "E"},
       R"({"provider":"drive","stage":"error","error":"2/10 file(s) failed to sync: E"})"},
      {clouds::SyncResult{3, 0, "Skipped x (unsafe path)"},
       R"({"provider":"drive","stage":"success"})"},
      {Fail(Error("listing Google Drive files: HTTP 500")),
       R"({"provider":"drive","stage":"error","error":"listing Google Drive files: HTTP 500"})"},
  };
  // Gives the first refresh a file to list.
  Stored("Tovik", "a.txt", "a");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    events_.Clear();
    clouds_.synced = c.synced;
    clouds_.reports = {{.provider = "drive", .stage = "syncing", .current = 1, .total = 1}};
    // Null even for the failed syncs, whose failure reaches the page only as an event.
    EXPECT_EQ(Ok("sync-cloud", {R"("drive")"}, "settings"), nullptr);
    auto calls = events_.Calls();
    // Exactly the running progress, the closing report and the shelf refresh, in that order.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(
        calls[0],
        R"(settings cloud-auth-progress [{"provider":"drive","stage":"syncing","current":1,"total":1}])");
    EXPECT_EQ(calls[1], "settings cloud-auth-progress [" + c.last + "]");
    // The shelf goes whole first, then as what changed since: nothing.
    const std::string shelf = i == 0
                                  ? R"(drop refresh-stored-files [[{"name":"a.txt")"
                                  : R"(drop refresh-stored-files [{"removed":[],"changed":[]},)" +
                                        std::to_string(i + 1) + "]";
    // A prefix is enough, as the first refresh carries more fields after the name. The later ones
    // end in a running number: the pass with i = 1 expects 2, the one with i = 2 expects 3.
    EXPECT_TRUE(calls[2].starts_with(shelf)) << calls[2];
  }
}

TEST_F(ServiceTest, AnUploadCopiesItsShareLinkUnlessToldNotTo) {
  Stored("Tovik", "a.txt", "a");
  clouds_.link = std::string("https://share/a");
  clouds_.percents = {50, 100};
  // `shell` lists the calls the clipboard should have seen.
  struct Case {
    std::vector<std::string> args;
    Lines shell;
  };
  // A missing or null third argument leaves the default of true, so only an explicit false keeps
  // the link off the clipboard.
  const Case cases[] = {
      {{R"("drive")", File("Tovik", "a.txt")}, {"WriteClipboardText https://share/a"}},
      {{R"("drive")", File("Tovik", "a.txt"), "null"}, {"WriteClipboardText https://share/a"}},
      {{R"("drive")", File("Tovik", "a.txt"), "true"}, {"WriteClipboardText https://share/a"}},
      {{R"("drive")", File("Tovik", "a.txt"), "false"}, {}},
  };
  for (const auto& c : cases) {
    // Without clearing, each case would also see the calls of those before it.
    shell_.Clear();
    events_.Clear();
    EXPECT_EQ(Ok("upload-file-to-cloud", c.args, "cloud_actions"), "https://share/a");
    EXPECT_EQ(shell_.Calls(), c.shell);
    EXPECT_EQ(events_.Calls(), (Lines{"cloud_actions cloud-upload-progress [50]",
                                      "cloud_actions cloud-upload-progress [100]"}));
  }
  // A clipboard that fails still answers the link.
  shell_.failing = {"WriteClipboardText"};
  EXPECT_EQ(Ok("upload-file-to-cloud", {R"("drive")", File("Tovik", "a.txt")}), "https://share/a");
}

TEST_F(ServiceTest, ARefusedShareAnswersNullAndLeavesTheClipboard) {
  // An empty link is a successful answer meaning that sharing was refused, unlike the Fail used
  // for a share request that went wrong.
  clouds_.link = std::string();
  EXPECT_EQ(Ok("upload-file-to-cloud", {R"("drive")", File("Tovik", "a.txt")}), nullptr);
  EXPECT_TRUE(shell_.Calls().empty());
}

TEST_F(ServiceTest, UploadShareAndRemoveFailuresNameTheProvider) {
  clouds_.uploaded = Fail(Error("HTTP 507"));
  auto up = Call("upload-file-to-cloud", {R"("dropbox")", File("Tovik", "a.txt")});
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().Message(), "uploading to dropbox: HTTP 507");
  // The upload has to succeed again, or the handler would return before it asks for the link.
  clouds_.uploaded = {};
  clouds_.link = Fail(Error("HTTP 403"));
  auto share = Call("upload-file-to-cloud", {R"("dropbox")", File("Tovik", "a.txt")});
  ASSERT_FALSE(share);
  EXPECT_EQ(share.error().Message(), "sharing on dropbox: HTTP 403");
  // Removal succeeds first, answering null, before the failure is set.
  EXPECT_EQ(Ok("remove-file-from-cloud", {R"("onedrive")", File("Tovik", "a.txt")}), nullptr);
  clouds_.removed = Fail(Error("HTTP 404"));
  auto removed = Call("remove-file-from-cloud", {R"("onedrive")", File("Tovik", "a.txt")});
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Message(), "removing from onedrive: HTTP 404");
  // Neither the failed upload nor the failed share got as far as the clipboard.
  EXPECT_TRUE(shell_.Calls().empty());
}

TEST_F(ServiceTest, TheCloudActionsPopupGetsTheFileMenusTargets) {
  Stored("Work", "a.txt", "a");
  // Opening the file menu comes first because it sets the targets that the cloud-actions popup
  // later lists.
  Ok("open-file-actions", {File("Work", "a.txt"), "{}", "false"});
  menus_.Clear();
  // The last argument is the calling window, which the handler passes on to the menus.
  Ok("open-cloud-actions", {R"("dropbox")", R"({"x":3,"y":4})"}, "file_actions");
  auto calls = menus_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the start is compared, since the target has more fields after its name.
  EXPECT_EQ(calls[0].rfind(R"(OpenCloudActions file_actions dropbox 3,4 [{"name":"a.txt")", 0), 0u)
      << calls[0];
  // A folder menu for a folder that has emptied meanwhile: no content.
  Ok("open-file-actions", {File("Work", "a.txt"), "{}", "true"});
  // Deleted after the menu was opened, so the listing made for the popup comes out empty and its
  // callback returns no content.
  std::filesystem::remove(root_ + "/storage/Work/a.txt");
  menus_.Clear();
  // An empty object decodes to the offset 0,0.
  Ok("open-cloud-actions", {R"("dropbox")", "{}"}, "file_actions");
  EXPECT_EQ(menus_.Calls(), (Lines{"OpenCloudActions file_actions dropbox 0,0 none"}));
}

TEST_F(ServiceTest, AStorageMoveHoldsTheSyncsUntilItEnds) {
  std::string target = root_ + "/moved";
  // The path is dumped as JSON so that it arrives quoted and escaped.
  EXPECT_EQ(Ok("set-storage-path", {json::Dump(json::Value(target))}), true);
  // The hold must come before the resume, and a finished move must not leave the syncs held.
  EXPECT_EQ(clouds_.Calls(), (Lines{"HoldSyncs", "ResumeSyncs"}));
}

TEST_F(ServiceTest, AStorageMoveWhoseSyncsDoNotEndIsRefusedAndMovesNothing) {
  Stored("Tovik", "a.txt", "a");
  // The manager reports that it could not get the running syncs to stop.
  clouds_.held = Fail(Error("clouds: waiting for the running syncs to end: context cancelled"));
  std::string target = root_ + "/moved";
  // The page gets false and not an error, so the reason is looked for in the log below.
  EXPECT_EQ(Ok("set-storage-path", {json::Dump(json::Value(target))}), false);
  // There is no ResumeSyncs, because the hold was never obtained.
  EXPECT_EQ(clouds_.Calls(), (Lines{"HoldSyncs"}));
  EXPECT_TRUE(std::ranges::any_of(log_->Lines(), [](const std::string& line) {
    return line.find("waiting for the running syncs to end") != std::string::npos;
  }));
  // The new folder was not even created, and the stored file is still in its old place.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/storage/Tovik/a.txt"));
}

}  // namespace
}  // namespace tovik::service::testing
