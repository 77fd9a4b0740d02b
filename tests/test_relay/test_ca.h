// A throw-away certificate authority and one server certificate it signs, made
// in memory when a test relay starts, so HTTPS tests trust exactly this root and
// nothing on disk. The server certificate names 127.0.0.1, ::1 and localhost.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/result.h"

namespace velloran::test_relay {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TestCertificates {
  std::string ca_pem;  // the root to trust, PEM
  std::unique_ptr<X509, X509Free> server_cert;
  std::unique_ptr<EVP_PKEY, KeyFree> server_key;
};

// Makes a fresh root and a server certificate valid for one day. Fails with
// OpenSSL's reason when a step fails.
Result<TestCertificates> make_test_certificates();

}  // namespace velloran::test_relay
