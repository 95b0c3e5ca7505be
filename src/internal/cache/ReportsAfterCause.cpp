#include "internal/cache/ReportsAfterCause.h"

namespace VTN {

namespace {

thread_local ReportsAfterCause* innermost = nullptr;

}  // namespace

ReportsAfterCause::ReportsAfterCause() noexcept : before_(innermost) { innermost = this; }

ReportsAfterCause::~ReportsAfterCause() {
    innermost = before_;
    // Taken out first: a report re-enters the session, which may open and close scopes of its
    // own on this thread, but never this one again.
    auto parked = std::move(parked_);
    for (auto& [operation, texts] : parked) {
        operation->failUnsent(texts);
        operation.reset();  // never run; deleted once its report is made
    }
}

bool ReportsAfterCause::park(std::vector<std::unique_ptr<NIMB::Operation>>& purged,
                             const NIMB::UnsentFailure& texts) {
    if (innermost == nullptr) {
        return false;
    }
    for (auto& operation : purged) {
        innermost->parked_.emplace_back(std::move(operation), texts);
    }
    purged.clear();
    return true;
}

}  // namespace VTN
