// The HTTP request and response that the page-facing handlers (synchronous endpoint, storage
// URLs, embedded pages) share, whatever serves them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/context.hpp"
#include "base/files.hpp"

namespace tovik::http {

// Header names compare ignoring ASCII case; order is kept.
class Headers {
 public:
  void Set(std::string name, std::string value);
  void Add(std::string name, std::string value);
  std::optional<std::string> Get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& All() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // escaped, as it came, without the query
  std::string query;   // without the "?"
  Headers headers;
  std::string body;
  Context context = Context::Background();
};

// A part of an open file, sent without reading it whole.
struct FileRange {
  std::shared_ptr<UniqueFd> file;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::variant<std::string, FileRange> body;

  static Response Text(int status, std::string text);
  uint64_t BodySize() const;
};

using Handler = std::function<Response(const Request&)>;

}  // namespace tovik::http
