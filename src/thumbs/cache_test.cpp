/*
 * Checks the thumbnail cache on real files under a temporary root, with sources that log their
 * calls and a clock that the tests move by hand. Ensure does its work during the call, while
 * Attach just queues, so tests of Attach start the workers through Running, on a thread of its
 * own. A pending timer on the clock means the workers went idle with something written, and
 * advancing by the report delay then runs OnUpdated. Expected cache names come from the file's
 * path, time and size as they are on disk, so a key must be taken again after a rename or a new
 * modification time. A second fixture adds a display scale, which turns on fitted copies of
 * images.
 */
#include "thumbs/cache.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"
#include "base/testing/temp_dir.hpp"
#include "imaging/testing/fixtures.hpp"
#include "storage/store.hpp"

namespace tovik::thumbs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The extension is what follows the last dot of the last path segment, in either letter case:
// "x.tar.numbers" counts as numbers, while "a.pdf/readme" has no extension and a bare "pdf" has no
// dot.
TEST(Needs, ByTheLastSegmentsExtension) {
  for (const char* yes :
       {"a.pdf", "A.PDF", "clip.MoV", "deck.key", "x.tar.numbers", "s.3gp", "dir/report.docx"}) {
    EXPECT_TRUE(Needs(yes)) << yes;
  }
  for (const char* no : {"a.png", "photo.jpg", "pdf", "notes.txt", "a.pdf/readme", "a.pdf.bak"}) {
    EXPECT_FALSE(Needs(no)) << no;
  }
}

// Pins the exact text that is hashed, because any change to it would orphan each preview already
// on disk. The milliseconds keep a fraction: 1700000000 s and 123456789 ns give
// 1700000000123.4568, about as fine as a double can hold at that size, where neighbouring values
// lie some 0.00024 apart.
TEST(Key, HashesPathMillisecondsAndSize) {
  struct Case {
    const char* path;
    int64_t sec, nsec, size;
    const char* want;  // SHA-1 of path, NUL, milliseconds, NUL, size
  } cases[] = {
      // 1700000000123.4568 ms
      {"/r/storage/Tovik/a.pdf", 1700000000, 123456789, 1234,
       "128a146872a0b54a9f1193d6dd142c391f1fd67f"},
      // a whole number: 1700000000000, no decimal point
      {"/r/storage/Tovik/a.pdf", 1700000000, 0, 1234, "ab9a044f8a9bcbb7b9744a61410a1486cd6d86e4"},
      {"/r/storage/Tovik/ü.pdf", 1500000000, 500000000, 0,
       "342bbcbf379e22d984d5ad5526f4af324d8ba7a2"},
      // 0.000001, never an exponent
      {"/r/storage/Tovik/a.pdf", 0, 1, 5, "01e95724876d803b3ce3b85fbf8b4381dd2b2e11"},
  };
  for (const auto& c : cases) {
    // Three cases share one path, so the message adds the nanoseconds to tell them apart.
    EXPECT_EQ(key(c.path, timespec{c.sec, c.nsec}, c.size), c.want) << c.path << " " << c.nsec;
  }
}

// Sources whose answers and calls the test controls.
struct Calls {
  // Guards the log, since sources run on worker threads while the test thread reads the count.
  std::mutex mu;
  std::vector<std::string> log;
  void Add(std::string what) {
    std::lock_guard lock(mu);
    log.push_back(std::move(what));
  }
  // Takes the lock so that tests can poll it while workers are still adding entries.
  size_t Count() {
    std::lock_guard lock(mu);
    return log.size();
  }
};

// Logs the name with the size it was asked for, so "render:256" also proves which limit the cache
// passed on. The image ignores that limit and is 600x300 by default, which leaves the fitting to
// the cache.
Source Giving(Calls& calls, std::string name, int width = 600, int height = 300) {
  return [&calls, name, width, height](const Context&, const std::string&,
                                       int size) -> Result<std::optional<imaging::Image>> {
    calls.Add(name + ":" + std::to_string(size));
    return imaging::fixtures::Pattern(width, height);
  };
}

// Declines with no image and no error, the answer that sends the cache on to its next source. The
// log entry has no size, unlike that of Giving.
Source NotMyKind(Calls& calls, std::string name) {
  return [&calls, name](const Context&, const std::string&,
                        int) -> Result<std::optional<imaging::Image>> {
    calls.Add(name);
    return std::nullopt;
  };
}

