/*
 * Plays the server's part of HTTP digest authentication. addUser keeps a hash per user,
 * challengeParameters offers the realm, nonce and opaque value, and verify recomputes the response
 * a client derives from these and compares it with the one received. The three offered values are
 * fixed at construction, so an authorisation that echoes different ones is refused before its user
 * is looked up. The mutex guards the user map alone.
 */
#include "DigestVerifier.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/HTTPAuthenticationParams.h>
#include <Poco/String.h>

#include <random>
#include <utility>

namespace vt::testing {
namespace {

std::string md5Hex(const std::string& text) {
    Poco::MD5Engine engine;
    engine.update(text);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string randomHex(std::size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        // One draw gives one byte and two digits, so 16 bytes make 32 characters: 0xAF becomes
        // "af".
        const unsigned value = device() & 0xffu;
        text += digits[value >> 4];
        text += digits[value & 0xfu];
    }
    return text;
}

// Compares without stopping at the first difference.
bool equalInConstantTime(const std::string& a, const std::string& b) {
    // An early return on length tells nothing about the digest, as an MD5 in hex has 32 characters
    // whatever its input.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differing bits accumulate, so one mismatch anywhere leaves the result nonzero.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace

DigestVerifier::DigestVerifier(std::string realm)
    : DigestVerifier(std::move(realm), randomHex(16), randomHex(16)) {}

DigestVerifier::DigestVerifier(std::string realm, std::string nonce, std::string opaque)
    : realm_(std::move(realm)), nonce_(std::move(nonce)), opaque_(std::move(opaque)) {}

DigestVerifier DigestVerifier::forThisProcess(std::string realm) {
    // Made on first use and never again, so a service started later in the process hands
    // out the challenge its client already holds for that address.
    static const std::pair<std::string, std::string> nonceAndOpaque{randomHex(16), randomHex(16)};
    return DigestVerifier(std::move(realm), nonceAndOpaque.first, nonceAndOpaque.second);
}

std::string DigestVerifier::challengeParameters() const {
    return "realm=\"" + realm_ + "\", nonce=\"" + nonce_ +
           "\", qop=\"auth\", algorithm=MD5, opaque=\"" + opaque_ + "\"";
}

void DigestVerifier::addUser(const std::string& userName, const std::string& password) {
    // The realm is part of the hash, so the key fits this verifier's realm alone. Hashing comes
    // before the lock to keep the locked section to the map update.
    std::string key = md5Hex(userName + ":" + realm_ + ":" + password);
    std::lock_guard<std::mutex> lock(usersMutex_);
    userKeys_[userName] = std::move(key);
}

std::optional<std::string> DigestVerifier::verify(const std::string& method,
                                                  const std::string& uri,
                                                  const std::string& authorization) const {
    static const std::string scheme = "Digest ";
    // The scheme name matches in any letter case, and at least one character must follow it.
    if (authorization.size() <= scheme.size() ||
        Poco::icompare(authorization.substr(0, scheme.size()), scheme) != 0) {
        return std::nullopt;
    }
    Poco::Net::HTTPAuthenticationParams params;
    try {
        params.fromAuthInfo(authorization.substr(scheme.size()));
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
    const std::string userName = params.get("username", "");
    // digestToHex writes lower case and the comparison is byte by byte, so an upper-case response
    // has to be folded first.
    const std::string response = Poco::toLower(params.get("response", ""));
    const std::string nc = params.get("nc", "");
    const std::string cnonce = params.get("cnonce", "");
    // The digested URI must be the one requested: an authorisation copied from another
    // request proves nothing about this one.
    if (params.get("realm", "") != realm_ || params.get("nonce", "") != nonce_ ||
        params.get("opaque", "") != opaque_ || params.get("uri", "") != uri ||
        params.get("qop", "") != "auth" || nc.empty() || cnonce.empty() || response.empty()) {
        return std::nullopt;
    }
    std::string userKey;
    {
        std::lock_guard<std::mutex> lock(usersMutex_);
        auto found = userKeys_.find(userName);
        if (found == userKeys_.end()) {
            return std::nullopt;
        }
        // Copied so that the hashing below runs without the lock, even if addUser replaces the
        // entry meanwhile.
        userKey = found->second;
    }
    const std::string requestKey = md5Hex(method + ":" + uri);
    // The parts and their order are those the client hashes. The literal "auth" can stand here
    // because any other qop was refused above.
    const std::string expected =
        md5Hex(userKey + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + requestKey);
    if (!equalInConstantTime(expected, response)) {
        return std::nullopt;
    }
    return userName;
}

}  // namespace vt::testing
