/*
 * Makes a fresh P-256 root certificate and a localhost server certificate it signs, all in memory,
 * and returns the root as PEM with the server certificate and key. The root is built and signed
 * first, because the server certificate takes its issuer name and authority key identifier from
 * it. Both certificates share new_certificate for serial, validity and subject, and add_extension
 * for each extension. Any failed step returns at once with OpenSSL's reason, and the smart
 * pointers free whatever was made.
 */
#include "test_relay/test_ca.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace velloran::test_relay {
namespace {

using Cert = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Reports the earliest queued OpenSSL error and then clears the queue so a later failure does not
// pick up a stale reason; "unknown" stands when nothing was queued.
Error openssl_failure(const char* step) {
  char reason[256] = "unknown";
  unsigned long code = ERR_get_error();
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  return fail(std::string("test certificate: ") + step + ": " + reason);
}

// The context supplies the issuer and subject that values such as "hash" and "keyid:always" are
// computed from. X509_add_ext stores its own copy, so the made extension is freed either way.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `common_name` with `key`, valid from an hour ago for a day.
Cert new_certificate(EVP_PKEY* key, const char* common_name) {
  Cert cert(X509_new());
  if (!cert) return cert;
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the random serial positive, so its DER encoding needs no leading
  // zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Versions count from zero, so 2 is X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // Starting an hour back lets a verifier whose clock runs a little behind still see the
  // certificate as valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Velloran tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

}  // namespace

Result<TestCertificates> make_test_certificates() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return openssl_failure("key");

  Cert ca = new_certificate(ca_key.get(), "Velloran test root");
  if (!ca) return openssl_failure("root");
  // Issuer equal to subject makes the root self-signed.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // The subject key identifier must be on the root before the server's "keyid:always" authority
  // key identifier is computed from it.
  if (!add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash"))
    return openssl_failure("root extensions");
  // Signing comes after every extension, because the signature covers them and a later change
  // would break it.
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) return openssl_failure("root signature");

  Cert server = new_certificate(server_key.get(), "localhost");
  if (!server) return openssl_failure("server");
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  if (!add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(server.get(), ca.get(), NID_subject_alt_name,
                     "DNS:localhost,IP:127.0.0.1,IP:::1") ||
      !add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always"))
    return openssl_failure("server extensions");
  if (X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0)
    return openssl_failure("server signature");

  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, ca.get()) != 1) {
    BIO_free(bio);
    return openssl_failure("root PEM");
  }
  char* data = nullptr;
  // The returned pointer belongs to the BIO, so the text is copied into the result before the BIO
  // is freed.
  long size = BIO_get_mem_data(bio, &data);
  TestCertificates out;
  out.ca_pem.assign(data, static_cast<size_t>(size));
  BIO_free(bio);
  out.server_cert = std::move(server);
  out.server_key = std::move(server_key);
  return out;
}

}  // namespace velloran::test_relay
