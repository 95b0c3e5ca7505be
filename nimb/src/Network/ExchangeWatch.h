#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

#include "threads/Mutex.h"

// Keeps every exchange with the service within its bounds, whatever the server does. A
// blocked read or write, a TLS handshake that never ends and a body that trickles all look
// alike from the thread that waits in them, and the socket time-outs only bound each single
// wait; so one watch thread follows every open socket and shuts it down once its deadline
// has passed or its transfer has stalled, which ends whatever waits on it at once. At
// process exit it shuts down every socket still open and refuses new ones, so that the
// operations still running end quickly and report.
//
// The watch keeps a duplicate of each socket's descriptor, so the descriptor it shuts down
// is never one that the owner closed meanwhile and the system handed to someone else.
//
// Thread safety: safe for concurrent use. Never destroyed: operation threads may still use it
// while the process exits.
class ExchangeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

    // Why a socket was shut down. Stopped: its owner called the exchange off (stop()).
    enum class Cut { None, Late, Stalled, Exiting, Stopped };

    // What the watch knows of one socket.
    struct Entry;

    // One watched socket. The owner releases it (or lets it go out of scope) before it
    // closes the socket. Used by one thread at a time, like the socket.
    class Ticket {
    public:
        Ticket() = default;
        ~Ticket();
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // A new deadline (kNoDeadline: none) and whether the transfer must keep moving from
        // now on.
        void set(Clock::time_point deadline, bool progressWatched);
        // Why the watch shut the socket down, if it did.
        Cut cut() const;
        // Ends the watch; nothing happens to the socket any more.
        void release();
        // What another thread needs to stop this exchange; it goes stale once the ticket is
        // released.
        std::weak_ptr<Entry> handle() const { return entry_; }

    private:
        friend class ExchangeWatch;
        std::shared_ptr<Entry> entry_;
    };

    static ExchangeWatch& instance();

    // Starts watching the connected socket `descriptor`. `slowestRate` bytes a second over
    // `window` is the least progress a watched transfer must make. When the process is
    // exiting the socket is shut down at once and the ticket's cut says so.
    Ticket watch(int descriptor, Clock::time_point deadline, bool progressWatched,
                 std::uint64_t slowestRate, std::chrono::milliseconds window);

    // Shuts down the socket of a ticket's `handle` now, from any thread; nothing when the
    // ticket has been released meanwhile.
    void stop(const std::weak_ptr<Entry>& handle);
    // Shuts down every watched socket and every one watched from now on.
    void abortAll();
    bool exiting() const;

private:
    ExchangeWatch() = default;
    void run();
    void release(Entry& entry);
    // Shuts the entry's socket down for `why`; the caller holds watchMutex_.
    static void cutLocked(Entry& entry, Cut why);

    mutable NIMB::Mutex watchMutex_;  // guards every Entry too
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Entry>> entries_ GUARDED_BY(watchMutex_);
    bool exiting_ GUARDED_BY(watchMutex_) = false;
    bool running_ GUARDED_BY(watchMutex_) = false;  // the watch thread has been started
};
