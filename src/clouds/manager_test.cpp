/*
 * Exercises the manager on files in a temporary shelf, with fake remotes for what a sync moves and
 * small hand-written adapters where a step must wait, throw or do nothing. The ManagerSync tests
 * run once per provider and branch where Drive keeps names apart by letter case. Tests that cancel
 * or replace a run work with several threads: they first wait until a request is logged or an
 * adapter signals that it has started, then act, so the order of events is fixed without sleeping
 * for a set time.
 */
#include "clouds/manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"
#include "base/testing/eventually.hpp"
#include "clouds/store_files.hpp"
#include "clouds/testing/local_files.hpp"
#include "clouds/testing/remotes.hpp"

namespace tovik::clouds {
namespace {

namespace fs = std::filesystem;
using testing::DriveRemote;
using testing::DropboxRemote;
using testing::FakeOAuth;
using testing::OneDriveRemote;
using testing::Remote;

// A shelf in a temporary data folder, whose storage root is the data folder itself.
struct Shelf {
  // `root` is computed from `dir`, and the store asks for `root`, so the three must stay in this
  // order.
  testing::LocalFiles dir;
  std::string root = dir.Path("data");
  // The lambda captures `this`: a copied or moved Shelf would have a store that still asks the old
  // object for its root.
  storage::Store store{storage::Options{.Root = [this] { return root; }}};

  Shelf() {
    fs::create_directories(root + "/storage/Tovik");
    // These two files lie beside "storage", not in it. Tests read them back to show that a remote
    // path with ".." did not reach them.
    Write("settings.json", "{}");
    Write("clouds.bin", "sealed");
  }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // sync lists the folder. Binary mode keeps them unchanged.
    std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& rel) const {
    return testing::LocalFiles::Read(root + "/" + rel);
  }
  bool Has(const std::string& rel) const { return fs::exists(root + "/" + rel); }
  // Every path below the data folder.
  std::set<std::string> Tree() const {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      out.insert(fs::relative(e.path(), root).string());
    }
    return out;
  }
};

// The parameter is the provider's name and picks the fake remote. Every test gets a fresh shelf,
// remote and manager, and the manager knows only this one adapter.
class ManagerSync : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "dropbox") {
      remote_ = std::make_unique<DropboxRemote>();
    } else if (GetParam() == "drive") {
      remote_ = std::make_unique<DriveRemote>();
    } else {
      remote_ = std::make_unique<OneDriveRemote>();
    }
    provider_ = remote_->provider();
    manager_ = std::make_unique<Manager>(ManagerOptions{
        .adapters = {{provider_.value, remote_->adapter()}},
        .tokens = remote_->tokens,
        .files = std::make_shared<StoreFiles>(shelf_.store),
    });
  }
  // Lets go of requests that a `hold` fault still keeps waiting. TearDown also runs after a failed
  // ASSERT, when the test's own release may have been skipped.
  void TearDown() override { remote_->server.Release(); }

  Result<SyncResult> Sync() {
    // The manager calls this on the thread that runs the sync, and `reports_` has no lock, so
    // tests read it only once the sync has returned.
    return manager_->Sync(Context::Background(), provider_,
                          [this](const Progress& p) { reports_.push_back(p); });
  }
  // Flattens the reports to text such as "syncing 2/3", so a whole run can be compared at once.
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (auto& p : reports_) {
      out.push_back(p.stage + " " + std::to_string(p.current) + "/" + std::to_string(p.total));
    }
    return out;
  }

  // Members are destroyed in reverse order: the manager goes first, then the remote and the shelf
  // it works with.
  Shelf shelf_;
  std::unique_ptr<Remote> remote_;
  Provider provider_;
  std::unique_ptr<Manager> manager_;
  std::vector<Progress> reports_;
};

