#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include "records/RemoteEvent.h"
#include "threads/Mutex.h"

namespace NIMB {

// Tells a pushed change from its copies, for each audience of ports apart. A port is opened
// for an audience (one session, or every delegate of a user) and hands its events to it
// alone; the service tells every port of a user of each change, so an audience with several
// ports (a session listening to its drive and to its groups' drives) gets one copy per port.
// The events carry no serial number; what they are (kind, client, item, parent, name) is all
// that tells them apart, and two real changes may look the same (an item moved away and
// back). So each port's events are counted by what they are: the n-th copy of a change on one
// port is a change of its own only when no port of its audience has yet handed on n of them.
// A port opened later starts with the counts its audience has handed on so far, because it
// never hears of the changes made before it was opened.
//
// Each audience's changes are handed on one at a time, in the order they were found (which is
// the order every port delivers them in): a port that finds a change while another port's
// thread is handing one on to the same audience queues it for that thread and returns. Other
// audiences are not held back: a slow listener delays only its own session. Nothing is called
// under the lock.
//
// Memory is bounded: per audience, the least recently seen changes are forgotten past
// kRemembered, long after their last copy has arrived; an audience is forgotten once its last
// port has closed.
//
// Thread safety: safe for concurrent use. `mutex_` guards every field.
class PortDeliveries {
public:
    using Delivery = std::function<void()>;
    static constexpr std::size_t kRemembered = 4096;

    // The port starts counting from the changes its audience has handed on so far. Called
    // before the port is asked for, so that no change made after it exists is already counted
    // against it.
    void portOpens(std::uint64_t port, const std::string& audience);
    void portCloses(std::uint64_t port, const std::string& audience);

    // Runs `delivery` (here or on the thread handing changes on to `audience`) unless `event`
    // of `userId` is a copy of a change already handed on to `audience`. An exception of a
    // delivery is dropped, so that the changes queued behind it still go.
    void deliver(std::uint64_t port, const std::string& audience, std::uint64_t userId,
                 const RemoteEvent& event, Delivery delivery);

    // What the counting compares: the kind of change, who made it and the item as pushed.
    static std::string identity(std::uint64_t userId, const RemoteEvent& event);

private:
    struct Seen {
        std::uint64_t handedOn = 0;
        std::map<std::uint64_t, std::uint64_t> byPort;
        std::list<std::string>::iterator age;
    };
    struct Audience {
        std::unordered_map<std::string, Seen> seen;
        std::list<std::string> ages;  // least recently seen first
        std::deque<Delivery> queue;
        bool handingOn = false;
        std::size_t openPorts = 0;
        bool opened = false;  // a port was opened for it: it goes once none is open
    };

    static bool isNew(Audience& audience, std::uint64_t port, const std::string& identity);
    void forgetIfDone(std::map<std::string, Audience>::iterator audience) REQUIRES(mutex_);

    Mutex mutex_;
    std::map<std::string, Audience> audiences_ GUARDED_BY(mutex_);
};

}  // namespace NIMB
