// What the thumbnail cache makes of camera photographs and of PDFs, as the program makes it when a
// tile first asks, each beside a reference tool on the same files in the same run, in turns, both
// on one core:
//  - photographs (12 to 16 megapixels, as cameras write them: quality 96 to 99, 4:2:2 chroma, an
//    EXIF block with an embedded thumbnail, restart markers, orientation 6 and 8, one progressive
//    file, and content with a photograph's detail rather than noise) to the copies fitted to their
//    tiles, beside vipsthumbnail making copies of the same size, and beside it less its
//    start-up, as the program making the copies has started already;
//  - the first pages of PDFs to previews, beside pdftocairo alone rendering them;
// and SizeOf over 10,000 files as the file store reads them.
//
// The inputs are made by other processes, and each round of ours runs in a fresh process with an
// empty cache, as the program meets them: nothing is warm in its heap. Each round prints both
// figures, their ratio and the load; the figure is the median of the rounds' ratios.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "documents.hpp"
#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"
#include "photos.hpp"
#include "platform/thumbnails.hpp"
#include "processes.hpp"
#include "thumbs/cache.hpp"

namespace {

using namespace tovik;
using namespace tovik::imaging;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kDocuments = 8;
constexpr std::string_view kBench = "imaging_bench";
// Where the cache keeps its files in the storage root.
constexpr std::string_view kCacheFolder = ".thumbnails";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Photo {
  int width, height;
  fixtures::JPEGOptions options;
};

using Chroma = fixtures::JPEGOptions::Chroma;
// What a few cameras write at their finest setting.
const Photo kPhotos[] = {
    {4000, 3000, {.quality = 97, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000,
     3000,
     {.quality = 98,
      .orientation = 6,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 2}},
    {4608,
     3456,
     {.quality = 96,
      .orientation = 6,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 1}},
    {4032, 3024, {.quality = 99, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000,
     3000,
     {.quality = 96,
      .orientation = 8,
      .progressive = true,
      .thumbnail = 160,
      .chroma = Chroma::k422}},
    {4896,
     3264,
     {.quality = 97,
      .orientation = 1,
      .thumbnail = 160,
      .chroma = Chroma::k422,
      .restart_rows = 4}},
    {4032, 3024, {.quality = 98, .orientation = 6, .thumbnail = 160, .chroma = Chroma::k422}},
    {4000, 3000, {.quality = 99, .orientation = 1, .thumbnail = 160, .chroma = Chroma::k422}},
};

std::string PhotoPath(const std::string& dir, size_t i) {
  return fmt::format("{}/photo-{}.jpg", dir, i);
}
// A picture so small that vipsthumbnail's run on it is its start-up.
std::string TinyPath(const std::string& dir) { return dir + "/tiny.jpg"; }
std::string DocumentPath(const std::string& dir, int i) {
  return fmt::format("{}/document-{}.pdf", dir, i);
}

// In a process of its own: writes the photographs and prints their total size.
int MakePhotos(const std::string& dir) {
  size_t bytes = 0;
  for (size_t i = 0; i < std::size(kPhotos); ++i) {
    const Photo& photo = kPhotos[i];
    std::string jpeg = fixtures::EncodeJPEG(
        bench::Scene(photo.width, photo.height, static_cast<uint32_t>(i + 7)), photo.options);
    bytes += jpeg.size();
    if (!WriteFileAtomic(PhotoPath(dir, i), jpeg, {.flush = false})) return 1;
  }
  if (!WriteFileAtomic(TinyPath(dir), fixtures::EncodeJPEG(fixtures::Pattern(16, 16)),
                       {.flush = false})) {
    return 1;
  }
  std::printf("%zu\n", bytes);
  return 0;
}

// In a process of its own: the PDFs whose first pages the cache previews.
int MakeDocuments(const std::string& dir) {
  for (int i = 0; i < kDocuments; ++i) {
    if (!WriteFileAtomic(DocumentPath(dir, i), bench::TextDocument(20, i), {.flush = false})) {
      return 1;
    }
  }
  std::printf("made\n");
  return 0;
}

// The thumbnail cache over the storage root `root`, as the program sets it up on a display of
// scale 1, with the PDF renderer as its one source.
thumbs::Cache ProgramCache(const std::string& root) {
  thumbs::Options options;
  options.Root = [root] { return root; };
  options.Sources = {
      [](const Context& ctx, const std::string& path, int size) -> Result<std::optional<Image>> {
        auto image = platform::PDFThumbnail(ctx, path, size);
        if (!image) return Fail(image.error());
        return std::move(*image);
      }};
  options.TileScale = [] { return 1; };
  return thumbs::Cache(std::move(options));
}

// In a fresh process: the cache's picture of each of `files` (beneath `root`), made as the
// program makes it when a tile first asks, and the milliseconds per file.
int Previews(const std::string& root, const std::vector<std::string>& files) {
  thumbs::Cache cache = ProgramCache(root);
  const auto start = Clock::now();
  for (const auto& file : files) {
    auto made = cache.Ensure(Context::Background(), file);
    if (!made) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), made.error().Message().c_str());
      return 1;
    }
  }
  std::printf("%f\n", Ms(Clock::now() - start) / static_cast<double>(files.size()));
  return 0;
}

