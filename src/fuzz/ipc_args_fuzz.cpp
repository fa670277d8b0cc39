// Decoding a call's positional arguments, byte strings ({"$bytes": Base64}) among them: every
// argument either decodes or fails with the bad-argument error, and decoded bytes write back as
// a value that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "domain/records.hpp"
#include "ipc/bytes.hpp"
#include "ipc/call.hpp"

namespace {

struct Upload {
  tovik::ipc::Bytes buffer;
  std::string filename;
  std::vector<tovik::ipc::Bytes> parts;
  bool operator==(const Upload&) const = default;
};

}  // namespace

template <>
struct tovik::json::Fields<Upload> {
  static constexpr auto kList = std::make_tuple(
      F("buffer", &Upload::buffer), F("filename", &Upload::filename), F("parts", &Upload::parts));
};

namespace {

template <typename T>
void Decode(const tovik::ipc::Call& call, size_t index) {
  T value{};
  auto decoded = call.Arg(index, value);
  if (!decoded) {
    if (!Is(decoded.error(), tovik::ipc::ErrBadArgument)) std::abort();
    return;
  }
  // What decoded writes back as an argument that decodes the same.
  tovik::ipc::Call again{call.Channel, call.Window, {tovik::json::Dump(tovik::json::Write(value))}};
  T second{};
  if (!again.Arg(0, second) || !(second == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One argument per line, as the shell hands them over.
  tovik::ipc::Call call{"fuzz", "drop", {}};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= text.size() && call.Args.size() < 9;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    call.Args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Every argument as bytes, and as the type its position names (one past the end too).
  for (size_t i = 0; i <= call.Args.size(); ++i) {
    Decode<tovik::ipc::Bytes>(call, i);
    switch (i) {
      case 0:
        Decode<Upload>(call, i);
        break;
      case 1:
        Decode<std::vector<tovik::ipc::Bytes>>(call, i);
        break;
      case 2:
        Decode<std::string>(call, i);
        break;
      case 3:
        Decode<int64_t>(call, i);
        break;
      case 4:
        Decode<int>(call, i);
        break;
      case 5:
        Decode<double>(call, i);
        break;
      case 6:
        Decode<bool>(call, i);
        break;
      case 7:
        Decode<tovik::domain::Offset>(call, i);
        break;
      default:
        Decode<std::vector<tovik::domain::StoredFile>>(call, i);
    }
  }
  return 0;
}
