/*
 * Sends jobs through the router by channel name and checks what comes out on three sides: the JSON
 * answer, the calls recorded by the toast, menu and event fakes, and the files in the storage
 * folder. Put stores a file and returns its record, List turns records into the first argument,
 * and Ok or Call sends the request. New files are found by comparing a folder's names before and
 * after a job. The toast fake keeps its calls from one job to the next, so tests that run several
 * jobs clear it in between.
 */
#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <qpdf/QPDF.hh>

#include "base/atomic_write.hpp"
#include "domain/records.hpp"
#include "imaging/imaging.hpp"
#include "pdfops/pdfops.hpp"
#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

namespace fs = std::filesystem;

// The result is dereferenced unchecked, as a small valid size is expected to encode.
std::string PNG(int w, int h) { return *imaging::EncodePNG(imaging::Image::Make(w, h)); }

// A PDF of `pages` pages.
std::string PDF(int pages) {
  std::vector<std::string> one;
  // Each page is one pixel wider than the one before, so the pages of one PDF differ.
  for (int i = 0; i < pages; ++i) one.push_back(*pdfops::ImagePage(PNG(10 + i, 10)));
  std::vector<std::string_view> views(one.begin(), one.end());
  return *pdfops::Merge(Context::Background(), views).pdf;
}

// Counts with qpdf directly instead of through pdfops. qpdf reads the caller's buffer without
// copying it, so bytes must outlive pdf, and it throws when they are no PDF.
size_t PageCount(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("test", bytes.data(), bytes.size());
  return pdf.getAllPages().size();
}

class JobsTest : public ServiceTest {
 protected:
  // A stored file's record as the pages send it.
  domain::StoredFile Put(const std::string& folder, const std::string& name,
                         const std::string& data) {
    Stored(folder, name, data);
    domain::StoredFile f;
    f.Name = name;
    f.Folder = folder;
    // The true size; tests that want a page to send a wrong one overwrite it afterwards.
    f.Size = static_cast<int64_t>(data.size());
    return f;
  }
  static std::string List(const std::vector<domain::StoredFile>& files) {
    return json::Dump(json::Write(files));
  }
  // The names in a shelf folder, hidden ones included.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/storage/" + folder)) {
      out.push_back(e.path().filename());
    }
    // Directory order is unspecified, and both the comparisons and std::set_difference need sorted
    // names. As hidden names are kept, a leftover temporary file would show up too.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Read(const std::string& rel) {
    // A file that can't be read gives an empty string, which PageCount then rejects.
    return ReadFile(root_ + "/storage/" + rel).value_or("");
  }
};

TEST_F(JobsTest, ZipOfOneSmallFileShowsNoToastAndStoresTheArchive) {
  // One file of 1 MiB is light enough for an unforced job to finish without a toast.
  auto photo = Put("Tovik", "photo.jpeg", std::string(1 << 20, 'p'));
  auto answer = Ok("zip-files", {List({photo})});
  EXPECT_EQ(answer["name"], "photo.zip");
  EXPECT_EQ(answer["folder"], "Tovik");
  EXPECT_TRUE(toast_.Calls().empty());
  EXPECT_EQ(menus_.Calls(),
            (std::vector<std::string>{"ClosePdfTools", "HideFileActions", "HideMultiFileActions"}));
  EXPECT_EQ(Names("Tovik"), (std::vector<std::string>{"photo.jpeg", "photo.zip"}));
  auto events = events_.Calls();
  // Stops the test here if there are no events, since back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  // The refresh has to be the last event. Only its beginning is compared, which leaves the payload
  // open.
  EXPECT_TRUE(events.back().starts_with("drop refresh-stored-files ")) << events.back();
}

