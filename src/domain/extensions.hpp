// What the shelf may offer for a file, decided from its name alone.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovik::domain {

// The lower-case extension of the last element of `name` (a name or a path, "\" counting as
// "/"), without the dot; "" when there is none or the element starts or ends with the dot.
std::string Extension(std::string_view name);

bool IsImage(std::string_view name);
bool IsPDF(std::string_view name);
// The editor opens the file.
bool CanEdit(std::string_view name);

// The list rules take names or paths; only the last element counts.
// At least one name has an extension other than "zip".
bool CanShowZip(std::span<const std::string> names);
// Every name is an image or a PDF and at least one is an image.
bool CanShowCreatePdf(std::span<const std::string> names);
// The list is not empty and every name is a PDF.
bool CanShowPdfTools(std::span<const std::string> names);

}  // namespace tovik::domain
