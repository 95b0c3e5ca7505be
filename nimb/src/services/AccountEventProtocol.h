#pragma once

#include <cstdint>
#include <string>

#include "Network/EventProtocol.h"
#include "records/Account.h"

namespace NIMB {

// Callback of the log-in and user-creation requests. Status changes come before the result
// call: 2 before a recognised log-in, 3 before a failure, 1 before some user-creation results.
class AccountEventProtocol : public EventProtocol {
public:
    ~AccountEventProtocol() override = default;

    virtual void onAccountStatusChanged(std::uint32_t status) = 0;
    virtual void onAccountLogin(std::uint32_t state, Account& account) = 0;
    virtual void onAccountLogout(std::uint32_t state) = 0;
    virtual void onAccountCreated(std::uint32_t state, Account& account) = 0;
    virtual void onError(std::uint32_t state, std::uint32_t code, std::string reason,
                         std::string message) = 0;
    virtual void onSyncStatusChanged(std::uint32_t state, float progress) = 0;
    // Kept for implementers that override it; nothing in the library calls it.
    virtual std::string getVirtTest() { return "test in AccountEventProtocol"; }
};

}  // namespace NIMB
