/*
 * Hands out numbered push ports over SOAP and answers long polls on them with what a test queues.
 * Routes and public methods meet in one shared state: giving an answer queues it under the mutex
 * and signals the condition variable, and the thread holding a poll takes the oldest answer, then
 * replies or aborts. The test-side waits use the same signal, so a change to what they watch must
 * be followed by a notify. Ports are forgotten while an answer is queued or a poll ends; no timer
 * does it.
 */
#include "push/PushPorts.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "model/EndpointXml.h"
#include "push/PushMessages.h"

namespace vt::testing {

namespace {

// How often a held poll looks whether its client is still there.
constexpr std::chrono::milliseconds kPollWatchSlice{200};

}  // namespace

// Shared by the PushPorts object and its route handlers, so a poll still waking up after the
// destructor finds the mutex and the maps alive.
struct PushPorts::State {
    struct Port {
        std::deque<Answer> answers;
        std::size_t held = 0;  // polls waiting
        // When its last poll ended, or it was handed out (or first named) when none has.
        std::chrono::steady_clock::time_point lastPollEnded = std::chrono::steady_clock::now();
    };

    State(std::string address, std::chrono::milliseconds longestHold, std::chrono::milliseconds forgetAfter)
        : address(std::move(address)), longestHold(longestHold), forgetAfter(forgetAfter) {}

    const std::string address;
    const std::chrono::milliseconds longestHold;
    const std::chrono::milliseconds forgetAfter;
    mutable std::mutex portsMutex_;  // guards everything below
    mutable std::condition_variable changed_;
    std::uint64_t lastPort = 0;
    bool closed = false;
    std::map<std::uint64_t, Port> ports;  // the ports served, by number
    std::uint64_t lastPoll = 0;
    std::set<std::uint64_t> heldPolls;  // by number, oldest first
    std::set<std::uint64_t> evicted;    // held polls to be answered empty now

    static Answer emptyAnswer() { return Answer{false, Reply{200, PushMessages::frame({}), "text/javascript"}}; }

    // Requires portsMutex_.
    void queue(std::uint64_t number, Answer answer) {
        // Creates the port if the number is unknown, with its clock starting now, so an answer may
        // come before the first poll.
        Port& port = ports[number];
        port.answers.push_back(std::move(answer));
        // A held poll keeps a reference to its port, so such a port is never erased here, however
        // long its queue. Without one, the 4097th waiting answer drops the port and all its
        // answers, the new one included.
        if (port.held == 0 &&
            (port.answers.size() > kMostQueued ||
             std::chrono::steady_clock::now() - port.lastPollEnded > forgetAfter)) {
            ports.erase(number);
        }
    }

    void give(std::uint64_t port, Answer answer) {
        std::lock_guard<std::mutex> lock(portsMutex_);
        queue(port, std::move(answer));
        changed_.notify_all();
    }

    void giveAll(const Answer& answer) {
        std::lock_guard<std::mutex> lock(portsMutex_);
        std::vector<std::uint64_t> numbers;
        numbers.reserve(ports.size());
        // The numbers are copied first because queue() may erase a port, which would invalidate
        // the iterator of a loop over the map.
        for (const auto& entry : ports) numbers.push_back(entry.first);
        for (const std::uint64_t number : numbers) queue(number, answer);
        changed_.notify_all();
    }

    // Holds the poll until its port has an answer, its client goes, it has waited longest or
    // a newer poll needs its place. An answer to close with: the ports are gone or the client is.
    Answer await(std::uint64_t number, StreamExchange& exchange) {
        std::unique_lock<std::mutex> lock(portsMutex_);
        const std::uint64_t poll = ++lastPoll;
        if (heldPolls.size() >= kMostHeldPolls) {
            // Poll numbers only rise, so the set's first is the oldest. Taking it out at once
            // keeps the set at 192 and makes the next newcomer evict a different poll.
            evicted.insert(*heldPolls.begin());
            heldPolls.erase(heldPolls.begin());
        }
        heldPolls.insert(poll);
        Port& port = ports[number];  // a map's entries stay put; none is erased while held
        ++port.held;
        changed_.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + longestHold;
        std::optional<Answer> answer;
        bool gone = false;
        // The order of the checks matters: closing beats a queued answer, and a queued answer
        // beats eviction or the deadline, so a poll is not sent away empty while something waits
        // for it.
        while (!answer) {
            if (closed) {
                answer = Answer{true, Reply{}};
            } else if (!port.answers.empty()) {
                answer = std::move(port.answers.front());
                port.answers.pop_front();
            } else if (evicted.erase(poll) != 0 || std::chrono::steady_clock::now() >= deadline) {
                answer = emptyAnswer();
            } else if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kPollWatchSlice),
                                           [&] { return closed || !port.answers.empty() || evicted.count(poll) != 0; })) {
                continue;
            } else {
                // A slice passed with nothing to do. The mutex is released so that asking about
                // one client does not stall the other ports; if the client is still there, the
                // next turn of the loop sees what changed meanwhile.
                lock.unlock();
                gone = exchange.clientGone();
                lock.lock();
                if (gone) answer = Answer{true, Reply{}};
            }
        }
        // Both erasures are needed: an evicted poll has already left heldPolls, and one that ended
        // for another reason before seeing its eviction would leave its number in evicted.
        heldPolls.erase(poll);
        evicted.erase(poll);
        --port.held;
        port.lastPollEnded = std::chrono::steady_clock::now();
        // A client whose poll broke off never polls that port again.
        if (gone && port.held == 0) ports.erase(number);
        // Wakes the waits that watch held polls. The port may be erased by now, so `port` must not
        // be used from here on.
        changed_.notify_all();
        return std::move(*answer);
    }

    std::size_t heldOf(std::uint64_t number) const {
        const auto found = ports.find(number);
        return found == ports.end() ? 0 : found->second.held;
    }
};

