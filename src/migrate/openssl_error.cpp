/*
 * Turns the oldest entry in OpenSSL's error queue into an Error, or gives `what` alone when the
 * queue is empty.
 */
#include "migrate/openssl_error.hpp"

#include <openssl/err.h>

#include <string>

namespace tovik::migrate {

Error OpenSSLError(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(std::string(what));
  char reason[256];
  ERR_error_string_n(code, reason, sizeof reason);
  return Errorf("{}: {}", what, reason);
}

}  // namespace tovik::migrate