// Returns the same error at each call; whether it wraps ErrSourceUnavailable decides if a failure
// marker may be written.
Source Failing(Calls& calls, std::string name, Error err) {
  return [&calls, name, err](const Context&, const std::string&,
                             int) -> Result<std::optional<imaging::Image>> {
    calls.Add(name);
    return Fail(err);
  };
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = temp_.path(); }

  // Writes or overwrites a file in the stored tree and returns its absolute path. The default
  // content matters by not being empty, as an empty file gets no preview whatever its name.
  std::string File(const std::string& name, const std::string& content = "%PDF-1.7 stand-in") {
    std::string path = root_ + "/storage/Tovik/" + name;
    fs::create_directories(DirName(path));
    std::ofstream(path) << content;
    return path;
  }

  // Leaves OnUpdated and TileScale unset, so by default nothing is reported and images get no
  // copies; tests that need them set them on the result. The delay of 50 ms is the step by which
  // tests later advance the clock.
  Options Opts(std::vector<Source> sources) {
    Options o;
    o.Root = [this] { return root_; };
    o.Sources = std::move(sources);
    o.ReportDelay = 50ms;
    o.Clock = clock_;
    return o;
  }

  // Reads the file's present state, so it has to be called while the file exists at that path, and
  // before a rename if the old key is still wanted.
  std::string KeyOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return key(path, st.st_mtim, st.st_size);
  }
  std::string Cached(const std::string& name) { return root_ + "/.thumbnails/" + name; }
  // Lists everything in the cache folder, so a leftover temporary or an unexpected marker fails an
  // exact match. Sorted because directory iteration has no set order; a missing folder counts as
  // empty.
  std::vector<std::string> CacheFiles() {
    std::vector<std::string> out;
    if (!fs::exists(root_ + "/.thumbnails")) return out;
    for (const auto& e : fs::directory_iterator(root_ + "/.thumbnails")) {
      out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Armed once the workers went idle with previews written.
  bool ReportArmed() {
    // Polls in real time, since the workers run on real threads and just the report delay uses the
    // manual clock.
    return test::Eventually([&] { return clock_->PendingTimers() == 1; });
  }

  test::TempDir temp_{"thumbs"};
  // Shared with the caches through Opts, so advancing it here fires their report timers.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();

  std::string root_;
};

// A 1000x500 image is scaled by 256/1000 to 256x128, keeping its proportions within the 256 pixel
// limit.
TEST_F(CacheTest, EnsureWritesAFittedPngUnderTheKey) {
  Calls calls;
  Cache cache(Opts({Giving(calls, "render", 1000, 500)}));
  std::string pdf = File("a.pdf");
  std::string k = KeyOf(pdf);
  EXPECT_EQ(cache.Lookup(pdf), "");

  auto got = cache.Ensure(Context::Background(), pdf);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, ".thumbnails/" + k + ".png");
  EXPECT_THAT(CacheFiles(), ElementsAre(k + ".png"));  // no temporary left
  auto png = ReadFile(Cached(k + ".png"));
  auto decoded = imaging::Decode(*png);
  ASSERT_TRUE(decoded.image);
  EXPECT_EQ(decoded.format, "png");
  EXPECT_EQ(decoded.image->width, 256);
  EXPECT_EQ(decoded.image->height, 128);
  EXPECT_EQ(cache.Lookup(pdf), *got);

  // Made once: the next call finds it.
  EXPECT_EQ(cache.Ensure(Context::Background(), pdf), *got);
  // One entry after two calls of Ensure: the second was answered from the file on disk.
  EXPECT_THAT(calls.log, ElementsAre("render:256"));

  // A new modification time is a new file version with a new key.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  // Changes the modification time alone. Path and size stay the same, so the different key below
  // comes from the time, and the PNG under the old key no longer answers for this file.
  ASSERT_EQ(::utimensat(AT_FDCWD, pdf.c_str(), times, 0), 0);
  EXPECT_NE(KeyOf(pdf), k);
  EXPECT_EQ(cache.Lookup(pdf), "");
}

// Neither a source that declines nor one that fails ends the search; the first image does, so "d"
// is not asked.
TEST_F(CacheTest, SourcesAreTriedInOrderUntilOneGivesAnImage) {
  Calls calls;
  Cache cache(Opts({NotMyKind(calls, "a"), Failing(calls, "b", Error("broken")), Giving(calls, "c"),
                    Giving(calls, "d")}));
  ASSERT_TRUE(cache.Ensure(Context::Background(), File("a.pdf")));
  EXPECT_THAT(calls.log, ElementsAre("a", "b", "c:256"));
}

