/*
 * Each watched socket has one Entry, shared between its Ticket and the list that a single
 * background thread walks. watch() builds the entry and starts that thread when the first one is
 * listed; set(), stop(), abortAll() and release() change entries under watchMutex_. run() sleeps
 * until the nearest deadline or window end, then shuts down what is out of bounds. A cut only
 * records its reason and ends the connection: the owner reads the reason through cut() and still
 * has to release the ticket and close its own descriptor.
 */
#include "Network/ExchangeWatch.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

// Once the entry is listed, its fields are read and written under watchMutex_. windowStart and
// movedAtWindowStart form one baseline and must be renewed together, or the rate would be measured
// over the wrong span.
struct ExchangeWatch::Entry {
    int descriptor = -1;  // a duplicate owned by the watch; -1 once released
    Clock::time_point deadline = kNoDeadline;
    bool progressWatched = false;
    std::uint64_t slowestRate = 0;
    std::chrono::milliseconds window{0};
    Clock::time_point windowStart;
    std::uint64_t movedAtWindowStart = 0;
    Cut cut = Cut::None;
};

namespace {

// Bytes the socket has moved either way so far, as the kernel counts them: what arrived and
// what the peer acknowledged. Whoever reads or writes, and however, the count moves.
std::uint64_t bytesMoved(int descriptor) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

}  // namespace

ExchangeWatch::Ticket::~Ticket() { release(); }

// Moving empties the source, so the destructor of a moved-from ticket releases nothing.
ExchangeWatch::Ticket::Ticket(Ticket&& other) noexcept : entry_(std::move(other.entry_)) {}

ExchangeWatch::Ticket& ExchangeWatch::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        release();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void ExchangeWatch::Ticket::set(Clock::time_point deadline, bool progressWatched) {
    if (!entry_) return;
    ExchangeWatch& watch = instance();
    {
        NIMB::MutexLock lock(watch.watchMutex_);
        entry_->deadline = deadline;
        // Only the change from unwatched to watched opens a new window. Repeating set() with true
        // keeps the running one, so frequent calls cannot keep putting off the stall check.
        if (progressWatched && !entry_->progressWatched && entry_->descriptor >= 0) {
            entry_->windowStart = Clock::now();
            entry_->movedAtWindowStart = bytesMoved(entry_->descriptor);
        }
        entry_->progressWatched = progressWatched;
    }
    watch.changed_.notify_all();
}

ExchangeWatch::Cut ExchangeWatch::Ticket::cut() const {
    if (!entry_) return Cut::None;
    NIMB::MutexLock lock(instance().watchMutex_);
    return entry_->cut;
}

void ExchangeWatch::Ticket::release() {
    if (!entry_) return;
    instance().release(*entry_);
    entry_.reset();
}

ExchangeWatch& ExchangeWatch::instance() {
    // Leaked on purpose: see the class comment.
    static ExchangeWatch* const watch = new ExchangeWatch;
    return *watch;
}

ExchangeWatch::Ticket ExchangeWatch::watch(int descriptor, Clock::time_point deadline,
                                           bool progressWatched, std::uint64_t slowestRate,
                                           std::chrono::milliseconds window) {
    auto entry = std::make_shared<Entry>();
    // Close-on-exec like the socket itself: a child process the application starts must not
    // hold the connection open through the watch's copy.
    entry->descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    entry->deadline = deadline;
    entry->progressWatched = progressWatched;
    entry->slowestRate = slowestRate;
    entry->window = window;
    // No lock is needed for the baseline yet: no other thread can see the entry before it is
    // listed.
    entry->windowStart = Clock::now();
    if (entry->descriptor >= 0) entry->movedAtWindowStart = bytesMoved(entry->descriptor);
    bool start = false;
    {
        NIMB::MutexLock lock(watchMutex_);
        if (entry->descriptor < 0) {
            // Without a descriptor of its own the watch cannot act on the socket; shutting the
            // owner's down now is the only bound that stays safe.
            ::shutdown(descriptor, SHUT_RDWR);
            entry->cut = exiting_ ? Cut::Exiting : Cut::Late;
        } else if (exiting_) {
            cutLocked(*entry, Cut::Exiting);
        } else {
            entries_.push_back(entry);
            // Decided under the lock, so that of two threads watching their first sockets at once
            // just one starts the watch thread.
            start = !running_;
            running_ = true;
        }
    }
    if (start) {
        // Detached: it never ends, and at exit nothing waits for it.
        std::thread([this] { run(); }).detach();
    }
    // The watch thread may be asleep until a later time than this entry's deadline, so it has to
    // work out its wake-up again.
    changed_.notify_all();
    Ticket ticket;
    ticket.entry_ = std::move(entry);
    return ticket;
}

