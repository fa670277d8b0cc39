// What a browser (or any page able to reach the loopback port) sends the sign-in: the bytes up
// to the first blank line, within the server's 16 KiB, are the request head. A head that reads
// has a method and a path without a query mark; the query's values decode to at most its size.
#include <cstdlib>
#include <string_view>

#include "clouds/callback_request.hpp"
#include "clouds/callback_server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik::clouds;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t end = input.find("\r\n\r\n");
  if (end == std::string_view::npos || end + 4 > CallbackServerOptions{}.header_bytes) return 0;
  auto req = parseRequestHead(input.substr(0, end));
  if (!req) return 0;
  if (req->method.find(' ') != std::string::npos || req->path.find('?') != std::string::npos) {
    std::abort();
  }
  for (std::string_view key : {"code", "state", "error"}) {
    if (queryValue(req->query, key).size() > req->query.size()) std::abort();
  }
  return 0;
}
