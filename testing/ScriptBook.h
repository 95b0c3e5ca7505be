#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "HoldGate.h"
#include "LocalService.h"

namespace vt::testing {

// The scripted misbehaviours of the service. Holds and stalls delay a matching request;
// then the oldest answering script (fixed reply, closed connection, no answer, a trickled,
// oversized, endless or mislabelled body) that matches and has turns left decides. A request
// no script decides goes on to the routes. Handshake stalls act before any request: they
// take connections, not requests.
//
// Thread safety: safe for concurrent use. A request thread blocks in apply() without
// holding the book's lock.
class ScriptBook {
public:
    enum class Outcome {
        Proceed,
        Answer,
        CloseConnection,
        NeverAnswer,     // keep the connection open without a word until the client goes
        Trickle,         // the normal answer, its body one byte per `pace`
        AnnounceLength,  // `reply` under a Content-Length of `length`, then close
        Oversize,        // 200 with a body of `length` filler bytes
        Endless,         // 200 with a chunked body that never ends
        Raw              // `reply.body` as the whole answer, byte for byte, then close
    };
    struct Decision {
        Outcome outcome = Outcome::Proceed;
        Reply reply;                       // for Answer and AnnounceLength
        std::int64_t length = 0;           // for AnnounceLength and Oversize
        std::chrono::milliseconds pace{0}; // for Trickle
    };

    void answer(const RequestMatch& match, Reply reply, int times);
    void closeConnection(const RequestMatch& match, int times);
    void neverAnswer(const RequestMatch& match, int times);
    void trickle(const RequestMatch& match, std::chrono::milliseconds pace, int times);
    void announceLength(const RequestMatch& match, Reply reply, std::int64_t length, int times);
    void oversize(const RequestMatch& match, std::int64_t length, int times);
    void endless(const RequestMatch& match, int times);
    void raw(const RequestMatch& match, std::string bytes, int times);
    // The next `times` connections (negative: all) are accepted and never get a TLS handshake.
    void stallHandshakes(int times);
    // Whether the connection just accepted is one to stall; takes a turn when it is.
    bool takeHandshakeStall();
    // The next `times` connections (negative: all) are reset once the client's hello is in.
    void dropHandshakes(int times);
    // Whether the connection just accepted is one to drop; takes a turn when it is.
    bool takeHandshakeDrop();
    void stall(const RequestMatch& match, std::chrono::milliseconds delay);
    // Every request waits a random time up to `longest` (0: none) before it is decided,
    // drawn from a generator seeded with `seed`.
    void delayAtRandom(std::uint32_t seed, std::chrono::milliseconds longest);
    std::shared_ptr<HeldRequests> hold(const RequestMatch& match);
    // A matching request is carried out as usual; its answer waits until released.
    std::shared_ptr<HeldRequests> holdAnswer(const RequestMatch& match);
    // A matching request is carried out as usual; then `decision` (an Answer or a
    // CloseConnection) goes in place of its answer, as a front that gave up waiting does. The
    // record keeps the answers put aside.
    std::shared_ptr<LostAnswers> afterCarryingOut(const RequestMatch& match, Decision decision,
                                                  int times);
    // Forgets every script and lets parked requests go.
    void clear();
    // Lets parked and stalled requests go at once, now and later (the service is stopping).
    void shutDown();

    // Waits out the holds and stalls that match, then decides.
    Decision apply(const RecordedRequest& request);
    // Waits out the answer holds that match: called once the request was carried out, before
    // its answer goes.
    void parkAnswer(const RecordedRequest& request);
    // What goes in place of `earned`, the answer of a request just carried out
    // (afterCarryingOut), taking a turn and keeping `earned` in the script's record; none when
    // its own answer goes.
    std::optional<Decision> answerAfterCarryingOut(const RecordedRequest& request,
                                                   const Reply& earned);

    // Waits up to `delay`; false when the service began stopping (at once or meanwhile), so
    // that a misbehaving answer gives up instead of keeping the server from stopping.
    bool pause(std::chrono::milliseconds delay);
    bool shuttingDown();

private:
    struct Answering {
        RequestMatch match;
        Decision decision;
        int turnsLeft;  // negative: for ever
    };
    void addAnswering(const RequestMatch& match, Decision decision, int times);
    struct Stall {
        RequestMatch match;
        std::chrono::milliseconds delay;
    };
    struct Hold {
        RequestMatch match;
        std::shared_ptr<HoldGate> gate;
    };

    void waitOut(std::chrono::milliseconds delay);
    // A gate on `holds` (holds_ or answerHolds_), open at once when the service is stopping.
    std::shared_ptr<HeldRequests> addHold(std::vector<Hold>& holds, const RequestMatch& match);

    // Takes a turn of `turns` (negative: for ever) if there is one left. Needs scriptsMutex_.
    static bool takeTurn(int& turns);

    // guards the script lists, the random delays, handshakeStalls_, handshakeDrops_ and
    // shuttingDown_
    std::mutex scriptsMutex_;
    std::condition_variable shuttingDownChanged_;
    std::vector<Answering> answering_;
    class KeptAnswers;
    struct CarryingOut {
        Answering script;
        std::shared_ptr<KeptAnswers> kept;
    };
    std::vector<CarryingOut> afterCarrying_;
    std::vector<Stall> stalls_;
    std::vector<Hold> holds_;
    std::vector<Hold> answerHolds_;
    std::mt19937 delayRandom_;
    std::chrono::milliseconds longestRandomDelay_{0};
    int handshakeStalls_ = 0;  // negative: every connection
    int handshakeDrops_ = 0;   // negative: every connection
    bool shuttingDown_ = false;
};

}  // namespace vt::testing