// A marker records that this version of the file cannot be previewed. It is written when sources
// ran and gave nothing usable, and withheld when the failure may lie in the setup rather than in
// the file.
TEST_F(CacheTest, FailuresLeaveAMarkerUnlessASourceWasUnavailable) {
  // An exception out of a source has to end as an ordinary ErrNoPreview, as it would otherwise
  // escape from Ensure.
  auto throwing = [](const Context&, const std::string&,
                     int) -> Result<std::optional<imaging::Image>> {
    throw std::runtime_error("renderer crashed");
  };
  auto giving_image = [](imaging::Image img) -> Source {
    return [img](const Context&, const std::string&, int) -> Result<std::optional<imaging::Image>> {
      return img;
    };
  };
  imaging::Image short_pixels = imaging::Image::Make(10, 10);
  // Still claims 10x10, yet its buffer of 12 is smaller than even one element for each of the 100
  // pixels, so the cache must check the buffer against the size before it encodes.
  short_pixels.pix = imaging::PixelBuffer(12);
  imaging::Image empty;
  imaging::Image too_wide;
  // One past the largest side that the imaging code allows.
  too_wide.width = static_cast<int>(imaging::kMaxSide) + 1;
  too_wide.height = 1;

  Calls calls;
  struct Case {
    const char* what;
    std::vector<Source> sources;
    bool marker;
  } cases[] = {
      {"nothing can read it", {NotMyKind(calls, "a"), Failing(calls, "b", Error("bad pdf"))}, true},
      {"no sources", {}, false},
      {"a source throws", {throwing}, true},
      {"pixels short of the size", {giving_image(short_pixels)}, true},
      {"an empty image", {giving_image(empty)}, true},
      {"too wide", {giving_image(too_wide)}, true},
      {"a source could not run",
       {Failing(calls, "b", Error("bad pdf")),
        Failing(calls, "c", Errorf("{}: no pdftocairo", ErrSourceUnavailable))},
       false},
  };
  int n = 0;
  for (auto& c : cases) {
    // A new file for each case, so that a marker from an earlier case cannot affect a later one.
    std::string pdf = File("f" + std::to_string(n++) + ".pdf");
    Cache cache(Opts(std::move(c.sources)));
    auto got = cache.Ensure(Context::Background(), pdf);
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(Is(got.error(), ErrNoPreview)) << c.what << ": " << got.error().Message();
    // In the last case "b" did call the file bad, yet no marker appears: one source that could not
    // run is enough, because it might have read the file.
    EXPECT_EQ(fs::exists(Cached(KeyOf(pdf) + ".v2.none")), c.marker) << c.what;
    EXPECT_FALSE(fs::exists(Cached(KeyOf(pdf) + ".png"))) << c.what;
  }
}

// The size limit is inclusive: 104857600 bytes still get a preview and one byte more does not.
// Files refused for their size leave no marker either.
TEST_F(CacheTest, EmptyAndHugeFilesGetNoPreviewAndNoMarker) {
  Calls calls;
  Cache cache(Opts({Giving(calls, "render")}));
  std::string empty = File("empty.pdf", "");
  std::string huge = File("huge.mp4");
  // Truncating upwards sets the size without writing 100 MiB of data.
  ASSERT_EQ(::truncate(huge.c_str(), kMaxFileSize + 1), 0);
  std::string limit = File("limit.mp4");
  ASSERT_EQ(::truncate(limit.c_str(), kMaxFileSize), 0);
  for (const auto& path : {empty, huge}) {
    auto got = cache.Ensure(Context::Background(), path);
    ASSERT_FALSE(got);
    EXPECT_TRUE(Is(got.error(), ErrNoPreview));
  }
  EXPECT_THAT(CacheFiles(), IsEmpty());
  EXPECT_TRUE(cache.Ensure(Context::Background(), limit));
  // A single call, for the file at the limit, shows that the other two were turned away before any
  // source was asked.
  EXPECT_THAT(calls.log, ElementsAre("render:256"));
}

// Cancelling says nothing about the file, so the error stays ErrCancelled instead of becoming
// ErrNoPreview, and no marker is left to block a later try.
TEST_F(CacheTest, AHangingSourceEndsWithTheContextAndLeavesNoMarker) {
  std::atomic<bool> entered = false;
  Source hanging = [&](const Context& ctx, const std::string&,
                       int) -> Result<std::optional<imaging::Image>> {
    entered = true;
    ctx.Wait();
    return Fail(*ctx.Err());
  };
  Cache cache(Opts({hanging}));
  std::string pdf = File("a.pdf");
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    // Waits until the source has been entered, so that the cancel hits a running source and not a
    // call that has yet to start.
    EXPECT_TRUE(test::Eventually([&] { return entered.load(); }));
    ctx.Cancel();
  });
  auto got = cache.Ensure(ctx, pdf);
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrCancelled));
  EXPECT_THAT(CacheFiles(), IsEmpty());
}

// Runs the workers until the end of the scope.
class Running {
 public:
  // The cache must outlive this object, because the thread uses it until the join; tests declare
  // the cache first so that it is destroyed last.
  explicit Running(Cache& cache)
      : ctx_(Context::Background().WithCancel()), thread_([this, &cache] { cache.Run(ctx_); }) {}
  ~Running() {
    // Has to come before the join, since Run returns when the context ends.
    ctx_.Cancel();
    thread_.join();
  }

