/*
 * Makes a P-256 key with a self-signed authority certificate, then a second key with a server
 * certificate signed by the first, and writes both certificates and the server's key as PEM files.
 * The authority's key is never written and is freed when the constructor ends. Owned OpenSSL
 * objects sit in smart pointers and failures become exceptions through fail, so a throw half-way
 * still frees what was made.
 */
#include "TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace vt::testing {
namespace {

// The freeing function is a template argument, so the deleter has no state and needs no function
// pointer passed at each construction.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// Reports the oldest queued OpenSSL error, then empties the thread's queue so that leftovers are
// not taken for the failure of a later, unrelated call.
[[noreturn]] void fail(const std::string& what) {
    char reason[256] = "";
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error("test certificate: " + what + " failed: " + reason);
}

// Success is any positive result, not just 1: X509_sign returns the size of the signature.
void check(int result, const char* what) {
    if (result <= 0) {
        fail(what);
    }
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("key generation");
    }
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context names the issuer and the certificate itself, from which "hash" and "keyid"
    // values are worked out.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
    if (!extension) {
        fail(std::string("extension ") + value);
    }
    // X509_add_ext stores a copy at the end of the list (-1), so the extension made here is still
    // freed by its pointer.
    check(X509_add_ext(certificate, extension.get(), -1), "adding an extension");
}

// A certificate for `key` named `commonName`; self-signed when `issuer` is null.
CertificatePtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                               EVP_PKEY* issuerKey) {
    CertificatePtr certificate(X509_new());
    if (!certificate) {
        fail("X509_new");
    }
    X509* cert = certificate.get();
    // The field counts from zero: 2 means X.509 version 3, the version that may carry extensions.
    check(X509_set_version(cert, 2), "setting the version");

    // A random serial keeps two runs' certificates apart in any cache of the client.
    BignumPtr serial(BN_new());
    if (!serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert))) {
        fail("serial number");
    }
    // Valid from an hour ago so that a clock a little behind does not reject it.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600)) {
        fail("validity");
    }
    // Has to come before the extensions, because the subject key identifier is a hash of this key.
    check(X509_set_pubkey(cert, key), "setting the public key");

    X509_NAME* subject = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("vt local service"), -1,
                                     -1, 0),
          "subject");
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0),
          "subject");
    // A self-signed certificate is its own issuer. Its authority key identifier is then read from
    // the subject key identifier on the same certificate, so that one is added first.
    X509* signer = issuer != nullptr ? issuer : cert;
    check(X509_set_issuer_name(cert, X509_get_subject_name(signer)), "issuer");

    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (issuer == nullptr) {
        // A path length of 0 lets this authority sign end certificates but no further authorities.
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        const std::string altName = "IP:" + commonName;
        addExtension(cert, signer, NID_subject_alt_name, altName.c_str());
    }
    // Signing comes last because the signature covers all the fields above; a change after it
    // would make the certificate invalid.
    check(X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()), "signing");
    return certificate;
}

BioPtr openForWriting(const std::string& path) {
    BioPtr file(BIO_new_file(path.c_str(), "w"));
    if (!file) {
        fail("opening " + path);
    }
    return file;
}

void writeCertificate(const std::string& path, X509* certificate) {
    BioPtr file = openForWriting(path);
    check(PEM_write_bio_X509(file.get(), certificate), "writing a certificate");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    BioPtr file = openForWriting(path);
    // No cipher is given, so the key is written unencrypted and loads without a passphrase.
    check(PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
          "writing a key");
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& ipAddress)
    : directory_("vt-local-service"),
      caCertificatePath_(directory_.file("ca.pem")),
      serverCertificatePath_(directory_.file("server.pem")),
      serverKeyPath_(directory_.file("server-key.pem")) {
    KeyPtr caKey = makeKey();
    CertificatePtr caCertificate =
        makeCertificate(caKey.get(), "vt local service test CA", nullptr, nullptr);
    KeyPtr serverKey = makeKey();
    // The address is the common name too: besides the IP entry of the alternative names,
    // some verifiers compare the host with the common name only.
    CertificatePtr serverCertificate =
        makeCertificate(serverKey.get(), ipAddress, caCertificate.get(), caKey.get());

    writeCertificate(caCertificatePath_, caCertificate.get());
    writeCertificate(serverCertificatePath_, serverCertificate.get());
    writeKey(serverKeyPath_, serverKey.get());
    // Ownership moves by release and reset because the header's Deleter is a different type from
    // the one here, so the pointers cannot be move-assigned.
    serverCertificate_.reset(serverCertificate.release());
    serverKey_.reset(serverKey.release());
}

}  // namespace vt::testing
