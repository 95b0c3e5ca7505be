#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "operations/Operation.h"

namespace VTN {

// Around one answer that may take held work down with it (a creation's failure, whose item
// will now never have a server id): the reports of the requests the pending queue purges on
// this thread meanwhile wait until the answer's own report is made, so that a caller hears the
// cause before what it took down. Opened once for every kind of answer (`AnswerSequence`, the
// group manager's answers); the queue parks its purges in the outermost one open
// (`QueuedOperationsManager`). A request refused at its call is not parked: it is answered
// before the call returns.
//
// Only the outermost one open on a thread parks; it makes the parked reports as it ends, in
// the order the requests were made (their operation ids). A purged request's own failure,
// which may purge what waited on it in turn, is answered while those reports are made: what it
// purges joins those still to report, in call order, so it too reports after its cause, and
// the reports about one item keep the order of their calls however the work was purged. Neither the queue nor the session needs to outlive it: it owns what it parked,
// and each report reaches the session through the request's own link.
//
// Used on one thread, on its stack; not copied.
class ReportsAfterCause {
public:
    ReportsAfterCause() noexcept;
    // Makes the parked reports. A report does not throw (`Operation::failUnsent`).
    ~ReportsAfterCause();
    ReportsAfterCause(const ReportsAfterCause&) = delete;
    ReportsAfterCause& operator=(const ReportsAfterCause&) = delete;

    // Moves `purged` into the outermost one open on this thread, each to be told `texts`;
    // false, leaving `purged` as it is, when none is open.
    static bool park(std::vector<std::unique_ptr<NIMB::Operation>>& purged,
                     const NIMB::UnsentFailure& texts);

private:
    bool outer_;  // the outermost one open on its thread
    // By operation id, which follows the order of the calls (equal ids in the order parked).
    std::multimap<std::uint64_t, std::pair<std::unique_ptr<NIMB::Operation>, NIMB::UnsentFailure>>
        parked_;
};

}  // namespace VTN
