#pragma once

#include <utility>

#include "Network/AnswerArrival.h"
#include "internal/cache/ReportsAfterCause.h"

namespace VTN {

// How every answer to a recorded request ends (items, transfers, queries, raw requests,
// document sessions, groups, shares, access lists, web shares and favourites), in this order:
//
//     AnswerSequence::run([&] { /* the answer into the cache */ },
//                         [&] { /* send the work it held, or purged */ },
//                         [&] { /* the caller's one report */ });
//
// 1. apply: the answer goes into the cache (an item re-keyed, removed, put back);
// 2. release: the work held for the item goes, or what can now never go is purged; released
//    work still waits behind this request in the scheduler; the purged work reports after
//    step 4 (`ReportsAfterCause`), so that the caller hears the cause first;
// 3. settle (`AnswerArrival::settled`): the answer is in the cache, so the request holds back
//    no later one on its items from here on;
// 4. report: the caller's code, the last thing done. It may wait for one of those later
//    requests, drop the session's last handle (the hub then ends once the answer's call has
//    returned) or throw: the report has been made, so what it throws stays here rather than
//    turning into a second report above.
//
// The record the answer is about is taken first (`ChangeManager::take`), once: an answer
// whose record is gone has nobody to tell and does not come here.
//
// Used on the answer's own thread; keeps no state. What apply or release throws goes on up to
// the thread's boundary, as a failure before any report.
class AnswerSequence {
public:
    // A step an answer has nothing to do in.
    struct Nothing {
        void operator()() const noexcept {}
    };

    // An answer with nothing to apply or release: settled, then reported.
    template <typename Report>
    static void reportOnly(Report&& report) {
        run(Nothing{}, Nothing{}, std::forward<Report>(report));
    }

    template <typename Apply, typename Release, typename Report>
    static void run(Apply&& apply, Release&& release, Report&& report) {
        const ReportsAfterCause causeFirst;
        std::forward<Apply>(apply)();
        std::forward<Release>(release)();
        NIMB::AnswerArrival::settled();
        try {
            std::forward<Report>(report)();
        } catch (...) {
            // The caller has had its report; a second one would break the one-report promise.
        }
    }
};

}  // namespace VTN