 private:
  // Declared before the thread, as members are built in this order and the thread uses the context
  // at once.
  Context ctx_;
  std::thread thread_;
};

// Counts OnUpdated calls, which run on the thread that moves the clock.
struct Reports {
  std::atomic<int> count = 0;
  // The function keeps a pointer to this object, which therefore has to outlive the cache that
  // holds the function.
  std::function<void()> Func() {
    return [this] { ++count; };
  }
};

// Builds the path from the record's name alone, which is why many records in these tests leave the
// folder out.
std::function<Result<std::string>(const domain::StoredFile&)> InFolder(const std::string& root) {
  return [root](const domain::StoredFile& f) -> Result<std::string> {
    return root + "/storage/Tovik/" + f.Name;
  };
}

TEST_F(CacheTest, AttachQueuesMissingPreviewsAndReportsOnceWhenDone) {
  Calls calls;
  Reports reports;
  Options o = Opts({Giving(calls, "render")});
  o.OnUpdated = reports.Func();
  Cache cache(std::move(o));
  std::vector<domain::StoredFile> files;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.png"}) {
    File(name);
    files.push_back({.Name = name, .Folder = "Tovik"});
  }
  // Queues before any worker runs, so the three documents form one batch and no path can be set
  // yet.
  auto attached = cache.Attach(files, InFolder(root_));
  for (const auto& f : attached) EXPECT_EQ(f.ThumbnailPath, "") << f.Name;

  Running run(cache);
  ASSERT_TRUE(ReportArmed());
  // The timer is armed but the clock has not moved, so the report is still due.
  EXPECT_EQ(reports.count, 0);
  clock_->Advance(50ms);
  EXPECT_EQ(reports.count, 1);
  EXPECT_EQ(clock_->PendingTimers(), 0u);
  EXPECT_EQ(calls.Count(), 3u);  // the PNG needs none

  attached = cache.Attach(files, InFolder(root_));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(attached[i].ThumbnailPath,
              ".thumbnails/" + KeyOf(root_ + "/storage/Tovik/" + files[i].Name) + ".png");
  }
  EXPECT_EQ(attached[3].ThumbnailPath, "");
  // All three previews were found on disk, so nothing was queued and no second report was armed.
  EXPECT_EQ(clock_->PendingTimers(), 0u);  // nothing new was made
  clock_->Advance(50ms);
  EXPECT_EQ(reports.count, 1);
}

TEST_F(CacheTest, WithoutOnUpdatedPreviewsAreStillMade) {
  Calls calls;
  Cache cache(Opts({Giving(calls, "render")}));
  File("a.pdf");
  std::vector<domain::StoredFile> files = {{.Name = "a.pdf"}};
  cache.Attach(files, InFolder(root_));
  {
    Running run(cache);
    // Without a callback there is no report to wait for, so the test polls Lookup for the finished
    // file.
    EXPECT_TRUE(
        test::Eventually([&] { return !cache.Lookup(root_ + "/storage/Tovik/a.pdf").empty(); }));
  }
  EXPECT_NE(cache.Attach(files, InFolder(root_))[0].ThumbnailPath, "");
}

TEST_F(CacheTest, MarkersOfACacheWithoutSourcesAreIgnored) {
  std::string pdf = File("a.pdf");
  std::vector<domain::StoredFile> files = {{.Name = "a.pdf"}};
  {
    // With no sources nothing can be learned about the file, so its failure must leave the cache
    // folder without a marker.
    Cache sourceless(Opts({}));
    Running run(sourceless);
    EXPECT_FALSE(sourceless.Ensure(Context::Background(), pdf));
  }
  EXPECT_THAT(CacheFiles(), IsEmpty());
  // What such a cache left behind before it stopped writing markers.
  fs::create_directories(root_ + "/.thumbnails");
  std::ofstream(Cached(KeyOf(pdf) + ".v2.none")) << "";

  Calls calls;
  Cache cache(Opts({Giving(calls, "render")}));
  cache.Attach(files, InFolder(root_));
  {
    Running run(cache);
    EXPECT_TRUE(test::Eventually([&] { return !cache.Lookup(pdf).empty(); }));
  }
  EXPECT_THAT(calls.log, ElementsAre("render:256"));
  EXPECT_NE(cache.Attach(files, InFolder(root_))[0].ThumbnailPath, "");
}

