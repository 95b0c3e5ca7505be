#include "operations/OperationHandler.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <iterator>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <Poco/Net/SSLManager.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "Network/AnswerArrival.h"
#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "Network/ExchangeWatch.h"
#include "Network/RequestManager.h"
#include "Network/TransferManager.h"
#include "threads/WorkerPool.h"

namespace NIMB {

namespace {

// The handler whose operation this thread runs, so that a wait for the handler's running
// operations made from inside one of them (std::exit in a callback) does not wait for itself.
thread_local OperationHandler* handlerOfThisThread = nullptr;

// An exception must not end the process from an operation thread. The request classes report
// their failures through their callbacks; what escapes `execute` is a fault of the operation,
// written to standard error so that it is not silent.
void executeGuarded(Operation& operation) {
    std::string failure;
    try {
        operation.execute();
        return;
    } catch (const std::exception& e) {
        failure = std::string("an exception: ") + e.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    // One write, so that lines of operations failing at once do not interleave.
    std::cerr << ("Operation " + std::to_string(operation.id()) + " ended with " + failure + "\n")
              << std::flush;
}

// A service that closes its end while a request or an upload is still being written makes the
// socket write raise SIGPIPE, whose default action ends the whole process. Blocked on the
// operation's own thread, the write fails with EPIPE instead, which the transport reports like
// any other failure. The signal stays pending on this thread only and goes with it.
void blockBrokenPipeSignal() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

// The threads operations run on. The exit ends them once the operations have ended and waits
// for the threads themselves, not only for their operations: a thread still ending while the
// process is torn down would leave what it holds (OpenSSL's per-thread state among it) to the
// tear-down, and sanitizers report it.
//
// A thread waits for the next operation a little longer than the gap between the requests of
// one caller, and no more threads wait than a few handlers run operations at once.
WorkerPool& operationThreads() {
    // Leaked: threads end while the process exits.
    static WorkerPool* const pool = new WorkerPool(std::chrono::seconds(2), 16);
    return *pool;
}

// How long the exit waits for operation threads to end once their operations have: only the
// thread's own tear-down is left by then, so the bound is never reached but by a fault.
constexpr std::chrono::seconds kThreadEndBound{10};

}  // namespace

// The handlers of getHandler. Never destroyed: an operation thread, or any late caller, may
// look a handler up while the process is exiting, and the handlers must outlive every
// operation thread. Exit instead shuts every handler down (ExitGuard below).
struct OperationHandler::Registry {
    Mutex handlersMutex;
    std::map<std::string, OperationHandler> handlers GUARDED_BY(handlersMutex);

    // Destroyed at exit, before every static that was made before the first getHandler, so
    // those still live while it waits, handler by handler, until no operation runs. A static
    // made later (first used by an operation thread, say) is gone by then.
    struct ExitGuard {
        ~ExitGuard() {
            // Exchanges still running end now, each with its failure report, and every later
            // one fails at once: the wait below is for operations that report, not for
            // servers that do not answer.
            ExchangeWatch::instance().abortAll();
            // The connections kept between exchanges close now too; none is kept from here on.
            ConnectionPool::instance().closeForGood();
            std::vector<OperationHandler*> all;
            {
                Registry& registry = instance();
                MutexLock lock(registry.handlersMutex);
                for (auto& entry : registry.handlers) all.push_back(&entry.second);
            }
            for (OperationHandler* handler : all) handler->shutDown();
            operationThreads().endAll(kThreadEndBound);
        }
    };

