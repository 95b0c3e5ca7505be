#include "internal/queries/QueryChainInternal.h"

#include <utility>
#include <vector>

#include "internal/model/EndedSession.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/queries/QueryResult.h"

namespace VTN {

QueryChainInternal::QueryChainInternal(ObjectUpdater* updater,
                                       std::shared_ptr<ItemEventProtocol> delegate)
    : delegate_(std::move(delegate)), session_(ObjectUpdater::linkOf(updater)) {}

QueryChainInternal::~QueryChainInternal() = default;

std::shared_ptr<QueryChain> QueryChainInternal::join(
    std::shared_ptr<Container> containerToQuery, std::string key1, std::string key2,
    std::shared_ptr<ItemEventProtocol> delegate) {
    auto forResults = containerToQuery;
    return join(std::move(containerToQuery), std::move(key1), std::move(key2), Filter(),
                std::move(forResults), std::move(delegate));
}

std::shared_ptr<QueryChain> QueryChainInternal::join(
    std::shared_ptr<Container> containerToQuery, std::string key1, std::string key2,
    Filter constraints, std::shared_ptr<ItemEventProtocol> delegate) {
    auto forResults = containerToQuery;
    return join(std::move(containerToQuery), std::move(key1), std::move(key2),
                std::move(constraints), std::move(forResults), std::move(delegate));
}

std::shared_ptr<QueryChain> QueryChainInternal::join(
    std::shared_ptr<Container> containerToQuery, std::string key1, std::string key2,
    std::shared_ptr<Container> containerForResults, std::shared_ptr<ItemEventProtocol> delegate) {
    return join(std::move(containerToQuery), std::move(key1), std::move(key2), Filter(),
                std::move(containerForResults), std::move(delegate));
}

std::shared_ptr<QueryChain> QueryChainInternal::join(
    std::shared_ptr<Container> containerToQuery, std::string key1, std::string key2,
    Filter constraints, std::shared_ptr<Container> containerForResults,
    std::shared_ptr<ItemEventProtocol> delegate) {
    // Throws std::bad_weak_ptr for a chain not owned by a shared pointer, before any change.
    std::shared_ptr<QueryChainInternal> self = shared_from_this();
    std::shared_ptr<ItemEventProtocol> owed;
    std::shared_ptr<QueryResult> startFrom;
    const char* refusal = nullptr;
    bool ended = false;
    {
        NIMB::MutexLock lock(chainMutex_);
        owed = delegate != nullptr ? delegate : delegate_;
        if (!ObjectUpdater::lives(session_)) {
            // No hub to run it: nothing is queued that nobody would ever answer.
            ended = true;
        } else if (containerToQuery == nullptr) {
            // Its query would have no container to list; refused now so it never blocks the
            // joins behind it.
            refusal = "No container to query";
        } else if (!inFlight_ && queryResult_ == nullptr) {
            // Nothing was delivered (or the last step failed): nothing to join onto.
            refusal = "No result to join";
        } else {
            if (delegate != nullptr) {
                delegate_ = delegate;
            }
            joinValues_ = JoinValues{std::move(key1), std::move(key2), std::move(containerToQuery),
                                     std::move(containerForResults), std::move(constraints)};
            pendingJoins_.push_back(PendingJoin{joinValues_, owed});
            if (!inFlight_) {
                // Claimed here, under the lock, so that a join made meanwhile on another
                // thread queues behind this one instead of starting a second step.
                inFlight_ = true;
                startFrom = queryResult_;
            }
        }
    }
    if (ended) {
        EndedSession::refuseJoin(owed);
    } else if (refusal != nullptr) {
        refuse(owed, refusal);
    } else if (startFrom != nullptr) {
        // The current result was delivered already, so nobody is owed it again.
        const bool started = ObjectUpdater::reach(session_, [&](ObjectUpdater& hub) {
            hub.handleJoin(self, startFrom->filter(), startFrom, nullptr);
        });
        if (!started) {
            // The session ended meanwhile: this join and any queued behind it hear of it.
            failQueuedJoins(EndedSession::kCode, EndedSession::kReason,
                            EndedSession::kMessage);
        }
    }
    return self;
}

void QueryChainInternal::setQueryResultPtr(std::shared_ptr<QueryResult> result) {
    NIMB::MutexLock lock(chainMutex_);
    queryResult_ = std::move(result);
}

JoinValues QueryChainInternal::joinValues() const {
    NIMB::MutexLock lock(chainMutex_);
    return joinValues_;
}

JoinValues QueryChainInternal::currentJoin() const {
    NIMB::MutexLock lock(chainMutex_);
    return currentJoin_;
}

bool QueryChainInternal::inFlight() const {
    NIMB::MutexLock lock(chainMutex_);
    return inFlight_;
}

void QueryChainInternal::setInFlight(bool inFlight) {
    NIMB::MutexLock lock(chainMutex_);
    inFlight_ = inFlight;
}

std::size_t QueryChainInternal::pendingJoinCount() const {
    NIMB::MutexLock lock(chainMutex_);
    return pendingJoins_.size();
}

std::shared_ptr<Container> QueryChainInternal::resultsContainer() const {
    NIMB::MutexLock lock(chainMutex_);
    return resultsContainer_;
}

FilterInternal QueryChainInternal::filter() const {
    NIMB::MutexLock lock(chainMutex_);
    return filter_;
}

void QueryChainInternal::setFilter(FilterInternal filter) {
    NIMB::MutexLock lock(chainMutex_);
    filter_ = std::move(filter);
}

std::shared_ptr<ItemEventProtocol> QueryChainInternal::delegate() const {
    NIMB::MutexLock lock(chainMutex_);
    return delegate_;
}

std::shared_ptr<QueryResult> QueryChainInternal::lastResult() const {
    NIMB::MutexLock lock(chainMutex_);
    return lastResult_;
}

std::optional<QueryChainInternal::Combining> QueryChainInternal::takeCombining() {
    NIMB::MutexLock lock(chainMutex_);
    if (resultsContainer_ == nullptr) {
        return std::nullopt;
    }
    // Taken, not read: a result is combined once, and a later join on the idle chain starts
    // from the combined result without combining it again.
    Combining combining{std::move(resultsContainer_), lastResult_, currentJoin_.key1,
                        currentJoin_.key2};
    resultsContainer_.reset();
    return combining;
}

std::optional<QueryChainInternal::PendingJoin> QueryChainInternal::advance(
    std::shared_ptr<QueryResult> result) {
    NIMB::MutexLock lock(chainMutex_);
    queryResult_ = result;
    lastResult_ = std::move(result);
    if (pendingJoins_.empty()) {
        inFlight_ = false;
        resultsContainer_.reset();
        delegate_.reset();
        return std::nullopt;
    }
    PendingJoin next = std::move(pendingJoins_.front());
    pendingJoins_.pop_front();
    currentJoin_ = next.values;
    resultsContainer_ = next.values.containerToQuery == next.values.containerForResults
                            ? nullptr
                            : next.values.containerForResults;
    // Stays in flight: the next join's query starts now, and joins made meanwhile queue.
    inFlight_ = true;
    return next;
}

void QueryChainInternal::failQueuedJoins(std::uint32_t status, const std::string& reason,
                                         const std::string& message) {
    std::deque<PendingJoin> queued;
    {
        NIMB::MutexLock lock(chainMutex_);
        queued.swap(pendingJoins_);
        inFlight_ = false;
        resultsContainer_.reset();
        delegate_.reset();
    }
    for (const PendingJoin& join : queued) {
        if (join.delegate == nullptr) {
            continue;
        }
        // One delegate that throws must not cost the others their report.
        try {
            join.delegate->onJoinError(status, reason, message);
        } catch (...) {
        }
    }
}

void QueryChainInternal::refuse(const std::shared_ptr<ItemEventProtocol>& delegate,
                                const std::string& message) {
    if (delegate != nullptr) {
        delegate->onJoinError(400, "Bad Request", message);
    }
}

}  // namespace VTN
