#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "PrivateDirectory.h"

namespace vt::testing {

// A throw-away certificate authority and one server certificate it signed for an IP
// address, made fresh for every instance (P-256 keys, SHA-256 signatures). The PEM files
// live in a private directory that disappears with the object, so no key outlives the run.
// The server's certificate and key are kept in memory as well, for a server to install
// without reading them back from the files (which costs OpenSSL more than making them).
//
// Thread safety: immutable after construction.
class TestCertificateAuthority {
public:
    // Throws std::runtime_error when OpenSSL fails or the files cannot be written.
    explicit TestCertificateAuthority(const std::string& ipAddress);

    const std::string& caCertificatePath() const { return caCertificatePath_; }
    const std::string& serverCertificatePath() const { return serverCertificatePath_; }
    const std::string& serverKeyPath() const { return serverKeyPath_; }
    X509* serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

private:
    template <typename T, void (*Free)(T*)>
    struct Deleter {
        void operator()(T* pointer) const { Free(pointer); }
    };

    PrivateDirectory directory_;
    std::string caCertificatePath_;
    std::string serverCertificatePath_;
    std::string serverKeyPath_;
    std::unique_ptr<X509, Deleter<X509, X509_free>> serverCertificate_;
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> serverKey_;
};

}  // namespace vt::testing
