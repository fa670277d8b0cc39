/*
 * Holds the shared headers and replies: headers stay in a plain list searched from the front, and
 * a reply's body is either text or a range of an open file.
 */
#include "base/http.hpp"

#include <strings.h>

namespace tovik::http {

namespace {
bool SameName(std::string_view a, std::string_view b) {
  // Sizes are compared first, as strncasecmp alone would accept a mere prefix.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

void Headers::Set(std::string name, std::string value) {
  // Removes all entries of that name; the new one goes to the end.
  std::erase_if(items_, [&](const auto& item) { return SameName(item.first, name); });
  items_.emplace_back(std::move(name), std::move(value));
}

void Headers::Add(std::string name, std::string value) {
  items_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : items_) {
    if (SameName(key, name)) return value;
  }
  return std::nullopt;
}

Response Response::Text(int status, std::string text) {
  Response r;
  r.status = status;
  r.headers.Set("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

uint64_t Response::BodySize() const {
  if (const auto* text = std::get_if<std::string>(&body)) return text->size();
  // A file's length is taken from the range, without asking the file.
  return std::get<FileRange>(body).length;
}

}  // namespace tovik::http