// Two things stop repeated tries: the names attempted, kept in memory for one run, and the markers
// on disk, which last. The unavailable file has just the first, so it is tried again after a
// restart; the marked one has both.
TEST_F(CacheTest, AFileIsTriedOncePerRunAndMarkersLastAcrossRuns) {
  Calls calls;
  Reports reports;
  std::string marked = File("marked.pdf");
  std::string unavailable = File("unavailable.pdf");
  std::string later = File("later.pdf");
  std::vector<domain::StoredFile> files = {{.Name = "marked.pdf"}, {.Name = "unavailable.pdf"}};
  Source source = [&](const Context&, const std::string& path,
                      int) -> Result<std::optional<imaging::Image>> {
    calls.Add(BaseName(path));
    if (path == later) return imaging::fixtures::Pattern(600, 300);
    if (path == unavailable) return Fail(Errorf("{}: no renderer", ErrSourceUnavailable));
    return Fail(Error("not a PDF"));
  };
  Options opts = Opts({source});
  opts.OnUpdated = reports.Func();
  // Returns the count reached even on a timeout, so the caller's comparison shows the actual
  // number.
  auto wait_calls = [&](size_t n) {
    (void)test::Eventually([&] { return calls.Count() >= n; });
    return calls.Count();
  };
  {
    Cache cache(opts);
    Running run(cache);
    cache.Attach(files, InFolder(root_));
    EXPECT_EQ(wait_calls(2), 2u);
    // Both were attempted in this run; a new file queued behind them shows the workers went
    // through the queue.
    auto again = files;
    again.push_back({.Name = "later.pdf"});
    // The first two files are passed in again but must be skipped as already attempted;
    // "later.pdf" alone adds a call, making three.
    cache.Attach(again, InFolder(root_));
    ASSERT_TRUE(ReportArmed());
    EXPECT_EQ(calls.Count(), 3u);
    EXPECT_EQ(calls.log[2], "later.pdf");
  }
  {
    Cache restarted(opts);
    Running run(restarted);
    // The new cache has an empty memory, so what it skips here it skips because of the marker on
    // disk.
    restarted.Attach(files, InFolder(root_));
    EXPECT_EQ(wait_calls(4), 4u);
    EXPECT_EQ(calls.log[3], "unavailable.pdf");  // the marked one is not tried again
    // An edited file is a new version and is tried again.
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    // The new time gives a new key, for which no marker exists, so the file is tried once more.
    ASSERT_EQ(::utimensat(AT_FDCWD, marked.c_str(), times, 0), 0);
    restarted.Attach(files, InFolder(root_));
    EXPECT_EQ(wait_calls(5), 5u);
    EXPECT_EQ(calls.log[4], "marked.pdf");
  }
}

TEST_F(CacheTest, HooksFollowRenamesAndDeletes) {
  Calls calls;
  Cache cache(Opts({Giving(calls, "render")}));
  std::string old_path = File("clip.mp4");
  ASSERT_TRUE(cache.Ensure(Context::Background(), old_path));
  // Taken before the rename, while the file can still be found under its old path.
  std::string old_key = KeyOf(old_path);
  // Puts a marker beside the preview by hand, so that both kinds of cache file have to follow the
  // rename and then the delete.
  std::ofstream(Cached(old_key + ".v2.none")) << "";

  std::string new_path = root_ + "/storage/Tovik/renamed.mp4";
  ASSERT_EQ(::rename(old_path.c_str(), new_path.c_str()), 0);
  // Called after the rename, when the file is at its new path. A rename keeps the modification
  // time and size, so the old key can still be worked out from the old path.
  cache.Move(old_path, new_path);
  std::string new_key = KeyOf(new_path);
  EXPECT_THAT(CacheFiles(), ElementsAre(new_key + ".png", new_key + ".v2.none"));
  EXPECT_NE(cache.Lookup(new_path), "");

  cache.Forget(new_path);
  EXPECT_THAT(CacheFiles(), IsEmpty());
}

// A stored photo's tile copy at the scale the cache is asked for.
class TileTest : public CacheTest {
 protected:
  Options TileOpts() {
    Options o = Opts({Giving(calls_, "render")});
    // Read at each use from an atomic, so a test can change the scale while the workers run.
    o.TileScale = [this] { return scale_.load(); };
    o.OnUpdated = reports_.Func();
    return o;
  }
  // Writes JPEG bytes whatever extension the name has.
  std::string Photo(const std::string& name, int width, int height) {
    return File(name, imaging::fixtures::EncodeJPEG(imaging::fixtures::Pattern(width, height)));
  }
  // The size of the picture a thumbnailPath names.
  imaging::Dimensions SizeOf(const std::string& thumbnail_path) {
    auto png = ReadFile(root_ + "/" + thumbnail_path);
    // A missing file, unreadable data or another format gives the empty size, which fails the
    // caller's comparison instead of stopping the test.
    if (!png) return {};
    auto decoded = imaging::Decode(*png);
    if (!decoded.image || decoded.format != "png") return {};
    return {decoded.image->width, decoded.image->height};
  }
  // Waits for the workers' report and lets it run.
  void Reported(int count) {
    // A failed ASSERT leaves just this helper, not the test that called it. The count is the total
    // since the test began, not the number of new reports.
    ASSERT_TRUE(ReportArmed());
    clock_->Advance(50ms);
    EXPECT_EQ(reports_.count, count);
  }

