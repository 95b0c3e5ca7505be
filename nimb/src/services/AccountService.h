#pragma once

#include <cstdint>
#include <string>

#include "services/AccountEventProtocol.h"

namespace NIMB {

// Log-in and user creation. Implementations hold no state; every call sends one request on
// the calling thread and reports to the delegate before it returns.
class AccountService {
public:
    virtual ~AccountService() = default;

    virtual void addCredential(std::uint64_t userId, std::string userName,
                               std::string password) = 0;
    virtual void login(std::string userName, std::string password, std::string tenant,
                       std::string client, AccountEventProtocol* delegate,
                       std::uint64_t requestId) = 0;
    // Note the order: the request id comes before the delegate here, after it in login.
    virtual void create(std::string userName, std::string password, std::string email,
                        std::string firstName, std::string lastName, std::string source,
                        std::string client, std::uint64_t requestId,
                        AccountEventProtocol* delegate) = 0;
    virtual void login(std::string userName, std::string password, std::string tenant,
                       AccountEventProtocol* delegate, std::uint64_t requestId) = 0;
};

}  // namespace NIMB
