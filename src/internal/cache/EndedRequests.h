#pragma once

#include <cstddef>

#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "Network/TransferStop.h"

namespace VTN {

// The one answer a request still waiting when its session ends receives: the answer of
// EndedSession, through the error operation of whichever delegate its record holds (a document
// session's delegate, which has none, gets an empty address). The hub and the managers use it
// when they end, after their callback link is disconnected, so no real answer can follow.
class EndedRequests {
public:
    // Answers one record; a record without a delegate is answered by nobody.
    static void answer(const Change& change);
    // Takes every record out of the manager and answers each, in id order. Returns how many
    // records there were. A transfer the session's end stopped (`stopped`, by record id) is
    // answered by how far it had come: an upload whose last byte may have gone out fails as
    // a transfer failure whose outcome is unknown, since the service may have stored it; a
    // download whose file was already in place completed.
    static std::size_t answerAll(ChangeManager& changes,
                                 const NIMB::TransferStop::Outcomes& stopped = {});
};

}  // namespace VTN
