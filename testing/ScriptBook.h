#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "HoldGate.h"
#include "LocalService.h"

namespace vt::testing {

// The scripted misbehaviours of the service. Holds and stalls delay a matching request;
// then the oldest answering script (fixed reply, closed connection, malformed body) that
// matches and has turns left decides. A request no script decides goes on to the routes.
//
// Thread safety: safe for concurrent use. A request thread blocks in apply() without
// holding the book's lock.
class ScriptBook {
public:
    enum class Outcome { Proceed, Answer, CloseConnection };
    struct Decision {
        Outcome outcome = Outcome::Proceed;
        Reply reply;  // for Answer
    };

    void answer(const RequestMatch& match, Reply reply, int times);
    void closeConnection(const RequestMatch& match, int times);
    void stall(const RequestMatch& match, std::chrono::milliseconds delay);
    std::shared_ptr<HeldRequests> hold(const RequestMatch& match);
    // Forgets every script and lets parked requests go.
    void clear();
    // Lets parked and stalled requests go at once, now and later (the service is stopping).
    void shutDown();

    // Waits out the holds and stalls that match, then decides.
    Decision apply(const RecordedRequest& request);

private:
    struct Answering {
        RequestMatch match;
        Outcome outcome;
        Reply reply;
        int turnsLeft;  // negative: for ever
    };
    struct Stall {
        RequestMatch match;
        std::chrono::milliseconds delay;
    };
    struct Hold {
        RequestMatch match;
        std::shared_ptr<HoldGate> gate;
    };

    void waitOut(std::chrono::milliseconds delay);

    std::mutex scriptsMutex_;  // guards the script lists and shuttingDown_
    std::condition_variable shuttingDownChanged_;
    std::vector<Answering> answering_;
    std::vector<Stall> stalls_;
    std::vector<Hold> holds_;
    bool shuttingDown_ = false;
};

}  // namespace vt::testing
