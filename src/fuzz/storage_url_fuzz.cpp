// The storage URL handler on a small shelf: the input's first line is the rest of the address
// after "/__tovik/storage/", the second a Range header and the third an If-Range header. Every
// answer must be one the handler gives, and a partial answer must lie inside the file.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/atomic_write.hpp"
#include "base/files.hpp"
#include "storage/store.hpp"

namespace {

// Every file on the shelf but "empty" holds these 36 bytes, so the range checks below can use this
// size as the upper bound for a served file.
constexpr std::string_view kBody = "0123456789abcdefghijklmnopqrstuvwxyz";

// The root callback captures this, so a Shelf must stay where it was built. Members initialise in
// declaration order: root before the store that reads it, store before the handler made from it.
struct Shelf {
  std::string root;
  tovik::storage::Store store;
  tovik::http::Handler handler;

  explicit Shelf(std::string dir)
      : root(std::move(dir)),
        store({.Root = [this] { return root; }}),
        handler(store.Middleware(
            [](const tovik::http::Request&) { return tovik::http::Response::Text(418, "next"); })) {
    std::filesystem::create_directories(root + "/storage/Tovik");
    std::filesystem::create_directories(root + "/.thumbnails");
    for (const char* name : {"/storage/Tovik/a.png", "/storage/Tovik/a b%.txt",
                             "/.thumbnails/t.png", "/outside.txt"}) {
      (void)tovik::WriteFileAtomic(root + name, kBody, {.flush = false});
    }
    (void)tovik::WriteFileAtomic(root + "/storage/Tovik/empty", "", {.flush = false});
  }
  ~Shelf() { std::filesystem::remove_all(root); }
};

// One shelf serves every input. It is a static object rather than a leaked one, so a normal exit
// runs its destructor and removes the folder; an abort leaves it behind.
Shelf& TheShelf() {
  static Shelf* shelf = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovik-url-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    static Shelf made(tmpl);
    return &made;
  }();
  return *shelf;
}

// Cuts the first line off rest, without its newline. With no newline left it takes everything and
// empties rest, so later calls give empty lines: "a\nb" yields "a", "b", then "".
std::string_view Line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view path = Line(input);
  std::string_view range = Line(input);
  std::string_view if_range = Line(input);
  tovik::http::Request req;
  // The input's length picks the method, so no byte of the address is spent on it.
  req.method = (size & 1) != 0 ? "HEAD" : "GET";
  req.path = "/__tovik/storage/" + std::string(path);
  if (!range.empty()) req.headers.Set("Range", std::string(range));
  if (!if_range.empty()) req.headers.Set("If-Range", std::string(if_range));
  tovik::http::Response res = TheShelf().handler(req);

  // The next handler's 418 is not listed, so a request under the prefix that falls through aborts.
  switch (res.status) {
    case 200:
    case 206:
    case 304:
    case 400:
    case 403:
    case 404:
    case 416:
    case 500:
      break;
    default:
      std::abort();
  }
  if (auto* file = std::get_if<tovik::http::FileRange>(&res.body)) {
    if (res.status != 200 && res.status != 206) std::abort();
    // Subtracting after the offset check cannot wrap, as adding offset and length could: offset 30
    // allows a length of at most 6.
    if (file->offset > kBody.size() || file->length > kBody.size() - file->offset) std::abort();
    if (res.status == 206 && file->length == 0) std::abort();
    auto length = res.headers.Get("Content-Length");
    if (!length || *length != std::to_string(file->length)) std::abort();
  }
  return 0;
}
