#include "internal/cache/QueuedOperationsManager.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/items/ItemInternal.h"
#include "internal/cache/OperationFlusherThread.h"
#include "internal/cache/QueuedOperationsHost.h"
#include "internal/cache/ReportsAfterCause.h"
#include "operations/Operation.h"
#include "operations/RequestFootprint.h"

namespace VTN {

namespace {

// The operations a flush leaves held so far, found by the keys they meet on, so that a long
// queue is not compared with itself pair by pair.
class HeldFootprints {
public:
    void add(NIMB::RequestFootprint footprint) { held_.push_back(std::move(footprint)); }
    // Whether `candidate` must follow one of them. The keys are taken only once a request is
    // compared: a flush whose held requests all wait for temporary ids takes none.
    bool holdBack(const NIMB::RequestFootprint& candidate) {
        if (held_.empty()) return false;
        for (; indexed_ < held_.size(); ++indexed_) {
            const NIMB::RequestFootprint::Meeting meeting = held_[indexed_].meeting();
            for (std::uint64_t key : meeting.offered) offered_[key].push_back(indexed_);
            for (std::uint64_t key : meeting.sought) sought_[key].push_back(indexed_);
        }
        const NIMB::RequestFootprint::Meeting meeting = candidate.meeting();
        return meets(offered_, meeting.sought, candidate) || meets(sought_, meeting.offered, candidate);
    }

private:
    using Keyed = std::unordered_map<std::uint64_t, std::vector<std::size_t>>;
    bool meets(const Keyed& keyed, const std::vector<std::uint64_t>& keys,
               const NIMB::RequestFootprint& candidate) const {
        for (std::uint64_t key : keys) {
            const auto found = keyed.find(key);
            if (found == keyed.end()) continue;
            for (auto at = found->second.rbegin(); at != found->second.rend(); ++at) {
                if (candidate.mustFollow(held_[*at])) return true;
            }
        }
        return false;
    }

