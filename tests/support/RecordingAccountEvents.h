#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/AccountEventProtocol.h"

// An account callback that records every call it receives, in order, with its arguments.
//
// Thread safety: safe for concurrent use; `callsMutex_` guards the record.
class RecordingAccountEvents : public NIMB::AccountEventProtocol {
public:
    struct Call {
        std::string name;  // e.g. "onAccountStatusChanged"
        std::uint32_t value = 0;  // the status, or the state
        std::uint32_t code = 0;
        std::string reason;
        std::string message;
        NIMB::Account account;
    };

    std::vector<Call> calls() const;
    // The names in order, e.g. {"onAccountStatusChanged(3)", "onError"}; status changes carry
    // their status so that a whole sequence compares in one expectation.
    std::vector<std::string> sequence() const;

    // Set before the request: every status change throws after it has been recorded.
    bool throwOnStatusChange = false;

    void onAccountStatusChanged(std::uint32_t status) override;
    void onAccountLogin(std::uint32_t state, NIMB::Account& account) override;
    void onAccountLogout(std::uint32_t state) override;
    void onAccountCreated(std::uint32_t state, NIMB::Account& account) override;
    void onError(std::uint32_t state, std::uint32_t code, std::string reason,
                 std::string message) override;
    void onSyncStatusChanged(std::uint32_t state, float progress) override;

private:
    void record(Call call);

    mutable std::mutex callsMutex_;  // guards calls_
    std::vector<Call> calls_;
};
