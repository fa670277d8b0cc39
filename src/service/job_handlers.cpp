// Artifact jobs: a zip, one PDF made of images and PDFs, a merged PDF, a compressed copy of each
// PDF, a merged and compressed PDF. Each runs inside its request, reports in the toast and
// stores its result through the file store's Create, so no half-written file ever shows.
#include "service/job_handlers.hpp"

#include <algorithm>
#include <optional>

#include "archive/archive.hpp"
#include "base/files.hpp"
#include "domain/extensions.hpp"
#include "pdfops/pdfops.hpp"
#include "service/batch.hpp"
#include "storage/store.hpp"

namespace tovik::service {
namespace {

// The PDF operations hold their inputs in memory; together they may not pass this.
constexpr int64_t kMaxJobBytes = int64_t{2} << 30;
// This text serves twice: as the whole toast when the inputs add up to too much, and as the start
// of the error readStored returns for a single file. The "2 GiB" is written out by hand, so it has
// to change together with kMaxJobBytes.
constexpr std::string_view kTooLarge = "The files are too large to process together (over 2 GiB)";

// The folder name takes effect only when folderMode is set too; either one alone leaves the given
// files in charge.
struct zipOptions {
  bool folderMode = false;
  std::string folderName;
};

// There is no mode flag here: a non-empty name is enough to replace the given files with the
// folder's listing.
struct pdfOptions {
  std::string folderName;
};

}  // namespace
}  // namespace tovik::service

// A specialization of a json template can't be declared inside tovik::service, so both namespaces
// are closed above and reopened below. It has to come before the first decoding of these options.
template <>
struct tovik::json::Fields<tovik::service::zipOptions> {
  using T = tovik::service::zipOptions;
  static constexpr auto kList =
      std::make_tuple(json::F("folderMode", &T::folderMode), json::F("folderName", &T::folderName));
};

template <>
struct tovik::json::Fields<tovik::service::pdfOptions> {
  using T = tovik::service::pdfOptions;
  static constexpr auto kList = std::make_tuple(json::F("folderName", &T::folderName));
};

