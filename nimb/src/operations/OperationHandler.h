#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/FlatHashMap.h"
#include "operations/Operation.h"
#include "operations/RequestFootprint.h"
#include "threads/Mutex.h"

namespace NIMB {

// A named queue of operations and their scheduler. Operations start in queue order, each on a
// thread of its own (a pooled one: `WorkerPool`), at most four at once and at most three transfers at once; an
// operation is also held back while a running one it must follow has no answer yet
// (`RequestFootprint::mustFollow`, the rule the pending queue holds by too): requests about
// one item, one group, or what one container holds keep their order. An operation that must
// wait holds back only the operations queued after it that must follow it, so related
// operations keep their queue order while unrelated ones start at once.
//
// An operation whose answer has arrived (`AnswerArrival::announce`, as its report begins; for a
// change the session applies first, once it is applied) no longer counts against the limits
// nor holds anything back: its report runs the caller's code, which may start operations and
// wait for them.
//
// Thread safety: safe for concurrent use. Every member function may be called from any
// thread, including from inside a running operation's `execute` (an operation may queue
// further operations on its own handler). No lock of the handler is held while an operation's
// own code (`execute`, `footprint`, its destructor) runs.
//
// Lifetime: the handlers of `getHandler` live until the process ends. When the process exits,
// and when a handler of one's own is destroyed, the handler waits until no operation runs
// (what is still queued runs first, as every end of an operation starts the next); after that
// it starts no thread: what it is still given or could not start runs on the thread that
// gives or leaves it, so that each request still gets its report (at exit every exchange then
// fails at once). At exit the process then also waits, for a bounded time, until the
// operations' threads have ended.
class OperationHandler {
public:
    static constexpr std::uint32_t maxRunningOperations = 4;
    static constexpr std::uint32_t maxRunningTransfers = 3;

    OperationHandler();
    ~OperationHandler();

    OperationHandler(const OperationHandler&) = delete;
    OperationHandler& operator=(const OperationHandler&) = delete;

    // The next operation id of the process: 1, 2, 3, ... unique across handlers and threads.
    static std::uint64_t createId();

    // The handler of that name, made on first use. The pointer stays valid until the process
    // ends. The library queues everything on "Requests".
    static OperationHandler* getHandler(const std::string& name);

    // Ownership of the operations passes to the handler, which deletes each one after it has
    // run; once the handler has shut down, each runs on this thread before the call returns.
    // Null pointers are ignored.
    void queueOperation(Operation* operation);
    void addOperations(std::deque<Operation*> operations);
    // As `queueOperation`, with the footprint the caller has just read from the operation and
    // nothing has changed since, so that it is not built again.
    void queueOperation(Operation* operation, RequestFootprint footprint);

    // Operations started and not yet finished.
    std::uint32_t getCurrentOperations();
    // Takes and releases the handler's lock: every change made before it is visible after it.
    void status();
    // Returns once no operation runs. Called from inside a running operation, it does not wait
    // for that operation itself.
    void waitForOperationsToFinish();
    // For tests: the size of each of the handler's tables of requests, by name. Every one is
    // empty once each request queued has run and its thread has ended.
    std::map<std::string, std::size_t> bookkeepingCounts();

private:
    struct Registry;

    // The waiting rule reads only an operation's footprint, taken when it is queued, so that
    // it never calls into an operation while the lock is held.
    using Footprint = RequestFootprint;

    struct Queued {
        std::unique_ptr<Operation> operation;
        Footprint footprint;
    };

    // A request from its queueing until it holds nothing back any more (its answer came, or
    // it ended without one).
    struct Request {
        std::unique_ptr<Operation> operation;  // while queued; its thread owns it once started
        Footprint footprint;
        RequestFootprint::Meeting meeting;
        std::uint64_t position = 0;      // in queue order
        bool answered = false;           // reporting: holds nothing back, takes no slot
        Request* waitsFor = nullptr;     // one request it must follow that still holds
        std::vector<Request*> waiting;   // queued requests whose `waitsFor` this is
    };
    // Requests by queue position.
    using ByPosition = std::map<std::uint64_t, Request*>;

    // The queued requests met on one key of their meetings, in queue order. Most keys are met
    // by one request alone (a creation's new item, a new document's name): that one is kept in
    // place, and a map is made only once a second request meets the key, so a burst of
    // creations costs one block per key where a map for each cost two.
    class MetOnKey {
    public:
        bool empty() const { return many_ ? many_->empty() : only_ == nullptr; }
        // A request already there is not added again.
        void add(std::uint64_t position, Request* request);
        void remove(std::uint64_t position);
        // The latest request before `position` for which `follows` holds, looking at the
        // latest first; null when none.
        template <typename Follows>
        Request* latestBefore(std::uint64_t position, const Follows& follows) const;

