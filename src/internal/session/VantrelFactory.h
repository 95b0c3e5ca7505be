#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace VTN {

class AccountEventProtocol;
class Vantrel;

// The only maker of sessions. Runs on the caller's thread and returns at once; the request's
// outcome reaches the delegate on an operation thread, possibly before the call returns.
class VantrelFactory {
public:
    // A session with no host set and no request started.
    static std::shared_ptr<Vantrel> getVantrel();
    // With `lookForLocalNode` the host argument is not used: a node found on the local
    // network becomes the host, and none found leaves the host as it is. Otherwise a non-empty
    // host is set. The host applies to every later connection of the process.
    static std::shared_ptr<Vantrel> getAndLogIn(const std::string& username,
                                                const std::string& password,
                                                const std::string& tenant,
                                                const std::string& client, bool lookForLocalNode,
                                                const std::string& host,
                                                std::shared_ptr<AccountEventProtocol> delegate);
    // Looks for a node of the service on the local network: true with its address written
    // into the text.
    using LocalNodeLookup = std::function<bool(std::string& address)>;
    // As above, with `lookUp` asked in place of the multicast DNS lookup.
    static std::shared_ptr<Vantrel> getAndLogIn(const std::string& username,
                                                const std::string& password,
                                                const std::string& tenant,
                                                const std::string& client, bool lookForLocalNode,
                                                const std::string& host,
                                                std::shared_ptr<AccountEventProtocol> delegate,
                                                const LocalNodeLookup& lookUp);
    // A session whose log-in is refused before anything is sent: made as by getAndLogIn, its
    // delegate hears the error on the calling thread, and work held for the log-in fails
    // with it.
    static std::shared_ptr<Vantrel> getRefusedLogIn(const std::string& username,
                                                    const std::string& password,
                                                    const std::string& tenant,
                                                    const std::string& client,
                                                    std::shared_ptr<AccountEventProtocol> delegate,
                                                    std::uint32_t code, std::string reason,
                                                    std::string message);
    // Goes to whatever host the connection layer points at.
    static std::shared_ptr<Vantrel> getAndCreateUser(
        const std::string& username, const std::string& password, const std::string& email,
        const std::string& firstName, const std::string& lastName, const std::string& tenant,
        const std::string& client, std::shared_ptr<AccountEventProtocol> delegate);
};

}  // namespace VTN
