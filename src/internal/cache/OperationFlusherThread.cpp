/*
 * Forwards operations to the scheduler on the caller's own thread, while a separate worker sleeps
 * until its queue has work or the destructor stops it.
 */
#include "internal/cache/OperationFlusherThread.h"

#include <utility>

#include "operations/Operation.h"
#include "operations/OperationHandler.h"

namespace VTN {

OperationFlusherThread::OperationFlusherThread(NIMB::OperationHandler* handler)
    : handler_(handler != nullptr ? handler : NIMB::OperationHandler::getHandler("Requests")),
      worker_([this] { workerMethod(); }) {}

OperationFlusherThread::~OperationFlusherThread() {
    {
        // Set under the mutex, the flag cannot slip in between the worker's check and its wait,
        // where the notify would be lost and the join would hang.
        NIMB::MutexLock lock(queueMutex_);
        stop_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void OperationFlusherThread::addOperations(std::deque<NIMB::Operation*> operations) {
    handler_->addOperations(std::move(operations));
}

void OperationFlusherThread::addOperation(NIMB::Operation* operation,
                                          NIMB::RequestFootprint footprint) {
    handler_->queueOperation(operation, std::move(footprint));
}

void OperationFlusherThread::workerMethod() {
    NIMB::MutexLock lock(queueMutex_);
    for (;;) {
        // Rechecked after each wake-up, since a condition variable may wake spuriously.
        while (!stop_ && queue_.empty()) {
            lock.wait(wake_);
        }
        if (stop_) {
            return;
        }
        while (!queue_.empty()) {
            std::unique_ptr<NIMB::Operation> operation = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            operation->execute();  // the operations report their own failures
            // Deleted before the lock is retaken, so the operation's destructor also runs without
            // the mutex.
            operation.reset();
            lock.lock();
        }
    }
}

}  // namespace VTN