TEST_P(ManagerSync, AFailedUploadIsCountedAndItsFileIsNotReplacedByTheOlderRemoteCopy) {
  for (auto name : {"a.txt", "b.txt", "c.txt"})
    shelf_.Write(std::string("storage/Tovik/") + name, name);
  // The faults below are matched to uploads by their order, so the test asks the store for its
  // order instead of assuming that b.txt comes second.
  auto listed = shelf_.store.List(Context::Background());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  const std::string second = (*listed)[1].Name;
  remote_->Put("Tovik/" + second, "older remote copy");
  remote_->Put("Work/remote.txt", "from the cloud");
  auto [method, route] = remote_->uploadRoute();
  // The empty fault lets the first upload through and the second one answers 400; the third upload
  // meets no fault.
  remote_->server.Script(method, route, {test::Fault{}, test::Fault{.status = 400}});

  auto synced = Sync();
  ASSERT_TRUE(synced) << synced.error().Message();
  EXPECT_EQ(synced->Total, 3);
  EXPECT_EQ(synced->Failed, 1);
  EXPECT_FALSE(synced->LastError.empty());
  // The failed file is reported as well: the count shows files handled, not files sent.
  EXPECT_EQ(Reports(), (std::vector<std::string>{"syncing 1/3", "syncing 2/3", "syncing 3/3"}));
  // Each file was written with its own name as content, so reading the name back proves that
  // "older remote copy" did not come down over it.
  EXPECT_EQ(shelf_.Read("storage/Tovik/" + second), second);
  // One failed upload does not stop the sync; the second pass still brings down files that have
  // nothing to do with it.
  EXPECT_EQ(shelf_.Read("storage/Work/remote.txt"), "from the cloud");
  EXPECT_EQ(remote_->Get("Tovik/" + second), "older remote copy");
  for (auto& f : *listed) {
    if (f.Name != second) {
      EXPECT_EQ(remote_->Get("Tovik/" + f.Name), f.Name);
    }
  }
  Progress report = syncReport(provider_, synced);
  EXPECT_EQ(report.stage, "error");
  EXPECT_EQ(report.error, "1/3 file(s) failed to sync: " + synced->LastError);
}

TEST_P(ManagerSync, AFailedListingFailsTheSync) {
  auto [method, route] = remote_->listRoute();
  // The shelf has no files, so the first pass sends nothing and the refused listing is what
  // decides the outcome.
  remote_->server.Script(method, route, {test::Fault{.status = 403}});
  auto synced = Sync();
  ASSERT_FALSE(synced);
  EXPECT_NE(synced.error().Message().find("403"), std::string::npos) << synced.error().Message();
  EXPECT_EQ(syncReport(provider_, synced).stage, "error");
  // A failed sync has no counts to show, so the report carries the bare error text without the
  // "file(s) failed" sentence.
  EXPECT_EQ(syncReport(provider_, synced).error, synced.error().Message());
}

TEST_P(ManagerSync, CancellingDuringTheFirstPassEndsWithoutAnErrorOrACount) {
  shelf_.Write("storage/Tovik/a.txt", "a");
  shelf_.Write("storage/Tovik/b.txt", "b");
  auto [method, route] = remote_->uploadRoute();
  // Keeps the first upload open, which gives the test a moment when the cancel is sure to meet a
  // transfer under way.
  remote_->server.Script(method, route, {test::Fault{.hold = true}});
  std::optional<Result<SyncResult>> synced;
  std::thread sync([&] { synced = Sync(); });
  // The upload has reached the fake and is held there.
  const std::regex upload(route);
  // Polls the request log, since a cancel sent too early would find no run on record and do
  // nothing, leaving the held upload to block the join.
  while (std::ranges::none_of(remote_->server.Requests(), [&](const test::LoggedRequest& r) {
    return r.method == method && std::regex_match(r.path, upload);
  })) {
    std::this_thread::yield();
  }
  manager_->CancelSync(provider_);
  sync.join();
  ASSERT_TRUE(*synced);
  // Total is set from the listing before the first upload, so it counts both files though neither
  // was finished.
  EXPECT_EQ((*synced)->Total, 2);
  // The sync returns right after the interrupted upload, before it counts or reports that file.
  // With Failed at 0 the final report reads as a success.
  EXPECT_EQ((*synced)->Failed, 0);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(syncReport(provider_, *synced).stage, "success");
}

