// The stored photos of the photo-tile benchmarks (bench/photo_tiles_*bench.ts), made and read by
// the program's own code, each step a process of its own beside the browser that is timed:
//
//   photo_shelf make ROOT COUNT DISTINCT
//     DISTINCT photos of 12 MP (4000 x 3000, quality 90, a photograph's detail, so each is as
//     large as a camera's) in the folder "Tovik" of the storage root ROOT, and COUNT names of
//     them: name i is a hard link to photo i % DISTINCT, so a shelf of COUNT camera photos takes
//     the disk of DISTINCT. Prints the photos' count and average size.
//   photo_shelf fit ROOT
//     every stored photo's tile copy, made by the thumbnail cache as on a display of scale 1. The
//     cache fits one name of each photo; the photo's other names get that copy under the name the
//     cache gives theirs (a hard link: the cache keys a copy by the file's path, and every name's
//     copy would be the same pixels). Prints the time a copy took.
//   photo_shelf list ROOT
//     the listing the program answers the drop page's list request with: the store's records,
//     with the thumbnail path of each tile copy that exists (none before `fit`), as JSON.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/context.hpp"
#include "base/cores.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"
#include "base/json_text.hpp"
#include "imaging/testing/fixtures.hpp"
#include "photos.hpp"
#include "storage/store.hpp"
#include "thumbs/cache.hpp"

namespace {

using namespace tovik;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;
constexpr std::string_view kFolder = "Tovik";
// Where the cache keeps its files in the storage root.
constexpr std::string_view kCacheFolder = ".thumbnails";

int Failed(const std::string& what) {
  std::fprintf(stderr, "photo_shelf: %s\n", what.c_str());
  return 1;
}

// Runs work(i) for every i below `count` on the cores this process may use; false when any
// returned false.
template <typename Work>
bool OnEveryCore(size_t count, const Work& work) {
  std::atomic<size_t> next = 0;
  std::atomic<bool> ok = true;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < UsableCores(); ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < count && ok; i = next++) {
        if (!work(i)) ok = false;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return ok;
}

std::string PhotoName(size_t i) { return fmt::format("photo-{:05}.jpg", i); }

int Make(const std::string& root, size_t count, size_t distinct) {
  const std::string folder = JoinPath(JoinPath(root, "storage"), kFolder);
  if (auto made = MakeDirs(folder); !made) return Failed(made.error().Message());
  std::atomic<size_t> bytes = 0;
  const bool made = OnEveryCore(distinct, [&](size_t i) {
    std::string jpeg = imaging::fixtures::EncodeJPEG(
        bench::Scene(kWidth, kHeight, static_cast<uint32_t>(i * 5 + 11)), {.quality = kQuality});
    bytes += jpeg.size();
    return WriteFileAtomic(JoinPath(folder, PhotoName(i)), jpeg, {.flush = false}).has_value();
  });
  if (!made) return Failed("writing the photos");
  for (size_t i = distinct; i < count; ++i) {
    const std::string from = JoinPath(folder, PhotoName(i % distinct));
    const std::string to = JoinPath(folder, PhotoName(i));
    if (::link(from.c_str(), to.c_str()) != 0)
      return Failed(ErrnoError("link", to, errno).Message());
  }
  std::printf("%zu photos of %dx%d at quality %d, %.1f MiB on average, %zu names\n", distinct,
              kWidth, kHeight, kQuality,
              static_cast<double>(bytes) / static_cast<double>(distinct) / 1024 / 1024, count);
  return 0;
}

thumbs::Cache ProgramCache(const std::string& root) {
  thumbs::Options options;
  options.Root = [root] { return root; };
  options.TileScale = [] { return 1; };
  return thumbs::Cache(std::move(options));
}

// The stored files' paths, from the store's listing.
Result<std::vector<std::string>> StoredPaths(const std::string& root) {
  storage::Store store({.Root = [root] { return root; }});
  auto files = store.List(Context::Background());
  if (!files) return Fail(files.error());
  std::vector<std::string> paths;
  for (const auto& file : *files) {
    auto abs = store.AbsPath(file);
    if (!abs) return Fail(abs.error());
    paths.push_back(std::move(*abs));
  }
  return paths;
}

int Fit(const std::string& root) {
  auto paths = StoredPaths(root);
  if (!paths) return Failed(paths.error().Message());
  // The names of each photo on the disk, by its inode.
  std::map<ino_t, std::vector<std::string>> photos;
  for (const auto& path : *paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Failed(ErrnoError("stat", path, errno).Message());
    photos[st.st_ino].push_back(path);
  }
  std::vector<std::vector<std::string>> names;
  for (auto& [inode, these] : photos) names.push_back(std::move(these));

  thumbs::Cache cache = ProgramCache(root);
  const std::string cache_folder = JoinPath(root, kCacheFolder);
  const auto start = SteadyClock::now();
  const bool fitted = OnEveryCore(names.size(), [&](size_t i) {
    auto made = cache.Ensure(Context::Background(), names[i].front());
    if (!made) {
      std::fprintf(stderr, "photo_shelf: %s: %s\n", names[i].front().c_str(),
                   made.error().Message().c_str());
      return false;
    }
    const std::string copy = JoinPath(root, *made);
    for (size_t n = 1; n < names[i].size(); ++n) {
      struct stat st;
      if (::stat(names[i][n].c_str(), &st) != 0) return false;
      const std::string name =
          thumbs::TileName(thumbs::key(names[i][n], st.st_mtim, st.st_size), thumbs::TileBoxAt(1));
      if (::link(copy.c_str(), JoinPath(cache_folder, name).c_str()) != 0) return false;
    }
    return true;
  });
  if (!fitted) return Failed("making the tile copies");
  const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  std::printf("%zu tile copies made in %.0f ms on %u cores, %.0f ms a photo of one core's time\n",
              names.size(), ms, UsableCores(),
              ms * UsableCores() / static_cast<double>(names.size()));
  return 0;
}

int List(const std::string& root) {
  storage::Store store({.Root = [root] { return root; }});
  auto files = store.List(Context::Background());
  if (!files) return Failed(files.error().Message());
  thumbs::Cache cache = ProgramCache(root);
  *files = cache.Attach(std::move(*files),
                        [&store](const domain::StoredFile& f) { return store.AbsPath(f); });
  std::string out;
  json::AppendText(out, *files);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "make") {
    return Make(args[1], std::stoul(args[2]), std::stoul(args[3]));
  }
  if (args.size() == 2 && args[0] == "fit") return Fit(args[1]);
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  std::fprintf(stderr, "usage: photo_shelf make ROOT COUNT DISTINCT | fit ROOT | list ROOT\n");
  return 2;
}