    std::vector<NIMB::RequestFootprint> held_;
    std::size_t indexed_ = 0;  // held_ before it are in the maps
    Keyed offered_;
    Keyed sought_;
};

}  // namespace

QueuedOperationsManager::QueuedOperationsManager(QueuedOperationsHost* host,
                                                 NIMB::OperationHandler* handler)
    : host_(host), flusher_(std::make_unique<OperationFlusherThread>(handler)) {}

QueuedOperationsManager::~QueuedOperationsManager() {
    clearQueue();
    flusher_.reset();
}

void QueuedOperationsManager::push(NIMB::Operation* operation) {
    if (operation == nullptr) {
        return;
    }
    NIMB::MutexLock lock(queueMutex_);
    queue_.emplace_back(operation);
}

NIMB::Operation* QueuedOperationsManager::pop() {
    NIMB::MutexLock lock(queueMutex_);
    if (queue_.empty()) {
        return nullptr;
    }
    NIMB::Operation* operation = queue_.front().release();
    queue_.pop_front();
    return operation;
}

NIMB::Operation* QueuedOperationsManager::front() {
    NIMB::MutexLock lock(queueMutex_);
    return queue_.empty() ? nullptr : queue_.front().get();
}

NIMB::Operation* QueuedOperationsManager::back() {
    NIMB::MutexLock lock(queueMutex_);
    return queue_.empty() ? nullptr : queue_.back().get();
}

std::size_t QueuedOperationsManager::size() {
    NIMB::MutexLock lock(queueMutex_);
    return queue_.size();
}

bool QueuedOperationsManager::empty() {
    NIMB::MutexLock lock(queueMutex_);
    return queue_.empty();
}

void QueuedOperationsManager::clearQueue() {
    std::deque<std::unique_ptr<NIMB::Operation>> dropped;
    {
        NIMB::MutexLock lock(queueMutex_);
        dropped.swap(queue_);
    }
    // Destroyed here, outside the lock.
}

QueuedOperationsManager::Verdict QueuedOperationsManager::decide(
    const NIMB::RequestFootprint& footprint, std::uint64_t userId,
    const RecentByItem<bool>& failed,
    const std::unordered_set<std::uint64_t>& strangers,
    const std::function<bool(const NIMB::RequestFootprint&)>& followsHeld) {
    const std::vector<std::uint64_t> awaited = footprint.awaited();
    for (const std::vector<std::uint64_t>& ids : {footprint.named(), footprint.groups()}) {
        for (std::uint64_t id : ids) {
            if (failed.after(id, 0) != nullptr) {
                return Verdict::Fail;  // its creation failed: it never gets a server id
            }
        }
    }
    for (std::uint64_t id : awaited) {
        if (strangers.count(id) != 0 && ItemInternal::isTemporaryId(id)) {
            return Verdict::Fail;  // no creation of this session will ever confirm it
        }
    }
    if (userId == 0) {
        return Verdict::Hold;  // nothing goes before log-in
    }
    if (footprint.kind == NIMB::OperationKind::API) {
        return Verdict::Go;  // names no item; it waited for the user id only
    }
    for (std::uint64_t id : awaited) {
        if (ItemInternal::isTemporaryId(id)) {
            return Verdict::Hold;
        }
    }
    if (followsHeld(footprint)) {
        return Verdict::Hold;  // related work is still held: it keeps the caller's order
    }
    return Verdict::Go;
}

void QueuedOperationsManager::applyKnownRewrites(NIMB::Operation& operation,
                                                 std::uint64_t userId) const {
    operation.rewriteIds(
        [this](std::uint64_t id) REQUIRES(queueMutex_) {
            const std::uint64_t* serverId = rewrites_.after(id, 0);
            return serverId == nullptr ? id : *serverId;
        },
        [userId](std::uint64_t current) { return current == 0 ? userId : current; });
}

std::unordered_set<std::uint64_t> QueuedOperationsManager::strangersTo(
    NIMB::Operation& operation) const {
    std::unordered_set<std::uint64_t> strangers;
    if (host_ == nullptr) {
        return strangers;
    }
    NIMB::RequestFootprint footprint = operation.footprint();
    operation.within(host_->containersAbove(footprint));
    for (std::uint64_t id : footprint.awaited()) {
        if (ItemInternal::isTemporaryId(id) && !host_->madeHere(id)) {
            strangers.insert(id);
        }
    }
    return strangers;
}

void QueuedOperationsManager::handOver(std::deque<NIMB::Operation*> batch) {
    flusher_->addOperations(std::move(batch));
}

void QueuedOperationsManager::sendOrHold(NIMB::Operation* operation) {
    if (operation == nullptr) {
        return;
    }
    std::unique_ptr<NIMB::Operation> owned(operation);
    if (decisionHook_) {
        decisionHook_();
    }
    // Asked of the session before the queue's lock is taken: the session reads its cache.
    const std::unordered_set<std::uint64_t> strangers = strangersTo(*owned);
    bool handedOver = false;
    {
        NIMB::MutexLock handOverLock(handOverMutex_);
        NIMB::MutexLock lock(queueMutex_);
        const std::uint64_t userId = host_ != nullptr ? host_->userId() : 0;
        if (userId != 0) {
            applyKnownRewrites(*owned, userId);
        }
        // Read only for a request that could go otherwise: one held for a temporary id of its
        // own costs nothing however long the queue.
        const auto followsHeld = [this](const NIMB::RequestFootprint& footprint)
                                     REQUIRES(queueMutex_) {
            return std::any_of(queue_.begin(), queue_.end(), [&](const auto& queued) {
                return footprint.mustFollow(queued->footprint());
            });
        };
        NIMB::RequestFootprint footprint = owned->footprint();
        switch (decide(footprint, userId, failed_, strangers, followsHeld)) {
        case Verdict::Hold:
            queue_.push_back(std::move(owned));
            return;
        case Verdict::Go:
            lock.unlock();
            // Nothing rewrites an operation that is in no queue: the scheduler takes the
            // footprint just decided on rather than building it again.
            flusher_->addOperation(owned.release(), std::move(footprint));
            handedOver = true;
            break;
        case Verdict::Fail:
            break;
        }
    }
    if (handedOver) {
        if (handedOverHook_) {
            handedOverHook_();
        }
        return;
    }
    // Its report re-enters the session: no lock of the queue is held.
    std::vector<std::unique_ptr<NIMB::Operation>> failed;
    failed.push_back(std::move(owned));
    reportAndDelete(std::move(failed), dependantFailed());
}

void QueuedOperationsManager::flushQueuedOperations() {
    {
        // Every answer releases; nearly always nothing is held. Then neither the hand-over's
        // lock nor the scheduler's is taken: a caller sending meanwhile waits on neither.
        // What is held after this look was decided with the rewrites made before the release.
        NIMB::MutexLock lock(queueMutex_);
        if (queue_.empty()) {
            return;
        }
    }
    std::vector<std::unique_ptr<NIMB::Operation>> failed;
    {
        NIMB::MutexLock handOverLock(handOverMutex_);
        std::deque<NIMB::Operation*> batch;
        NIMB::MutexLock lock(queueMutex_);
        const std::uint64_t userId = host_ != nullptr ? host_->userId() : 0;
        if (userId != 0) {
            // What is left held so far: a later operation that must follow one stays behind.
            HeldFootprints held;
            for (auto it = queue_.begin(); it != queue_.end();) {
                // Built before log-in, it still carries user 0.
                applyKnownRewrites(**it, userId);
                NIMB::RequestFootprint footprint = (*it)->footprint();
                const Verdict decided = decide(footprint, userId, failed_, {},
                                               [&](const NIMB::RequestFootprint& candidate) {
                                                   return held.holdBack(candidate);
                                               });
                if (decided == Verdict::Hold) {
                    held.add(std::move(footprint));
                    ++it;
                    continue;
                }
                if (decided == Verdict::Go) {
                    batch.push_back(it->release());
                } else {
                    failed.push_back(std::move(*it));
                }
                it = queue_.erase(it);
            }
        }
        lock.unlock();
        if (!batch.empty()) {
            handOver(std::move(batch));
        }
    }
    reportPurged(std::move(failed));
}

void QueuedOperationsManager::publishUser(const std::function<void()>& publish) {
    NIMB::MutexLock lock(queueMutex_);
    publish();
}

void QueuedOperationsManager::setDecisionHook(std::function<void()> hook) {
    decisionHook_ = std::move(hook);
}

void QueuedOperationsManager::setHandedOverHook(std::function<void()> hook) {
    handedOverHook_ = std::move(hook);
}

const NIMB::UnsentFailure& QueuedOperationsManager::dependantFailed() {
    static const NIMB::UnsentFailure texts{0,
                                   "Queue Purge",
                                   "Dependant item failed, clearing Document operation",
                                   "Dependant item failed, clearing query",
                                   412,
                                   "Precondition failed",
                                   "operation got aborted due to previous call failed."};
    return texts;
}

void QueuedOperationsManager::removeOperations(std::uint64_t failedId) {
    if (failedId == 0) {
        return;  // a default record names no item
    }
    std::vector<std::unique_ptr<NIMB::Operation>> purged;
    {
        NIMB::MutexLock lock(queueMutex_);
        // Under the same lock as the purge: what is sent after it finds the id here.
        if (ItemInternal::isTemporaryId(failedId) && rewrites_.after(failedId, 0) == nullptr) {
            failed_.remember(failedId, ++failures_, true);
        }
        for (auto it = queue_.begin(); it != queue_.end();) {
            const NIMB::RequestFootprint footprint = (*it)->footprint();
            const std::vector<std::uint64_t> named = footprint.named();
            // Group ids are another space than item ids: only a temporary one, unique across
            // both, may be compared with an item's.
            const std::vector<std::uint64_t> groups = ItemInternal::isTemporaryId(failedId)
                                                          ? footprint.groups()
                                                          : std::vector<std::uint64_t>();
            if (std::find(named.begin(), named.end(), failedId) != named.end() ||
                std::find(groups.begin(), groups.end(), failedId) != groups.end()) {
                purged.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    const bool anyPurged = !purged.empty();
    reportPurged(std::move(purged));
    if (anyPurged) {
        flushQueuedOperations();  // what waited behind the purged work alone may go now
    }
}

void QueuedOperationsManager::removeAllOperations(std::uint32_t status, const std::string& reason,
                                                  const std::string& message) {
    std::vector<std::unique_ptr<NIMB::Operation>> purged;
    {
        NIMB::MutexLock lock(queueMutex_);
        for (auto& operation : queue_) {
            purged.push_back(std::move(operation));
        }
        queue_.clear();
    }
    reportAndDelete(std::move(purged),
                    NIMB::UnsentFailure{status, reason, message, message, status, reason, message});
}

void QueuedOperationsManager::reportPurged(std::vector<std::unique_ptr<NIMB::Operation>> purged) {
    if (!ReportsAfterCause::park(purged, dependantFailed())) {
        reportAndDelete(std::move(purged), dependantFailed());
    }
}

void QueuedOperationsManager::reportAndDelete(
    std::vector<std::unique_ptr<NIMB::Operation>> purged, const NIMB::UnsentFailure& texts) {
    for (auto& operation : purged) {
        operation->failUnsent(texts);
        operation.reset();  // never run; deleted once its report is made
    }
}

void QueuedOperationsManager::updateOperationIds(std::uint64_t temporaryId,
                                                 std::uint64_t serverId, std::uint64_t ownerId) {
    const auto swap = [&](std::uint64_t id) {
        return temporaryId != 0 && id == temporaryId ? serverId : id;  // 0 names no item
    };
    NIMB::MutexLock lock(queueMutex_);
    if (temporaryId != 0 && temporaryId != serverId) {
        rewrites_.remember(temporaryId, ++confirmations_, serverId);
    }
    const auto owner = [ownerId](std::uint64_t) { return ownerId; };
    for (auto& operation : queue_) {
        operation->rewriteIds(swap, owner);
    }
}

std::uint64_t QueuedOperationsManager::confirmedId(std::uint64_t id) {
    NIMB::MutexLock lock(queueMutex_);
    const std::uint64_t* serverId = rewrites_.after(id, 0);
    return serverId == nullptr ? id : *serverId;
}

void QueuedOperationsManager::takeConfirmedIds(Item& item) {
    auto* internal = dynamic_cast<ItemInternal*>(&item);
    if (internal == nullptr) {
        return;
    }
    const std::uint64_t id = internal->id();
    if (ItemInternal::isTemporaryId(id)) {
        const std::uint64_t confirmed = confirmedId(id);
        if (confirmed != id) {
            internal->id(confirmed);
            internal->idLoaded(true);
        }
    }
    const std::uint64_t parentId = internal->parentId();
    if (ItemInternal::isTemporaryId(parentId)) {
        internal->parentId(confirmedId(parentId));
    }
    const std::uint64_t oldParentId = internal->oldParentId();
    if (ItemInternal::isTemporaryId(oldParentId)) {
        internal->oldParentId(confirmedId(oldParentId));
    }
}

void QueuedOperationsManager::updateOperationDocLength(std::uint64_t documentId,
                                                       std::uint64_t length) {
    if (documentId == 0) {
        return;  // a default record names no document
    }
    NIMB::MutexLock lock(queueMutex_);
    for (auto& operation : queue_) {
        NIMB::Document document = operation->document();
        if (document.id == documentId) {
            document.length = length;
            operation->document(std::move(document));
        }
    }
}

std::map<std::string, std::size_t> QueuedOperationsManager::bookkeepingCounts() {
    NIMB::MutexLock lock(queueMutex_);
    return {{"held", queue_.size()},
            {"confirmations", rewrites_.size()},
            {"failedCreations", failed_.size()}};
}

}  // namespace VTN
