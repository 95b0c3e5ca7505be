#pragma once

#include <cstdint>
#include <string>

#include "services/AccountService.h"

namespace NIMB {

// Logs users in and creates users. A recognised log-in registers the user's digest key and
// tenant with the connection factory, so every later connection for that user id
// authenticates by itself; the service accepts the plain password only for the log-in.
//
// Stateless; safe for concurrent use, but one delegate serves one log-in at a time: `login`
// leaves the user name, digest key and tenant in the delegate for its reply handler.
class AccountServiceNetwork : public AccountService {
public:
    ~AccountServiceNetwork() override = default;

    void addCredential(std::uint64_t userId, std::string userName, std::string password) override;
    void login(std::string userName, std::string password, std::string tenant, std::string client,
               AccountEventProtocol* delegate, std::uint64_t requestId) override;
    void create(std::string userName, std::string password, std::string email,
                std::string firstName, std::string lastName, std::string source,
                std::string client, std::uint64_t requestId,
                AccountEventProtocol* delegate) override;
    void login(std::string userName, std::string password, std::string tenant,
               AccountEventProtocol* delegate, std::uint64_t requestId) override;

    // The seven-text create with an empty client.
    void create(std::string userName, std::string password, std::string email,
                std::string firstName, std::string lastName, std::string source,
                std::uint64_t requestId, AccountEventProtocol* delegate);
    // The user-creation request (SOAP "createUser", tenant header = source).
    void createAPI(std::string userName, std::string password, std::string email,
                   std::string firstName, std::string lastName, std::string source,
                   std::string client, std::uint64_t requestId, AccountEventProtocol* delegate);

    // Reply handlers. Each ends in exactly one of onAccountLogin, onAccountCreated or onError,
    // each but an accepted XML creation preceded by onAccountStatusChanged.
    void loginCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                       EventProtocol* delegate);
    void createCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);

    // Lower-case hex MD5 of "user:realm:password", the password of every request after the
    // log-in.
    static std::string digestKey(const std::string& userName, const std::string& password);
};

}  // namespace NIMB
