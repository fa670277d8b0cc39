// Page operations on any document. The first byte gives the number of operations (0-7), each
// taking three bytes (type, then two positions or a position and a rotation step); the rest is
// the PDF. Whatever ApplyPageOps writes must validate again.
#include <cstdlib>
#include <vector>

#include "pdfops/pdfops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovik;
  if (size < 1) return 0;
  const size_t count = data[0] % 8;
  if (size < 1 + 3 * count) return 0;
  std::vector<pdfops::PageOp> ops;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* op = data + 1 + 3 * i;
    static const char* const kTypes[] = {"move", "delete", "rotate", "flip"};
    pdfops::PageOp next{kTypes[op[0] % 4]};
    next.From = next.PageIndex = static_cast<int8_t>(op[1]);
    next.To = static_cast<int8_t>(op[2]);
    next.Degrees = (static_cast<int8_t>(op[2]) % 5) * 90;
    ops.push_back(next);
  }
  std::string_view pdf(reinterpret_cast<const char*>(data + 1 + 3 * count), size - 1 - 3 * count);
  Result<std::string> out = pdfops::ApplyPageOps(Context::Background(), pdf, ops);
  if (out && !pdfops::Validate(Context::Background(), *out)) std::abort();
  return 0;
}