namespace tovik::service {
namespace {

using Files = std::vector<domain::StoredFile>;

// Decodes both arguments and joins their failures.
template <typename A, typename B>
Result<void> twoArgs(const ipc::Call& call, A& a, B& b) {
  // The second argument is decoded even when the first has failed, so one error tells the caller
  // about both. An empty list means success.
  std::vector<Error> errs;
  if (auto r = call.Arg(0, a); !r) errs.push_back(r.error());
  if (auto r = call.Arg(1, b); !r) errs.push_back(r.error());
  return ToResult(Join(std::move(errs)));
}

// A job's toast over the first file's folder: shown at once when forced or heavy.
batchToast startJob(const Deps& d, const Files& files, std::string verb, std::string name,
                    bool forced) {
  // Needs at least one file; each handler turns an empty list away before it calls this.
  const std::string& folder = files[0].Folder;
  auto dir = d.Store->FolderPath(folder);
  if (!dir) {
    // A folder that can't be resolved doesn't stop the job: the toast just gets an empty path.
    d.Log.Warn("resolving folder for the toast",
               {Attr("folder", folder), Attr("err", dir.error())});
  }
  // The weight of the job is taken from the sizes in the records, which the page supplied.
  // tooLarge below asks the disk instead.
  return batchToast(*d.Toast, {std::move(name), folder, dir.value_or(""), std::move(verb)},
                    sumSizes(files, &domain::StoredFile::Size), files.size(), forced);
}

// Handlers call this only after their arguments were decoded and the list proved non-empty, so a
// rejected request leaves the menus as they were.
void dismissFileMenus(const Deps& d) {
  d.Menus->ClosePdfTools();
  d.Menus->HideFileActions();
  d.Menus->HideMultiFileActions();
}

// Whether the files on disk add up to more than the PDF operations may hold; unreadable ones
// count as nothing (they are skipped when read).
bool tooLarge(const Deps& d, const Files& files) {
  int64_t total = 0;
  for (const auto& f : files) {
    // Opened for its size on disk, since the Size in the record is whatever the page sent.
    auto opened = d.Store->OpenStored(f);
    total = addSize(total, opened ? opened->size : 0);
  }
  // Exactly 2 GiB still passes; one byte more does not.
  return total > kMaxJobBytes;
}

// The whole file, read to at most kMaxJobBytes, so a file that grows after the size check can't
// exhaust memory.
Result<std::string> readStored(const Deps& d, const domain::StoredFile& file) {
  auto opened = d.Store->OpenStored(file);
  if (!opened) return Fail(opened.error());
  auto data = ReadAll(opened->fd.Get(), opened->path, static_cast<size_t>(kMaxJobBytes));
  // Only the size error is reworded to name the limit; other read errors go back unchanged. The
  // cap applies to each file by itself, so bounding the sum is left to tooLarge.
  if (!data && Is(data.error(), ErrFileTooLarge)) {
    return Fail(Errorf("{}: {}", kTooLarge, opened->path));
  }
  return data;
}

// The files as the zip writer's inputs, each opened through the store when its turn comes.
std::vector<archive::Input> zipInputs(const Deps& d, const Files& files) {
  std::vector<archive::Input> inputs;
  for (const auto& f : files) {
    // The callback holds references to d and to the element of files, so that vector must stay
    // alive and unchanged until the archive is written. Opening late also means the descriptors
    // aren't all open from the start.
    inputs.push_back({f.Name, [&d, &f]() -> Result<UniqueFd> {
                        auto opened = d.Store->OpenStored(f);
                        if (!opened) return Fail(opened.error());
                        // The descriptor's ownership moves to whoever called the callback; the
                        // path and size are dropped.
                        return std::move(opened->fd);
                      }});
  }
  return inputs;
}

Files pdfsOnly(const Files& files) {
  Files out;
  for (const auto& f : files) {
    if (domain::Extension(f.Name) == "pdf") out.push_back(f);
  }
  return out;
}

// Merges the readable PDFs in order; merged and skipped count every PDF given.
pdfops::Combined mergePDFBytes(const Deps& d, const Context& ctx, const Files& pdfs) {
  std::vector<std::string> bytes;
  int unreadable = 0;
  for (const auto& f : pdfs) {
    // Checked before each read, so a cancelled request stops loading files. The error comes back
    // in place of a PDF and nothing counts as merged.
    if (auto err = ctx.Err()) return {Fail(*err), 0, unreadable};
    auto data = readStored(d, f);
    if (!data) {
      d.Log.Warn("reading PDF to merge", {Attr("file", f.Name), Attr("err", data.error())});
      // One file that can't be read doesn't end the merge; it is logged, counted and passed over.
      ++unreadable;
      continue;
    }
    bytes.push_back(std::move(*data));
  }
  // The views are made only once the vector is complete. Growing it moves the strings, and a short
  // string keeps its characters inside itself, so an earlier view could point at freed memory.
  std::vector<std::string_view> views(bytes.begin(), bytes.end());
  pdfops::Combined merged = pdfops::Merge(ctx, views);
  // Merge knows only the files that were read, so the others are added here: of four PDFs, one
  // unreadable and one broken give skipped = 2.
  merged.skipped += unreadable;
  return merged;
}

// The selected PDFs merged in order; none when the job was told why they can't be.
std::optional<pdfops::Combined> mergeSelected(const Deps& d, const Context& ctx, batchToast& job,
                                              const Files& pdfs) {
  // The count is taken after filtering, so one PDF and one PNG are refused here. Each path that
  // returns nullopt has already finished the toast, and callers need only answer null.
  if (pdfs.size() < 2) {
    job.finish("Select at least 2 PDF files to merge");
    return std::nullopt;
  }
  // Done before anything is read, so an oversized selection fails without loading a byte.
  if (tooLarge(d, pdfs)) {
    job.finish(std::string(kTooLarge));
    return std::nullopt;
  }
  pdfops::Combined merged = mergePDFBytes(d, ctx, pdfs);
  if (!merged.pdf) {
    d.Log.Warn("merging PDFs", {Attr("err", merged.pdf.error())});
    job.finish("Could not read any of the selected PDFs");
    return std::nullopt;
  }
  return merged;
}

// The lookup needs the exact name: "extreme" is known, "Extreme" is not. An absent argument leaves
// the name empty and ends in the same error.
Result<pdfops::Preset> presetArg(const ipc::Call& call, size_t position) {
  std::string name;
  if (auto r = call.Arg(position, name); !r) return Fail(r.error());
  const auto& presets = pdfops::Presets();
  auto it = presets.find(name);
  if (it == presets.end()) {
    return Fail(Errorf("{}: unknown compress quality {}", ipc::ErrBadArgument, Quote(name)));
  }
  return it->second;
}

// Create supplies the descriptor and the callback fills it, so a failed write comes back as
// Create's error.
Result<domain::StoredFile> writeArtifact(const Deps& d, const Context& ctx,
                                         const std::string& folder, const std::string& name,
                                         std::string_view bytes) {
  return d.Store->Create(ctx, folder, name, [&](int fd) { return WriteAll(fd, bytes, name); });
}

// The source stays untouched: the result for a.pdf is stored as "a (compressed).pdf" in the given
// folder. Toast and refresh are left to the caller, which may call this many times.
Result<domain::StoredFile> compressOne(const Deps& d, const Context& ctx, const std::string& folder,
                                       const std::string& name, const pdfops::Preset& preset,
                                       std::string_view bytes) {
  auto compressed = pdfops::Compress(ctx, bytes, preset);
  if (!compressed) return Fail(compressed.error());
  return writeArtifact(d, ctx, folder, archive::CompressedName(name), compressed->pdf);
}

// Stores the job's result; `done` is the message the job ends with when storing succeeded.
json::Value storeArtifact(Service& s, const Context& ctx, batchToast& job,
                          const std::string& folder, const std::string& name,
                          std::string_view bytes, const std::string& failure,
                          const std::string& done) {
  const Deps& d = s.deps();
  auto file = writeArtifact(d, ctx, folder, name, bytes);
  if (!file) {
    d.Log.Warn("storing created file", {Attr("name", name), Attr("err", file.error())});
    job.finish(failure);
    return nullptr;
  }
  // An empty message ends the toast as done, any other text as an error. A result that left files
  // out is thus stored and still reported as "1 of 3 files failed".
  job.finish(done);
  // Comes after storing, so the refreshed lists can include the new file.
  s.refresh(ctx);
  return json::Write(*file);
}

// The files as Create's sources, each read through the store when its turn comes.
std::vector<pdfops::Source> pdfSources(const Deps& d, const Files& files) {
  std::vector<pdfops::Source> sources;
  for (const auto& f : files) {
    // As in zipInputs, the callback refers into files, which must outlive the returned sources.
    auto read = [&d, &f]() -> Result<std::string> {
      auto data = readStored(d, f);
      if (!data) {
        // Logged here because the caller later sees only how many sources were skipped, not which
        // ones or why.
        d.Log.Warn("reading file for the PDF", {Attr("file", f.Name), Attr("err", data.error())});
      }
      return data;
    };
    // The flag marks a PDF. The caller passes nothing but images and PDFs, so false means an
    // image.
    sources.emplace_back(std::move(read), domain::Extension(f.Name) == "pdf");
  }
  return sources;
}

}  // namespace

Answer JobHandlers::zipFiles(const Context& ctx, const ipc::Call& call) {
  Files files;
  std::optional<zipOptions> options;
  if (auto r = twoArgs(call, files, options); !r) return Fail(r.error());
  std::string folder_name;
  if (options && options->folderMode && !options->folderName.empty()) {
    // The listing replaces the files sent along. If it fails, the request itself fails, before any
    // menu or toast is touched.
    auto listed = d_.Store->ListFolder(ctx, options->folderName);
    if (!listed) return Fail(Errorf("listing folder to zip: {}", listed.error()));
    files = std::move(*listed);
    folder_name = options->folderName;
  }
  // Covers an empty selection and an empty folder alike; files[0] is used from here on.
  if (files.empty()) return nullptr;
  dismissFileMenus(d_);
  batchToast job = startJob(d_, files, "Zipping", batchTitle(files.size(), files[0].Name), false);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.Name);
  // In folder mode the archive is named after the folder, as in Work.zip; otherwise folder_name is
  // empty and the files' names decide, as with photo.jpeg and photo.zip.
  std::string zip_name = archive::ZipName(names, folder_name);
  // The archive is written inside Create's callback, so a failing input or a cancelled request
  // becomes Create's error and no file is kept.
  auto created = d_.Store->Create(ctx, files[0].Folder, zip_name, [&](int fd) {
    int64_t added = 0;
    // Progress counts finished files, whatever number the callback is given: with 25 files each
    // call adds 4 percent.
    return archive::Write(
        ctx, [&](std::string_view bytes) { return WriteAll(fd, bytes, zip_name); },
        zipInputs(d_, files),
        [&](int64_t) { job.progress(++added, static_cast<int64_t>(files.size())); });
  });
  // One input that can't be opened fails the whole zip, whereas the PDF jobs carry on without it.
  if (!created) {
    d_.Log.Warn("zipping files", {Attr("err", created.error())});
    job.finish("Failed to create zip");
    return nullptr;
  }
  job.finish("");
  s_.refresh(ctx);
  return json::Write(*created);
}

