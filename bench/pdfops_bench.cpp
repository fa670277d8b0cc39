// PDF operations against reference tools on the same files in the same run, in turns:
//   (a) merging 10 documents of 200 pages, against `qpdf --empty --pages ... -- out.pdf`;
//   (b) compressing 12 pages of 12-megapixel photographs with "recommended", against
//       Ghostscript's `-dPDFSETTINGS=/ebook` (time, output size and peak memory);
//   (c) Create from 20 photographs (our figure only; jobs_bench puts it beside ImageMagick).
// Each side reads its inputs from files and writes its output to a file. The inputs are made by
// another process, and each run of ours is a fresh process, as the program meets them: nothing is
// warm in its heap; ours prints its split (read, the operation, write). The two sides run in turns;
// each round prints both times, their ratio and the load, and each figure is the median of the
// rounds' ratios (the split and sizes are those of our median round).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/cores.hpp"
#include "base/files.hpp"
#include "documents.hpp"
#include "imaging/imaging.hpp"
#include "imaging/testing/fixtures.hpp"
#include "pdfops/pdfops.hpp"
#include "processes.hpp"

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kPhotos = 20;
constexpr std::string_view kBench = "pdfops_bench";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Read(const std::string& path) {
  auto bytes = ReadFile(path);
  if (!bytes) bench::Die(kBench, "reading " + path + ": " + bytes.error().Message());
  return std::move(*bytes);
}

void Write(const std::string& path, std::string_view data) {
  if (!WriteFileAtomic(path, data, {.flush = false})) bench::Die(kBench, "writing " + path);
}

std::string TextPath(const std::string& dir, int i) {
  return fmt::format("{}/text-{}.pdf", dir, i);
}
std::string PhotoPath(const std::string& dir, int i) {
  return fmt::format("{}/photo-{}.jpg", dir, i);
}
std::string PhotoPagesPath(const std::string& dir) { return dir + "/photo-sized pages.pdf"; }
std::string A4Path(const std::string& dir) { return dir + "/A4 pages.pdf"; }

// The same photographs placed on A4 pages, where /ebook scales them down to 150 dpi.
std::string A4Pages(const std::vector<std::string>& photos) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper helper(pdf);
  for (int i = 0; i < 12; ++i) {
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, photos[static_cast<size_t>(i)]);
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width 4000 /Height 3000 /BitsPerComponent 8 "
        "/ColorSpace /DeviceRGB /Filter /DCTDecode >>"));
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 842 595] /Resources << /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&pdf, "q 793 0 0 595 24 0 cm /Im0 Do Q"));
    helper.addPage(page, false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// In a process of its own: every input file.
int MakeInputs(const std::string& dir) {
  for (int i = 0; i < 10; ++i) Write(TextPath(dir, i), bench::TextDocument(200, i));
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back(
        imaging::fixtures::EncodeJPEG(bench::NoisyPhoto(4000, 3000, 100 + i), {.quality = 90}));
    Write(PhotoPath(dir, i), photos.back());
  }
  // As the shelf makes it: Create puts each photograph on a page of its own size.
  std::vector<pdfops::Source> sources;
  for (int i = 0; i < 12; ++i) sources.emplace_back(photos[static_cast<size_t>(i)], false);
  pdfops::Combined created = pdfops::Create(Context::Background(), sources);
  if (!created.pdf) return 1;
  Write(PhotoPagesPath(dir), *created.pdf);
  Write(A4Path(dir), A4Pages(photos));
  std::printf("made\n");
  return 0;
}

// What one fresh run of ours took: reading, the operation and writing, the output's size and the
// process's peak memory.
struct Split {
  double read = 0, op = 0, write = 0;
  size_t size = 0;
  long peak_kib = 0;
  double Total() const { return read + op + write; }
  bool operator<(const Split& other) const { return Total() < other.Total(); }
};

