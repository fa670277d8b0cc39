// Web addresses as the store reads them: saved links, image addresses and data addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url.hpp"

namespace tovik::storage {

// An address that may be saved as a link: http or https with a host, no control characters.
Result<void> validLink(std::string_view address);

// The percent-decoded path of an address (without its query and fragment).
Result<std::string> urlPath(const URL& url);

// The lower-cased "type/subtype" of a Content-Type value, when it is one.
std::optional<std::string> mediaType(std::string_view content_type);

}  // namespace tovik::storage
