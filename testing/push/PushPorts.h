#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LocalService.h"

namespace vt::testing {

// Push ports on a LocalService. SOAP "createPorts" answers one "portURI" on the service's own
// address, "https://<address>/push/<n>?session=<n>", n counting from 1. A GET below "/push/"
// is a long poll: it is held until the test gives that port an answer (each answer serves one
// poll, oldest first, also when given before the poll arrives):
//
//     PushPorts ports(service);
//     ... the client asks for a port and polls it ...
//     ports.waitForPolls(1, port, timeout);
//     ports.push(port, {PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt")});
//
// A held poll never outlives its client, nor takes the service's last threads:
// - it ends without an answer once its client closes the connection; the client's listener
//   never polls again after that, so the port is forgotten with what waits for it;
// - it is answered empty (a frame without messages, after which a client polls again) once
//   held for `longestHold`;
// - past kMostHeldPolls held at once, the oldest is answered empty for the newest.
// A port that is not polled now, and was last polled (or handed out) longer than `forgetAfter`
// ago or holds more than kMostQueued answers nobody took, is forgotten too: its client went
// between two polls (a client polls again as soon as it has handled an answer).
// An answer for a forgotten port is dropped; if it polls again, it is served afresh.
//
// Destroying the ports lets every held poll go without an answer (the connection closes), so
// they must end before the service does.
//
// Thread safety: safe for concurrent use. `portsMutex_` guards the shared state.
class PushPorts {
public:
    static constexpr const char* kPathPrefix = "/push/";
    // Well below the service's threads, so that requests still get through.
    static constexpr std::size_t kMostHeldPolls = 192;
    static constexpr std::size_t kMostQueued = 4096;
    static constexpr std::chrono::milliseconds kLongestHold{30000};
    static constexpr std::chrono::milliseconds kForgetAfter{60000};

    explicit PushPorts(LocalService& service, std::chrono::milliseconds longestHold = kLongestHold,
                       std::chrono::milliseconds forgetAfter = kForgetAfter);
    ~PushPorts();
    PushPorts(const PushPorts&) = delete;
    PushPorts& operator=(const PushPorts&) = delete;

    // The number of the port the last "createPorts" handed out (0 before the first).
    std::uint64_t lastPort() const;
    // Waits until `count` polls of `port` are held (false after the timeout).
    bool waitForPolls(std::uint64_t port, std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until no poll of `port` is held (false after the timeout).
    bool waitForNoPolls(std::uint64_t port, std::chrono::milliseconds timeout) const;
    // Waits until `port` has taken every answer given to it and polls again: its client has
    // handled them all (false after the timeout).
    bool waitForAnswersTaken(std::uint64_t port, std::chrono::milliseconds timeout) const;
    // The ports an answer for every port still reaches, and the answers waiting for their polls.
    std::size_t portsServed() const;
    std::size_t answersWaiting() const;

    // 200 with `messages` framed as the service frames them (PushMessages::frame).
    void push(std::uint64_t port, const std::vector<std::string>& messages);
    // The same to every port handed out so far and not forgotten, as the service tells every
    // client of a change (each client passes over the changes that name its own client id).
    void pushToAll(const std::vector<std::string>& messages);
    // Exactly this answer, for bodies the framing would never give.
    void answer(std::uint64_t port, const Reply& reply);
    // Closes the poll's connection without an answer.
    void close(std::uint64_t port);

private:
    struct Answer {
        bool close = false;
        Reply reply;
    };
    struct State;

    std::shared_ptr<State> state_;
};

}  // namespace vt::testing