Answer JobHandlers::createPdfFromFiles(const Context& ctx, const ipc::Call& call) {
  Files files;
  std::optional<pdfOptions> options;
  if (auto r = twoArgs(call, files, options); !r) return Fail(r.error());
  if (options && !options->folderName.empty()) {
    auto listed = d_.Store->ListFolder(ctx, options->folderName);
    if (!listed) return Fail(Errorf("listing folder for the PDF: {}", listed.error()));
    files = std::move(*listed);
  }
  if (files.empty()) return nullptr;
  dismissFileMenus(d_);
  batchToast job =
      startJob(d_, files, "Creating PDF", batchTitle(files.size(), files[0].Name), false);
  // Files that are neither image nor PDF are dropped here and don't appear in the failure count.
  Files usable;
  bool images = false;
  for (const auto& f : files) {
    bool image = domain::IsImage(f.Name);
    images = images || image;
    if (image || domain::Extension(f.Name) == "pdf") usable.push_back(f);
  }
  // PDFs alone are refused: at least one file must be an image by its name.
  if (!images) {
    job.finish("No images to include in PDF");
    return nullptr;
  }
  if (tooLarge(d_, usable)) {
    job.finish(std::string(kTooLarge));
    return nullptr;
  }
  pdfops::Combined made = pdfops::Create(ctx, pdfSources(d_, usable));
  if (!made.pdf) {
    // None of the sources yielded a page, for example a single broken.png. To the user that reads
    // the same as having no images.
    if (Is(made.pdf.error(), pdfops::ErrNoPages)) {
      d_.Log.Warn("creating PDF: no source could be read",
                  {Attr("sources", static_cast<int64_t>(usable.size())),
                   Attr("skipped", static_cast<int64_t>(made.skipped))});
      job.finish("No images to include in PDF");
    } else {
      d_.Log.Warn("creating PDF", {Attr("err", made.pdf.error())});
      job.finish("Failed to create PDF");
    }
    return nullptr;
  }
  // The folder is that of the first file given, even if that file was filtered out. The failure
  // text is measured against the usable files only.
  return storeArtifact(s_, ctx, job, files[0].Folder, "Document.pdf", *made.pdf,
                       "Failed to create PDF",
                       failedText(static_cast<size_t>(made.skipped), usable.size()));
}

