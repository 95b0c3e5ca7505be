#pragma once

#include <string>

#include <Poco/Net/Context.h>
#include <Poco/Net/X509Certificate.h>

// The process's TLS client set-ups, one per kind, built on first use and shared by every
// session: building one costs more than the handshake it serves, and the verified one loads
// the system's CA store (the one SSL_CERT_FILE names when set, as read at that first use).
// A TLS session is resumed per host, not per context: ConnectionPool keeps each host's last one.
//
// Both offer X25519 first among the key-exchange groups and the same cipher list.
//
// Thread safety: safe for concurrent use. Never destroyed: operation threads may still shake
// hands while the process exits.
class TlsContexts {
public:
    // Verifies the peer's chain against the system's CAs; a chain that fails ends the
    // handshake, whatever certificate handler the application gave POCO for its own sessions.
    // The host name is checked per connection, after the handshake and before anything is
    // sent (checkHost), since one context serves every host.
    static Poco::Net::Context::Ptr verified();
    // For a host the caller brings: no verification, and so no verification callback either.
    static Poco::Net::Context::Ptr relaxed();

    // Throws Poco::Net::CertificateValidationException unless `certificate` names `host`
    // (a DNS name, no partial wildcards; or an IP address, matched against its address SANs).
    static void checkHost(const Poco::Net::X509Certificate& certificate, const std::string& host);

    // The key-exchange groups offered, best first.
    static const char* const kGroups;
};
