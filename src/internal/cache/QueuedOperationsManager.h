#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/cache/RecentByItem.h"
#include "threads/Mutex.h"

namespace NIMB {
class Operation;
class OperationHandler;
struct RequestFootprint;
struct UnsentFailure;
}  // namespace NIMB

namespace VTN {

class Item;
class OperationFlusherThread;
class QueuedOperationsHost;

// The operations that may not be sent yet: built before log-in, or naming an item that still
// has a temporary id. Once ids are confirmed, `updateOperationIds` rewrites them here and
// `flushQueuedOperations` releases, in queue order, what may go now. When a request for an
// item fails, `removeOperations` purges what depends on it, and each purged operation's
// callback hears of it once instead, after the report of the failure that caused it when that
// failure's answer is being handled on this thread (`ReportsAfterCause`).
//
// One rule (`decide`) decides what becomes of an operation, when it is first sent
// (`sendOrHold`) and at every release (`flushQueuedOperations`), from the operation's footprint
// (`NIMB::RequestFootprint`, which the scheduler reads too):
// - it is answered at once, never sent nor held, when it names a temporary id (of an item or
//   a group) whose creation failed (`removeOperations` remembers the latest of those), or a temporary id no
//   creation of this session stands behind (another session's, or made up): it could never
//   go, and is owed its report all the same;
// - otherwise it goes once the user is known and every id it carries (`awaited`: all it names
//   but the item it makes) is a server id, and it must follow no earlier operation still held
//   (`mustFollow`): related requests reach the service in the caller's order, and a purge lets
//   go what waited behind the purged work. A raw request waits for the user only.
// Temporary ids carry their own mark, so the rule reads the operation alone: an item the
// service already knows never holds work, whatever the cache says of it.
//
// Safe for concurrent use; `queueMutex_` guards the queue, the rewrites seen so far and the
// failed ids. `sendOrHold` and the flush read the user, apply those rewrites, decide and hold
// under it, so neither a confirmation, a failure nor the log-in falls between the decision and
// the hold: the log-in makes its user known under it too (`publishUser`), and its flush comes
// after. Release and purge pick
// their operations under it and then report or hand over without it: a purge report re-enters
// the session, which may purge and flush again on the same thread. An operation taken out of the queue belongs to
// that one caller, so none is both released and purged. Batches, and operations sent at
// once, reach the scheduler in the order they were picked (`handOverMutex_`, taken before
// `queueMutex_`).
class QueuedOperationsManager {
public:
    // How many of the latest confirmations, and of the latest failed creations, are kept.
    static constexpr std::size_t kRememberedConfirmations = 1 << 13;
    static constexpr std::size_t kRememberedFailures = 1 << 12;

    // `handler` receives released batches; null means the scheduler named "Requests".
    explicit QueuedOperationsManager(QueuedOperationsHost* host,
                                     NIMB::OperationHandler* handler = nullptr);
    // Deletes what is still held, unrun and unreported, then stops the flusher.
    ~QueuedOperationsManager();

    QueuedOperationsManager(const QueuedOperationsManager&) = delete;
    QueuedOperationsManager& operator=(const QueuedOperationsManager&) = delete;

    // Takes ownership; null is ignored. Sent at once when it may go, answered at once (on this
    // thread, before this returns) when it names a failed creation, held otherwise.
    void sendOrHold(NIMB::Operation* operation);

    // Runs `publish`, which makes the log-in's user known to the host, under the queue's lock:
    // no request is decided for the user that was known before it.
    void publishUser(const std::function<void()>& publish);
    // For tests: runs on the thread of `sendOrHold`, before the decision, where a log-in
    // could land. Set it while nothing else uses the queue; empty removes it.
    void setDecisionHook(std::function<void()> hook);
    // For tests: runs on the thread of `sendOrHold` once it has handed an operation over to
    // go, before it returns, where the operation's answer could land. Same terms as above.
    void setHandedOverHook(std::function<void()> hook);

    // Holds it without asking. Takes ownership; null is ignored.
    void push(NIMB::Operation* operation);
    // Takes the front out without deleting it: the caller owns it. Null when empty.
    NIMB::Operation* pop();
    // The first and the last held operation; null when empty.
    NIMB::Operation* front();
    NIMB::Operation* back();
    std::size_t size();
    bool empty();
    void clearQueue();