TEST_F(JobsTest, ZipOfAFolderProgressesPerFile) {
  // Sent as the file list but must play no part: the archive is named after Work and counts 25
  // files, not 26.
  std::vector<domain::StoredFile> ignored = {Put("Tovik", "given.txt", "g")};
  for (int i = 0; i < 25; ++i) Put("Work", fmt::format("f{:02}.txt", i), "x");
  auto answer = Ok("zip-files", {List(ignored), R"({"folderMode": true, "folderName": "Work"})"});
  EXPECT_EQ(answer["name"], "Work.zip");
  std::vector<std::string> want = {"ShowToast 25 files|Work|" + root_ + "/storage/Work|Zipping"};
  // One step per file: 1 of 25 is 4 percent, 2 of 25 is 8, and so on to 100. Each file holds a
  // single byte, so it is their number and not their size that brings up the toast.
  for (int p = 4; p <= 100; p += 4) want.push_back("ToastProgress " + std::to_string(p));
  want.push_back("ToastDone");
  EXPECT_EQ(toast_.Calls(), want);
}

// Sizes come from the page: they are summed without overflowing, and negative ones count as 0.
TEST_F(JobsTest, PageSizesAreSummedWithoutOverflow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t a, b;
    // Whether the toast is expected. kMax + kMax would wrap to -2 and hide it, and -kMax - 5 would
    // wrap to a huge positive number and show it, so each case goes wrong under plain addition or
    // when negatives are let through. In the last case -1 counts as 0 and leaves kMax.
    bool shown;
  } cases[] = {{kMax, kMax, true}, {kMax, 1, true}, {-kMax, -5, false}, {-1, kMax, true}};
  for (const auto& c : cases) {
    auto a = Put("Tovik", "a.txt", "a");
    auto b = Put("Tovik", "b.txt", "b");
    // Only the record lies; the file on disk keeps its one byte, so the zip itself succeeds.
    a.Size = c.a;
    b.Size = c.b;
    toast_.Clear();
    auto answer = Ok("zip-files", {List({a, b})});
    ASSERT_FALSE(answer.is_null()) << c.a << " " << c.b;
    EXPECT_EQ(!toast_.Calls().empty(), c.shown) << c.a << " " << c.b;
    // Archive.zip is the name given to several files. It is removed so that each case starts from
    // the same folder.
    fs::remove(root_ + "/storage/Tovik/Archive.zip");
  }
}

TEST_F(JobsTest, FailingZipShowsItsErrorAndLeavesNothingBehind) {
  auto a = Put("Tovik", "a.txt", "a");
  // Copies a valid record but names a file that was never stored, so opening it fails after a.txt
  // has had its turn.
  domain::StoredFile gone = a;
  gone.Name = "gone.txt";
  // The request succeeds with a null answer; the failure is told by the toast alone.
  EXPECT_EQ(Ok("zip-files", {List({a, gone})}), nullptr);
  EXPECT_EQ(toast_.Calls(),
            (std::vector<std::string>{"ShowToast 2 files|Tovik|" + root_ + "/storage/Tovik|Zipping",
                                      "ToastError Failed to create zip"}));
  // The archive begun with a.txt must be gone, hidden names included.
  EXPECT_EQ(Names("Tovik"), std::vector<std::string>{"a.txt"});
}

TEST_F(JobsTest, RecordsInTheStorageFolderItself) {
  // The folder "." stands for the storage folder itself, so the archive lands there and not in a
  // shelf folder.
  auto loose = Put(".", "loose.txt", "l");
  auto answer = Ok("zip-files", {List({loose})});
  EXPECT_EQ(answer["name"], "loose.zip");
  EXPECT_TRUE(fs::exists(root_ + "/storage/loose.zip"));
}

