// The JSON reader with field tables: any text either fails cleanly or reads into records that
// write back as text which reads again into the same records.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "domain/records.hpp"

namespace {

struct Inner {
  int32_t n = 0;
  std::vector<std::string> tags;
  bool operator==(const Inner&) const = default;
};

// One field of every kind the reading rules know.
struct Sample {
  std::string text = "default";
  int64_t whole = 7;
  uint8_t small = 1;
  uint64_t count = 0;
  bool on = true;
  double ratio = 0.5;
  std::optional<Inner> inner;
  std::vector<int16_t> list = {1};
  std::map<std::string, int32_t> colours;
  tovik::domain::Offset offset;
  tovik::domain::StoredFilesPatch patch;
  bool operator==(const Sample&) const = default;
};

}  // namespace

template <>
struct tovik::json::Fields<Inner> {
  static constexpr auto kList = std::make_tuple(F("n", &Inner::n), F("tags", &Inner::tags));
};

template <>
struct tovik::json::Fields<Sample> {
  static constexpr auto kList =
      std::make_tuple(F("text", &Sample::text), F("whole", &Sample::whole),
                      F("small", &Sample::small), F("count", &Sample::count), F("on", &Sample::on),
                      F("ratio", &Sample::ratio), F("inner", &Sample::inner),
                      F("list", &Sample::list), F("colours", &Sample::colours, Omit::Empty),
                      F("offset", &Sample::offset), F("patch", &Sample::patch));
};

namespace {

template <typename T>
void RoundTrip(const tovik::json::Value& value) {
  T first;
  if (!tovik::json::Read(value, first)) return;
  std::string text = tovik::json::Dump(tovik::json::Write(first));
  T again;
  if (!tovik::json::Unmarshal(text, again)) std::abort();
  if (!(again == first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto whole = tovik::json::Parse(text);
  auto first = tovik::json::ParseFirst(text);
  // What parses whole parses the same way as a first value.
  if (whole && (!first || *first != *whole)) std::abort();
  if (!first) return 0;
  (void)tovik::json::Dump(*first);
  RoundTrip<Sample>(*first);
  RoundTrip<tovik::domain::StoredFile>(*first);
  RoundTrip<tovik::domain::StoredFilesPatch>(*first);
  return 0;
}
