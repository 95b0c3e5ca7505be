#include "Network/TlsContexts.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SSLException.h>

using Poco::Net::Context;

const char* const TlsContexts::kGroups = "X25519:P-256:X448:P-384";

namespace {

const char* const kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

Context::Ptr build(bool verify) {
    Context::Params params;
    params.verificationMode = verify ? Context::VERIFY_RELAXED : Context::VERIFY_NONE;
    params.verificationDepth = 9;
    params.loadDefaultCAs = verify;
    params.cipherList = kCipherList;
    Context::Ptr context = new Context(Context::CLIENT_USE, params);
    SSL_CTX* ssl = context->sslContext();
    // The cheapest key exchange first: the first group is the one the client hello carries a
    // key share for, and the one a server that supports it takes.
    if (SSL_CTX_set1_groups_list(ssl, TlsContexts::kGroups) != 1) {
        throw Poco::Net::SSLContextException("Cannot set the key-exchange groups", TlsContexts::kGroups);
    }
    if (verify) {
        // POCO's verification callback hands a failed check to the process-wide certificate
        // handler, which belongs to the application: one that accepts every certificate for
        // its own sessions would accept an impostor for ours. OpenSSL's own verdict is final
        // here instead, whatever handler the application installs, before or after.
        SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        // POCO's own after-the-fact check skips loopback hosts and does not look at IP
        // address SANs; checkHost replaces it.
        context->enableExtendedCertificateVerification(false);
    } else {
        // Without verification the chain's verdict is ignored anyway; a callback would only
        // copy each certificate to report what nobody acts on.
        SSL_CTX_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    }
    return context;
}

// Held for the whole process and never released (see the class comment).
const Context::Ptr& shared(bool verify) {
    if (verify) {
        static const Context::Ptr* const context = new Context::Ptr(build(true));
        return *context;
    }
    static const Context::Ptr* const context = new Context::Ptr(build(false));
    return *context;
}

}  // namespace

Context::Ptr TlsContexts::verified() { return shared(true); }

Context::Ptr TlsContexts::relaxed() { return shared(false); }

void TlsContexts::checkHost(const Poco::Net::X509Certificate& certificate, const std::string& host) {
    // OpenSSL's checks take a non-const certificate but do not change it.
    X509* x509 = const_cast<X509*>(certificate.certificate());
    Poco::Net::IPAddress address;
    const int matched = Poco::Net::IPAddress::tryParse(host, address)
                            ? X509_check_ip_asc(x509, host.c_str(), 0)
                            : X509_check_host(x509, host.c_str(), host.size(),
                                              X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
    if (matched != 1) {
        throw Poco::Net::CertificateValidationException("The service's certificate does not name the host", host);
    }
}
