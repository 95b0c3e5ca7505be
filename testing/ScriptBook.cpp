/*
 * Decides how the service misbehaves for each request, from scripts that tests register. A request
 * first goes through apply, which waits out holds and delays and then picks a decision. Once it is
 * carried out, answerAfterCarryingOut may replace its answer and parkAnswer may hold it back. One
 * mutex guards all script state, but no thread keeps it while parked or sleeping, so scripts can
 * be added, cleared or shut down meanwhile.
 */
#include "ScriptBook.h"

#include <utility>

namespace vt::testing {
namespace {

ScriptBook::Decision decided(ScriptBook::Outcome outcome, Reply reply = {}) {
    ScriptBook::Decision decision;
    decision.outcome = outcome;
    decision.reply = std::move(reply);
    return decision;
}

}  // namespace

void ScriptBook::addAnswering(const RequestMatch& match, Decision decision, int times) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    // Appending keeps the scripts oldest first, the order in which apply tries them. A script
    // added with 0 times is never chosen.
    answering_.push_back({match, std::move(decision), times});
}

void ScriptBook::answer(const RequestMatch& match, Reply reply, int times) {
    addAnswering(match, decided(Outcome::Answer, std::move(reply)), times);
}

void ScriptBook::closeConnection(const RequestMatch& match, int times) {
    addAnswering(match, decided(Outcome::CloseConnection), times);
}

void ScriptBook::neverAnswer(const RequestMatch& match, int times) {
    addAnswering(match, decided(Outcome::NeverAnswer), times);
}

void ScriptBook::trickle(const RequestMatch& match, std::chrono::milliseconds pace, int times) {
    Decision decision = decided(Outcome::Trickle);
    decision.pace = pace;
    addAnswering(match, std::move(decision), times);
}

void ScriptBook::announceLength(const RequestMatch& match, Reply reply, std::int64_t length,
                                int times) {
    Decision decision = decided(Outcome::AnnounceLength, std::move(reply));
    decision.length = length;
    addAnswering(match, std::move(decision), times);
}

void ScriptBook::oversize(const RequestMatch& match, std::int64_t length, int times) {
    Decision decision = decided(Outcome::Oversize);
    decision.length = length;
    addAnswering(match, std::move(decision), times);
}

void ScriptBook::endless(const RequestMatch& match, int times) {
    addAnswering(match, decided(Outcome::Endless), times);
}

void ScriptBook::raw(const RequestMatch& match, std::string bytes, int times) {
    addAnswering(match, decided(Outcome::Raw, Reply{200, std::move(bytes)}), times);
}

void ScriptBook::stallHandshakes(int times) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    // Replaces what is left instead of adding to it: 3 and then 1 leaves one stall.
    handshakeStalls_ = times;
}

// Starting from 2, the calls give true, true, false. A negative count is not changed, so it does
// not run out.
bool ScriptBook::takeTurn(int& turns) {
    if (turns == 0) {
        return false;
    }
    if (turns > 0) {
        --turns;
    }
    return true;
}

bool ScriptBook::takeHandshakeStall() {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    return takeTurn(handshakeStalls_);
}

void ScriptBook::dropHandshakes(int times) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    handshakeDrops_ = times;
}

bool ScriptBook::takeHandshakeDrop() {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    return takeTurn(handshakeDrops_);
}

void ScriptBook::stall(const RequestMatch& match, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    stalls_.push_back({match, delay});
}

void ScriptBook::delayAtRandom(std::uint32_t seed, std::chrono::milliseconds longest) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    // Seeding again restarts the sequence, so the same seed gives the same draws; which request
    // gets which draw depends on the order in which they take the lock.
    delayRandom_.seed(seed);
    longestRandomDelay_ = longest;
}

std::shared_ptr<HeldRequests> ScriptBook::hold(const RequestMatch& match) {
    return addHold(holds_, match);
}

std::shared_ptr<HeldRequests> ScriptBook::holdAnswer(const RequestMatch& match) {
    return addHold(answerHolds_, match);
}

// The record shared between a script and the test that reads it. Shared ownership lets the test go
// on reading after clear() has dropped the script. Its own mutex is taken inside scriptsMutex_
// when an answer is kept, so code here must not take the two in the opposite order.
class ScriptBook::KeptAnswers : public LostAnswers {
public:
    void keep(Reply reply) {
        std::lock_guard<std::mutex> lock(keptMutex_);
        earned_.push_back(std::move(reply));
    }
    std::vector<Reply> earned() const override {
        std::lock_guard<std::mutex> lock(keptMutex_);
        return earned_;
    }

private:
    mutable std::mutex keptMutex_;  // guards earned_
    std::vector<Reply> earned_;
};

std::shared_ptr<LostAnswers> ScriptBook::afterCarryingOut(const RequestMatch& match,
                                                          Decision decision, int times) {
    auto kept = std::make_shared<KeptAnswers>();
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    afterCarrying_.push_back({{match, std::move(decision), times}, kept});
    return kept;
}