Answer JobHandlers::mergePdfs(const Context& ctx, const ipc::Call& call) {
  Files files;
  if (auto r = call.Arg(0, files); !r) return Fail(r.error());
  if (files.empty()) return nullptr;
  dismissFileMenus(d_);
  // The toast is forced, so it shows whatever the sizes are. Its title counts all given files,
  // before the ones that aren't PDFs are dropped.
  batchToast job = startJob(d_, files, "Merging", fmt::format("{} PDFs", files.size()), true);
  Files pdfs = pdfsOnly(files);
  auto merged = mergeSelected(d_, ctx, job, pdfs);
  if (!merged) return nullptr;
  // pdfs[0] exists because mergeSelected refuses fewer than two. With three PDFs and two merged,
  // the text is "1 of 3 files failed".
  return storeArtifact(s_, ctx, job, pdfs[0].Folder, "Merged.pdf", *merged->pdf,
                       "Failed to merge PDFs",
                       failedText(pdfs.size() - static_cast<size_t>(merged->merged), pdfs.size()));
}

Answer JobHandlers::compressEachPdf(const Context& ctx, const ipc::Call& call) {
  Files files;
  if (auto r = call.Arg(0, files); !r) return Fail(r.error());
  auto preset = presetArg(call, 1);
  if (!preset) return Fail(preset.error());
  // This job answers with an array even when nothing was made, where the others answer null.
  json::Value made = json::Value::array();
  if (files.empty()) return made;
  dismissFileMenus(d_);
  std::string title = files.size() == 1 ? files[0].Name : fmt::format("{} PDFs", files.size());
  batchToast job = startJob(d_, files, "Compressing", title, true);
  Files pdfs = pdfsOnly(files);
  if (pdfs.empty()) {
    job.finish("No PDF files selected");
    return made;
  }
  const auto n = static_cast<int64_t>(pdfs.size());
  // Cancelling ends the loop between files. Results already stored stay, and the PDFs not reached
  // count as failed below.
  for (int64_t i = 0; i < n && !ctx.Done(); ++i) {
    const auto& pdf = pdfs[static_cast<size_t>(i)];
    job.progress(i, n);
    // The bytes live for one turn of the loop, so the inputs are never held together and no check
    // of their sum is needed.
    auto data = readStored(d_, pdf);
    auto record = data ? compressOne(d_, ctx, pdf.Folder, pdf.Name, *preset, *data)
                       : Result<domain::StoredFile>(Fail(data.error()));
    if (record) {
      made.push_back(json::Write(*record));
    } else {
      d_.Log.Warn("compressing PDF", {Attr("file", pdf.Name), Attr("err", record.error())});
    }
    job.progress(i + 1, n);
  }
  // Reached when each PDF failed and also when the request was cancelled before the first one.
  if (made.empty()) {
    job.finish("Could not compress any of the selected PDFs");
    return made;
  }
  job.finish(failedText(pdfs.size() - made.size(), pdfs.size()));
  s_.refresh(ctx);
  return made;
}

