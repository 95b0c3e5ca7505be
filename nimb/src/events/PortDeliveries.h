#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "records/RemoteEvent.h"

namespace NIMB {

// Tells a pushed change from its copies. The service tells every port of a user of each
// change, and every port of the process hands its events to every session of that user, so
// one change arrives once per port. The events carry no serial number; what they are (kind,
// client, item, parent, name) is all that tells them apart, and two real changes may look
// the same (an item moved away and back). So each port's events are counted by what they
// are: the n-th copy of a change on one port is a change of its own only when no port has
// yet handed on n of them. A port opened later starts with the counts handed on so far,
// because it never hears of the changes made before it was opened.
//
// The changes found new are handed on one at a time, in the order they were found (which is
// the order every port delivers them in): a port that finds a change while another port's
// thread is handing one on queues it for that thread and returns. Nothing is called under the
// lock.
//
// Memory is bounded: the least recently seen changes are forgotten past kRemembered, long
// after their last copy has arrived.
//
// Thread safety: safe for concurrent use. `mutex_` guards every field.
class PortDeliveries {
public:
    using Delivery = std::function<void()>;
    static constexpr std::size_t kRemembered = 4096;

    // The port starts counting from the changes handed on so far. Called before the port is
    // asked for, so that no change made after it exists is already counted against it.
    void portOpens(std::uint64_t port);
    void portCloses(std::uint64_t port);

    // Runs `delivery` (here or on the thread handing changes on) unless `event` of `userId`
    // is a copy of a change already handed on. An exception of a delivery is dropped, so
    // that the changes queued behind it still go.
    void deliver(std::uint64_t port, std::uint64_t userId, const RemoteEvent& event, Delivery delivery);

    // What the counting compares: the kind of change, who made it and the item as pushed.
    static std::string identity(std::uint64_t userId, const RemoteEvent& event);

private:
    struct Seen {
        std::uint64_t handedOn = 0;
        std::map<std::uint64_t, std::uint64_t> byPort;
        std::list<std::string>::iterator age;
    };

    bool isNew(std::uint64_t port, const std::string& identity);  // mutex_ held

    std::mutex mutex_;
    std::unordered_map<std::string, Seen> seen_;
    std::list<std::string> ages_;  // least recently seen first
    std::deque<Delivery> queue_;
    bool handingOn_ = false;
};

}  // namespace NIMB
