#include "internal/cache/ReportsAfterCause.h"

#include <cstdint>
#include <utility>

namespace VTN {

namespace {

thread_local ReportsAfterCause* outermost = nullptr;

}  // namespace

ReportsAfterCause::ReportsAfterCause() noexcept : outer_(outermost == nullptr) {
    if (outer_) {
        outermost = this;
    }
}

ReportsAfterCause::~ReportsAfterCause() {
    if (!outer_) {
        return;  // what was purged meanwhile waits in the outermost one
    }
    // A report re-enters the session, whose own answer may purge in turn: that work joins the
    // reports still owed, after its cause's, which has just been made.
    while (!parked_.empty()) {
        auto [operation, texts] = std::move(parked_.begin()->second);
        parked_.erase(parked_.begin());
        operation->failUnsent(texts);
        operation.reset();  // never run; deleted once its report is made
    }
    outermost = nullptr;
}

bool ReportsAfterCause::park(std::vector<std::unique_ptr<NIMB::Operation>>& purged,
                             const NIMB::UnsentFailure& texts) {
    if (outermost == nullptr) {
        return false;
    }
    for (auto& operation : purged) {
        const std::uint64_t id = operation->id();
        outermost->parked_.emplace(id, std::make_pair(std::move(operation), texts));
    }
    purged.clear();
    return true;
}

}  // namespace VTN
