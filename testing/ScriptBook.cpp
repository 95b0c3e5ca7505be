#include "ScriptBook.h"

#include <utility>

namespace vt::testing {

void ScriptBook::answer(const RequestMatch& match, Reply reply, int times) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    answering_.push_back({match, Outcome::Answer, std::move(reply), times});
}

void ScriptBook::closeConnection(const RequestMatch& match, int times) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    answering_.push_back({match, Outcome::CloseConnection, Reply{}, times});
}

void ScriptBook::stall(const RequestMatch& match, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    stalls_.push_back({match, delay});
}

std::shared_ptr<HeldRequests> ScriptBook::hold(const RequestMatch& match) {
    auto gate = std::make_shared<HoldGate>();
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    if (shuttingDown_) {
        gate->release();
    }
    holds_.push_back({match, gate});
    return gate;
}

void ScriptBook::clear() {
    std::vector<Hold> holds;
    {
        std::lock_guard<std::mutex> lock(scriptsMutex_);
        answering_.clear();
        stalls_.clear();
        holds.swap(holds_);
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
        holds = holds_;
    }
    shuttingDownChanged_.notify_all();
    for (const Hold& hold : holds) {
        hold.gate->release();
    }
}

void ScriptBook::waitOut(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(scriptsMutex_);
    shuttingDownChanged_.wait_for(lock, delay, [this] { return shuttingDown_; });
}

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
    }
    for (const auto& gate : gates) {
        gate->park();
    }
    if (delay.count() > 0) {
        waitOut(delay);
    }

    // Turns are taken after the wait, so parked requests use them up in the order they are
    // let go, not the order they arrived.
    std::lock_guard<std::mutex> lock(scriptsMutex_);
    for (Answering& script : answering_) {
        if (script.turnsLeft == 0 || !script.match.matches(request)) {
            continue;
        }
        if (script.turnsLeft > 0) {
            --script.turnsLeft;
        }
        return Decision{script.outcome, script.reply};
    }
    return Decision{};
}

}  // namespace vt::testing
