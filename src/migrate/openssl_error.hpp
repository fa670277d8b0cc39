// OpenSSL's last failure as an error value.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tovik::migrate {

// "`what`: <OpenSSL's reason>", clearing OpenSSL's error queue.
Error OpenSSLError(std::string_view what);

}  // namespace tovik::migrate
