// The artifact jobs through Router::Dispatch, as a page starts them, beside the direct library
// calls on the same files in the same run; the progress updates each job sends; the merge's
// peak memory beside `qpdf --empty --pages`; and one PDF of 20 photographs of 12 megapixels
// beside ImageMagick's `convert`, the photographs made by another process and each Create of
// ours a fresh process, as the program meets them. The two sides run in turns; each round prints
// both times, their ratio and the load, and each figure is the median of the rounds' ratios.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/atomic_write.hpp"
#include "base/cores.hpp"
#include "base/files.hpp"
#include "documents.hpp"
#include "imaging/testing/fixtures.hpp"
#include "pdfops/pdfops.hpp"
#include "processes.hpp"
#include "service/testing/harness.hpp"

namespace {

using namespace tovik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kBigPhotos = 20;
constexpr std::string_view kBench = "jobs_bench";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Read(const std::string& path) {
  auto bytes = ReadFile(path);
  if (!bytes) std::abort();
  return std::move(*bytes);
}

void Write(const std::string& path, std::string_view data) {
  if (!WriteFileAtomic(path, data, {.flush = false})) std::abort();
}

// A result written as the store writes a created file: flushed to disk before it counts.
void WriteFlushed(const std::string& path, std::string_view data) {
  if (!WriteFileAtomic(path, data)) std::abort();
}

// What `run` took.
double Timed(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return Ms(Clock::now() - start);
}

// kRounds of `ours` and `direct` in turns, each round printed; the summary.
std::string InTurns(const std::function<void()>& ours, const std::function<void()>& direct) {
  bench::RatioRounds rounds("dispatch", "direct");
  rounds.InTurns(
      kRounds, [&] { return Timed(ours); }, [&] { return Timed(direct); });
  return rounds.Summary("target at most 1.05");
}

using bench::Ran;

bool ReadFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Starts programs from a small process forked before the benchmark grows, so the peak memory a
// program reports is its own and not this process's, which an exec would inherit.
class Spawner {
 public:
  Spawner() {
    if (::pipe(requests_) != 0 || ::pipe(answers_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(requests_[1]);
      ::close(answers_[0]);
      Serve();
      ::_exit(0);
    }
    ::close(requests_[0]);
    ::close(answers_[1]);
  }
  ~Spawner() {
    ::close(requests_[1]);
    ::waitpid(pid_, nullptr, 0);
    ::close(answers_[0]);
  }
  Ran Run(const std::vector<std::string>& args) {
    std::string message;
    for (const auto& a : args) message.append(a).push_back('\0');
    auto size = static_cast<uint32_t>(message.size());
    if (!WriteAll(requests_[1], std::string_view(reinterpret_cast<char*>(&size), 4), "spawner") ||
        !WriteAll(requests_[1], message, "spawner")) {
      std::abort();
    }
    Ran ran;
    if (!ReadFull(answers_[0], &ran, sizeof ran)) std::abort();
    return ran;
  }

 private:
  void Serve() {
    for (uint32_t size = 0; ReadFull(requests_[0], &size, 4);) {
      std::string message(size, '\0');
      if (!ReadFull(requests_[0], message.data(), size)) return;
      std::vector<std::string> args;
      for (size_t at = 0; at < message.size();) {
        size_t end = message.find('\0', at);
        args.push_back(message.substr(at, end - at));
        at = end + 1;
      }
      Ran ran = bench::RunMeasured(args);
      if (!WriteAll(answers_[1], std::string_view(reinterpret_cast<char*>(&ran), sizeof ran),
                    "spawner")) {
        return;
      }
    }
  }

  int requests_[2]{};
  int answers_[2]{};
  pid_t pid_ = -1;
};

// Debian's ImageMagick policy refuses the "PDF" coder and caps memory at 256 MiB; this one, put
// first on MAGICK_CONFIGURE_PATH, lets 20 photographs fit. The PDF is written through the same
// writer under its other name, "EPDF".
constexpr std::string_view kMagickPolicy = R"(<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
)";

// A photograph-like JPEG.
std::string Photo(int width, int height, uint32_t seed) {
  return imaging::fixtures::EncodeJPEG(bench::NoisyPhoto(width, height, seed), {.quality = 90});
}

// The service harness over `root`, on the system clock.
class Bench : public service::testing::Harness {
 public:
  explicit Bench(const std::string& root) : Harness(root) {
    fs::create_directories(root + "/storage/Jobs");
    if (!Start(Time::System)) std::abort();
  }

  // Stores `data` under Jobs/`name` and gives its record.
  domain::StoredFile Put(const std::string& name, std::string_view data) {
    Write(root_ + "/storage/Jobs/" + name, data);
    domain::StoredFile f;
    f.Name = name;
    f.Folder = "Jobs";
    f.Size = static_cast<int64_t>(data.size());
    return f;
  }
  std::string Path(const domain::StoredFile& f) const { return root_ + "/storage/Jobs/" + f.Name; }