TEST_P(ManagerSync, ASecondSyncCancelsTheFirstAndKeepsItsOwnCancel) {
  shelf_.Write("storage/Tovik/a.txt", "a");
  auto [method, route] = remote_->uploadRoute();
  // One held request for each sync. If the second upload went through, that sync could end by
  // itself and prove nothing about its cancel.
  remote_->server.Script(method, route, {test::Fault{.hold = true}, test::Fault{.hold = true}});
  const std::regex upload(route);
  // Counts the uploads that have reached the server: 1 means the first sync is held there, 2 that
  // the second is too.
  auto uploads = [&] {
    return std::ranges::count_if(remote_->server.Requests(), [&](const test::LoggedRequest& r) {
      return r.method == method && std::regex_match(r.path, upload);
    });
  };
  std::optional<Result<SyncResult>> first, second;
  std::atomic<bool> second_ended = false;
  std::thread one([&] { first = Sync(); });
  EXPECT_TRUE(test::Eventually([&] { return uploads() == 1; }));
  std::thread two([&] {
    second = Sync();
    second_ended = true;
  });
  // The second sync's start ends the first, whose upload is not counted.
  one.join();
  ASSERT_TRUE(*first);
  // The first run was cancelled from within start(), and syncRun treats that like a cancel by the
  // user: a result, not an error.
  EXPECT_EQ((*first)->Failed, 0);
  EXPECT_TRUE(test::Eventually([&] { return uploads() == 2; }));
  // The first run's end was not the second's: the second's cancel is still on record.
  manager_->CancelSync(provider_);
  // Must come before the release below. Otherwise the second sync could end because the server let
  // its upload go, not because the cancel reached it.
  EXPECT_TRUE(test::Eventually([&] { return second_ended.load(); }));
  // Frees the thread even if the expectation above failed, so that the join cannot hang.
  remote_->server.Release();
  two.join();
  ASSERT_TRUE(*second);
  EXPECT_EQ((*second)->Failed, 0);
}

TEST_P(ManagerSync, AFileOfTheStorageFolderItselfGoesToTheDefaultFolder) {
  shelf_.Write("storage/top.txt", "top");
  remote_->Put("Tovik/down.txt", "down");
  auto synced = Sync();
  ASSERT_TRUE(synced) << synced.error().Message();
  // The default folder works in both directions: a file directly under "storage" goes up to
  // "Tovik", and a remote "Tovik" file comes down into that folder.
  EXPECT_EQ(remote_->Get("Tovik/top.txt"), "top");
  EXPECT_EQ(shelf_.Read("storage/Tovik/down.txt"), "down");
}

TEST_P(ManagerSync, NamesEqualButForCaseSyncApartOnlyWhereTheProviderKeepsThemApart) {
  // Both spellings must exist side by side, so this test needs a file system that is
  // case-sensitive itself.
  shelf_.Write("storage/Tovik/Report.txt", "upper");
  shelf_.Write("storage/Tovik/report.txt", "lower");
  const bool apart = provider_.value == "drive";
  // The second round starts with a remote copy already there. It must choose the same owner again
  // and must not bring that copy down over either stored file.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto synced = Sync();
    ASSERT_TRUE(synced) << synced.error().Message();
    EXPECT_EQ(shelf_.Read("storage/Tovik/Report.txt"), "upper");
    EXPECT_EQ(shelf_.Read("storage/Tovik/report.txt"), "lower");
    // "Tovik/Report.txt" sorts before "Tovik/report.txt", so where only one of the two can go up,
    // it is this one.
    EXPECT_EQ(remote_->Get("Tovik/Report.txt"), "upper");
    if (apart) {
      EXPECT_EQ(remote_->Get("Tovik/report.txt"), "lower");
      EXPECT_EQ(synced->Failed, 0);
      EXPECT_EQ(synced->LastError, "");
    } else {
      // The skipped twin counts as a failed upload while Total still counts both files, hence
      // "1/2" in the report below.
      EXPECT_EQ(synced->Failed, 1);
      EXPECT_EQ(synced->LastError,
                "Skipped Tovik/report.txt (same path as Tovik/Report.txt apart from letter case)");
      EXPECT_EQ(syncReport(provider_, synced).error,
                "1/2 file(s) failed to sync: " + synced->LastError);
    }
  }
}