  Calls calls_;
  Reports reports_;
  std::atomic<int> scale_ = 1;
};

// A copy covers its box instead of fitting inside it: for 1200x900 and a box of 180x123 the larger
// ratio, 180/1200 = 0.15, wins and gives 180x135.
TEST_F(TileTest, PhotosGetACopyFittedOnceKeptAndRenewedWithTheirFile) {
  Cache cache(TileOpts());
  std::string photo = Photo("photo.jpg", 1200, 900);
  File("small.png", *imaging::EncodePNG(imaging::fixtures::Pattern(100, 80)));
  File("moving.gif", "GIF89a");
  std::vector<domain::StoredFile> files = {
      {.Name = "photo.jpg"}, {.Name = "small.png"}, {.Name = "moving.gif"}};
  for (const auto& f : cache.Attach(files, InFolder(root_))) EXPECT_EQ(f.ThumbnailPath, "");

  Running run(cache);
  Reported(1);
  auto attached = cache.Attach(files, InFolder(root_));
  // The name carries the box, 180x123, and not the size of the resulting picture, so it can be
  // worked out without opening the image.
  const std::string tile = ".thumbnails/" + KeyOf(photo) + "-180x123.png";
  EXPECT_EQ(attached[0].ThumbnailPath, tile);
  EXPECT_EQ(SizeOf(tile), (imaging::Dimensions{180, 135}));
  // A picture no larger than its tile is shown as it is, and is not looked at again.
  EXPECT_EQ(attached[1].ThumbnailPath, "");
  EXPECT_EQ(attached[2].ThumbnailPath, "");
  // The small picture's marker is what keeps it from being examined again. The GIF has neither
  // copy nor marker.
  EXPECT_THAT(CacheFiles(),
              UnorderedElementsAre(KeyOf(photo) + "-180x123.png",
                                   KeyOf(root_ + "/storage/Tovik/small.png") + ".v2.none"));
  EXPECT_EQ(calls_.Count(), 0u);  // images never go to the sources

  // Made once: asking again finds the same file and makes nothing.
  struct stat made;
  ASSERT_EQ(::stat((root_ + "/" + tile).c_str(), &made), 0);
  EXPECT_EQ(cache.Ensure(Context::Background(), photo), tile);
  EXPECT_EQ(cache.Attach(files, InFolder(root_))[0].ThumbnailPath, tile);
  struct stat again;
  ASSERT_EQ(::stat((root_ + "/" + tile).c_str(), &again), 0);
  // An unchanged inode shows that no new file was put in place of the first.
  EXPECT_EQ(again.st_ino, made.st_ino);
  EXPECT_EQ(clock_->PendingTimers(), 0u);

  // A display of twice the scale gets copies of twice the size.
  scale_ = 2;
  // The box is now 360x246, so the name differs and the copy made at scale 1 is not offered; the
  // photo is queued again.
  EXPECT_EQ(cache.Attach(files, InFolder(root_))[0].ThumbnailPath, "");
  Reported(2);
  const std::string sharp = cache.Attach(files, InFolder(root_))[0].ThumbnailPath;
  EXPECT_EQ(sharp, ".thumbnails/" + KeyOf(photo) + "-360x246.png");
  EXPECT_EQ(SizeOf(sharp), (imaging::Dimensions{360, 270}));

  // New bytes in the file (an editor's overwrite) are a new version with a copy of its own.
  File("photo.jpg", imaging::fixtures::EncodeJPEG(imaging::fixtures::Pattern(900, 900)));
  // Sets a time that surely differs from the earlier one, so the new key does not depend on how
  // finely the file system records time.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
  EXPECT_EQ(cache.Attach(files, InFolder(root_))[0].ThumbnailPath, "");
  Reported(3);
  const std::string renewed = cache.Attach(files, InFolder(root_))[0].ThumbnailPath;
  EXPECT_EQ(renewed, ".thumbnails/" + KeyOf(photo) + "-360x246.png");
  EXPECT_NE(renewed, sharp);
  // For 900x900 the larger ratio is 360/900 = 0.4, so the square photo becomes 360x360 and extends
  // past the box's height of 246.
  EXPECT_EQ(SizeOf(renewed), (imaging::Dimensions{360, 360}));
}

TEST_F(TileTest, WithoutAScaleImagesGetNoCopies) {
  Cache cache(Opts({Giving(calls_, "render")}));
  std::string photo = Photo("photo.jpg", 1200, 900);
  EXPECT_EQ(cache.Attach({{.Name = "photo.jpg"}}, InFolder(root_))[0].ThumbnailPath, "");
  EXPECT_EQ(cache.Lookup(photo), "");
  EXPECT_EQ(calls_.Count(), 0u);
}

