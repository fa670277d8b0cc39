/*
 * Runs the preview functions against real child processes: the installed PDF tools for normal
 * pages, and small shell scripts that hang, flood, crash or record their arguments. The fixture
 * gives each test an empty folder where those scripts, documents and thumbnailer entries are
 * written. The checks centre on which error comes back, since callers treat "no preview"
 * differently from a renderer that failed or ran out of time.
 */
#include "platform/thumbnails.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/files.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/manual_clock.hpp"
#include "imaging/testing/fixtures.hpp"

namespace tovik::platform {
namespace {

// A small PDF with a cross-reference table; `media_box` empty gives a document without pages.
std::string MakePDF(std::string media_box) {
  // An object's number is its index plus one: 1 is the catalog, 2 the page list, 3 the page and 4
  // its content. The "2 0 R" style references rely on this order.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  if (media_box.empty()) {
    objects.push_back("<< /Type /Pages /Kids [] /Count 0 >>");
  } else {
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + media_box +
                      "] /Contents 4 0 R >>");
    // Fills a blue square; /Length must equal the size of this text, without the line breaks
    // around it.
    std::string content = "0 0 1 rg 0 0 100 100 re f";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, as the table needs the byte position where "N 0 obj"
    // begins.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // The count includes entry 0, the head of the free list, so four objects give "0 5".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
  // space and a newline.
  for (size_t offset : offsets) pdf += fmt::format("{:010d} 00000 n \n", offset);
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The process id in the folder's name keeps test processes running side by side apart; the folder
// is cleared before use in case an earlier process had the same id.
class Thumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (std::filesystem::temp_directory_path() / ("tovik-thumbs-" + std::to_string(getpid())))
              .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& bytes, bool executable = false) {
    std::string path = dir + "/" + name;
    // The stream is closed by the end of this statement, which matters for scripts: Linux refuses
    // to execute a file still open for writing.
    std::ofstream(path, std::ios::binary) << bytes;
    if (executable) ::chmod(path.c_str(), 0755);
    return path;
  }

  // A renderer that never ends, and marks when it has begun.
  std::string Endless() {
    // `exec` puts sleep in the shell's own process, so killing that process leaves no sleep
    // behind.
    return Write("endless", "#!/bin/sh\n: > '" + dir + "/begun'\nexec sleep 1000\n", true);
  }

  // `render` on a context whose clock moves past `limit` once the endless renderer has begun.
  Result<imaging::Image> PastTheLimit(
      Duration limit, const std::function<Result<imaging::Image>(const Context&)>& render) {
    auto clock = std::make_shared<ManualClock>();
    // `render` blocks this thread, so another one has to move the clock. It waits for the marker
    // file, which shows that the renderer was really started before time ran out.
    std::thread timer([&] {
      // A failed EXPECT doesn't end the thread, so the clock still advances and `render` isn't
      // left waiting for it.
      EXPECT_TRUE(test::Eventually([&] { return std::filesystem::exists(dir + "/begun"); }));
      clock->Advance(limit);
    });
    auto image = render(Context::Background(clock));
    timer.join();
    // Without this, a later call in the same test would find the old marker and advance the clock
    // too early.
    std::filesystem::remove(dir + "/begun");
    return image;
  }

  std::string dir;
};

// The shorter side follows the page's ratio: 800 by 600 at 256 gives 256 * 600 / 800 = 192.
TEST_F(Thumbnails, TheFirstPageIsSizedByItsLongerSide) {
  struct Case {
    std::string box;
    int width, height;
  };
  for (const Case& c : {Case{"0 0 800 600", 256, 192}, Case{"0 0 600 800", 192, 256},
                        Case{"0 0 500 500", 256, 256}}) {
    auto image = PDFThumbnail(Context::Background(), Write("page.pdf", MakePDF(c.box)), 256);
    ASSERT_TRUE(image) << image.error().Message();
    EXPECT_EQ(image->width, c.width) << c.box;
    EXPECT_EQ(image->height, c.height) << c.box;
  }
}

TEST_F(Thumbnails, DocumentsWithoutAPreview) {
  std::string plain = Write("plain.pdf", MakePDF("0 0 800 600"));
  std::string locked = dir + "/locked.pdf";
  // The document needs the password "secret" to open. qpdf exits with 3 when it wrote the file but
  // had warnings, so the check below accepts that too.
  int encrypted =
      std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str());
  ASSERT_TRUE(WIFEXITED(encrypted) && (WEXITSTATUS(encrypted) == 0 || WEXITSTATUS(encrypted) == 3));
  // A document without pages, one that is locked, a file that isn't a PDF and a path that doesn't
  // exist all count as having no preview, not as renderer failures.
  for (const std::string& path : {Write("empty.pdf", MakePDF("")), locked,
                                  Write("text.pdf", "just some text"), dir + "/missing.pdf"}) {
    auto image = PDFThumbnail(Context::Background(), path, 128);
    ASSERT_FALSE(image) << path;
    EXPECT_TRUE(Is(image.error(), ErrNoShellThumbnail)) << path << ": " << image.error().Message();
  }
}