std::optional<ScriptBook::Decision> ScriptBook::answerAfterCarryingOut(
    const RecordedRequest& request, const Reply& earned) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    for (CarryingOut& carrying : afterCarrying_) {
        Answering& script = carrying.script;
        // The match is tested first, because takeTurn uses up a turn as soon as it is called.
        if (script.match.matches(request) && takeTurn(script.turnsLeft)) {
            carrying.kept->keep(earned);
            return script.decision;
        }
    }
    return std::nullopt;
}

std::shared_ptr<HeldRequests> ScriptBook::addHold(std::vector<Hold>& holds,
                                                  const RequestMatch& match) {
    auto gate = std::make_shared<HoldGate>();
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    // Checked under the same lock that adds the gate: either shutDown sees the new gate in the
    // list, or this sees the flag. Checking outside the lock could leave a gate closed for ever.
    if (shuttingDown_) {
        gate->release();
    }
    holds.push_back({match, gate});
    return gate;
}

// Empties the lists under the lock and opens the gates after it, since a released request needs
// that lock next to pick its decision. A request already sleeping through a delay sleeps on, and a
// shutdown already begun stays in force.
void ScriptBook::clear() {
    std::vector<Hold> holds;
    {
        std::lock_guard<std::mutex> lock(scriptsMutex_);
        answering_.clear();
        afterCarrying_.clear();
        stalls_.clear();
        longestRandomDelay_ = std::chrono::milliseconds{0};
        handshakeStalls_ = 0;
        handshakeDrops_ = 0;
        holds.swap(holds_);
        holds.insert(holds.end(), answerHolds_.begin(), answerHolds_.end());
        answerHolds_.clear();
    }
    for (const Hold& hold : holds) {
        hold.gate->release();
    }
}

void ScriptBook::shutDown() {
    std::vector<Hold> holds;
    {
        std::lock_guard<std::mutex> lock(scriptsMutex_);
        shuttingDown_ = true;
        // Copied, not swapped out as in clear(): the scripts stay, and requests that match these
        // holds later find their gates already released.
        holds = holds_;
        holds.insert(holds.end(), answerHolds_.begin(), answerHolds_.end());
    }
    shuttingDownChanged_.notify_all();
    for (const Hold& hold : holds) {
        hold.gate->release();
    }
}

void ScriptBook::waitOut(std::chrono::milliseconds delay) { pause(delay); }

bool ScriptBook::pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(scriptsMutex_);
    // The wait gives up the lock while sleeping and returns the flag's value, so the result is
    // true only when the full delay passed without a shutdown. If the flag is already set, it
    // returns at once.
    return !shuttingDownChanged_.wait_for(lock, delay, [this] { return shuttingDown_; });
}

bool ScriptBook::shuttingDown() {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    return shuttingDown_;
}

// Works in two locked steps with the waiting in between. Matching delays add up: stalls of 100 and
// 50 ms with a random limit of 20 ms make 150 to 170 ms, counted from when the last gate opens.
ScriptBook::Decision ScriptBook::apply(const RecordedRequest& request) {
    std::vector<std::shared_ptr<HoldGate>> gates;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> lock(scriptsMutex_);
        for (const Hold& hold : holds_) {
            if (hold.match.matches(request)) {
                gates.push_back(hold.gate);
            }
        }
        for (const Stall& stall : stalls_) {
            if (stall.match.matches(request)) {
                delay += stall.delay;
            }
        }
        if (longestRandomDelay_.count() > 0) {
            // Both ends are included, so 0 and the longest delay can be drawn. Drawing changes the
            // generator, hence the lock.
            delay += std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(
                0, longestRandomDelay_.count())(delayRandom_));
        }
    }
    for (const auto& gate : gates) {
        // Gates are passed one after another, so a request under two holds goes on only when both
        // are open. The shared pointers keep a gate alive if clear() drops its hold meanwhile.
        gate->park();
    }
    if (delay.count() > 0) {
        waitOut(delay);
    }

    // Turns are taken after the wait, so parked requests use them up in the order they are
    // let go, not the order they arrived.
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    for (Answering& script : answering_) {
        // A used-up script stays in the list and is skipped, letting the next match decide: one
        // turn of A followed by B gives A, then B.
        if (script.turnsLeft == 0 || !script.match.matches(request)) {
            continue;
        }
        if (script.turnsLeft > 0) {
            --script.turnsLeft;
        }
        return script.decision;
    }
    // The default outcome is Proceed, which leaves the request to the routes.
    return Decision{};
}

// Only holds made by holdAnswer count here. The gates are collected first and waited on without
// the lock, as in apply, so that other requests and clear() can still get in.
void ScriptBook::parkAnswer(const RecordedRequest& request) {
    std::vector<std::shared_ptr<HoldGate>> gates;
    {
        std::lock_guard<std::mutex> lock(scriptsMutex_);
        for (const Hold& hold : answerHolds_) {
            if (hold.match.matches(request)) {
                gates.push_back(hold.gate);
            }
        }
    }
    for (const auto& gate : gates) {
        gate->park();
    }
}

}  // namespace vt::testing