TEST_F(JobsTest, ArgumentAndPresetErrorsComeBeforeAnything) {
  auto a = Put("Tovik", "a.pdf", PDF(1));
  struct Case {
    std::string channel;
    std::vector<std::string> args;
    // Compared as a prefix, because the listing errors go on with a cause that isn't fixed here.
    std::string message;
  } cases[] = {
      {"compress-each-pdf",
       {List({a}), "\"maximum\""},
       "ipc: bad argument: unknown compress quality \"maximum\""},
      {"compress-each-pdf", {List({a})}, "ipc: bad argument: unknown compress quality \"\""},
      {"merge-and-compress-pdfs",
       {List({a}), "\"Extreme\""},
       "ipc: bad argument: unknown compress quality \"Extreme\""},
      {"zip-files",
       {List({a}), R"({"folderMode": true, "folderName": "../x"})"},
       "listing folder to zip: "},
      {"create-pdf-from-files",
       {List({a}), R"({"folderName": "/etc"})"},
       "listing folder for the PDF: "},
  };
  for (const auto& c : cases) {
    // Uses Call and not Ok, since the request itself has to fail here.
    auto r = Call(c.channel, c.args);
    ASSERT_FALSE(r) << c.channel;
    EXPECT_TRUE(r.error().Message().starts_with(c.message)) << r.error().Message();
  }
  // The errors must come before the menus are dismissed and the toast is made, so neither fake may
  // have recorded anything.
  EXPECT_TRUE(menus_.Calls().empty());
  EXPECT_TRUE(toast_.Calls().empty());
  EXPECT_EQ(Names("Tovik"), std::vector<std::string>{"a.pdf"});
}

