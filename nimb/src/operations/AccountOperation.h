#pragma once

#include <cstdint>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "records/Account.h"
#include "services/AccountEventProtocol.h"
#include "services/AccountService.h"

namespace NIMB {

// A queued log-in or user creation for the account it holds (a copy). Neither the service nor
// the callback is owned.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class AccountOperation : public Operation {
public:
    AccountOperation(std::uint64_t id, Account account, AccountService* service,
                     AccountEventProtocol* callback);
    ~AccountOperation() override;

    // Logs in with the account's user name, password, tenant (`source`) and client name.
    void setupLogin();
    // Creates the user the account describes.
    void setupCreate();

private:
    bool hasCallback() const override { return callback_ != nullptr; }
    std::optional<OperationRefusal> unready() const override;
    // Makes the call the operation code names; false when the code names none.
    bool callService() override;
    void refuse(const OperationRefusal& refusal) override;

    Account account_;
    AccountService* service_;
    AccountEventProtocol* callback_;
};

}  // namespace NIMB