    static Registry& instance() {
        static Registry* const registry = new Registry;
        return *registry;
    }
};

Mutex OperationHandler::idCounterMutex_;
std::uint64_t OperationHandler::idCounter_ = 0;

OperationHandler::OperationHandler() = default;

OperationHandler::~OperationHandler() { shutDown(); }

std::uint64_t OperationHandler::createId() {
    MutexLock lock(idCounterMutex_);
    return ++idCounter_;
}

OperationHandler* OperationHandler::getHandler(const std::string& name) {
    Registry& registry = Registry::instance();
    // Operations use these process-wide objects; making them before the guard means they are
    // destroyed after it, so they are still there while the guard waits at exit. OpenSSL is
    // among them: it frees its state from an exit handler of its own, made at its first use,
    // and one made after the guard would run before it, while the operation threads still
    // shake hands and record errors (state that nothing would free any more).
    static const bool transportReady = [] {
        OPENSSL_init_ssl(0, nullptr);
        ConnectionFactory::getInstance();
        RequestManager::getInstance();
        TransferManager::getInstance();
        Poco::Net::SSLManager::instance();
        return true;
    }();
    (void)transportReady;
    static Registry::ExitGuard exitGuard;
    MutexLock lock(registry.handlersMutex);
    // Built in place: a handler is neither copied nor moved.
    return &registry.handlers.try_emplace(name).first->second;
}

void OperationHandler::queueOperation(Operation* operation) {
    if (operation == nullptr) return;
    // Read outside the lock; the footprint is all the waiting rule looks at later.
    Footprint footprint = operation->footprint();
    queueOperation(operation, std::move(footprint));
}

void OperationHandler::queueOperation(Operation* operation, RequestFootprint footprint) {
    if (operation == nullptr) return;
    Batch batch;
    batch.push_back(Queued{std::unique_ptr<Operation>(operation), std::move(footprint)});
    enqueue(std::move(batch));
}

void OperationHandler::addOperations(std::deque<Operation*> operations) {
    Batch batch;
    batch.reserve(operations.size());
    for (Operation* operation : operations) {
        if (operation == nullptr) continue;
        // Read outside the lock; the footprint is all the waiting rule looks at later.
        Footprint footprint = operation->footprint();
        batch.push_back(Queued{std::unique_ptr<Operation>(operation), std::move(footprint)});
    }
    enqueue(std::move(batch));
}

void OperationHandler::enqueue(Batch batch) {
    // Made before the lock is taken, which the operation threads share to report their
    // answers: under it each request is only placed.
    std::vector<std::unique_ptr<Request>> requests;
    requests.reserve(batch.size());
    for (const Queued& queued : batch) {
        auto request = std::make_unique<Request>();
        request->meeting = queued.footprint.meeting();
        requests.push_back(std::move(request));
    }
    Launches launches;
    {
        MutexLock lock(queueMutex_);
        if (!shuttingDown_) {
            for (std::size_t at = 0; at < batch.size(); ++at) {
                std::unique_ptr<Request>& request = requests[at];
                request->operation = std::move(batch[at].operation);
                request->footprint = std::move(batch[at].footprint);
                request->position = nextPosition_++;
                settle(*request);
                index(*request, true);
                // The latest position: placed last at once (see MetOnKey::add).
                pending_.emplace_hint(pending_.end(), request->position, std::move(request));
            }
            batch.clear();
            nextOperation(launches);
        }
    }
    if (!launches.empty()) launch(launches);
    runAfterShutDown(std::move(batch));
}

void OperationHandler::runAfterShutDown(Batch batch) {
    // The handler starts no thread any more, yet each request is still owed its one report,
    // also one made while the process exits (by an object that ends after the library). By
    // then every exchange fails at once, so each runs here, on the caller's thread, to its
    // report. Outside the lock: it is the operation's own code.
    for (Queued& queued : batch) {
        // Its answer holds nothing back here, nor must it release the caller's own operation.
        AnswerArrival::Listening quiet([](void*) noexcept {}, nullptr);
        executeGuarded(*queued.operation);
        queued.operation.reset();
    }
}

std::uint32_t OperationHandler::getCurrentOperations() {
    MutexLock lock(queueMutex_);
    return runningOperations_;
}

void OperationHandler::status() { MutexLock lock(queueMutex_); }

std::map<std::string, std::size_t> OperationHandler::bookkeepingCounts() {
    MutexLock lock(queueMutex_);
    return {{"queued", pending_.size()},
            {"started", active_.size()},
            {"withoutAnswer", holding_.size()},
            {"ready", ready_.size() + readyTransfers_.size()},
            {"keysOffered", offeredBy_.size()},
            {"keysSought", soughtBy_.size()},
            {"running", runningOperations_},
            {"slotsHeld", heldSlots_ + heldTransferSlots_}};
}

void OperationHandler::waitForOperationsToFinish() {
    MutexLock lock(queueMutex_);
    waitUntilIdle(lock);
}

void OperationHandler::waitUntilIdle(MutexLock& lock) {
    const std::uint32_t own = handlerOfThisThread == this ? 1 : 0;
    while (runningOperations_ > own) lock.wait(runningOperationEnded_);
}

void OperationHandler::shutDown() {
    Batch neverStarted;
    {
        MutexLock lock(queueMutex_);
        // Every end of an operation starts the next, so this also runs what is queued, and
        // what the running operations queue meanwhile: each request still gets its report.
        waitUntilIdle(lock);
        shuttingDown_ = true;
        // Left over only when no thread could be made for them, or when the shutdown was
        // begun from inside an operation and they wait for it.
        for (auto& entry : pending_) {
            neverStarted.push_back(Queued{std::move(entry.second->operation), {}});
        }
        // What still runs no longer has queued requests waiting for it.
        for (auto& entry : active_) entry.second->waiting.clear();
        pending_.clear();
        ready_.clear();
        readyTransfers_.clear();
        offeredBy_.clear();
        soughtBy_.clear();
    }
    runAfterShutDown(std::move(neverStarted));
}

void OperationHandler::nextOperation(Launches& launches) {
    // Only what waits for nothing is looked at, so a long queue of requests that must wait
    // costs nothing here: each is looked at again when what it waits for stops holding.
    while (!shuttingDown_ && heldSlots_ < maxRunningOperations) {
        Request* next = ready_.empty() ? nullptr : ready_.begin()->second;
        // A transfer over the limit waits, and so does every transfer after it.
        if (heldTransferSlots_ < maxRunningTransfers && !readyTransfers_.empty() &&
            (next == nullptr || readyTransfers_.begin()->first < next->position)) {
            next = readyTransfers_.begin()->second;
        }
        if (next == nullptr) return;
        launches.push_back(start(*next));
    }
}

void OperationHandler::MetOnKey::add(std::uint64_t position, Request* request) {
    if (many_) {
        // Queued requests come in queue order, so the new one nearly always goes last: placed
        // there at once, where a search from the root would read a path through the whole tree.
        many_->emplace_hint(many_->end(), position, request);
    } else if (only_ == nullptr) {
        onlyPosition_ = position;
        only_ = request;
    } else if (onlyPosition_ != position) {
        many_ = std::make_unique<ByPosition>();
        many_->emplace(onlyPosition_, only_);
        many_->emplace(position, request);
        only_ = nullptr;
    }
}

void OperationHandler::MetOnKey::remove(std::uint64_t position) {
    if (many_) {
        many_->erase(position);
    } else if (only_ != nullptr && onlyPosition_ == position) {
        only_ = nullptr;
    }
}

template <typename Follows>
OperationHandler::Request* OperationHandler::MetOnKey::latestBefore(std::uint64_t position,
                                                                   const Follows& follows) const {
    if (!many_) {
        return only_ != nullptr && onlyPosition_ < position && follows(*only_) ? only_ : nullptr;
    }
    for (auto it = std::make_reverse_iterator(many_->lower_bound(position)); it != many_->rend();
         ++it) {
        if (follows(*it->second)) return it->second;
    }
    return nullptr;
}

OperationHandler::Request* OperationHandler::heldBackBy(const Request& request) {
    for (Request* running : holding_) {
        if (request.footprint.mustFollow(running->footprint)) return running;
    }
    // Queued requests are compared only with those they meet, the latest first: in a run of
    // requests that each follow the one before, that one is found at once. The rule is the
    // same either way round, so a later request started meanwhile never holds this one back.
    const auto follows = [&](const Request& earlier) {
        return request.footprint.mustFollow(earlier.footprint);
    };
    const auto earlierIn = [&](const Keyed& keyed,
                               const std::vector<std::uint64_t>& keys) -> Request* {
        for (std::uint64_t key : keys) {
            const auto found = keyed.find(key);
            if (found == keyed.end()) continue;
            if (Request* earlier = found->second.latestBefore(request.position, follows)) {
                return earlier;
            }
        }
        return nullptr;
    };
    if (Request* earlier = earlierIn(offeredBy_, request.meeting.sought)) return earlier;
    return earlierIn(soughtBy_, request.meeting.offered);
}

void OperationHandler::settle(Request& request) {
    request.waitsFor = heldBackBy(request);
    if (request.waitsFor != nullptr) {
        request.waitsFor->waiting.push_back(&request);
    } else {
        // A request just queued goes last; one that waited, wherever its position puts it.
        ByPosition& ready = request.footprint.isTransfer() ? readyTransfers_ : ready_;
        ready.emplace_hint(ready.end(), request.position, &request);
    }
}

void OperationHandler::stopHolding(Request& request) {
    holding_.erase(std::remove(holding_.begin(), holding_.end(), &request), holding_.end());
    std::vector<Request*> waiting;
    waiting.swap(request.waiting);
    for (Request* waiter : waiting) {
        waiter->waitsFor = nullptr;
        settle(*waiter);
    }
}

void OperationHandler::index(Request& request, bool add) {
    const auto update = [&](Keyed& keyed, const std::vector<std::uint64_t>& keys) {
        for (std::uint64_t key : keys) {
            if (add) {
                keyed[key].add(request.position, &request);
                continue;
            }
            const auto found = keyed.find(key);
            if (found == keyed.end()) continue;
            found->second.remove(request.position);
            if (found->second.empty()) keyed.erase(found);
        }
    };
    update(offeredBy_, request.meeting.offered);
    update(soughtBy_, request.meeting.sought);
}

Operation* OperationHandler::start(Request& request) {
    // Counted as running before its thread is given it, so that the thread finds its
    // bookkeeping done, and a shutdown waits for it.
    Operation* operation = request.operation.release();  // its thread owns it once made
    (request.footprint.isTransfer() ? readyTransfers_ : ready_).erase(request.position);
    index(request, false);
    const auto entry = pending_.find(request.position);
    std::unique_ptr<Request> owned = std::move(entry->second);
    pending_.erase(entry);
    ++runningOperations_;
    ++heldSlots_;
    if (request.footprint.isTransfer()) ++heldTransferSlots_;
    holding_.push_back(&request);
    active_.emplace(operation, std::move(owned));
    return operation;
}

void OperationHandler::launch(const Launches& launches) {
    // Each request is counted as running until its thread ends, so the handler outlives this
    // loop; once the last thread is made, the handler is not touched again.
    std::size_t made = 0;
    for (; made < launches.size(); ++made) {
        try {
            Operation* operation = launches[made];
            operationThreads().run([this, operation] { processOperation(operation); });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (made == launches.size()) {
        return;
    }
    MutexLock lock(queueMutex_);
    for (std::size_t at = made; at < launches.size(); ++at) {
        const auto entry = active_.find(launches[at]);
        std::unique_ptr<Request> owned = std::move(entry->second);
        active_.erase(entry);
        Request& request = *owned;
        request.operation.reset(launches[at]);
        holding_.erase(std::remove(holding_.begin(), holding_.end(), &request), holding_.end());
        if (runningOperations_ > 0) --runningOperations_;
        freeSlots(request.footprint);
        index(request, true);
        (request.footprint.isTransfer() ? readyTransfers_ : ready_)
            .emplace(request.position, &request);
        pending_.emplace(request.position, std::move(owned));
    }
    runningOperationEnded_.notify_all();
}

void OperationHandler::freeSlots(const Footprint& footprint) {
    if (heldSlots_ > 0) --heldSlots_;
    if (footprint.isTransfer() && heldTransferSlots_ > 0) --heldTransferSlots_;
}

void OperationHandler::releaseHold(const Operation* operation) {
    MutexLock lock(queueMutex_);
    const auto entry = active_.find(operation);
    if (entry == active_.end() || entry->second->answered) return;
    Request& request = *entry->second;
    request.answered = true;
    stopHolding(request);
    freeSlots(request.footprint);
    Launches launches;
    nextOperation(launches);
    lock.unlock();
    launch(launches);
}

void OperationHandler::processOperation(Operation* raw) {
    std::unique_ptr<Operation> operation(raw);
    blockBrokenPipeSignal();
    handlerOfThisThread = this;
    {
        // Once its answer has arrived, the operation holds nothing back while its report runs.
        struct RunningHere {
            OperationHandler* handler;
            const Operation* operation;
        } here{this, raw};
        AnswerArrival::Listening listening(
            [](void* context) noexcept {
                const auto* running = static_cast<const RunningHere*>(context);
                running->handler->releaseHold(running->operation);
            },
            &here);
        executeGuarded(*operation);
    }
    // The slots it still holds (it never announced its answer) are given back once it is
    // deleted, below.
    std::optional<Footprint> holding;
    {
        MutexLock lock(queueMutex_);
        const auto entry = active_.find(raw);
        Request& request = *entry->second;
        if (!request.answered) {
            stopHolding(request);
            holding = std::move(request.footprint);
        }
        active_.erase(entry);
    }
    // Deleted outside the lock (its destructor is its own code) and before the operation
    // counts as finished, so that whoever waits for it also waits for its destruction.
    operation.reset();
    handlerOfThisThread = nullptr;
    // OpenSSL keeps per-thread state (the error queue) that it would free only as the thread
    // exits, long after the end announced below when the thread waits for the next operation;
    // a process ending in between would drop it half-freed. Nothing on this thread uses OpenSSL
    // until its next operation, which makes it anew.
    OPENSSL_thread_stop();

    MutexLock lock(queueMutex_);
    if (runningOperations_ > 0) --runningOperations_;
    if (holding) freeSlots(*holding);
    Launches launches;
    nextOperation(launches);
    // Notified under the lock: a waiting destructor can only go on after the unlock below.
    // That is this thread's last touch of the handler, unless it started requests: those
    // count as running, so the handler stays until their threads are made and have ended.
    runningOperationEnded_.notify_all();
    lock.unlock();
    if (!launches.empty()) launch(launches);
}

}  // namespace NIMB
