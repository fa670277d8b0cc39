#include "clouds/errors.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tovik::clouds {

namespace {

// Marks the error node that holds a reply; its other causes are the operation, the status and
// the body, in that order.
const Error kReplyMark = Sentinel("clouds: HTTP reply");

bool Marked(const Error& node) {
  const auto& causes = node.Causes();
  return causes.size() == 4 && Is(causes[0], kReplyMark) && causes[0].Causes().empty();
}

}  // namespace

Error httpErrorOf(HTTPError e) {
  std::string text = fmt::format("{}: HTTP {}: {}", e.Op, e.Status, e.Body);
  return Error::Wrapping(std::move(text),
                         {kReplyMark, Error(std::move(e.Op)), Error(std::to_string(e.Status)),
                          Error(std::move(e.Body))});
}

std::optional<HTTPError> asHTTP(const Error& err) {
  if (Marked(err)) {
    const auto& c = err.Causes();
    HTTPError e{c[1].Message(), 0, c[3].Message()};
    const std::string& status = c[2].Message();
    std::from_chars(status.data(), status.data() + status.size(), e.Status);
    return e;
  }
  for (const Error& cause : err.Causes()) {
    if (auto found = asHTTP(cause)) return found;
  }
  return std::nullopt;
}

int statusOf(const Error& err) {
  auto e = asHTTP(err);
  return e ? e->Status : 0;
}

}  // namespace tovik::clouds
