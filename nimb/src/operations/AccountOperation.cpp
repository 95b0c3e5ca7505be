#include "operations/AccountOperation.h"

#include <utility>

#include "services/ReplyGuard.h"

namespace NIMB {

namespace {
// The account status of a failure, not the reports' persistence state.
constexpr std::uint32_t kStatusFailed = 3;
}

AccountOperation::AccountOperation(std::uint64_t id, Account account, AccountService* service,
                                   AccountEventProtocol* callback)
    : Operation(id), account_(std::move(account)), service_(service), callback_(callback) {
    type_ = OperationKind::Account;
}

AccountOperation::~AccountOperation() = default;

void AccountOperation::setupLogin() { persistenceOperation_ = OperationCode::Login; }

void AccountOperation::setupCreate() { persistenceOperation_ = OperationCode::Create; }

std::optional<OperationRefusal> AccountOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("its account service", persistenceOperation_);
    }
    return std::nullopt;
}

bool AccountOperation::callService() {
    const Account& a = account_;
    switch (persistenceOperation_) {
    case OperationCode::Login:
        service_->login(a.userName, a.password, a.source, a.client, callback_, id_);
        return true;
    case OperationCode::Create:
        // The service takes the request id before the callback here.
        service_->create(a.userName, a.password, a.email, a.firstName, a.lastName, a.source,
                         a.client, id_, callback_);
        return true;
    default:
        return false;
    }
}

void AccountOperation::refuse(const OperationRefusal& refusal) {
    // As a failed account request does: the status change first, then the error, which is
    // made even when the status change throws.
    reportQuietly([this] { callback_->onAccountStatusChanged(kStatusFailed); });
    callback_->onError(kReportedState, refusal.code, refusal.reason, refusal.message);
}

}  // namespace NIMB