  // Runs a job, deletes what it made, and gives the progress updates it sent.
  int Dispatch(const std::string& channel, const std::vector<domain::StoredFile>& files,
               const std::string& second = "null") {
    toast_.Clear();
    auto r = Call(channel, {json::Dump(json::Write(files)), second}, "pdf_tools");
    if (!r || r->is_null() || (r->is_array() && r->empty())) {
      std::fprintf(stderr, "%s failed\n", channel.c_str());
      std::abort();
    }
    for (const auto& made : r->is_array() ? *r : json::Value::array({*r})) {
      fs::remove(root_ + "/" + made.at("path").get<std::string>());
    }
    int updates = 0;
    for (const auto& call : toast_.Calls()) updates += call.starts_with("ToastProgress ");
    return updates;
  }
};

void Report(const std::string& summary, int updates) {
  std::printf("  %s\n  progress updates %d (at most 101)\n", summary.c_str(), updates);
}

std::vector<domain::StoredFile> MergeInputs(Bench& bench) {
  std::vector<domain::StoredFile> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(bench.Put(fmt::format("text-{}.pdf", i), bench::TextDocument(200, i)));
  }
  return files;
}

// The merge alone in a fresh process, so its peak memory is the merge's own.
int MergeOnly(const std::string& root) {
  Bench bench(root);
  std::vector<domain::StoredFile> files;
  for (int i = 0; i < 10; ++i) {
    domain::StoredFile f;
    f.Name = fmt::format("text-{}.pdf", i);
    f.Folder = "Jobs";
    files.push_back(f);
  }
  bench.Dispatch("merge-pdfs", files);
  return 0;
}

// The records of the photographs --make-photos stores.
std::vector<domain::StoredFile> BigPhotos(const std::string& root) {
  std::vector<domain::StoredFile> files;
  for (int i = 0; i < kBigPhotos; ++i) {
    domain::StoredFile f;
    f.Name = fmt::format("big-{}.jpg", i);
    f.Folder = "Jobs";
    f.Size = static_cast<int64_t>(fs::file_size(root + "/storage/Jobs/" + f.Name));
    files.push_back(f);
  }
  return files;
}

// In a process of its own: stores the photographs of the Create beside ImageMagick.
int MakePhotos(const std::string& root) {
  for (int i = 0; i < kBigPhotos; ++i) {
    Write(fmt::format("{}/storage/Jobs/big-{}.jpg", root, i), Photo(4000, 3000, 200u + i));
  }
  std::printf("made\n");
  return 0;
}

// In a fresh process: Create from the stored photographs as a page starts it, and its time.
int CreateOnly(const std::string& root) {
  Bench bench(root);
  const auto files = BigPhotos(root);
  std::printf("%f\n", Timed([&] { bench.Dispatch("create-pdf-from-files", files); }));
  return 0;
}