namespace {

// The port number in "/push/<n>"; 0 when the rest is not a number.
std::uint64_t portOf(const std::string& uri) {
    // For "/push/7?session=7" this leaves "7?session=7", and the cut below leaves "7". The uri
    // must start with the prefix, which the stream route checks first.
    std::string rest = uri.substr(std::string(PushPorts::kPathPrefix).size());
    rest = rest.substr(0, rest.find_first_of("?#/"));
    return EndpointXml::number(rest);
}

}  // namespace

PushPorts::PushPorts(LocalService& service, std::chrono::milliseconds longestHold,
                     std::chrono::milliseconds forgetAfter)
    : state_(std::make_shared<State>(service.address(), longestHold, forgetAfter)) {
    const std::shared_ptr<State> state = state_;
    service.route([state](const RecordedRequest& request) -> std::optional<Reply> {
        if (request.soapAction() != "createPorts") return std::nullopt;
        std::uint64_t port = 0;
        {
            std::lock_guard<std::mutex> lock(state->portsMutex_);
            port = ++state->lastPort;
            // Registers the port before its first poll, so that pushToAll() already reaches it.
            state->ports[port];
        }
        const std::string number = std::to_string(port);
        return EndpointXml::soapAnswer(
            "createPorts", "<portURI>https://" + state->address + kPathPrefix + number +
                               "?session=" + number + "</portURI>");
    });
    service.streamRoute(
        [](const RecordedRequest& head) {
            return head.method == "GET" && head.uri.rfind(kPathPrefix, 0) == 0;
        },
        [state](StreamExchange& exchange) {
            const Answer answer = state->await(portOf(exchange.request().uri), exchange);
            if (answer.close) {
                exchange.abort();
                return;
            }
            exchange.reply(answer.reply);
        });
}

// Wakes the held polls without waiting for them to leave; a poll that arrives later finds `closed`
// set and ends at once.
PushPorts::~PushPorts() {
    std::lock_guard<std::mutex> lock(state_->portsMutex_);
    state_->closed = true;
    state_->changed_.notify_all();
}

std::uint64_t PushPorts::lastPort() const {
    std::lock_guard<std::mutex> lock(state_->portsMutex_);
    return state_->lastPort;
}

bool PushPorts::waitForPolls(std::uint64_t port, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->portsMutex_);
    return state_->changed_.wait_for(lock, timeout, [&] { return state_->heldOf(port) >= count; });
}

// An unknown or forgotten port counts as having no polls, so this returns true for it at once.
bool PushPorts::waitForNoPolls(std::uint64_t port, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->portsMutex_);
    return state_->changed_.wait_for(lock, timeout, [&] { return state_->heldOf(port) == 0; });
}

bool PushPorts::waitForAnswersTaken(std::uint64_t port, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->portsMutex_);
    return state_->changed_.wait_for(lock, timeout, [&] {
        const auto found = state_->ports.find(port);
        // An empty queue alone would only show that the last answer was taken; the held poll shows
        // that the client came back.
        return found != state_->ports.end() && found->second.answers.empty() && found->second.held >= 1;
    });
}

std::size_t PushPorts::portsServed() const {
    std::lock_guard<std::mutex> lock(state_->portsMutex_);
    return state_->ports.size();
}

std::size_t PushPorts::answersWaiting() const {
    std::lock_guard<std::mutex> lock(state_->portsMutex_);
    std::size_t waiting = 0;
    for (const auto& entry : state_->ports) waiting += entry.second.answers.size();
    return waiting;
}

void PushPorts::push(std::uint64_t port, const std::vector<std::string>& messages) {
    answer(port, Reply{200, PushMessages::frame(messages), "text/javascript"});
}

void PushPorts::pushToAll(const std::vector<std::string>& messages) {
    state_->giveAll(Answer{false, Reply{200, PushMessages::frame(messages), "text/javascript"}});
}

void PushPorts::answer(std::uint64_t port, const Reply& reply) { state_->give(port, Answer{false, reply}); }

// Queued like other answers, so those given earlier are served first.
void PushPorts::close(std::uint64_t port) { state_->give(port, Answer{true, Reply{}}); }

}  // namespace vt::testing