void ExchangeWatch::release(Entry& entry) {
    NIMB::MutexLock lock(watchMutex_);
    // Delisting, closing and the reset to -1 share one lock. A stop() that still holds the entry
    // then finds -1 instead of a number the system may have given to another socket.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&entry](const std::shared_ptr<Entry>& e) { return e.get() == &entry; }),
                   entries_.end());
    if (entry.descriptor >= 0) {
        ::close(entry.descriptor);
        entry.descriptor = -1;
    }
}

void ExchangeWatch::cutLocked(Entry& entry, Cut why) {
    // The first reason stays: a socket cut as Late still reports Late after abortAll().
    if (entry.cut == Cut::None) entry.cut = why;
    // shutdown() acts on the connection that both descriptors share, so it ends the owner's waits
    // too; closing the duplicate would not.
    if (entry.descriptor >= 0) ::shutdown(entry.descriptor, SHUT_RDWR);
    entry.deadline = kNoDeadline;
    entry.progressWatched = false;
}

void ExchangeWatch::stop(const std::weak_ptr<Entry>& handle) {
    const std::shared_ptr<Entry> entry = handle.lock();
    if (!entry) return;
    {
        NIMB::MutexLock lock(watchMutex_);
        // A released entry has closed its duplicate: there is no socket left to act on.
        if (entry->descriptor >= 0) cutLocked(*entry, Cut::Stopped);
    }
    changed_.notify_all();
}

void ExchangeWatch::abortAll() {
    NIMB::MutexLock lock(watchMutex_);
    // Set under the same lock as the cuts, so a concurrent watch() either has its entry listed and
    // cut here, or sees the flag and cuts the socket itself.
    exiting_ = true;
    for (const auto& entry : entries_) cutLocked(*entry, Cut::Exiting);
}

bool ExchangeWatch::exiting() const {
    NIMB::MutexLock lock(watchMutex_);
    return exiting_;
}

void ExchangeWatch::run() {
    NIMB::MutexLock lock(watchMutex_);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = kNoDeadline;
        for (const auto& entry : entries_) {
            // A cut entry stays listed until its ticket is released, but is not judged again.
            if (entry->cut != Cut::None) continue;
            if (now >= entry->deadline) {
                cutLocked(*entry, Cut::Late);
                continue;
            }
            wake = std::min(wake, entry->deadline);
            if (!entry->progressWatched) continue;
            const Clock::time_point windowEnd = entry->windowStart + entry->window;
            if (now < windowEnd) {
                wake = std::min(wake, windowEnd);
                continue;
            }
            const std::uint64_t moved = bytesMoved(entry->descriptor);
            // The thread may wake after the window's end, so the demand grows with the time really
            // passed: at 1000 bytes a second and 30500 ms elapsed, 30500 bytes must have moved.
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - entry->windowStart);
            const std::uint64_t least =
                entry->slowestRate * static_cast<std::uint64_t>(elapsed.count()) / 1000;
            if (moved - entry->movedAtWindowStart < least) {
                cutLocked(*entry, Cut::Stalled);
                continue;
            }
            entry->windowStart = now;
            entry->movedAtWindowStart = moved;
            wake = std::min(wake, now + entry->window);
        }
        // With no deadline or window pending, only a notification can bring new work.
        if (wake == kNoDeadline) {
            lock.wait(changed_);
        } else {
            lock.waitUntil(changed_, wake);
        }
    }
}
