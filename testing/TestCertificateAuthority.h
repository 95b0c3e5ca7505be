#pragma once

#include <string>

#include "PrivateDirectory.h"

namespace vt::testing {

// A throw-away certificate authority and one server certificate it signed for an IP
// address, made fresh for every instance (P-256 keys, SHA-256 signatures). The PEM files
// live in a private directory that disappears with the object, so no key outlives the run.
//
// Thread safety: immutable after construction.
class TestCertificateAuthority {
public:
    // Throws std::runtime_error when OpenSSL fails or the files cannot be written.
    explicit TestCertificateAuthority(const std::string& ipAddress);

    const std::string& caCertificatePath() const { return caCertificatePath_; }
    const std::string& serverCertificatePath() const { return serverCertificatePath_; }
    const std::string& serverKeyPath() const { return serverKeyPath_; }

private:
    PrivateDirectory directory_;
    std::string caCertificatePath_;
    std::string serverCertificatePath_;
    std::string serverKeyPath_;
};

}  // namespace vt::testing