// In a fresh process: one operation ("merge", "compress" or "create") on `in` (a folder, or a
// PDF to compress), written to `out`; prints its Split.
int Operate(std::string_view op, const std::string& in, const std::string& out) {
  auto t0 = Clock::now();
  std::vector<std::string> inputs;
  if (op == "merge") {
    for (int i = 0; i < 10; ++i) inputs.push_back(Read(TextPath(in, i)));
  } else if (op == "compress") {
    inputs.push_back(Read(in));
  }
  auto t1 = Clock::now();
  std::string result;
  if (op == "merge") {
    std::vector<std::string_view> views(inputs.begin(), inputs.end());
    pdfops::Combined merged = pdfops::Merge(Context::Background(), views);
    if (!merged.pdf || merged.merged != 10) return 1;
    result = std::move(*merged.pdf);
  } else if (op == "compress") {
    auto compressed =
        pdfops::Compress(Context::Background(), inputs[0], pdfops::Presets().at("recommended"));
    if (!compressed) return 1;
    result = std::move(compressed->pdf);
  } else {
    // Create reads its sources itself, each on a worker when its turn comes.
    std::vector<pdfops::Source> sources;
    for (int i = 0; i < kPhotos; ++i) {
      sources.emplace_back([path = PhotoPath(in, i)] { return ReadFile(path); }, false);
    }
    pdfops::Combined created = pdfops::Create(Context::Background(), sources);
    if (!created.pdf || created.merged != kPhotos) return 1;
    result = std::move(*created.pdf);
  }
  auto t2 = Clock::now();
  Write(out, result);
  auto t3 = Clock::now();
  std::printf("%f %f %f %zu %ld\n", Ms(t1 - t0), Ms(t2 - t1), Ms(t3 - t2), result.size(),
              bench::SelfStatusKiB("VmHWM:"));
  return 0;
}

// kRounds fresh runs of ours, in turns with `reference` when there is one, each round printed
// in `rounds` (ours alone with the load when there is none); our median round. `peaks` gets the
// peak memory of both sides in each round.
Split Rounds(const std::string& errors, const std::vector<std::string>& ours,
             const std::vector<std::string>& reference, bench::RatioRounds& rounds,
             bench::RatioRounds* peaks = nullptr) {
  std::vector<Split> runs;
  std::vector<long> ours_peaks, reference_peaks;
  // Once both sides of a round have run.
  auto add_peaks = [&] {
    if (peaks && ours_peaks.size() == reference_peaks.size()) {
      peaks->Add(static_cast<double>(ours_peaks.back()),
                 static_cast<double>(reference_peaks.back()));
    }
  };
  auto run_ours = [&] {
    std::istringstream line(bench::RunSelf(kBench, ours, errors));
    Split got;
    line >> got.read >> got.op >> got.write >> got.size >> got.peak_kib;
    ours_peaks.push_back(got.peak_kib);
    add_peaks();
    runs.push_back(got);
    return got.Total();
  };
  if (reference.empty()) {
    for (int round = 0; round < kRounds; ++round) {
      const double ms = run_ours();
      std::printf("    round %d: %.1f ms, load %.2f\n", round + 1, ms, bench::Load());
    }
  } else {
    rounds.InTurns(kRounds, run_ours, [&] {
      std::vector<std::string> measure = reference;
      measure.insert(measure.begin(), "--measure");
      std::istringstream line(bench::RunSelf(kBench, measure, errors));
      bench::Ran ran;
      line >> ran.ms >> ran.peak_kib;
      reference_peaks.push_back(ran.ms < 0 ? -1 : ran.peak_kib);
      add_peaks();
      return ran.ms;
    });
  }
  std::sort(runs.begin(), runs.end());
  return runs[(runs.size() - 1) / 2];
}

std::string Splits(const Split& s) {
  return fmt::format("read {:.1f}, operation {:.1f}, write {:.1f}", s.read, s.op, s.write);
}