TEST_P(ManagerSync, ARemoteFileSpelledInOtherCaseComesDownOntoTheStoredFileItNames) {
  remote_->Put("Tovik/REPORT.txt", "remote");
  shelf_.Write("storage/Tovik/Report.txt", "shelf");
  auto synced = Sync();
  ASSERT_TRUE(synced) << synced.error().Message();
  EXPECT_EQ(synced->Failed, 0);
  EXPECT_EQ(shelf_.Read("storage/Tovik/Report.txt"), "shelf");
  if (provider_.value == "drive") {
    // Drive takes the two spellings for two files, so the remote one arrives beside the stored
    // one.
    EXPECT_EQ(shelf_.Read("storage/Tovik/REPORT.txt"), "remote");
  } else {
    EXPECT_FALSE(shelf_.Has("storage/Tovik/REPORT.txt"));
    // The upload comes first and replaces the remote bytes under the spelling already there, so
    // the download that follows can only bring the shelf's own text back.
    EXPECT_EQ(remote_->Get("Tovik/REPORT.txt"), "shelf");
  }
}

TEST_P(ManagerSync, AReplyOfTheWrongShapeEndsTheSyncAndKeepsNoStorageMoveWaiting) {
  // Each provider's listing reader meets a member of the wrong kind.
  auto [method, route] = remote_->listRoute();
  remote_->server.Route(method, route, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"files":[{"id":5}],"value":{"a":1},"entries":{"a":1}})",
                    "application/json");
  });
  auto synced = Sync();
  ASSERT_FALSE(synced);
  EXPECT_NE(synced.error().Message().find(": json: cannot read"), std::string::npos)
      << synced.error().Message();
  // Nothing ends this context, so the call would wait for good if the failed sync had left its run
  // on record.
  ASSERT_TRUE(manager_->HoldSyncs(Context::Background()));
  manager_->ResumeSyncs();
  EXPECT_FALSE(Sync());  // refused by the reply again, not by a hold
}

// The last argument names each instance after its provider, as in
// Providers/ManagerSync.AFailedListingFailsTheSync/drive. GoogleTest accepts only letters, digits
// and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Providers, ManagerSync, ::testing::Values("drive", "dropbox", "onedrive"),
                         [](const auto& info) { return info.param; });

TEST(ManagerDrive, AFolderWhoseListingFailsIsSkippedCountedAndLogged) {
  Shelf shelf;
  DriveRemote remote;
  auto sink = std::make_shared<MemoryLogSink>();
  Manager manager(ManagerOptions{.adapters = {{"drive", remote.adapter()}},
                                 .tokens = remote.tokens,
                                 .files = std::make_shared<StoreFiles>(shelf.store),
                                 .log = Logger({sink})});
  remote.Put("Work/a.txt", "a");
  remote.Put("Other/b.txt", "b");
  // Refuses one folder and leaves the other readable, to tell a partly failed listing from one
  // that fails as a whole.
  remote.fake.RefuseQueries("Tovik Cloud/Work");
  auto synced = manager.Sync(Context::Background(), "drive", nullptr);
  ASSERT_TRUE(synced) << synced.error().Message();
  EXPECT_EQ(shelf.Read("storage/Other/b.txt"), "b");
  EXPECT_FALSE(shelf.Has("storage/Work"));
  // No file was stored, so the single failure can only be the skipped folder. This is the case
  // where Failed rises without an upload, and it turns the report into an error.
  EXPECT_EQ(synced->Failed, 1);
  EXPECT_TRUE(synced->LastError.starts_with("Skipped the folder Work (listing Drive files: "))
      << synced->LastError;
  EXPECT_EQ(syncReport("drive", synced).stage, "error");
  EXPECT_TRUE(std::ranges::any_of(sink->Lines(), [](const std::string& line) {
    return line.find("cloud listing skipped a folder") != std::string::npos &&
           line.find("Work") != std::string::npos;
  }));
}

class ManagerDropbox : public ::testing::Test {
 protected:
  Shelf shelf_;
  DropboxRemote remote_;
  // Built from `shelf_` and `remote_`, so it has to be declared after them.
  Manager manager_{ManagerOptions{
      .adapters = {{"dropbox", remote_.adapter()}},
      .tokens = remote_.tokens,
      .files = std::make_shared<StoreFiles>(shelf_.store),
  }};
};

TEST_F(ManagerDropbox, AFileLyingDirectlyInTheCloudFolderComesToTheDefaultFolder) {
  // The fake's own Put takes the full path, which allows a file with no folder between it and
  // "Tovik Cloud".
  remote_.fake.Put("/Tovik Cloud/loose.txt", "loose");
  auto synced = manager_.Sync(Context::Background(), "dropbox", nullptr);
  ASSERT_TRUE(synced) << synced.error().Message();
  EXPECT_EQ(shelf_.Read("storage/Tovik/loose.txt"), "loose");
  // Filling in the default folder is not a skip, so no message is left behind.
  EXPECT_EQ(synced->LastError, "");
}