TEST_F(JobsTest, PdfJobsStoreWhatTheyMakeAndReportWhatTheyLeftOut) {
  std::string two = PDF(2), one = PDF(1);
  // One table covers the PDF channels. Each row gives the files to store, then the new names, the
  // last toast call and the page counts expected.
  struct Case {
    std::string channel;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string preset;
    std::vector<std::string> made;  // new names in the folder, sorted
    // An empty string means the toast was never called, as when a light create-pdf-from-files job
    // succeeds in full.
    std::string outcome;            // the toast's last call
    // In the order of made, so {2, 1} gives a's two pages first and then b's one.
    std::vector<size_t> pages;      // of each made file
  } cases[] = {
      {"merge-pdfs", {{"a.pdf", two}, {"b.pdf", one}}, "", {"Merged.pdf"}, "ToastDone", {3}},
      {"merge-pdfs",
       {{"a.pdf", two}, {"b.pdf", one}, {"broken.pdf", "no pdf"}},
       "",
       {"Merged.pdf"},
       "ToastError 1 of 3 files failed",
       {3}},
      // Inputs that are no PDF are left out without counting as failures.
      {"merge-pdfs",
       {{"a.pdf", two}, {"b.pdf", one}, {"c.png", PNG(4, 4)}},
       "",
       {"Merged.pdf"},
       "ToastDone",
       {3}},
      {"merge-pdfs",
       {{"a.pdf", two}, {"b.pdf", one}, {"broken.pdf", "bad"}, {"c.png", PNG(4, 4)}},
       "",
       {"Merged.pdf"},
       "ToastError 1 of 3 files failed",
       {3}},
      {"compress-each-pdf",
       {{"a.pdf", one}, {"c.png", PNG(4, 4)}, {"notes.txt", "text"}},
       "less",
       {"a (compressed).pdf"},
       "ToastDone",
       {1}},
      {"merge-and-compress-pdfs",
       {{"a.pdf", two}, {"b.pdf", one}, {"c.png", PNG(4, 4)}},
       "extreme",
       {"Merged (compressed).pdf"},
       "ToastDone",
       {3}},
      {"merge-pdfs",
       {{"a.pdf", two}, {"c.png", PNG(4, 4)}},
       "",
       {},
       "ToastError Select at least 2 PDF files to merge",
       {}},
      {"merge-pdfs",
       {{"x.pdf", "bad"}, {"y.pdf", "bad"}},
       "",
       {},
       "ToastError Could not read any of the selected PDFs",
       {}},
      {"compress-each-pdf",
       {{"a.pdf", two}, {"b.pdf", one}, {"broken.pdf", "bad"}},
       "recommended",
       {"a (compressed).pdf", "b (compressed).pdf"},
       "ToastError 1 of 3 files failed",
       {2, 1}},
      {"compress-each-pdf",
       {{"broken.pdf", "bad"}},
       "less",
       {},
       "ToastError Could not compress any of the selected PDFs",
       {}},
      {"compress-each-pdf",
       {{"c.png", PNG(4, 4)}},
       "less",
       {},
       "ToastError No PDF files selected",
       {}},
      {"merge-and-compress-pdfs",
       {{"a.pdf", two}, {"b.pdf", one}},
       "extreme",
       {"Merged (compressed).pdf"},
       "ToastDone",
       {3}},
      {"merge-and-compress-pdfs",
       {{"a.pdf", two}, {"b.pdf", one}, {"broken.pdf", "bad"}},
       "extreme",
       {"Merged (compressed).pdf"},
       "ToastError 1 of 3 files failed",
       {3}},
      {"create-pdf-from-files",
       {{"a.pdf", two}, {"b.pdf", one}},
       "",
       {},
       "ToastError No images to include in PDF",
       {}},
      {"create-pdf-from-files",
       {{"broken.png", "bad"}},
       "",
       {},
       "ToastError No images to include in PDF",
       {}},
      {"create-pdf-from-files",
       {{"c.png", PNG(4, 4)}, {"notes.txt", "text"}, {"a.pdf", two}},
       "",
       {"Document.pdf"},
       "",
       {3}},
      {"create-pdf-from-files",
       {{"c.png", PNG(4, 4)}, {"broken.png", "bad"}},
       "",
       {"Document.pdf"},
       "ToastError 1 of 2 files failed",
       {1}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own folder, so a Merged.pdf from one can't be taken for the next one's
    // result.
    std::string folder = "Case" + std::to_string(n++);
    SCOPED_TRACE(folder + " " + c.channel);
    std::vector<domain::StoredFile> files;
    std::vector<std::string> before;
    for (const auto& [name, data] : c.files) {
      files.push_back(Put(folder, name, data));
      before.push_back(name);
    }
    // std::set_difference needs both ranges sorted, and the rows don't have to list their files in
    // order.
    std::sort(before.begin(), before.end());
    toast_.Clear();
    std::vector<std::string> args = {List(files)};
    // The preset travels as a JSON string, hence the added quotes. Rows without one send the file
    // list alone.
    if (!c.preset.empty()) args.push_back("\"" + c.preset + "\"");
    auto answer = Ok(c.channel, args);
    std::vector<std::string> now = Names(folder), made;
    // What is in the folder now but wasn't before is what the job made; a leftover of any name
    // would count as well.
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(made));
    EXPECT_EQ(made, c.made);
    auto calls = toast_.Calls();
    EXPECT_EQ(calls.empty() ? "" : calls.back(), c.outcome);
    // Bounded by the expected lists, so a result that wasn't stored is read as empty and fails at
    // its own name.
    for (size_t i = 0; i < c.made.size() && i < c.pages.size(); ++i) {
      EXPECT_EQ(PageCount(Read(folder + "/" + c.made[i])), c.pages[i]) << c.made[i];
    }
    // Here the answer holds one record per stored copy, so its length is compared. The other
    // channels answer with a single record, or null when nothing was made.
    if (c.channel == "compress-each-pdf") {
      EXPECT_EQ(answer.size(), c.made.size());
    } else {
      EXPECT_EQ(answer.is_null(), c.made.empty());
    }
  }
}