    private:
        std::uint64_t onlyPosition_ = 0;
        Request* only_ = nullptr;           // the one request, until a second comes
        std::unique_ptr<ByPosition> many_;  // from then on every request, the first too
    };
    // Tens of thousands of keys in a burst, several looked up per request queued: a flat table
    // keeps the look-up of a key met by nothing to one read.
    using Keyed = FlatHashMap<std::uint64_t, MetOnKey>;

    // Requests started under the lock, whose threads are made once it is let go.
    using Launches = std::vector<Operation*>;

    // A batch is nearly always one operation: a vector of one costs one allocation where a
    // deque costs two of over half a kilobyte.
    using Batch = std::vector<Queued>;
    void enqueue(Batch batch) EXCLUDES(queueMutex_);
    // Runs what reaches the handler once it has shut down on this thread, then deletes it.
    void runAfterShutDown(Batch batch);
    // Starts what may start, in queue order: adds each to `launches`.
    void nextOperation(Launches& launches) REQUIRES(queueMutex_);
    // An earlier queued request, or a started one without its answer, that `request` must
    // follow; null when none.
    Request* heldBackBy(const Request& request) REQUIRES(queueMutex_);
    // Records what `request`, queued, waits for, or that it may start.
    void settle(Request& request) REQUIRES(queueMutex_);
    // `request` holds nothing back any more: what waited for it looks again.
    void stopHolding(Request& request) REQUIRES(queueMutex_);
    // Adds a queued request to the keyed maps, or takes it out.
    void index(Request& request, bool add) REQUIRES(queueMutex_);
    // Counts a queued request as running, to be launched on a thread of its own; gives its
    // operation.
    Operation* start(Request& request) REQUIRES(queueMutex_);
    // Makes the threads of started requests, in order, outside the lock: a thread made under
    // it could take the processor from the thread holding it, and every caller queueing meanwhile
    // would wait. A request no thread could be made for, and every one after it, goes back to
    // where it was, to be tried again at the next event.
    void launch(const Launches& launches) EXCLUDES(queueMutex_);
    void releaseHold(const Operation* operation) EXCLUDES(queueMutex_);
    // Gives back the slots of a running operation.
    void freeSlots(const Footprint& footprint) REQUIRES(queueMutex_);
    // The body of an operation's thread.
    void processOperation(Operation* operation);
    void waitUntilIdle(MutexLock& lock) REQUIRES(queueMutex_);
    // Waits until no operation runs, then starts nothing more and deletes what is left.
    void shutDown() EXCLUDES(queueMutex_);

    Mutex queueMutex_;  // guards every field below
    std::condition_variable runningOperationEnded_;
    // Threads started and not yet finished.
    std::uint32_t runningOperations_ GUARDED_BY(queueMutex_) = 0;
    // Running operations without their answer.
    std::uint32_t heldSlots_ GUARDED_BY(queueMutex_) = 0;
    std::uint32_t heldTransferSlots_ GUARDED_BY(queueMutex_) = 0;  // the transfers among them
    std::uint64_t nextPosition_ GUARDED_BY(queueMutex_) = 0;
    // By queue position.
    std::map<std::uint64_t, std::unique_ptr<Request>> pending_ GUARDED_BY(queueMutex_);
    // Started.
    std::unordered_map<const Operation*, std::unique_ptr<Request>> active_
        GUARDED_BY(queueMutex_);
    std::vector<Request*> holding_ GUARDED_BY(queueMutex_);  // started, without their answer
    // Queued requests that wait for nothing, by queue position; transfers apart, as they
    // also wait for a transfer slot.
    ByPosition ready_ GUARDED_BY(queueMutex_);
    ByPosition readyTransfers_ GUARDED_BY(queueMutex_);
    // Queued requests by each key their meeting offers, and by each it seeks.
    Keyed offeredBy_ GUARDED_BY(queueMutex_);
    Keyed soughtBy_ GUARDED_BY(queueMutex_);
    bool shuttingDown_ GUARDED_BY(queueMutex_) = false;

    static Mutex idCounterMutex_;  // guards idCounter_
    static std::uint64_t idCounter_ GUARDED_BY(idCounterMutex_);
};

}  // namespace NIMB
