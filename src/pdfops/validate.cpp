/*
 * Reads the PDF bytes into a document, then checks it under the same watch; the first error is
 * returned.
 */
#include "pdfops/document.hpp"
#include "pdfops/pdfops.hpp"

namespace tovik::pdfops {

Result<void> Validate(const Context& ctx, std::string_view pdf) {
  internal::Watch watch(ctx);
  auto doc = internal::Read(watch, pdf);
  if (!doc) return Fail(doc.error());
  return internal::Check(watch, **doc);
}

}  // namespace tovik::pdfops
