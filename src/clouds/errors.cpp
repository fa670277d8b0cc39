#include "clouds/errors.hpp"

#include <fmt/format.h>

namespace tovik::clouds {

Error httpErrorOf(HTTPError e) {
  std::string text = fmt::format("{}: HTTP {}: {}", e.Op, e.Status, e.Body);
  return Error::Carrying(std::move(text), std::move(e));
}

const HTTPError* asHTTP(const Error& err) { return err.Find<HTTPError>(); }

int statusOf(const Error& err) {
  const HTTPError* e = asHTTP(err);
  return e ? e->Status : 0;
}

}  // namespace tovik::clouds