TEST_F(Thumbnails, RendererFailures) {
  std::string pdf = Write("page.pdf", MakePDF("0 0 800 600"));
  RendererOptions missing{.pdftocairo = dir + "/no-such-renderer"};
  auto unavailable = PDFThumbnail(Context::Background(), pdf, 128, missing);
  ASSERT_FALSE(unavailable);
  EXPECT_TRUE(Is(unavailable.error(), ErrPDFRendererUnavailable));

  // A renderer that never ends is killed at the limit; the answer is the deadline, not "no
  // preview".
  RendererOptions sleeping{.limit = std::chrono::milliseconds(100), .pdftocairo = Endless()};
  auto late = PastTheLimit(
      sleeping.limit, [&](const Context& ctx) { return PDFThumbnail(ctx, pdf, 128, sleeping); });
  ASSERT_FALSE(late);
  EXPECT_TRUE(Is(late.error(), ErrDeadlineExceeded)) << late.error().Message();

  // Cancelled before the call, so the answer must be the cancellation even though the document is
  // fine.
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  EXPECT_TRUE(Is(PDFThumbnail(cancelled, pdf, 128).error(), ErrCancelled));

  // 17000000 bytes is 222784 more than kMaxRenderedBytes, so the output is refused for its size
  // and counts as no preview.
  RendererOptions flood{.pdftocairo =
                            Write("flood", "#!/bin/sh\nexec head -c 17000000 /dev/zero\n", true)};
  auto big = PDFThumbnail(Context::Background(), pdf, 128, flood);
  ASSERT_FALSE(big);
  EXPECT_TRUE(Is(big.error(), ErrNoShellThumbnail)) << big.error().Message();

  // An exit status of 2 with no output is a failure of the renderer and must not be reported as
  // the file having no preview.
  RendererOptions crashing{.pdftocairo = Write("crashing", "#!/bin/sh\nexit 2\n", true)};
  auto failed = PDFThumbnail(Context::Background(), pdf, 128, crashing);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(Is(failed.error(), ErrNoShellThumbnail));
}

// Splitting comes before substitution, so the space and quote in the input path can't break it
// into more arguments. The quotes around %o vanish, %i is filled in inside "--in=", and only the
// URI form escapes the space as %20 and the semicolon as %3B.
TEST(ThumbnailerCommand, FieldsBecomeSingleArguments) {
  auto command = ThumbnailerCommand("thumb -s %s --in=%i \"%o\" %u 100%%", "/a b/it's;$(x).txt",
                                    "/tmp/out.png", 128);
  ASSERT_TRUE(command);
  EXPECT_EQ(*command,
            (std::vector<std::string>{"thumb", "-s", "128", "--in=/a b/it's;$(x).txt",
                                      "/tmp/out.png", "file:///a%20b/it's%3B$(x).txt", "100%"}));
  // An unclosed quote and an empty Exec line are errors, not commands.
  EXPECT_FALSE(ThumbnailerCommand("thumb \"unclosed", "/a", "/b", 1));
  EXPECT_FALSE(ThumbnailerCommand("", "/a", "/b", 1));
}

TEST_F(Thumbnails, AThumbnailerGetsAHostileNameAsOneArgument) {
  std::string png = *imaging::EncodePNG(imaging::fixtures::Pattern(40, 30));
  std::string fixture = Write("fixture.png", png);
  std::string log = dir + "/args";
  // Logs one argument per line, then copies the fixture to "$4", which is the output path because
  // Exec passes "-s", the size, the input and the output in that order.
  std::string script = Write(
      "thumb.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + "'\ncp '" + fixture + "' \"$4\"\n",
      true);
  std::filesystem::create_directories(dir + "/thumbnailers");
  Write("thumbnailers/test.thumbnailer",
        "[Thumbnailer Entry]\nTryExec=sh\nExec=" + script + " -s %s %i %o\nMimeType=text/plain;\n");
  // Pasted into a shell command inside single quotes, this name would end the quoting and run
  // `touch x`.
  std::string hostile = Write("a';touch x;'.txt", "some text\n");
  // The first folder doesn't exist; it must be passed over without hiding the entry in the second.
  RendererOptions options{.thumbnailer_dirs = {dir + "/nothing", dir + "/thumbnailers"}};

  auto image = ShellThumbnail(Context::Background(), hostile, 64, options);
  ASSERT_TRUE(image) << image.error().Message();
  // 40 is the fixture's width, so the image came from the script and wasn't enlarged to the 64
  // asked for.
  EXPECT_EQ(image->width, 40);
  auto args = ReadFile(log);
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->starts_with("-s\n64\n" + hostile + "\n")) << *args;
  // The file would appear in the test folder or the working directory, depending on where a shell
  // had run.
  EXPECT_FALSE(std::filesystem::exists(dir + "/x"));
  EXPECT_FALSE(std::filesystem::exists("x"));

  // A type without a thumbnailer, and a thumbnailer that fails, give no preview.
  auto none = ShellThumbnail(Context::Background(), fixture, 64, options);
  EXPECT_TRUE(Is(none.error(), ErrNoShellThumbnail));
  // The same entry is rewritten, so this relies on entries being read afresh on each call. `false`
  // exits with 1 and writes no output.
  Write("thumbnailers/test.thumbnailer",
        "[Thumbnailer Entry]\nExec=false %i %o\nMimeType=text/plain;\n");
  EXPECT_TRUE(
      Is(ShellThumbnail(Context::Background(), hostile, 64, options).error(), ErrNoShellThumbnail));

  // One that never ends is killed at the limit.
  Write("thumbnailers/test.thumbnailer",
        "[Thumbnailer Entry]\nExec=" + Endless() + " %i %o\nMimeType=text/plain;\n");
  // Measured on the manual clock, so the test doesn't depend on how fast the machine starts the
  // script.
  options.limit = std::chrono::milliseconds(100);
  auto late = PastTheLimit(
      options.limit, [&](const Context& ctx) { return ShellThumbnail(ctx, hostile, 64, options); });
  EXPECT_TRUE(Is(late.error(), ErrDeadlineExceeded));
}

}  // namespace
}  // namespace tovik::platform
