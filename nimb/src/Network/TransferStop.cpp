/*
 * Lets one owner call off a group of transfers from another thread. A transfer joins under its id,
 * hands over its socket, records each decisive step and leaves when its member is destroyed.
 * stop() marks the group stopped, shuts the recorded sockets and returns the recorded stages.
 * Followed exchanges have a flag and a list of their own, so stop() leaves them running until
 * cutExchanges().
 */
#include "Network/TransferStop.h"

#include <algorithm>
#include <utility>

#include <Poco/Net/NetException.h>

namespace NIMB {

namespace {

[[noreturn]] void throwStopped() {
    throw Poco::Net::ConnectionAbortedException("The transfer was stopped");
}

}  // namespace

TransferStop::Member::Member(std::shared_ptr<TransferStop> stop, std::uint64_t id)
    : stop_(std::move(stop)), id_(id) {}

TransferStop::Member::~Member() {
    if (stop_) stop_->leave(id_);
}

// The move leaves `other.stop_` null, so the moved-from member's destructor does not take the
// transfer off the list.
TransferStop::Member::Member(Member&& other) noexcept
    : stop_(std::move(other.stop_)), id_(other.id_) {}

bool TransferStop::Member::stopped() const { return stop_ && stop_->stopped(); }

void TransferStop::Member::watch(ExchangeWatch::Ticket& ticket) {
    if (!stop_) return;
    // The flag is read and the handle stored under one lock, so a stop() from another thread
    // cannot miss the socket.
    MutexLock lock(stop_->stopMutex_);
    if (stop_->stopped_) {
        ExchangeWatch::instance().stop(ticket.handle());
        return;
    }
    stop_->running_[id_].socket = ticket.handle();
}

void TransferStop::Member::throwIfStopped() const {
    // The lock is released before this returns, so a stop may still follow at once; the steps that
    // must not race with it check the flag under the lock themselves.
    if (stopped()) throwStopped();
}

void TransferStop::Member::lastByteGoes() {
    if (!stop_) return;
    MutexLock lock(stop_->stopMutex_);
    if (stop_->stopped_) throwStopped();
    stop_->running_[id_].reached.stage = Stage::LastByteOut;
}

void TransferStop::Member::deliver(const std::string& localPath,
                                   const std::function<void()>& putInPlace) {
    if (!stop_) {
        putInPlace();
        return;
    }
    MutexLock lock(stop_->stopMutex_);
    if (stop_->stopped_) throwStopped();
    // stop() waits for the lock while this runs. If it throws, the stage stays as it was and
    // nothing is recorded as delivered.
    putInPlace();
    Reached& reached = stop_->running_[id_].reached;
    reached.stage = Stage::Delivered;
    reached.localPath = localPath;
}

TransferStop::Member TransferStop::join(std::shared_ptr<TransferStop> stop, std::uint64_t id) {
    if (stop) {
        MutexLock lock(stop->stopMutex_);
        // A transfer that joins once stopped is never listed: it had not started.
        if (!stop->stopped_) stop->running_.emplace(id, Running{});
    }
    return Member(std::move(stop), id);
}

void TransferStop::follow(ExchangeWatch::Ticket& ticket) {
    MutexLock lock(stopMutex_);
    if (exchangesCut_) {
        ExchangeWatch::instance().stop(ticket.handle());
        return;
    }
    followed_.erase(std::remove_if(followed_.begin(), followed_.end(),
                                   [](const auto& socket) { return socket.expired(); }),
                    followed_.end());
    followed_.push_back(ticket.handle());
}

TransferStop::Outcomes TransferStop::stop() {
    Outcomes outcomes;
    MutexLock lock(stopMutex_);
    if (stopped_) return outcomes;
    stopped_ = true;
    for (const auto& [id, running] : running_) {
        ExchangeWatch::instance().stop(running.socket);
        outcomes.emplace(id, running.reached);
    }
    return outcomes;
}

void TransferStop::cutExchanges() {
    MutexLock lock(stopMutex_);
    exchangesCut_ = true;
    for (const auto& socket : followed_) {
        ExchangeWatch::instance().stop(socket);
    }
    // Later exchanges are shut down in follow() itself, so the list has no further use.
    followed_.clear();
}

bool TransferStop::stopped() const {
    MutexLock lock(stopMutex_);
    return stopped_;
}

std::size_t TransferStop::running() const {
    MutexLock lock(stopMutex_);
    return running_.size();
}

void TransferStop::leave(std::uint64_t id) {
    MutexLock lock(stopMutex_);
    running_.erase(id);
}

}  // namespace NIMB