TEST_F(TileTest, AnUnreadablePhotoIsMarkedAndAVanishedOneIsNot) {
  Cache cache(TileOpts());
  // Starts like a JPEG but cannot be decoded, so the fault lies in the content and the marker is
  // justified.
  std::string broken = File("broken.jpg", "\xff\xd8\xff not really");
  auto got = cache.Ensure(Context::Background(), broken);
  ASSERT_FALSE(got);
  EXPECT_TRUE(Is(got.error(), ErrNoPreview));
  EXPECT_TRUE(fs::exists(Cached(KeyOf(broken) + ".v2.none")));

  // Outside the root nothing is read: that says nothing about the file.
  std::string outside = root_ + "-outside.jpg";
  std::ofstream(outside) << imaging::fixtures::EncodeJPEG(imaging::fixtures::Pattern(1200, 900));
  EXPECT_FALSE(cache.Ensure(Context::Background(), outside));
  EXPECT_FALSE(fs::exists(Cached(KeyOf(outside) + ".v2.none")));
  fs::remove(outside);
}

TEST_F(TileTest, CopiesFollowRenamesAndDeletes) {
  Cache cache(TileOpts());
  std::string photo = Photo("photo.jpg", 1200, 900);
  ASSERT_TRUE(cache.Ensure(Context::Background(), photo));

  std::string renamed = root_ + "/storage/Tovik/renamed.png";
  ASSERT_EQ(::rename(photo.c_str(), renamed.c_str()), 0);
  // Both names are those of images with the same box, so the copy can be kept and just moves to
  // the new key.
  cache.Move(photo, renamed);
  EXPECT_THAT(CacheFiles(), ElementsAre(KeyOf(renamed) + "-180x123.png"));
  EXPECT_NE(cache.Lookup(renamed), "");

  // Named as another kind, the copy no longer fits the file.
  std::string pdf = root_ + "/storage/Tovik/renamed.pdf";
  ASSERT_EQ(::rename(renamed.c_str(), pdf.c_str()), 0);
  // A PDF's cache file has no box in its name, so the tile copy is deleted rather than renamed.
  cache.Move(renamed, pdf);
  EXPECT_THAT(CacheFiles(), IsEmpty());

  ASSERT_EQ(::rename(pdf.c_str(), photo.c_str()), 0);
  ASSERT_TRUE(cache.Ensure(Context::Background(), photo));
  cache.Forget(photo);
  EXPECT_THAT(CacheFiles(), IsEmpty());
}

// The pages load a copy through the storage URLs, as they load previews.
TEST_F(TileTest, TheStoreServesTheCopy) {
  Cache cache(TileOpts());
  std::string photo = Photo("photo.jpg", 1200, 900);
  auto tile = cache.Ensure(Context::Background(), photo);
  ASSERT_TRUE(tile);
  storage::Options options;
  options.Root = [this] { return root_; };
  storage::Store store(options);
  // The inner handler answers 404, so the status 200 below can come from the store alone.
  auto handler =
      store.Middleware([](const http::Request&) { return http::Response::Text(404, ""); });
  http::Response res = handler({.method = "GET", .path = "/__tovik/storage/" + *tile});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.Get("Content-Type"), "image/png");
  // The body is an open file with a length, not bytes in memory, so the test reads it through the
  // descriptor before comparing.
  const auto& range = std::get<http::FileRange>(res.body);
  std::string body(range.length, '\0');
  ASSERT_EQ(::pread(range.file->Get(), body.data(), body.size(), 0),
            static_cast<ssize_t>(body.size()));
  EXPECT_EQ(body, *ReadFile(root_ + "/" + *tile));
}

// The path is first normalized, with backslashes read as slashes and dot segments resolved; then
// it must lie directly in the cache folder and have a preview's name: 40 lowercase hexadecimal
// digits, an optional box such as "-180x123", and ".png".
TEST_F(CacheTest, ForgetRelativeDeletesOnlyPreviewsOfTheCacheFolder) {
  Cache cache(Opts({}));
  const std::string k(40, 'a');
  struct Case {
    std::string thumbnail_path;
    std::string file;  // relative to the root
    bool deleted;
  } cases[] = {
      {".thumbnails/" + k + ".png", ".thumbnails/" + k + ".png", true},
      {".thumbnails\\" + k + ".png", ".thumbnails/" + k + ".png", true},
      {"storage/../.thumbnails/./" + k + ".png", ".thumbnails/" + k + ".png", true},
      {".thumbnails/../storage/Tovik/d.pdf", "storage/Tovik/d.pdf", false},
      {".thumbnails/sub/" + k + ".png", ".thumbnails/sub/" + k + ".png", false},
      {"storage/Tovik/f.png", "storage/Tovik/f.png", false},
      {"../outside.png", "../outside.png", false},
      {"", ".thumbnails/g.png", false},
      // Not a preview's name: the cache's other files and anything a page makes up.
      {".thumbnails/a.png", ".thumbnails/a.png", false},
      {".thumbnails/" + k + ".v2.none", ".thumbnails/" + k + ".v2.none", false},
      {".thumbnails/" + std::string(40, 'A') + ".png",
       ".thumbnails/" + std::string(40, 'A') + ".png", false},
      {".thumbnails/" + k + "a.png", ".thumbnails/" + k + "a.png", false},
      {".thumbnails/" + k + "-180x123.png", ".thumbnails/" + k + "-180x123.png", true},
      {".thumbnails/" + k + "-180x.png", ".thumbnails/" + k + "-180x.png", false},
  };
  for (const auto& c : cases) {
    std::string path = root_ + "/" + c.file;
    fs::create_directories(DirName(path));
    // The file is created even where it must survive, so that a wrong deletion would show.
    std::ofstream(path) << "x";
    cache.ForgetRelative(c.thumbnail_path);
    EXPECT_EQ(!fs::exists(path), c.deleted) << c.thumbnail_path;
    // Cleans up after the cases that keep their file, including the one written beside the root.
    fs::remove(path);
  }
}

