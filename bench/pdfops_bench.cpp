// PDF operations against reference tools on the same files in the same run:
//   (a) merging 10 documents of 200 pages, against `qpdf --empty --pages ... -- out.pdf`;
//   (b) compressing 12 pages of 12-megapixel photographs with "recommended", against
//       Ghostscript's `-dPDFSETTINGS=/ebook` (time and output size);
//   (c) Create from 20 photographs (our figure only).
// Each side reads its inputs from files and writes its output to a file. Every figure is the
// best of a few rounds.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "documents.hpp"
#include "imaging/fixtures.hpp"
#include "imaging/imaging.hpp"
#include "pdfops/pdfops.hpp"

extern char** environ;

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Read(const std::string& path) {
  auto bytes = ReadFile(path);
  if (!bytes) std::abort();
  return std::move(*bytes);
}

void Write(const std::string& path, std::string_view data) {
  if (!WriteFileAtomic(path, data, {.flush = false})) std::abort();
}

// Runs a tool and gives its wall time, or -1 when it is missing or fails.
double Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Ms(Clock::now() - start);
}

void MergeBench(const std::string& dir) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(fmt::format("{}/text-{}.pdf", dir, i));
    Write(files.back(), bench::TextDocument(200, i));
  }
  double ours = 1e18, reference = 1e18;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    std::vector<std::string> inputs;
    for (const auto& f : files) inputs.push_back(Read(f));
    std::vector<std::string_view> views(inputs.begin(), inputs.end());
    pdfops::Combined merged = pdfops::Merge(Context::Background(), views);
    if (!merged.pdf || merged.merged != 10) std::abort();
    Write(dir + "/merged-tovik.pdf", *merged.pdf);
    ours = std::min(ours, Ms(Clock::now() - start));

    std::vector<std::string> args = {"qpdf", "--empty", "--pages"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--", dir + "/merged-qpdf.pdf"});
    double t = Run(args);
    if (t < 0) {
      std::printf("(a) qpdf failed or is missing (Debian package qpdf)\n");
      return;
    }
    reference = std::min(reference, t);
  }
  std::printf("(a) merging 10 documents of 200 pages (%zu KiB each):\n",
              Read(files[0]).size() / 1024);
  std::printf("    tovik   %9.1f ms\n    qpdf    %9.1f ms\n", ours, reference);
  std::printf("    ratio   %9.2f (target at most 1.10)\n", ours / reference);
}

// Compressing the document with "recommended", against Ghostscript's /ebook.
void CompressOne(const std::string& dir, const std::string& label, const std::string& pdf) {
  const std::string in = fmt::format("{}/{}.pdf", dir, label);
  Write(in, pdf);
  const pdfops::Preset preset = pdfops::Presets().at("recommended");
  double ours = 1e18, reference = 1e18;
  size_t our_size = 0, reference_size = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    std::string bytes = Read(in);
    Result<pdfops::Compressed> out = pdfops::Compress(Context::Background(), bytes, preset);
    if (!out) std::abort();
    Write(in + ".tovik.pdf", out->pdf);
    ours = std::min(ours, Ms(Clock::now() - start));
    our_size = out->pdf.size();

    double t = Run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-dPDFSETTINGS=/ebook", "-sOutputFile=" + in + ".gs.pdf", in});
    if (t < 0) {
      std::printf("(b) gs failed or is missing (Debian package ghostscript)\n");
      return;
    }
    reference = std::min(reference, t);
    reference_size = Read(in + ".gs.pdf").size();
  }
  std::printf("    %s, input %zu KiB:\n", label.c_str(), pdf.size() / 1024);
  std::printf("      tovik   %9.1f ms  %8zu KiB\n", ours, our_size / 1024);
  std::printf("      gs      %9.1f ms  %8zu KiB\n", reference, reference_size / 1024);
  std::printf(
      "      time ratio %6.2f (target at most 0.25), size ratio %6.2f (target at most 1.5)\n",
      ours / reference, static_cast<double>(our_size) / static_cast<double>(reference_size));
}

void CompressBench(const std::string& dir, const std::vector<std::string>& photos) {
  std::printf("(b) compressing 12 pages of 12-megapixel photographs (\"recommended\", %u cores):\n",
              std::thread::hardware_concurrency());
  // As the shelf makes it: Create puts each photograph on a page of its own size.
  std::vector<pdfops::Source> sources;
  for (int i = 0; i < 12; ++i) sources.push_back({photos[static_cast<size_t>(i)], false});
  pdfops::Combined created = pdfops::Create(Context::Background(), sources);
  if (!created.pdf) std::abort();
  CompressOne(dir, "photo-sized pages (made by Create)", *created.pdf);

  // The same photographs placed on A4 pages, where /ebook scales them down to 150 dpi.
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
  CompressOne(dir, "A4 pages",
              std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()));
}

void CreateBench(const std::vector<std::string>& photo_files) {
  double ours = 1e18;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    std::vector<pdfops::Source> sources;
    for (const auto& f : photo_files) sources.push_back({Read(f), false});
    pdfops::Combined created = pdfops::Create(Context::Background(), sources);
    if (!created.pdf || created.merged != 20) std::abort();
    ours = std::min(ours, Ms(Clock::now() - start));
  }
  std::printf("(c) Create from 20 photographs of 12 megapixels:\n");
  std::printf("    tovik   %9.1f ms (%.1f ms a photograph)\n", ours, ours / 20);
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/tovik-pdfops-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string dir = dir_template;

  MergeBench(dir);

  std::vector<std::string> photos, photo_files;
  for (int i = 0; i < 20; ++i) {
    photos.push_back(
        imaging::fixtures::EncodeJPEG(bench::NoisyPhoto(4000, 3000, 100 + i), {.quality = 90}));
    photo_files.push_back(fmt::format("{}/photo-{}.jpg", dir, i));
    Write(photo_files.back(), photos.back());
  }
  CompressBench(dir, photos);
  CreateBench(photo_files);

  Run({"rm", "-rf", dir});
  return 0;
}
