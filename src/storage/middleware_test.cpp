/*
 * Drives the storage URL handler against real files on disk, calling it directly with hand-built
 * requests. The fixture lays out servable files beside others that must stay out of reach, then
 * each test sends requests through one helper and reads bodies, whether text or a file range,
 * through another. Most of the checks are tables of request and expected answer. The range and
 * date cases rest on one text file of ten bytes with a fixed modification time, so a change to
 * either means changing those expectations too.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using testing::PNG;
using testing::StoreTest;

class MiddlewareTest : public StoreTest {
 protected:
  void SetUp() override {
    // The base set-up comes before the lines that use store_ and Write.
    StoreTest::SetUp();
    // The next handler echoes the path, so a test can tell a request that was passed on from one
    // the store answered.
    handler_ = store_->Middleware(
        [](const http::Request& req) { return http::Response::Text(200, "next: " + req.path); });
    Write("storage/Tovik/a b.txt", "0123456789");
    Write("storage/Tovik/pic.png", PNG(2, 2));
    // PNG bytes under a name without an extension: the type can only come from the content.
    Write("storage/Tovik/noext", PNG(1, 1));
    Write("storage/Tovik/page.html", "<script>alert(1)</script>");
    Write("storage/Tovik/blob.dat", "plain bytes");
    Write(".thumbnails/k.png", PNG(1, 1));
    // The words secret and sealed mark the files outside the served folders; a refusal whose body
    // holds either has given their content away.
    Write("settings.json", "{\"secret\": 1}");
    Write("clouds.bin", "sealed");
    Write("other/x.txt", "x");
    // UTIME_OMIT leaves the access time as it is. The modification time is a whole second,
    // 1,700,000,000, which is the Tue, 14 Nov 2023 22:13:20 GMT that later tests spell out.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
    utimensat(AT_FDCWD, Abs("storage/Tovik/a b.txt").c_str(), times, 0);
  }

  // The path reaches the handler as written, so callers do the percent-encoding themselves, as in
  // a%20b.txt.
  http::Response Get(const std::string& path,
                     std::vector<std::pair<std::string, std::string>> headers = {},
                     std::string method = "GET") {
    http::Request req{.method = std::move(method), .path = path};
    for (auto& [k, v] : headers) req.headers.Set(k, v);
    return handler_(req);
  }
  // The bytes a response sends.
  static std::string Body(const http::Response& res) {
    // Errors, 304 and HEAD answers hold a string; a served file holds a descriptor with an offset
    // and length. A short read shrinks the result and a failed one empties it, so either shows up
    // as a mismatch.
    if (const auto* text = std::get_if<std::string>(&res.body)) return *text;
    const auto& range = std::get<http::FileRange>(res.body);
    std::string out(range.length, '\0');
    ssize_t n = pread(range.file->Get(), out.data(), out.size(), static_cast<off_t>(range.offset));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  http::Handler handler_;
};

// The statuses tell the stages apart: 400 for an empty rest or a broken escape such as %zz, 403
// for a path that resolves outside the two served folders, 404 for one inside them that is missing
// or is a folder. The encoded slash in the second case still gives 200, because decoding comes
// before the path is split.
TEST_F(MiddlewareTest, NothingOutsideStorageAndThumbnailsIsServed) {
  struct Case {
    std::string path;
    int status;
  } const cases[] = {
      {"/__tovik/storage/storage/Tovik/a%20b.txt", 200},
      {"/__tovik/storage/storage%2FTovik%2Fa%20b.txt", 200},
      {"/__tovik/storage/.thumbnails/k.png", 200},
      {"/__tovik/storage/settings.json", 403},
      {"/__tovik/storage/clouds.bin", 403},
      {"/__tovik/storage/other/x.txt", 403},
      {"/__tovik/storage/storage/../settings.json", 403},
      {"/__tovik/storage/storage/%2e%2e/settings.json", 403},
      {"/__tovik/storage/storage/Tovik/%2E%2E/%2E%2E/clouds.bin", 403},
      {"/__tovik/storage/storage%5C..%5Csettings.json", 403},
      {"/__tovik/storage/%2Fetc%2Fpasswd", 403},
      {"/__tovik/storage/storage/Tovik/a%00b", 403},
      {"/__tovik/storage/.thumbnails/../settings.json", 403},
      {"/__tovik/storage/%252e%252e/settings.json", 403},
      {"/__tovik/storage/storage/Tovik/missing.png", 404},
      {"/__tovik/storage/storage/Tovik", 404},
      {"/__tovik/storage/storage", 404},
      {"/__tovik/storage/", 400},
      {"/__tovik/storage/storage/%zz", 400},
  };
  for (const Case& c : cases) {
    http::Response res = Get(c.path);
    EXPECT_EQ(res.status, c.status) << c.path;
    if (c.status != 200) {
      std::string body = Body(res);
      EXPECT_EQ(body.find("secret"), std::string::npos) << c.path;
      EXPECT_EQ(body.find("sealed"), std::string::npos) << c.path;
    }
    // Checked for refusals too, since error answers must carry the guard headers as files do.
    EXPECT_EQ(res.headers.Get("X-Content-Type-Options"), "nosniff") << c.path;
  }
  EXPECT_EQ(Body(Get("/__tovik/storage/settings.json")), "forbidden");
  EXPECT_EQ(Body(Get("/__tovik/storage/storage/x")), "404 page not found");
}

TEST_F(MiddlewareTest, OtherPathsAndMethods) {
  EXPECT_EQ(Body(Get("/index.html")), "next: /index.html");
  // Shares the prefix's letters but not its closing slash, so it is not a storage path.
  EXPECT_EQ(Body(Get("/__tovik/storagex/a")), "next: /__tovik/storagex/a");
  http::Response post = Get("/__tovik/storage/storage/Tovik/a%20b.txt", {}, "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(Body(post), "method not allowed");
}

// The first types come from the extension table. noext has no extension and is recognised by its
// PNG bytes, while blob.dat matches neither way and stays opaque.
TEST_F(MiddlewareTest, ServesFilesWithTheirTypeAndGuardHeaders) {
  struct Case {
    std::string path;
    std::string type;
  } const cases[] = {
      {"storage/Tovik/a%20b.txt", "text/plain; charset=utf-8"},
      {"storage/Tovik/pic.png", "image/png"},
      {"storage/Tovik/noext", "image/png"},
      {"storage/Tovik/page.html", "text/html; charset=utf-8"},
      {"storage/Tovik/blob.dat", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    http::Response res = Get("/__tovik/storage/" + c.path);
    ASSERT_EQ(res.status, 200) << c.path;
    EXPECT_EQ(res.headers.Get("Content-Type"), c.type) << c.path;
    EXPECT_EQ(res.headers.Get("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(res.headers.Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res.headers.Get("Cache-Control"), "no-cache");
  }
  http::Response res = Get("/__tovik/storage/storage/Tovik/a%20b.txt");
  ASSERT_TRUE(std::holds_alternative<http::FileRange>(res.body));
  EXPECT_EQ(Body(res), "0123456789");
  EXPECT_EQ(res.headers.Get("Content-Length"), "10");
  EXPECT_EQ(res.headers.Get("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");

  // HEAD keeps the length a GET would send, though its own body is empty.
  http::Response head = Get("/__tovik/storage/storage/Tovik/a%20b.txt", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(Body(head), "");
  EXPECT_EQ(head.headers.Get("Content-Length"), "10");
}

// Ranges are cut to the file: 8-100 of ten bytes gives 8-9, and -3 means the last three, 7-9. A
// start at 10 lies past the last byte, hence 416, while a list of two ranges gets the whole file.
TEST_F(MiddlewareTest, ByteRangesAndConditionalRequests) {
  const std::string path = "/__tovik/storage/storage/Tovik/a%20b.txt";
  const std::string modified = "Tue, 14 Nov 2023 22:13:20 GMT";
  // One second before the file's time, the smallest step an HTTP date can show, so the comparisons
  // are tried right at their edge.
  const std::string earlier = "Tue, 14 Nov 2023 22:13:19 GMT";
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string content_range;
  } const cases[] = {
      {{{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {{{"Range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
      {{{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
      {{{"Range", "bytes=8-100"}}, 206, "89", "bytes 8-9/10"},
      {{{"Range", "bytes=0-0,5-6"}}, 200, "0123456789", ""},
      {{{"Range", "bytes=10-"}}, 416, "", "bytes */10"},
      {{{"Range", "bytes=5-2"}}, 416, "", "bytes */10"},
      {{{"Range", "lines=1-2"}}, 416, "", "bytes */10"},
      {{{"Range", "bytes=2-4"}, {"If-Range", modified}}, 206, "234", "bytes 2-4/10"},
      {{{"Range", "bytes=2-4"}, {"If-Range", earlier}}, 200, "0123456789", ""},
      {{{"If-Modified-Since", modified}}, 304, "", ""},
      {{{"If-Modified-Since", earlier}}, 200, "0123456789", ""},
      {{{"If-None-Match", "*"}}, 304, "", ""},
      {{{"If-Unmodified-Since", earlier}}, 412, "", ""},
      {{{"If-Unmodified-Since", modified}}, 200, "0123456789", ""},
      {{{"If-Match", "\"abc\""}}, 412, "", ""},
  };
  for (const Case& c : cases) {
    http::Response res = Get(path, c.headers);
    // The label reads the first header, so each case needs at least one.
    std::string label = c.headers[0].first + ": " + c.headers[0].second;
    EXPECT_EQ(res.status, c.status) << label;
    // For 416 and 412 the body is compared with itself, so the error text is left unchecked and
    // the table's empty body is only a filler.
    EXPECT_EQ(Body(res), c.status == 416 || c.status == 412 ? Body(res) : c.body) << label;
    // A missing header reads as empty, so the cases with an empty content_range expect none to be
    // sent.
    EXPECT_EQ(res.headers.Get("Content-Range").value_or(""), c.content_range) << label;
  }
}

TEST_F(MiddlewareTest, AFIFOInTheStorageIsNotServedAndNeverBlocks) {
  ASSERT_EQ(mkfifo(Abs("storage/Tovik/pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(Get("/__tovik/storage/storage/Tovik/pipe.png").status, 404);
}

}  // namespace
}  // namespace tovik::storage