// A stored link is never read in its target's place: a job takes only the shelf's own files.
TEST_F(JobsTest, NoJobReadsThroughAStoredLink) {
  // Beside the storage folder, not in it, so a job can get at these files only by following a
  // link.
  const std::string outside = root_ + "/outside";
  fs::create_directories(outside);
  // Five pages make a followed link visible: merging a and b gives 2 + 1 = 3 pages, and one
  // followed link would make it 8.
  ASSERT_TRUE(WriteFileAtomic(outside + "/five.pdf", PDF(5), {.flush = false}));
  ASSERT_TRUE(WriteFileAtomic(outside + "/big.png", PNG(40, 40), {.flush = false}));
  ASSERT_TRUE(WriteFileAtomic(outside + "/secret.txt", "secret", {.flush = false}));
  auto a = Put("Tovik", "a.pdf", PDF(2));
  auto b = Put("Tovik", "b.pdf", PDF(1));
  auto c = Put("Tovik", "c.png", PNG(4, 4));
  // Puts a link on the shelf and returns a record for it that looks like any stored file's.
  auto link = [&](const std::string& name, const std::string& target) {
    fs::create_symlink(outside + "/" + target, root_ + "/storage/Tovik/" + name);
    domain::StoredFile f;
    f.Name = name;
    f.Folder = "Tovik";
    f.Size = 1;
    return f;
  };
  auto pdf_link = link("l.pdf", "five.pdf");
  auto png_link = link("l.png", "big.png");
  auto txt_link = link("l.txt", "secret.txt");
  // Here the folder is the link and five.pdf inside it is an ordinary file, so looking at the last
  // part of the path alone wouldn't notice.
  fs::create_directory_symlink(outside, root_ + "/storage/Linked");
  domain::StoredFile in_linked_folder = pdf_link;
  in_linked_folder.Folder = "Linked";
  in_linked_folder.Name = "five.pdf";

  struct Case {
    std::string channel;
    std::vector<domain::StoredFile> files;
    std::string made;     // the new file, or "" for none
    // Zero for the zip rows, which skips the page count.
    size_t pages;         // of a made PDF
    std::string outcome;  // the toast's last call
  } cases[] = {
      {"zip-files", {c, txt_link}, "", 0, "ToastError Failed to create zip"},
      {"zip-files", {c, in_linked_folder}, "", 0, "ToastError Failed to create zip"},
      {"create-pdf-from-files",
       {c, png_link, pdf_link, in_linked_folder},
       "Document.pdf",
       1,
       "ToastError 3 of 4 files failed"},
      {"merge-pdfs",
       {a, pdf_link, b, in_linked_folder},
       "Merged.pdf",
       3,
       "ToastError 2 of 4 files failed"},
      {"compress-each-pdf",
       {a, pdf_link, in_linked_folder},
       "a (compressed).pdf",
       2,
       "ToastError 2 of 3 files failed"},
      {"merge-and-compress-pdfs",
       {a, pdf_link, b},
       "Merged (compressed).pdf",
       3,
       "ToastError 1 of 3 files failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    auto before = Names("Tovik");
    toast_.Clear();
    // The compress channels need a preset as second argument. For zip and create, null means no
    // options, and merge-pdfs doesn't read it.
    std::string second = c.channel.find("compress") != std::string::npos ? "\"less\"" : "null";
    // Each request succeeds as such, whatever its links do: a link fails the whole zip, while the
    // PDF jobs leave it out and count it, as in "3 of 4 files failed".
    Ok(c.channel, {List(c.files), second});
    auto now = Names("Tovik");
    std::vector<std::string> made;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(made));
    EXPECT_EQ(made, c.made.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.made});
    if (!c.made.empty() && c.pages > 0) {
      EXPECT_EQ(PageCount(Read("Tovik/" + c.made)), c.pages);
    }
    // Guards back() below, and is itself a check: each of these jobs leaves something out, so each
    // must say so.
    ASSERT_FALSE(toast_.Calls().empty());
    EXPECT_EQ(toast_.Calls().back(), c.outcome);
    // Leaves the folder as it was, so the next case can make a file of the same name.
    for (const auto& name : made) fs::remove(root_ + "/storage/Tovik/" + name);
  }
}

// Progress is reported before and after each PDF, each percentage once.
TEST_F(JobsTest, CompressProgressesBeforeAndAfterEachPdf) {
  std::vector<domain::StoredFile> files = {
      Put("Tovik", "a.pdf", PDF(1)), Put("Tovik", "b.pdf", PDF(1)), Put("Tovik", "c.pdf", PDF(1))};
  Ok("compress-each-pdf", {List(files), "\"less\""});
  // Three PDFs report 0, 1, 1, 2, 2 and 3 of 3. The repeats fall on percentages already shown,
  // which leaves 0, 33, 66 and 100.
  EXPECT_EQ(toast_.Calls(),
            (std::vector<std::string>{
                "ShowToast 3 PDFs|Tovik|" + root_ + "/storage/Tovik|Compressing", "ToastProgress 0",
                "ToastProgress 33", "ToastProgress 66", "ToastProgress 100", "ToastDone"}));
}