Answer JobHandlers::mergeAndCompressPdfs(const Context& ctx, const ipc::Call& call) {
  Files files;
  if (auto r = call.Arg(0, files); !r) return Fail(r.error());
  auto preset = presetArg(call, 1);
  if (!preset) return Fail(preset.error());
  if (files.empty()) return nullptr;
  dismissFileMenus(d_);
  batchToast job = startJob(d_, files, "Compressing", fmt::format("{} PDFs", files.size()), true);
  Files pdfs = pdfsOnly(files);
  auto merged = mergeSelected(d_, ctx, job, pdfs);
  if (!merged) return nullptr;
  // Worked out before compressing, because both endings below report the same merge failures.
  std::string done = failedText(pdfs.size() - static_cast<size_t>(merged->merged), pdfs.size());
  auto record = compressOne(d_, ctx, pdfs[0].Folder, "Merged.pdf", *preset, *merged->pdf);
  if (record) {
    job.finish(done);
    s_.refresh(ctx);
    return json::Write(*record);
  }
  d_.Log.Warn("compressing merged PDF, keeping the merge", {Attr("err", record.error())});
  // The merged bytes are still in memory, so the user gets a plain Merged.pdf when compression
  // fails; that failure itself goes only to the log.
  return storeArtifact(s_, ctx, job, pdfs[0].Folder, "Merged.pdf", *merged->pdf,
                       "Failed to merge and compress PDFs", done);
}

// The handlers are bound to this object, so it must live as long as the router may call them. The
// channel names are what the pages send.
void JobHandlers::Register(ipc::Router& router) {
  router.Handle("zip-files", bind(this, &JobHandlers::zipFiles));
  router.Handle("create-pdf-from-files", bind(this, &JobHandlers::createPdfFromFiles));
  router.Handle("merge-pdfs", bind(this, &JobHandlers::mergePdfs));
  router.Handle("compress-each-pdf", bind(this, &JobHandlers::compressEachPdf));
  router.Handle("merge-and-compress-pdfs", bind(this, &JobHandlers::mergeAndCompressPdfs));
}

}  // namespace tovik::service