void MergeBench(const std::string& dir, const std::string& errors) {
  std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
  for (int i = 0; i < 10; ++i) args.push_back(TextPath(dir, i));
  args.insert(args.end(), {"--", dir + "/merged-qpdf.pdf"});
  std::printf("(a) merging 10 documents of 200 pages (%zu KiB each):\n",
              Read(TextPath(dir, 0)).size() / 1024);
  bench::RatioRounds rounds("tovik", "qpdf");
  Split ours = Rounds(errors, {"--operate", "merge", dir, dir + "/merged-tovik.pdf"}, args, rounds);
  std::printf("    tovik's median round %.1f ms (%s)\n", ours.Total(), Splits(ours).c_str());
  if (rounds.Ratios().empty()) {
    std::printf("    qpdf failed or is missing (Debian package qpdf)\n");
    return;
  }
  std::printf("    %s\n", rounds.Summary("target at most 1.10").c_str());
}

// Compressing a document with "recommended", against Ghostscript's /ebook; `goal` is the time's.
void CompressOne(const std::string& in, const std::string& errors, std::string_view goal) {
  std::printf("    %s, input %zu KiB:\n", BaseName(in).c_str(), Read(in).size() / 1024);
  bench::RatioRounds rounds("tovik", "gs");
  bench::RatioRounds peaks("tovik's peak", "gs's", "KiB");
  Split ours = Rounds(errors, {"--operate", "compress", in, in + ".tovik.pdf"},
                      {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                       "-dPDFSETTINGS=/ebook", "-sOutputFile=" + in + ".gs.pdf", in},
                      rounds, &peaks);
  std::printf("      tovik's median round %.1f ms, %zu KiB (%s)\n", ours.Total(), ours.size / 1024,
              Splits(ours).c_str());
  if (rounds.Ratios().empty()) {
    std::printf("      gs failed or is missing (Debian package ghostscript)\n");
    return;
  }
  const size_t reference_size = Read(in + ".gs.pdf").size();
  std::printf("      time: %s\n", rounds.Summary(goal).c_str());
  std::printf("      size: gs %zu KiB, ratio %.2f (target at most 1.5)\n", reference_size / 1024,
              static_cast<double>(ours.size) / static_cast<double>(reference_size));
  std::printf("      peak memory: %s\n", peaks.Summary("target at most 3").c_str());
}

int Run() {
  bench::TempFolder dir("tovik-pdfops-bench");
  const std::string errors = dir.Path() + "/errors.txt";
  bench::RunSelf(kBench, {"--make", dir.Path()}, errors);

  MergeBench(dir.Path(), errors);
  std::printf("(b) compressing 12 pages of 12-megapixel photographs (\"recommended\", %u cores):\n",
              UsableCores());
  CompressOne(PhotoPagesPath(dir.Path()), errors,
              "target at most 0.5 at a load of twice the cores, 0.25 on a quiet machine");
  CompressOne(A4Path(dir.Path()), errors, "target at most 0.25");

  std::printf("(c) Create from %d photographs of 12 megapixels (%u cores):\n", kPhotos,
              UsableCores());
  bench::RatioRounds none("tovik", "");
  Split created =
      Rounds(errors, {"--operate", "create", dir.Path(), dir.Path() + "/created.pdf"}, {}, none);
  std::printf("    tovik's median round %.1f ms (%.1f ms a photograph; %s)\n", created.Total(),
              created.Total() / kPhotos, Splits(created).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--make") return MakeInputs(argv[2]);
  // The reference run from a fresh, small process: a program's peak memory counts that of the
  // process it was started from, which here would be this benchmark's.
  if (argc >= 3 && std::string_view(argv[1]) == "--measure") {
    const bench::Ran ran = bench::RunMeasured(std::vector<std::string>(argv + 2, argv + argc));
    std::printf("%f %ld\n", ran.ms, ran.peak_kib);
    return 0;
  }
  if (argc == 5 && std::string_view(argv[1]) == "--operate") {
    return Operate(argv[2], argv[3], argv[4]);
  }
  return bench::Main(Run);
}