std::vector<std::string> PhotoPaths(const std::string& dir) {
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(kPhotos); ++i) files.push_back(PhotoPath(dir, i));
  return files;
}

std::vector<std::string> DocumentPaths(const std::string& dir) {
  std::vector<std::string> files;
  for (int i = 0; i < kDocuments; ++i) files.push_back(DocumentPath(dir, i));
  return files;
}

// The longer side of a photo's tile copy: the photo upright, scaled to cover the tile's box.
int TileSide(const Photo& photo) {
  double w = photo.width, h = photo.height;
  if (photo.options.orientation >= 5) std::swap(w, h);
  const thumbs::TileBox box = thumbs::TileBoxAt(1);
  const double scale = std::max(box.width / w, box.height / h);
  return static_cast<int>(std::ceil(std::max(w, h) * scale));
}

// One fresh process of ours over `mode`'s files, with the cache emptied first: ms per file.
double OursPerFile(const std::string& dir, const char* mode, const std::string& errors) {
  std::filesystem::remove_all(JoinPath(dir, kCacheFolder));
  return std::stod(bench::RunSelf(kBench, {mode, dir}, errors));
}

struct VipsRound {
  double per_file;  // -1 when it failed
  double start_up_per_file;
};

// vipsthumbnail making the same copies: one run per size of copy, so its start-up is spread
// over the files of that size; ms per file. Its start-up, runs on a tiny picture for each of
// those runs, is measured too: the thumbnail cache makes its copies in a program that has
// started already.
VipsRound VipsPerFile(const std::string& dir) {
  std::map<int, std::vector<std::string>> by_side;
  for (size_t i = 0; i < std::size(kPhotos); ++i) {
    by_side[TileSide(kPhotos[i])].push_back(PhotoPath(dir, i));
  }
  double total = 0, start_up = 0;
  for (const auto& [side, files] : by_side) {
    std::vector<std::string> args = {"vipsthumbnail", "-s", std::to_string(side), "-o",
                                     "%s_vips.png"};
    args.insert(args.end(), files.begin(), files.end());
    const double ms = bench::TimedRun(args);
    // The median of three, as one run on a busy core can be held up.
    std::vector<double> tiny;
    for (int i = 0; i < 3; ++i) {
      tiny.push_back(
          bench::TimedRun({"vipsthumbnail", "-s", "8", "-o", "%s_vips.png", TinyPath(dir)}));
    }
    std::ranges::sort(tiny);
    if (ms < 0 || tiny[0] < 0) return {-1, 0};
    total += ms;
    start_up += tiny[1];
  }
  const double files = static_cast<double>(std::size(kPhotos));
  return {total / files, start_up / files};
}

// pdftocairo alone rendering each first page at the preview's size: ms per file.
double PdftocairoPerFile(const std::string& dir) {
  double total = 0;
  for (const auto& file : DocumentPaths(dir)) {
    const double ms =
        bench::TimedRun({"pdftocairo", "-png", "-singlefile", "-f", "1", "-l", "1", "-scale-to",
                         std::to_string(thumbs::kSize), file, file + "_pdftocairo"});
    if (ms < 0) return -1;
    total += ms;
  }
  return total / kDocuments;
}

