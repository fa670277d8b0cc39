/*
 * Runs SaveImageFromURL against a loopback HTTP server and on data addresses, checking stored
 * names, bytes and errors. SetUp registers the routes: usable images, wrong types, bodies over the
 * limit and an answer that is held back. Fetch saves into the "Web" folder, which tests then read
 * or expect to be empty. release_ is shared with the routes that wait, and TearDown sets it so
 * that they can finish. Tests that need a small limit or another client call MakeStore before they
 * fetch.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/base64.hpp"
#include "base/testing/eventually.hpp"
#include "base/testing/loopback_server.hpp"
#include "storage/testing/store_fixture.hpp"

namespace tovik::storage {
namespace {

using domain::StoredFile;
using testing::PNG;
using testing::StoreTest;
using namespace std::chrono_literals;

class ImageURLTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto serve = [this](std::string path, int status, std::string type, std::string body) {
      // The handler captures copies, because it runs after the parameters of `serve` are gone.
      server_.Route("GET", path, [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type.c_str());
      });
    };
    serve("/pics/cat.png", 200, "image/png; charset=binary", PNG(3, 2));
    serve("/missing.png", 404, "text/plain", "gone");
    serve("/page.png", 200, "text/html", "<html></html>");
    // With no type, the extension has to come from the path.
    serve("/photos/photo.JPG", 200, "", "jpeg bytes");
    // This path and the next have no file name: one is named after its folder, the other falls
    // back to "image".
    serve("/images/", 200, "image/webp", "webp bytes");
    serve("/", 200, "image/gif", "GIF89a");
    serve("/blob", 200, "application/octet-stream", "x");
    serve("/typeless", 200, "", "x");
    serve("/empty.png", 200, "image/png", "");
    serve("/fake.png", 200, "image/png", "not png");
    // Declares far more than the limit but sends one piece below it and then nothing until the
    // test ends: only the declared length can refuse it in time.
    server_.Route("GET", "/huge.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          200'000'000, "image/png", [this](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) {
              std::string chunk(65536, 'x');
              return sink.write(chunk.data(), chunk.size());
            }
            (void)test::Eventually([&] { return release_ || !sink.is_writable(); });
            // Ends the answer short of its declared length, which frees the server's thread.
            return false;
          });
    });
    // Sends 1 MiB pieces without end and declares no length, so only the byte count in fetchImage
    // can refuse it. The write fails once the client hangs up, and that stops the provider.
    server_.Route("GET", "/endless.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/png", [](size_t, httplib::DataSink& sink) {
        std::string chunk(1 << 20, 'x');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // The answer would be a good image, so a fetch that fails here was ended by a time limit and
    // not by the content.
    server_.Route("GET", "/slow.png", [this](const httplib::Request&, httplib::Response& res) {
      (void)test::Eventually([this] { return release_.load(); });
      res.set_content(PNG(1, 1), "image/png");
    });
  }
  // Lets held answers go before the server stops.
  void TearDown() override {
    release_ = true;
    StoreTest::TearDown();
  }
  std::string URL(const std::string& path) const { return server_.base() + path; }
  // The background context sets no deadline, leaving the limits of the store and its client.
  Result<StoredFile> Fetch(const std::string& address) {
    return store_->SaveImageFromURL(Context::Background(), address, "Web");
  }

  // Atomic because the test's thread sets it while server threads read it.
  std::atomic<bool> release_ = false;
  // Last, so that it stops before what its routes use goes.
  test::LoopbackServer server_;
};

TEST_F(ImageURLTest, StoresFetchedImagesUnderNamesFromTheirAddress) {
  struct Case {
    std::string path;
    std::string name;
  } const cases[] = {
      {"/pics/cat.png?size=large", "cat.png"},
      {"/photos/photo.JPG", "photo.jpg"},
      {"/images/", "images.webp"},
      {"/", "image.gif"},
  };
  for (const Case& c : cases) {
    auto r = Fetch(URL(c.path));
    ASSERT_TRUE(r) << c.path << ": " << r.error().Message();
    EXPECT_EQ(r->Name, c.name);
    EXPECT_EQ(r->Folder, "Web");
  }
  EXPECT_EQ(Read("storage/Web/cat.png"), PNG(3, 2));
  // An address without even a slash is also named "image". The "/" case has already stored
  // image.gif in this folder, so this one gets a number.
  auto port_only = Fetch("http://127.0.0.1:" + std::to_string(server_.port()));
  ASSERT_TRUE(port_only);
  EXPECT_EQ(port_only->Name, "image (1).gif");
}

// A small limit: an endless answer reaches it long before any request deadline, however busy
// the machine.
constexpr int64_t kSmallLimit = 1 << 20;

TEST_F(ImageURLTest, RefusesAnswersThatAreNotImages) {
  MakeStore({.MaxImageBytes = kSmallLimit});
  // The rows reach different checks. /missing.png fails on its status before its type is looked
  // at, and /blob on its type. /typeless passes the type check but yields no extension, and
  // /fake.png is refused only once Save has the bytes. From the ftp row on, no request is sent.
  struct Case {
    std::string address;
    Error want;
    std::string message;  // checked when not empty
  } const cases[] = {
      {URL("/missing.png"), ErrNotAnImage, "storage: URL didn't return an image: status 404"},
      {URL("/page.png"), ErrNotAnImage,
       "storage: URL didn't return an image: content type \"text/html\""},
      {URL("/blob"), ErrNotAnImage, ""},
      {URL("/typeless"), ErrNotAnImage, "storage: URL didn't return an image: unknown type \"\""},
      {URL("/empty.png"), ErrNotAnImage, "storage: URL didn't return an image: empty body"},
      {URL("/fake.png"), ErrInvalidImage, ""},
      {URL("/huge.png"), ErrImageTooLarge, ""},
      {URL("/endless.png"), ErrImageTooLarge, ""},
      {"ftp://127.0.0.1/x.png", ErrUnsupportedImageURL,
       "storage: unsupported image URL: scheme \"ftp\""},
      {"file:///etc/hostname", ErrUnsupportedImageURL, ""},
      {"javascript:alert(1)", ErrUnsupportedImageURL, ""},
      {"http://127.0.0.1/a\nb.png", ErrUnsupportedImageURL, ""},
      {"https:///x.png", ErrUnsupportedImageURL, ""},
  };
  for (const Case& c : cases) {
    auto r = Fetch(c.address);
    ASSERT_FALSE(r) << c.address;
    EXPECT_TRUE(Is(r.error(), c.want)) << c.address << ": " << r.error().Message();
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().Message(), c.message);
    }
  }
  // No refusal may leave a file behind, not even one that came after part of the body was read.
  EXPECT_TRUE(Names("storage/Web").empty());
}

TEST_F(ImageURLTest, FetchesEndWithTheirTimeLimitsAndCancellation) {
  // The client's 100 ms run out long before the 20 seconds that fetchImage allows. Plain HTTP has
  // to be allowed because the loopback server's addresses are http.
  MakeStore({.HTTPClient = std::make_shared<http::Client>(
                 http::ClientOptions{.timeout = 100ms, .plain_http = http::PlainHTTP::kAllowed})});
  auto slow = Fetch(URL("/slow.png"));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().Message().starts_with("fetching image: ")) << slow.error().Message();

  // Without the short client timeout, it is the caller's 100 ms deadline that ends the fetch. The
  // error must still be recognisable as ErrDeadlineExceeded under the text fetchImage adds.
  MakeStore({});
  auto deadline =
      store_->SaveImageFromURL(Context::Background().WithTimeout(100ms), URL("/slow.png"), "Web");
  ASSERT_FALSE(deadline);
  EXPECT_TRUE(Is(deadline.error(), ErrDeadlineExceeded));

  // Nothing is expected to listen on port 1, so the connection itself fails.
  auto refused = Fetch("http://127.0.0.1:1/x.png");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("fetching image: "));
  EXPECT_TRUE(Names("storage/Web").empty());
}

TEST_F(ImageURLTest, DecodesDataAddresses) {
  // A PNG whose length leaves Base64 padding.
  int width = 4;
  while (PNG(width, 3).size() % 3 == 0) ++width;
  // Base64 turns three bytes into four characters, so a length such as 3n + 1 ends in two '='
  // signs.
  std::string png = PNG(width, 3);
  std::string padded = Base64Encode(png);
  std::string unpadded = padded;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  // If both were equal, the unpadded row below would test nothing new.
  ASSERT_NE(padded, unpadded);

  // The order matters: all rows save into one folder, so the three PNGs are numbered as they come.
  // The third mixes upper case into the scheme, type and Base64 marker and puts a parameter
  // between them. The SVG is percent-encoded and its width of 30 comes from its own attribute.
  struct Case {
    std::string address;
    std::string name;
    int64_t width;
  } const cases[] = {
      {"data:image/png;base64," + padded, "image.png", width},
      {"data:image/png;base64," + unpadded, "image (1).png", width},
      {"DATA:image/PNG;charset=x;BASE64," + padded, "image (2).png", width},
      {"data:image/svg+xml,%3Csvg%20width='30'%20height='40'%3E%3C/svg%3E", "image.svg", 30},
      {"data:image/x-ms-bmp;base64," + Base64Encode(testing::BMP(2, 2)), "image.bmp", 2},
  };
  for (const Case& c : cases) {
    auto r = Fetch(c.address);
    ASSERT_TRUE(r) << c.address.substr(0, 40) << ": " << r.error().Message();
    EXPECT_EQ(r->Name, c.name);
    EXPECT_EQ(r->Width, c.width);
  }
  // The stored file holds the decoded text, with %3C as '<' and %20 as a space.
  EXPECT_EQ(Read("storage/Web/image.svg"), "<svg width='30' height='40'></svg>");

  // No comma is malformed, while a comma with nothing after it is empty. A bad escape in the
  // address proper already fails in ParseURL as unsupported; behind a '#' it gets through to
  // PercentDecode and counts as not an image. The last row is valid Base64 with an accepted type,
  // so Save is what refuses it.
  struct Refused {
    std::string address;
    Error want;
    std::string message;
  } const refused[] = {
      {"data:image/png;base64", ErrNotAnImage,
       "storage: URL didn't return an image: malformed data URL"},
      {"data:image/png;base64,", ErrNotAnImage,
       "storage: URL didn't return an image: empty data URL"},
      {"data:image/png;base64,@@@@", ErrNotAnImage, ""},
      {"data:image/png,%zz", ErrUnsupportedImageURL, ""},
      {"data:image/png,ok#%zz", ErrNotAnImage, ""},
      {"data:text/plain,hello", ErrNotAnImage,
       "storage: URL didn't return an image: unknown type \"text/plain\""},
      {"data:image/png;base64,aGVsbG8=", ErrInvalidImage, ""},
  };
  for (const Refused& c : refused) {
    auto r = Fetch(c.address);
    ASSERT_FALSE(r) << c.address;
    EXPECT_TRUE(Is(r.error(), c.want)) << r.error().Message();
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().Message(), c.message);
    }
  }
}

TEST_F(ImageURLTest, DataAddressesOverTheLimitAreTooLarge) {
  MakeStore({.MaxImageBytes = kSmallLimit});
  // Each 'A' decodes to itself, so the payload is 1,048,577 bytes, one over the limit.
  auto over = Fetch("data:image/png," + std::string(kSmallLimit + 1, 'A'));
  ASSERT_FALSE(over);
  EXPECT_TRUE(Is(over.error(), ErrImageTooLarge));
  // At the limit itself the bytes are taken (and refused only as the fake image they are).
  auto at = Fetch("data:image/png," + std::string(kSmallLimit, 'A'));
  ASSERT_FALSE(at);
  EXPECT_TRUE(Is(at.error(), ErrInvalidImage)) << at.error().Message();
}

}  // namespace
}  // namespace tovik::storage
