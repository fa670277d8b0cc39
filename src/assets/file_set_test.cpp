#include "assets/file_set.hpp"

#include <gtest/gtest.h>

#include "assets/pack_format.hpp"

namespace tovik::assets {
namespace {

std::string Pack(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out(kPackMagic);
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
  std::string pack = Pack({{"index.html", "<title>Tovik</title>"}, {"drop_window/index.html", ""}});
  auto files = FileSet::FromPack(pack);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Count(), 2u);
  EXPECT_EQ(files->Open("index.html"), "<title>Tovik</title>");
  EXPECT_TRUE(files->Exists("drop_window/index.html"));
  EXPECT_FALSE(files->Exists("missing.js"));

  EXPECT_FALSE(FileSet::FromPack("garbage"));
  EXPECT_FALSE(FileSet::FromPack(pack.substr(0, pack.size() - 25)));
  EXPECT_TRUE(FileSet::FromPack(kPackMagic));  // a build without pages packs nothing
}

TEST(FileSet, TheEmbeddedPackReads) { EXPECT_TRUE(Embedded()); }

TEST(PagesHandler, ServesFilesWithTheirTypes) {
  FileSet files({{"drop_window/index.html", "<p>"}, {"assets/app.js", "x"}, {"pdf.wasm", "w"}});
  auto handler = PagesHandler(files);
  struct Case {
    std::string method, path;
    int status;
    std::string type;
  } cases[] = {
      {"GET", "/drop_window/index.html", 200, "text/html; charset=utf-8"},
      {"GET", "/drop_window/", 200, "text/html; charset=utf-8"},
      {"GET", "/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"HEAD", "/pdf.wasm", 200, "application/wasm"},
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
  EXPECT_EQ(ContentType("fonts/InterDisplay-Bold.WOFF2"), "font/woff2");
  EXPECT_EQ(ContentType("dir.js/README"), "application/octet-stream");
}

}  // namespace
}  // namespace tovik::assets
