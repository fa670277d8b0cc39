// A certificate authority and a server certificate for 127.0.0.1, made when a test runs.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tovik::test {

struct TestCerts {
  TestCerts();
  ~TestCerts();
  TestCerts(const TestCerts&) = delete;
  TestCerts& operator=(const TestCerts&) = delete;

  EVP_PKEY* ca_key = nullptr;
  X509* ca = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* server = nullptr;

  // The CA certificate in PEM form.
  std::string CAPEM() const;
};

}  // namespace tovik::test
