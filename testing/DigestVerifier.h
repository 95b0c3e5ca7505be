#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vt::testing {

// Checks HTTP digest authorisations (MD5, qop "auth") against the users it knows. It hands
// out one nonce for its whole life: the client keeps a host's challenge and fetches it again
// only after a refusal that offers another, which a rotating nonce would cost every request.
// A service takes its nonce from `forThisProcess` unless it stands for a restart: one process
// starts service after service on the same address, and each test expects its own requests
// alone in the log.
//
// Thread safety: safe for concurrent use.
class DigestVerifier {
public:
    // Random nonce and opaque value.
    explicit DigestVerifier(std::string realm);
    // Fixed nonce and opaque value, for checking against known answers.
    DigestVerifier(std::string realm, std::string nonce, std::string opaque);
    // The nonce and opaque value of this process, random but the same on every call.
    static DigestVerifier forThisProcess(std::string realm);

    // The parameters of the "WWW-Authenticate" value after "Digest ".
    std::string challengeParameters() const;

    // Adds or replaces a user; only the hash of user, realm and password is kept.
    void addUser(const std::string& userName, const std::string& password);

    // The user whose valid authorisation `authorization` (the header's whole value) is, for
    // a request with this method and URI; nullopt when it is not one.
    std::optional<std::string> verify(const std::string& method, const std::string& uri,
                                      const std::string& authorization) const;

private:
    const std::string realm_;
    const std::string nonce_;
    const std::string opaque_;
    mutable std::mutex usersMutex_;  // guards userKeys_
    std::map<std::string, std::string> userKeys_;  // user name -> MD5(user:realm:password) in hex
};

}  // namespace vt::testing