int Run() {
  bench::TempFolder folder("tovik-jobs-bench");
  const std::string root = folder.Path();
  const std::string out = root + "/out";
  const std::string errors = root + "/errors.txt";
  fs::create_directories(out);
  Write(root + "/policy.xml", kMagickPolicy);
  ::setenv("MAGICK_CONFIGURE_PATH", root.c_str(), 1);
  Spawner spawner;
  Bench bench(root);

  {  // zip-files: 200 MB of photographs, text and random bytes.
    std::vector<domain::StoredFile> files;
    std::string photo = Photo(2000, 1500, 1);
    std::string text;
    while (text.size() < 2'000'000)
      text += "A line of text that compresses well, again and again.\n";
    std::string noise = RandomBytes(2'000'000);
    int64_t total = 0;
    for (int i = 0; total < 200'000'000; ++i) {
      const std::string& data = i % 3 == 0 ? photo : i % 3 == 1 ? text : noise;
      files.push_back(bench.Put(fmt::format("file-{}.{}", i,
                                            i % 3 == 0   ? "jpg"
                                            : i % 3 == 1 ? "txt"
                                                         : "bin"),
                                data));
      total += static_cast<int64_t>(data.size());
    }
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(bench.Path(f));
    int updates = 0;
    std::printf("zip-files (200 MB):\n");
    std::string summary =
        InTurns([&] { updates = bench.Dispatch("zip-files", files); },
                [&] {
                  auto fd = OpenFile(out + "/direct.zip", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                  auto r = archive::Write(
                      Context::Background(),
                      [&](std::string_view b) { return WriteAll(fd->Get(), b, "zip"); },
                      archive::FilesAt(paths));
                  if (!r || ::fsync(fd->Get()) != 0 || !fd->Close()) std::abort();
                });
    Report(summary, updates);
    for (const auto& p : paths) fs::remove(p);
  }

  {  // merge-pdfs: 10 documents of 200 pages.
    auto files = MergeInputs(bench);
    int updates = 0;
    std::printf("merge-pdfs (10 x 200 p):\n");
    std::string summary =
        InTurns([&] { updates = bench.Dispatch("merge-pdfs", files); },
                [&] {
                  std::vector<std::string> inputs;
                  for (const auto& f : files) inputs.push_back(Read(bench.Path(f)));
                  std::vector<std::string_view> views(inputs.begin(), inputs.end());
                  auto merged = pdfops::Merge(Context::Background(), views);
                  if (!merged.pdf) std::abort();
                  WriteFlushed(out + "/merged.pdf", *merged.pdf);
                });
    Report(summary, updates);

    Ran mine = spawner.Run({"/proc/self/exe", "--merge-only", root});
    std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
    for (const auto& f : files) args.push_back(bench.Path(f));
    args.insert(args.end(), {"--", out + "/qpdf.pdf"});
    Ran qpdf = spawner.Run(args);
    if (qpdf.ms < 0) {
      std::printf("merge peak memory: qpdf failed or is missing (Debian package qpdf)\n");
    } else {
      std::printf(
          "merge peak memory: merge-pdfs in a process of its own %ld KiB, "
          "qpdf --empty --pages %ld KiB, ratio %.2f\n",
          mine.peak_kib, qpdf.peak_kib,
          static_cast<double>(mine.peak_kib) / static_cast<double>(qpdf.peak_kib));
    }
    for (const auto& f : files) fs::remove(bench.Path(f));
  }

  {  // compress-each-pdf: 5 scans of 4 A4 pages at 300 dpi.
    std::vector<domain::StoredFile> files;
    for (int i = 0; i < 5; ++i) {
      std::vector<pdfops::Source> pages;
      for (int p = 0; p < 4; ++p) {
        pages.push_back({Photo(2480, 3508, static_cast<uint32_t>(10 * i + p)), false});
      }
      auto scan = pdfops::Create(Context::Background(), pages);
      files.push_back(bench.Put(fmt::format("scan-{}.pdf", i), *scan.pdf));
    }
    int updates = 0;
    const auto& preset = pdfops::Presets().at("recommended");
    std::printf("compress-each-pdf (5):\n");
    std::string summary =
        InTurns([&] { updates = bench.Dispatch("compress-each-pdf", files, "\"recommended\""); },
                [&] {
                  for (const auto& f : files) {
                    auto c = pdfops::Compress(Context::Background(), Read(bench.Path(f)), preset);
                    if (!c) std::abort();
                    WriteFlushed(out + "/" + f.Name, c->pdf);
                  }
                });
    Report(summary, updates);
    for (const auto& f : files) fs::remove(bench.Path(f));
  }

  {  // create-pdf-from-files: 50 photographs of 2 megapixels.
    std::vector<domain::StoredFile> files;
    for (int i = 0; i < 50; ++i) {
      files.push_back(bench.Put(fmt::format("photo-{}.jpg", i), Photo(1600, 1200, 100u + i)));
    }
    int updates = 0;
    std::printf("create-pdf (50 photos):\n");
    std::string summary = InTurns([&] { updates = bench.Dispatch("create-pdf-from-files", files); },
                                  [&] {
                                    std::vector<pdfops::Source> sources;
                                    for (const auto& f : files)
                                      sources.push_back({Read(bench.Path(f)), false});
                                    auto made = pdfops::Create(Context::Background(), sources);
                                    if (!made.pdf) std::abort();
                                    WriteFlushed(out + "/created.pdf", *made.pdf);
                                  });
    Report(summary, updates);
    for (const auto& f : files) fs::remove(bench.Path(f));
  }

  {  // One PDF of 20 photographs of 12 megapixels, beside ImageMagick.
    bench::RunSelf(kBench, {"--make-photos", root}, errors);
    std::vector<std::string> args = {"convert"};
    for (const auto& f : BigPhotos(root)) args.push_back(bench.Path(f));
    args.insert(args.end(), {"-quality", "90", "EPDF:" + out + "/convert.pdf"});
    std::printf(
        "create-pdf (20 x 12 MP, %u cores), each of ours a fresh process, beside convert:\n",
        UsableCores());
    bench::RatioRounds rounds("create", "convert");
    rounds.InTurns(
        kRounds,
        [&] {
          return std::stod(bench::RunSelf(kBench, {"--create", root}, errors));
        },
        [&] { return spawner.Run(args).ms; });
    if (rounds.Ratios().empty()) {
      std::printf("  convert failed or is missing (Debian package imagemagick)\n");
    } else {
      std::printf("  %s\n", rounds.Summary("target at most 0.5").c_str());
    }
  }

  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--merge-only") return MergeOnly(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--make-photos") return MakePhotos(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--create") return CreateOnly(argv[2]);
  return bench::Main(Run);
}