TEST_F(ManagerDropbox, RemoteNamesThatWouldLeaveOrHideInStorageAreSkipped) {
  struct Case {
    std::string remote;  // below "Tovik Cloud"
    std::string skipped;
  };
  // The message names only the last part of the path: "a/../../x" splits into folder "a/../.." and
  // file "x", and "x" is reported. "storage/inner.txt" has no dots but is refused because a folder
  // below the root may not be called "storage".
  const Case cases[] = {
      {"Work/..", ".."},  {"../settings.json", "settings.json"}, {"Work/.hidden", ".hidden"},
      {"a/../../x", "x"}, {"../clouds.bin", "clouds.bin"},       {"storage/inner.txt", "inner.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    Shelf shelf;
    DropboxRemote remote;
    Manager manager(ManagerOptions{.adapters = {{"dropbox", remote.adapter()}},
                                   .tokens = remote.tokens,
                                   .files = std::make_shared<StoreFiles>(shelf.store)});
    remote.fake.Put("/Tovik Cloud/" + c.remote, "remote bytes");
    // An ordinary file next to the odd one shows that a refused path is passed over and the sync
    // goes on.
    remote.fake.Put("/Tovik Cloud/Work/zz-safe.txt", "safe");
    auto before = shelf.Tree();
    auto synced = manager.Sync(Context::Background(), "dropbox", nullptr);
    ASSERT_TRUE(synced) << synced.error().Message();
    EXPECT_EQ(synced->LastError, "Skipped " + c.skipped + " (unsafe path)");
    // A refused path sets LastError but leaves Failed at 0, which syncReport takes for success.
    EXPECT_EQ(syncReport("dropbox", synced).stage, "success");
    EXPECT_EQ(shelf.Read("storage/Work/zz-safe.txt"), "safe");
    auto after = shelf.Tree();
    // Takes out what the ordinary file rightly added, the folder included. What is left must equal
    // the tree from before, so a stray file at any place would show.
    after.erase("storage/Work");
    after.erase("storage/Work/zz-safe.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(shelf.Read("settings.json"), "{}");
    EXPECT_EQ(shelf.Read("clouds.bin"), "sealed");
  }
}

TEST(ManagerLinks, NothingOutsideTheShelfIsReadOrWrittenThroughALink) {
  struct Case {
    std::string name;
    std::string link;  // below the data folder
    bool to_file;      // to the outside file, or else to the outside folder
    domain::StoredFile upload;
    std::string remote;    // below "Tovik Cloud"
    std::string replaced;  // the link a download replaces by a file of its own, if any
  };
  // In the first case the link itself is the file, and a download may put a real file in its
  // place. In the other two a folder on the way is the link, so nothing may be read or written
  // below it and `replaced` stays empty.
  const Case cases[] = {
      {"a stored link to a file outside",
       "storage/Tovik/lf.txt",
       true,
       {.Name = "lf.txt", .Folder = "Tovik"},
       "Tovik/lf.txt",
       "storage/Tovik/lf.txt"},
      {"a linked shelf folder",
       "storage/Linked",
       false,
       {.Name = "secret.txt", .Folder = "Linked"},
       "Linked/new.txt",
       ""},
      {"a linked folder inside a shelf folder",
       "storage/Tovik/ld",
       false,
       {.Name = "secret.txt", .Folder = "Tovik/ld"},
       "Tovik/ld/new.txt",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shelf shelf;
    const std::string outside = shelf.dir.Path("outside");
    fs::create_directories(outside);
    std::ofstream(outside + "/secret.txt") << "secret";
    fs::create_symlink(c.to_file ? outside + "/secret.txt" : outside, shelf.root + "/" + c.link);
    DropboxRemote remote;
    Manager manager(ManagerOptions{.adapters = {{"dropbox", remote.adapter()}},
                                   .tokens = remote.tokens,
                                   .files = std::make_shared<StoreFiles>(shelf.store)});

    EXPECT_FALSE(manager.Upload(Context::Background(), "dropbox", c.upload, nullptr));
    // Asked before the remote file is put there, since in the first case both have the same path
    // and the answer would no longer tell anything.
    EXPECT_FALSE(remote.Get(c.upload.Folder + "/" + c.upload.Name));
    remote.Put(c.remote, "remote bytes");
    auto synced = manager.Sync(Context::Background(), "dropbox", nullptr);
    ASSERT_TRUE(synced) << synced.error().Message();
    // The linked files are expected to be left out of the upload pass altogether: one that was
    // tried and could not be opened would count as failed.
    EXPECT_EQ(synced->Failed, 0);
    // In the first case the path is the one the test filled itself, so its bytes must be
    // unchanged. For a linked folder the outside file must still be absent from the remote.
    EXPECT_EQ(remote.Get(c.upload.Folder + "/" + c.upload.Name),
              c.replaced.empty() ? std::nullopt : std::optional<std::string>("remote bytes"));
    if (c.replaced.empty()) {
      EXPECT_NE(synced->LastError.find("symbolic link"), std::string::npos) << synced->LastError;
    } else {
      EXPECT_EQ(synced->LastError, "");
      // Checks the link apart from the content, because reading through a link that was still
      // there could show the same bytes.
      EXPECT_FALSE(fs::is_symlink(shelf.root + "/" + c.replaced));
      EXPECT_EQ(shelf.Read(c.replaced), "remote bytes");
    }
    std::set<std::string> outside_tree;
    for (auto& e : fs::recursive_directory_iterator(outside)) {
      outside_tree.insert(fs::relative(e.path(), outside).string());
    }
    // A download that followed a linked folder would have left "new.txt" here.
    EXPECT_EQ(outside_tree, (std::set<std::string>{"secret.txt"}));
    EXPECT_EQ(testing::LocalFiles::Read(outside + "/secret.txt"), "secret");
  }
}

// An adapter that does nothing and has nothing.
class QuietAdapter : public Adapter {
 public:
  Result<void> Connect(const Context&, const Opener&, const ProgressFn&) override { return {}; }
  Result<void> Disconnect(const Context&) override { return {}; }
  Result<void> Download(const Context&, const std::string&, const std::string&,
                        const Destination&) override {
    return {};
  }
  // An empty listing without an error lets a sync run to its end with nothing to download.
  Listing ListAll(const Context&) override { return {}; }
  Result<void> Remove(const Context&, const std::string&, const std::string&) override {
    return {};
  }
  Result<std::string> ShareLink(const Context&, const std::string&, const std::string&) override {
    return std::string();
  }
  Result<void> Upload(const Context&, const LocalFile&, const std::string&, const std::string&,
                      const PercentFn&) override {
    return {};
  }
};

// An adapter whose sign-ins wait until their context ends, reporting each step.
class WaitingSignIn final : public QuietAdapter {
 public:
  Result<void> Connect(const Context& ctx, const Opener&, const ProgressFn& progress) override {
    // Reported before the sign-in counts as started, so a test that goes on from Started has
    // its report on record.
    progress({.provider = "dropbox", .stage = "waiting"});
    {
      std::lock_guard lock(mu_);
      // Kept as a copy that still shows the run's cancellation, which lets a test watch from
      // outside whether the run was cancelled.
      started_.push_back(ctx);
    }
    cv_.notify_all();
    ctx.Wait();
    return Fail(ErrCancelled);
  }
  // The context of the n-th sign-in, once it has started.
  Context Started(size_t n) {
    std::unique_lock lock(mu_);
    // Compares with the number started so far, so a sign-in that began before this call is found
    // at once.
    cv_.wait(lock, [&] { return started_.size() > n; });
    // Returned by value, because the next sign-in may make the vector move its elements.
    return started_[n];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Context> started_;
};

TEST(ManagerConnect, ASecondSignInCancelsTheFirstAndKeepsItsOwnCancel) {
  auto signin = std::make_shared<WaitingSignIn>();
  Manager manager(ManagerOptions{.adapters = {{"dropbox", signin}},
                                 .tokens = std::make_shared<testing::MemoryTokens>()});
  std::mutex mu;
  std::vector<std::string> first_reports, second_reports;
  // Each call makes a callback for one list. The lock is shared because the sign-ins report from
  // two threads.
  auto record = [&mu](std::vector<std::string>& into) {
    return [&mu, &into](const Progress& p) {
      std::lock_guard lock(mu);
      into.push_back(p.stage + (p.error.empty() ? "" : " " + p.error));
    };
  };
  Status first, second;
  std::thread one(
      [&] { first = manager.Connect(Context::Background(), "dropbox", record(first_reports)); });
  // The first sign-in must be on record before the second begins; otherwise either could replace
  // the other.
  Context first_ctx = signin->Started(0);
  std::thread two(
      [&] { second = manager.Connect(Context::Background(), "dropbox", record(second_reports)); });
  Context second_ctx = signin->Started(1);
  one.join();
  EXPECT_TRUE(first_ctx.Done());
  EXPECT_EQ(first.state, "error");
  EXPECT_EQ(first.error, "cancelled");
  // The first run's end was not the second's: the second's cancel is still on record.
  EXPECT_FALSE(second_ctx.Done());
  manager.CancelConnect("dropbox");
  EXPECT_TRUE(second_ctx.Done());
  two.join();
  EXPECT_EQ(second.state, "error");
  // The first sign-in's status is an error, yet no "error cancelled" is reported: once replaced it
  // is no longer the current run, and the manager drops its reports.
  EXPECT_EQ(first_reports, (std::vector<std::string>{"waiting"}));
  // The second was cancelled but never replaced, so it is still current when it ends and its error
  // does get through.
  EXPECT_EQ(second_reports, (std::vector<std::string>{"waiting", "error cancelled"}));
}

TEST(ManagerConnect, AnUnknownProviderIsAnErrorStatusWithoutReports) {
  Manager manager(ManagerOptions{.tokens = std::make_shared<testing::MemoryTokens>()});
  int reports = 0;
  Status s = manager.Connect(Context::Background(), "box", [&](const Progress&) { ++reports; });
  EXPECT_EQ(s.provider.value, "box");
  EXPECT_EQ(s.state, "error");
  EXPECT_EQ(s.error, "clouds: unknown provider: \"box\"");
  // The lookup fails before a run is recorded, so the failure reaches the caller only through the
  // returned status.
  EXPECT_EQ(reports, 0);
}

// A provider this build has no registration with.
class UnregisteredAdapter final : public QuietAdapter {
 public:
  bool Registered() const override { return false; }
};

TEST(ManagerStatuses, OneStatusPerProviderInOrder) {
  auto tokens = std::make_shared<testing::MemoryTokens>();
  // Statuses only asks whether a token is there, so the values are arbitrary.
  ASSERT_TRUE(tokens->SetToken("dropbox", {"a", "r", 1}));
  ASSERT_TRUE(tokens->SetToken("onedrive", {"a", "r", 1}));
  struct Case {
    std::map<std::string, std::shared_ptr<Adapter>> adapters;
    std::vector<std::string> want;
    int connected;
  };
  // The first map sorts its keys as drive, dropbox, onedrive, but the wanted order puts onedrive
  // second: the order comes from the provider list. In the second case onedrive has a token but no
  // adapter, so it is unavailable and Connected gives 1.
  const Case cases[] = {
      {{{"drive", std::make_shared<QuietAdapter>()},
        {"onedrive", std::make_shared<QuietAdapter>()},
        {"dropbox", std::make_shared<QuietAdapter>()}},
       {"drive disconnected", "onedrive connected", "dropbox connected"},
       2},
      // Without an adapter or a registration no sign-in can work, stored tokens or not.
      {{{"drive", std::make_shared<UnregisteredAdapter>()},
        {"dropbox", std::make_shared<QuietAdapter>()}},
       {"drive unavailable", "onedrive unavailable", "dropbox connected"},
       1},
      {{}, {"drive unavailable", "onedrive unavailable", "dropbox unavailable"}, 0},
  };
  for (const auto& c : cases) {
    Manager manager(ManagerOptions{.adapters = c.adapters, .tokens = tokens});
    std::vector<std::string> got;
    for (auto& s : manager.Statuses()) got.push_back(s.provider.value + " " + s.state);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(manager.Connected(), c.connected);
  }
}

TEST(ManagerFolders, NoFolderAndTheStorageFolderMapToTheDefault) {
  EXPECT_EQ(folderOrDefault(""), "Tovik");
  EXPECT_EQ(folderOrDefault("."), "Tovik");
  EXPECT_EQ(folderOrDefault("Work/sub"), "Work/sub");
}

TEST(ManagerSyncReport, FailuresAndSuccesses) {
  struct Case {
    Result<SyncResult> synced;
    std::string stage, error;
  };
  // The fields are total, failed and last error, so {10, 2, "E"} reads "2/10". The third case has
  // an error text but no failed upload and must stay a success.
  const Case cases[] = {
      {SyncResult{10, 2, "E"}, "error", "2/10 file(s) failed to sync: E"},
      {SyncResult{3, 1, ""}, "error", "1/3 file(s) failed to sync"},
      {SyncResult{3, 0, "download failed"}, "success", ""},
      {Fail(Error("listing storage: gone")), "error", "listing storage: gone"},
  };
  for (const auto& c : cases) {
    Progress p = syncReport("drive", c.synced);
    EXPECT_EQ(p.stage, c.stage);
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(ManagerHold, HeldSyncsRefuseToStartUntilResumed) {
  Shelf shelf;
  // This adapter waits only in Connect. Its uploads and listing return at once, so a sync that is
  // allowed to start also ends.
  Manager manager(ManagerOptions{.adapters = {{"dropbox", std::make_shared<WaitingSignIn>()}},
                                 .tokens = std::make_shared<testing::MemoryTokens>(),
                                 .files = std::make_shared<StoreFiles>(shelf.store)});
  // No sync is running, so the hold succeeds without waiting and stays in force until ResumeSyncs.
  ASSERT_TRUE(manager.HoldSyncs(Context::Background()));
  auto refused = manager.Sync(Context::Background(), "dropbox", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Is(refused.error(), ErrStorageMoving));
  manager.ResumeSyncs();
  EXPECT_TRUE(manager.Sync(Context::Background(), "dropbox", nullptr));
}

// An adapter whose listing throws, or else waits for its release whatever its context says.
class StubbornListing final : public QuietAdapter {
 public:
  std::atomic<bool> throwing = false;
  // Ignores its context on purpose, so that cancelling the run cannot end it.
  Listing ListAll(const Context&) override {
    if (throwing) throw std::runtime_error("a bug");
    std::unique_lock lock(mu_);
    started_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return {};
  }
  void WaitStarted() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    // Never set back, so every later listing returns at once. The last sync of the test below
    // relies on that.
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, released_ = false;
};

TEST(ManagerHold, NoSyncKeepsAStorageMoveWaitingPastItsContext) {
  Shelf shelf;
  auto adapter = std::make_shared<StubbornListing>();
  Manager manager(ManagerOptions{.adapters = {{"dropbox", adapter}},
                                 .tokens = std::make_shared<testing::MemoryTokens>(),
                                 .files = std::make_shared<StoreFiles>(shelf.store)});
  // A sync that ends by an exception leaves no run behind.
  adapter->throwing = true;
  // The exception leaves through Sync, and unwinding destroys the Running, whose destructor drops
  // the record. The hold that follows would wait for good without that.
  EXPECT_THROW((void)manager.Sync(Context::Background(), "dropbox", nullptr), std::runtime_error);
  ASSERT_TRUE(manager.HoldSyncs(Context::Background()));
  manager.ResumeSyncs();

  // One that ignores its cancellation: the move gives up when the quit ends its context.
  adapter->throwing = false;
  std::thread sync([&] { EXPECT_TRUE(manager.Sync(Context::Background(), "dropbox", nullptr)); });
  // Once the listing has started, the sync is surely on record. A hold taken earlier could find no
  // sync at all and succeed.
  adapter->WaitStarted();
  Context quit = Context::Background().WithCancel();
  // The cancel may come before HoldSyncs starts to wait or during the wait; it has to give up in
  // both cases.
  std::thread quitting([&] { quit.Cancel(); });
  auto held = manager.HoldSyncs(quit);
  quitting.join();
  ASSERT_FALSE(held);
  // The added text keeps the context's own error inside, so callers can still tell a cancel from
  // other failures.
  EXPECT_TRUE(Is(held.error(), tovik::ErrCancelled));
  EXPECT_TRUE(held.error().Message().starts_with("clouds: waiting for the running syncs to end"));
  // The sync was cancelled by the hold but is still stuck in its listing; only this lets its
  // thread be joined.
  adapter->Release();
  sync.join();
  // The hold it gave up is not kept.
  EXPECT_TRUE(manager.Sync(Context::Background(), "dropbox", nullptr));
}

}  // namespace
}  // namespace tovik::clouds