// The cache folder is a link to a directory elsewhere, and each operation must refuse to follow
// it.
TEST_F(CacheTest, NothingIsWrittenOrDeletedThroughALinkedCacheFolder) {
  Calls calls;
  std::string pdf = File("a.pdf");
  std::string k = KeyOf(pdf);
  std::string outside = root_ + "-outside";
  fs::create_directories(outside);
  // These are the names the calls below would read, replace, delete or rename if they went through
  // the link.
  for (std::string name : {k + ".png", k + ".v2.none", std::string(40, 'b') + ".png"}) {
    std::ofstream(outside + "/" + name) << "outside";
  }
  fs::create_directory_symlink(outside, root_ + "/.thumbnails");
  struct Undo {
    std::string dir;
    // Runs however the test ends, as this directory lies outside the temporary root.
    ~Undo() { fs::remove_all(dir); }
  } undo{outside};
  auto before = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(outside)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }();

  Cache cache(Opts({Giving(calls, "render")}));
  EXPECT_EQ(cache.Lookup(pdf), "");
  EXPECT_FALSE(cache.Ensure(Context::Background(), pdf));
  // A source that declines leads to the marker step, a different write from that of a finished
  // preview.
  Cache failing(Opts({NotMyKind(calls, "none")}));
  EXPECT_FALSE(failing.Ensure(Context::Background(), pdf));  // would write a marker
  cache.Forget(pdf);
  cache.ForgetRelative(".thumbnails/" + std::string(40, 'b') + ".png");
  std::string moved = root_ + "/storage/Tovik/b.pdf";
  fs::rename(pdf, moved);
  cache.Move(pdf, moved);

  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(outside)) {
    after.push_back(e.path().filename());
    // The list of names reveals files added, removed or renamed; the content reveals one
    // overwritten in place.
    EXPECT_EQ(*ReadFile(e.path()), "outside") << e.path();
  }
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::is_symlink(root_ + "/.thumbnails"));
}

TEST_F(CacheTest, TheRootIsAskedAtEveryUse) {
  Calls calls;
  std::string root = root_ + "/first";
  Options o = Opts({Giving(calls, "render")});
  // Captures the local string by reference, so assigning to it switches the root of the living
  // cache.
  o.Root = [&] { return root; };
  Cache cache(std::move(o));
  std::string pdf = File("a.pdf");
  ASSERT_TRUE(cache.Ensure(Context::Background(), pdf));
  root = root_ + "/second";
  // The key is the same under both roots, but the second has no cache folder yet, so the preview
  // must be made again.
  EXPECT_EQ(cache.Lookup(pdf), "");
  ASSERT_TRUE(cache.Ensure(Context::Background(), pdf));
  EXPECT_TRUE(fs::exists(root_ + "/second/.thumbnails/" + KeyOf(pdf) + ".png"));
  EXPECT_EQ(calls.Count(), 2u);
}

// Four threads may each render the same file, so the number of source calls is left unchecked;
// what counts is that all succeed and one complete PNG remains, with no temporary beside it.
TEST_F(CacheTest, WritersOfOneKeyDoNotClash) {
  Calls calls;
  Cache cache(Opts({Giving(calls, "render")}));
  std::string pdf = File("a.pdf");
  std::vector<std::thread> writers;
  std::atomic<int> ok = 0;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] { ok += cache.Ensure(Context::Background(), pdf).has_value(); });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(ok, 4);
  EXPECT_THAT(CacheFiles(), ElementsAre(KeyOf(pdf) + ".png"));
  EXPECT_TRUE(imaging::Decode(*ReadFile(Cached(KeyOf(pdf) + ".png"))).image);
}

}  // namespace
}  // namespace tovik::thumbs