    // Hands what may go now to the scheduler, as one batch (empty too).
    void flushQueuedOperations();
    // Purges every operation that names `failedId` (0 names nothing; a temporary id, also as a
    // group) and reports each once. A temporary id never confirmed is remembered: whatever names it later is answered the
    // same way at once.
    void removeOperations(std::uint64_t failedId);
    // Purges everything held after a failed log-in; each operation reports the log-in's
    // status, reason and message.
    void removeAllOperations(std::uint32_t status, const std::string& reason,
                             const std::string& message);
    // `temporaryId` becomes `serverId` in every id an operation names, and every operation
    // takes `ownerId` as its owner (a load as its user).
    void updateOperationIds(std::uint64_t temporaryId, std::uint64_t serverId,
                            std::uint64_t ownerId);
    void updateOperationDocLength(std::uint64_t documentId, std::uint64_t length);
    // The server id the service gave the temporary `id`, as `updateOperationIds` learnt it;
    // `id` itself when none is known.
    std::uint64_t confirmedId(std::uint64_t id);
    // An item copy made before confirmations it missed (a handle the cache let go when it was
    // cleared, a snapshot taken as the confirmation came): the temporary ids it carries, its
    // own, its parent's and the one it leaves, take the server ids those confirmations gave.
    void takeConfirmedIds(Item& item);

    // For tests: what is held, the confirmations kept and the failed creations, by name.
    std::map<std::string, std::size_t> bookkeepingCounts();

private:
    enum class Verdict { Go, Hold, Fail };

    // The texts of a purge for a failed item.
    static const NIMB::UnsentFailure& dependantFailed();

    // The one rule, for a request already rewritten: answered at once (`Fail`) when it names
    // an id in `failed` or awaits one in `strangers`; held before log-in, while an id it
    // carries is temporary, or while it must follow an operation held before it
    // (`followsHeld`, asked last: it compares with the queue); sent otherwise.
    static Verdict decide(const NIMB::RequestFootprint& footprint, std::uint64_t userId,
                          const RecentByItem<bool>& failed,
                          const std::unordered_set<std::uint64_t>& strangers,
                          const std::function<bool(const NIMB::RequestFootprint&)>& followsHeld);
    // The rewrites seen so far, then the user where none was known.
    void applyKnownRewrites(NIMB::Operation& operation, std::uint64_t userId) const
        REQUIRES(queueMutex_);
    // Asks the host, without the queue's lock: gives the operation the containers it lies
    // within, and returns the temporary ids it awaits that no creation of this session
    // stands behind.
    std::unordered_set<std::uint64_t> strangersTo(NIMB::Operation& operation) const
        EXCLUDES(queueMutex_);
    // Hands a batch to the scheduler.
    void handOver(std::deque<NIMB::Operation*> batch) REQUIRES(handOverMutex_);
    static void reportAndDelete(std::vector<std::unique_ptr<NIMB::Operation>> purged,
                                const NIMB::UnsentFailure& texts);
    // The reports of work purged for a failed creation: after the report of the answer being
    // handled on this thread, when one is (`ReportsAfterCause`), so that its caller hears the
    // cause first; at once otherwise.
    static void reportPurged(std::vector<std::unique_ptr<NIMB::Operation>> purged);

    QueuedOperationsHost* host_;
    std::function<void()> decisionHook_;
    std::function<void()> handedOverHook_;
    std::unique_ptr<OperationFlusherThread> flusher_;
    NIMB::Mutex handOverMutex_;  // keeps released batches in order
    NIMB::Mutex queueMutex_ ACQUIRED_AFTER(handOverMutex_);
    std::deque<std::unique_ptr<NIMB::Operation>> queue_ GUARDED_BY(queueMutex_);
    // The temporary ids the service has confirmed lately, with their server ids: an operation
    // built from an item read before its confirmation still names the old id. Bounded, so that
    // a session that runs for days does not keep every id it ever made; a bare id read before
    // that many later confirmations is no longer known, and a request naming it is answered at
    // once as one no creation stands behind, never held.
    RecentByItem<std::uint64_t> rewrites_ GUARDED_BY(queueMutex_){kRememberedConfirmations};
    std::uint64_t confirmations_ GUARDED_BY(queueMutex_) = 0;
    // The temporary ids whose creation failed lately: they will never have a server id.
    // Bounded, so that a session that runs for days does not keep every failure: the cache
    // and the group manager let go of what a failed creation made, so a request naming an id
    // forgotten here awaits one no creation of this session stands behind, and is answered
    // at once all the same (`strangersTo`).
    RecentByItem<bool> failed_ GUARDED_BY(queueMutex_){kRememberedFailures};
    std::uint64_t failures_ GUARDED_BY(queueMutex_) = 0;
};

}  // namespace VTN
