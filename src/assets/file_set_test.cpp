/*
 * Checks the pack reader, the pages embedded in the program, the request handler and the media
 * types. Pack builds packs in memory for the reader tests, while the handler tests fill a FileSet
 * directly from a map. The embedded tests depend on what the build packed: the editor page test
 * needs the real pages, while the plain reading test also passes on a pack that holds none.
 */
#include "assets/file_set.hpp"

#include <gtest/gtest.h>

#include "assets/pack_format.hpp"

namespace tovik::assets {
namespace {

std::string Pack(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out(kPackMagic);
  // Writes the lowest byte first, as FromPack reads it: 300 in 4 bytes becomes 2C 01 00 00.
  auto put = [&](uint64_t n, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  };
  for (const auto& [path, bytes] : files) {
    put(path.size(), 4);
    out += path;
    put(bytes.size(), 8);
    out += bytes;
  }
  return out;
}

TEST(FileSet, ReadsThePackedForm) {
  // The set only views these bytes, so `pack` has to stay alive for the whole test. The second
  // file is empty, which checks that a size of 0 still yields an entry.
  std::string pack = Pack({{"index.html", "<title>Tovik</title>"}, {"drop_window/index.html", ""}});
  auto files = FileSet::FromPack(pack);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Count(), 2u);
  EXPECT_EQ(files->Open("index.html"), "<title>Tovik</title>");
  EXPECT_TRUE(files->Exists("drop_window/index.html"));
  EXPECT_FALSE(files->Exists("missing.js"));

  EXPECT_FALSE(FileSet::FromPack("garbage"));
  // The pack is 84 bytes: 8 of magic, a record of 42 and one of 34. Dropping 25 leaves 9 bytes of
  // the second record, which is its path length and 5 of the path's 22 bytes, so the cut falls
  // inside the path.
  EXPECT_FALSE(FileSet::FromPack(pack.substr(0, pack.size() - 25)));
  EXPECT_TRUE(FileSet::FromPack(kPackMagic));  // a build without pages packs nothing
}

TEST(FileSet, TheEmbeddedPackReads) { EXPECT_TRUE(Embedded()); }

// The editor page runs pdf.js as in a browser: its module worker, its WebAssembly decoders and its
// data files ship beside the page, and the page allows exactly that.
TEST(FileSet, TheEditorPageCarriesPdfjsAndItsPolicy) {
  auto files = Embedded();
  ASSERT_TRUE(files);
  for (const char* path :
       {"pdfjs/pdf.worker.min.mjs", "pdfjs/wasm/openjpeg.wasm", "pdfjs/wasm/jbig2.wasm",
        "pdfjs/wasm/qcms_bg.wasm", "pdfjs/wasm/openjpeg_nowasm_fallback.js",
        "pdfjs/cmaps/UniJIS-UCS2-H.bcmap", "pdfjs/standard_fonts/FoxitSerif.pfb",
        "pdfjs/iccs/CGATS001Compat-v2-micro.icc"}) {
    EXPECT_TRUE((*files)->Exists(path)) << path;
  }
  // Scripting is never offered: its interpreter does not ship.
  EXPECT_FALSE((*files)->Exists("pdfjs/wasm/quickjs-eval.wasm"));
  auto page = (*files)->Open("editor_window/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'"),
            std::string_view::npos);
  // "wasm-" is 5 characters long, so the first "unsafe-eval'" must be the tail of
  // "wasm-unsafe-eval'". A plain 'unsafe-eval' earlier in the page would break the equality.
  EXPECT_EQ(page->find("unsafe-eval'"), page->find("wasm-unsafe-eval'") + 5);
}

TEST(PagesHandler, ServesFilesWithTheirTypes) {
  FileSet files({{"drop_window/index.html", "<p>"},
                 {"assets/app.js", "x"},
                 {"pdf.wasm", "w"},
                 {"pdfjs/pdf.worker.min.mjs", "w"},
                 {"pdfjs/cmaps/Adobe-Japan1-0.bcmap", "c"},
                 {"pdfjs/standard_fonts/FoxitSans.pfb", "f"},
                 {"pdfjs/iccs/CGATS001Compat-v2-micro.icc", "i"}});
  auto handler = PagesHandler(files);
  // An empty type means the Content-Type header isn't checked. The POST case names a file that
  // exists, which shows that the method is judged before the path.
  struct Case {
    std::string method, path;
    int status;
    std::string type;
  } cases[] = {
      {"GET", "/drop_window/index.html", 200, "text/html; charset=utf-8"},
      {"GET", "/drop_window/", 200, "text/html; charset=utf-8"},
      {"GET", "/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"HEAD", "/pdf.wasm", 200, "application/wasm"},
      {"GET", "/pdfjs/pdf.worker.min.mjs", 200, "text/javascript; charset=utf-8"},
      {"GET", "/pdfjs/cmaps/Adobe-Japan1-0.bcmap", 200, "application/octet-stream"},
      {"GET", "/pdfjs/standard_fonts/FoxitSans.pfb", 200, "application/octet-stream"},
      {"GET", "/pdfjs/iccs/CGATS001Compat-v2-micro.icc", 200, "application/octet-stream"},
      {"GET", "/../etc/passwd", 404, ""},
      {"POST", "/assets/app.js", 405, ""},
  };
  for (const auto& c : cases) {
    http::Request req;
    req.method = c.method;
    req.path = c.path;
    auto res = handler(req);
    EXPECT_EQ(res.status, c.status) << c.path;
    if (!c.type.empty()) {
      EXPECT_EQ(res.headers.Get("Content-Type"), c.type) << c.path;
    }
  }
}

TEST(ContentType, FallsBackToOctetStream) {
  // The capitals check that the extension is lower-cased before the lookup, and the next case that
  // a dot in a folder's name doesn't count.
  EXPECT_EQ(ContentType("fonts/InterDisplay-Bold.WOFF2"), "font/woff2");
  EXPECT_EQ(ContentType("dir.js/README"), "application/octet-stream");
}

}  // namespace
}  // namespace tovik::assets