int Run() {
  // One core for us and for the children we start.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  ::setenv("VIPS_CONCURRENCY", "1", 1);

  bench::TempFolder dir("tovik-imaging-bench");
  const std::string errors = dir.Path() + "/errors.txt";
  const size_t bytes = std::stoul(bench::RunSelf(kBench, {"--make", dir.Path()}, errors));
  bench::RunSelf(kBench, {"--make-documents", dir.Path()}, errors);
  const std::vector<std::string> files = PhotoPaths(dir.Path());

  std::printf(
      "%zu camera-like JPEGs of 12 to 16 MP (q96-99, 4:2:2, %zu KiB on average) to their tile "
      "copies (covering %d x %d), one core, ms per file, each round of ours a fresh process "
      "making the copies through the thumbnail cache:\n",
      files.size(), bytes / 1024 / files.size(), thumbs::TileBoxAt(1).width,
      thumbs::TileBoxAt(1).height);
  bench::RatioRounds tiles("tovik", "vipsthumbnail");
  std::vector<double> start_ups;
  tiles.InTurns(
      kRounds, [&] { return OursPerFile(dir.Path(), "--tiles", errors); },
      [&] {
        const VipsRound round = VipsPerFile(dir.Path());
        start_ups.push_back(round.start_up_per_file);
        return round.per_file;
      });
  if (tiles.Ratios().empty()) {
    std::printf("  vipsthumbnail failed or is missing (Debian package libvips-tools)\n");
  } else {
    std::printf("  %s\n", tiles.Summary("goal at most 0.50").c_str());
    std::printf(
        "  the same rounds with vipsthumbnail's start-up taken out, as ours starts no process "
        "(loads read as they are printed):\n");
    bench::RatioRounds bare("tovik", "vipsthumbnail less its start-up");
    for (size_t i = 0; i < tiles.Ours().size(); ++i) {
      const double theirs = tiles.Theirs()[i];
      bare.Add(tiles.Ours()[i], theirs < 0 ? -1 : theirs - start_ups[i]);
    }
    std::printf("  %s\n", bare.Summary().c_str());
  }

  std::printf(
      "the first pages of %d PDFs of 20 pages to %d px previews through the thumbnail cache "
      "(pdftocairo, read back, fitted, encoded and written) beside pdftocairo alone, ms per "
      "file:\n",
      kDocuments, thumbs::kSize);
  bench::RatioRounds previews("tovik", "pdftocairo");
  previews.InTurns(
      kRounds, [&] { return OursPerFile(dir.Path(), "--pdf-previews", errors); },
      [&] { return PdftocairoPerFile(dir.Path()); });
  if (previews.Ratios().empty()) {
    std::printf("  pdftocairo failed or is missing (Debian package poppler-utils)\n");
  } else {
    std::printf("  %s\n", previews.Summary().c_str());
  }

  // Files of every format the file store sizes, in turn, read as the store reads them.
  const Image small = fixtures::Pattern(640, 480);
  const std::string samples[] = {
      *EncodePNG(small),
      *ReadFile(files[0]),
      *ReadFile(files[1]),
      fixtures::EncodeJPEG(small, {.orientation = 6}),
      fixtures::EncodeGIF(640, 480, {0, 0xffffff},
                          {{.width = 2, .height = 2, .indices = {0, 1, 1, 0}}}),
      fixtures::EncodeTIFF(fixtures::Pattern(20, 20)),  // libtiff writes the directory last
      fixtures::EncodeWebP(small, false),
      R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">)",
  };
  constexpr int kFilesSized = 10000;
  int64_t total = 0;
  auto start = Clock::now();
  for (int i = 0; i < kFilesSized; ++i) {
    const std::string& s = samples[i % std::size(samples)];
    auto size = SizeOf(MemoryReader(s));
    if (!size) bench::Die(kBench, "SizeOf failed");
    total += size->width;
  }
  double us = Ms(Clock::now() - start) * 1000 / kFilesSized;
  std::printf("SizeOf over %d files: %.2f us per file (checksum %lld)\n", kFilesSized, us,
              static_cast<long long>(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view mode = argv[1];
    if (mode == "--make") return MakePhotos(argv[2]);
    if (mode == "--make-documents") return MakeDocuments(argv[2]);
    if (mode == "--tiles") return Previews(argv[2], PhotoPaths(argv[2]));
    if (mode == "--pdf-previews") return Previews(argv[2], DocumentPaths(argv[2]));
  }
  return bench::Main(Run);
}
