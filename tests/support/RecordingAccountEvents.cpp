/*
 * Turns each callback into a Call and appends it under the lock through one shared helper, while
 * the readers work on copies, so a test can read the record while callbacks still arrive. Fields
 * that a callback has no value for keep their defaults.
 */
#include "support/RecordingAccountEvents.h"

#include <stdexcept>
#include <utility>

std::vector<RecordingAccountEvents::Call> RecordingAccountEvents::calls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
}

std::vector<std::string> RecordingAccountEvents::sequence() const {
    std::vector<std::string> names;
    // calls() returns a copy, so the lock is already released while the names are put together.
    // Only status changes show their value: status 3 becomes "onAccountStatusChanged(3)", a log-in
    // with state 3 stays "onAccountLogin".
    for (const Call& call : calls()) {
        names.push_back(call.name == "onAccountStatusChanged"
                            ? call.name + "(" + std::to_string(call.value) + ")"
                            : call.name);
    }
    return names;
}

void RecordingAccountEvents::record(Call call) {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.push_back(std::move(call));
}

void RecordingAccountEvents::onAccountStatusChanged(std::uint32_t status) {
    Call call;
    call.name = "onAccountStatusChanged";
    call.value = status;
    record(std::move(call));
    // Thrown only after record() has returned, so the call is stored and the lock is free when the
    // exception leaves.
    if (throwOnStatusChange) {
        throw std::runtime_error("status change handler fails");
    }
}

void RecordingAccountEvents::onAccountLogin(std::uint32_t state, NIMB::Account& account) {
    Call call;
    call.name = "onAccountLogin";
    call.value = state;
    call.account = account;
    record(std::move(call));
}

void RecordingAccountEvents::onAccountLogout(std::uint32_t state) {
    Call call;
    call.name = "onAccountLogout";
    call.value = state;
    record(std::move(call));
}

void RecordingAccountEvents::onAccountCreated(std::uint32_t state, NIMB::Account& account) {
    Call call;
    call.name = "onAccountCreated";
    call.value = state;
    call.account = account;
    record(std::move(call));
}

void RecordingAccountEvents::onError(std::uint32_t state, std::uint32_t code, std::string reason,
                                     std::string message) {
    Call call;
    call.name = "onError";
    call.value = state;
    call.code = code;
    call.reason = std::move(reason);
    call.message = std::move(message);
    record(std::move(call));
}

// The progress has no field in Call and is dropped, so two reports that differ only in progress
// look alike.
void RecordingAccountEvents::onSyncStatusChanged(std::uint32_t state, float) {
    Call call;
    call.name = "onSyncStatusChanged";
    call.value = state;
    record(std::move(call));
}
