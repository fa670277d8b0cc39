/*
 * Builds, through OpenSSL, a self-signed test CA and a server certificate signed by it. The
 * constructor makes both P-256 keys first, then the CA, since the server certificate takes its
 * issuer name and signature from the CA. The object owns the four raw pointers until its
 * destructor frees them.
 */
#include "base/testing/test_certs.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tovik::test {
namespace {

X509* MakeCert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               long serial) {
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, so a small clock difference does not matter, until 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // Without an issuer the certificate names itself, as a root does.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add(NID_basic_constraints, "critical,CA:FALSE");
    add(NID_subject_alt_name, "IP:127.0.0.1");
    add(NID_ext_key_usage, "serverAuth");
  }
  if (X509_sign(cert, issuer_key, EVP_sha256()) == 0) throw std::runtime_error("signing");
  return cert;
}

}  // namespace

TestCerts::TestCerts() {
  ca_key = EVP_EC_gen("P-256");
  server_key = EVP_EC_gen("P-256");
  if (ca_key == nullptr || server_key == nullptr) throw std::runtime_error("key generation");
  ca = MakeCert(ca_key, "Tovik Test CA", nullptr, ca_key, true, 1);
  server = MakeCert(server_key, "127.0.0.1", ca, ca_key, false, 2);
}

TestCerts::~TestCerts() {
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(server_key);
  EVP_PKEY_free(ca_key);
}

std::string TestCerts::CAPEM() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca);
  // The memory BIO owns what `data` will point to, so the bytes are copied into `out` before
  // BIO_free.
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace tovik::test