TEST_F(JobsTest, InputsOverTwoGibibytesFailAtOnce) {
  auto small = Put("Tovik", "a.pdf", PDF(1));
  // Stored empty, so its record says 0 bytes even after the file is stretched below. Only a check
  // of the size on disk can refuse it.
  auto big = Put("Tovik", "big.pdf", "");
  // Sparse: it takes no room on disk, and nothing may read it.
  ASSERT_EQ(::truncate((root_ + "/storage/Tovik/big.pdf").c_str(), (int64_t{2} << 30) + 1), 0);
  const std::string too_large =
      "ToastError The files are too large to process together (over 2 GiB)";
  // Both channels get the same arguments; merge-pdfs reads just the first.
  for (std::string channel : {"merge-pdfs", "merge-and-compress-pdfs"}) {
    toast_.Clear();
    EXPECT_EQ(Ok(channel, {List({small, big}), "\"less\""}), nullptr);
    EXPECT_EQ(toast_.Calls().back(), too_large) << channel;
  }
  toast_.Clear();
  auto png = Put("Tovik", "c.png", PNG(4, 4));
  // One image is needed to get as far as the size check; PDFs alone would be refused earlier with
  // another message.
  EXPECT_EQ(Ok("create-pdf-from-files", {List({png, big})}), nullptr);
  EXPECT_EQ(toast_.Calls().back(), too_large);
  // Compressing takes one PDF at a time: only the big one is left out.
  toast_.Clear();
  // The small PDF is still compressed, while the big one exceeds the cap for a single read by one
  // byte and counts as failed.
  EXPECT_EQ(Ok("compress-each-pdf", {List({small, big}), "\"less\""}).size(), 1u);
  EXPECT_EQ(toast_.Calls().back(), "ToastError 1 of 2 files failed");
}

TEST_F(JobsTest, EveryJobEndsWithItsRequestAndLeavesNothingHalfWritten) {
  std::vector<domain::StoredFile> files = {Put("Tovik", "a.pdf", PDF(2)),
                                           Put("Tovik", "b.pdf", PDF(1)),
                                           Put("Tovik", "c.png", PNG(4, 4))};
  auto before = Names("Tovik");
  struct Case {
    std::string channel;
    // The merge channels report a cancelled request as PDFs that couldn't be read, because the
    // cancellation comes back from the merge like any other error.
    std::string outcome;
  } cases[] = {
      {"zip-files", "ToastError Failed to create zip"},
      {"create-pdf-from-files", "ToastError Failed to create PDF"},
      {"merge-pdfs", "ToastError Could not read any of the selected PDFs"},
      {"compress-each-pdf", "ToastError Could not compress any of the selected PDFs"},
      {"merge-and-compress-pdfs", "ToastError Could not read any of the selected PDFs"},
  };
  for (const auto& c : cases) {
    toast_.Clear();
    Context ctx = Context::Background().WithCancel();
    // Cancelled before the request is sent, so each job meets it at its first check and may store
    // nothing.
    ctx.Cancel();
    std::string second = c.channel.find("compress") != std::string::npos ? "\"less\"" : "null";
    // Dispatched directly, so that the cancelled context can be passed in.
    auto r = router_.Dispatch(ctx, ipc::Call{c.channel, "drop", {List(files), second}});
    // A cancelled job still answers normally; its end is told by the toast.
    ASSERT_TRUE(r) << c.channel;
    EXPECT_EQ(toast_.Calls().back(), c.outcome) << c.channel;
    // Compared with the names taken before the first case, so something left by any job fails
    // here, hidden temporary files included.
    EXPECT_EQ(Names("Tovik"), before) << c.channel;
  }
}

}  // namespace
}  // namespace tovik::service::testing
