#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Network/ExchangeWatch.h"
#include "threads/Mutex.h"

namespace NIMB {

// Calls off every exchange of one owner (a session) at once. Each transfer joins while it
// runs; `stop()` shuts the sockets of all of them down and makes every later step fail, so
// that an upload sends no further byte and a download puts nothing in place. Every other
// exchange of the owner is followed for as long as its socket is watched (`follow`), and
// `cutExchanges()` shuts those down once the owner has answered for each of them: nobody
// reads the reply, and the request is never sent again, so it ends at once rather than at
// its own deadline. (Cut before its answer, its failure could be taken for that answer.)
//
// A stopped transfer reports nothing of its own: its owner answers for it, from what `stop()`
// returns about how far each transfer had come. The two steps that decide what the service
// or the disk may hold (the write of an upload's last byte, the rename of a download into
// place) happen under the stop's lock, so that `stop()` sees each of them either done or
// never to happen.
//
//     auto member = TransferStop::join(stop, requestId);   // inert for a null stop
//     connection.onWatched([&](ExchangeWatch::Ticket& t) { member.watch(t); });
//     member.lastByteGoes();                                // just before the last write
//     member.deliver(path, [&] { temporary.commit(); });
//
// Thread safety: safe for concurrent use. Lock order: stopMutex_, then the watch's own.
class TransferStop {
public:
    // How far a transfer had come when it was stopped.
    enum class Stage {
        Sending,      // nothing the service could act on has gone out, nothing is in place
        LastByteOut,  // an upload's last byte may have gone out: the service may store it
        Delivered,    // a download's file is in place at `localPath`
    };
    struct Reached {
        Stage stage = Stage::Sending;
        std::string localPath;
    };
    // By the transfers' request ids; a transfer not listed had not started.
    using Outcomes = std::map<std::uint64_t, Reached>;

    // One transfer's part in the stop, for as long as the transfer runs. Used by the
    // transfer's thread alone.
    class Member {
    public:
        Member() = default;
        ~Member();
        Member(Member&& other) noexcept;
        Member& operator=(Member&&) = delete;
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;

        // Whether the owner has called the transfer off: the transfer then reports nothing.
        bool stopped() const;
        // Follows the exchange's socket: a stop shuts it down. Stopped already, it is shut
        // down at once.
        void watch(ExchangeWatch::Ticket& ticket);
        // Throws Poco::Net::ConnectionAbortedException once stopped.
        void throwIfStopped() const;
        // Before the write that may complete an upload; throws once stopped.
        void lastByteGoes();
        // Runs `putInPlace` unless stopped (then it throws); the stop then knows the file is
        // at `localPath`.
        void deliver(const std::string& localPath, const std::function<void()>& putInPlace);

    private:
        friend class TransferStop;
        Member(std::shared_ptr<TransferStop> stop, std::uint64_t id);

        std::shared_ptr<TransferStop> stop_;
        std::uint64_t id_ = 0;
    };

    // Joins the transfer `id` to `stop`; a null stop gives a member that is never stopped.
    static Member join(std::shared_ptr<TransferStop> stop, std::uint64_t id);
    // Follows an exchange that is not a transfer, by its watched socket: `cutExchanges` shuts
    // it down (at once when that has run). It tells no outcome; the ticket's release ends it.
    void follow(ExchangeWatch::Ticket& ticket);
    // Shuts down every exchange followed, and every one followed from now on.
    void cutExchanges();

    // Stops every transfer that has joined or joins from now on; returns how far each of those
    // still running had come. Later calls return nothing new.
    Outcomes stop();
    bool stopped() const;
    // For tests: how many transfers have joined and not left.
    std::size_t running() const;

private:
    struct Running {
        Reached reached;
        std::weak_ptr<ExchangeWatch::Entry> socket;
    };

    void leave(std::uint64_t id);

    mutable Mutex stopMutex_;
    std::map<std::uint64_t, Running> running_ GUARDED_BY(stopMutex_);
    // The other exchanges' sockets; those released since go as the next one comes.
    std::vector<std::weak_ptr<ExchangeWatch::Entry>> followed_ GUARDED_BY(stopMutex_);
    bool stopped_ GUARDED_BY(stopMutex_) = false;
    bool exchangesCut_ GUARDED_BY(stopMutex_) = false;
};

}  // namespace NIMB
