#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

#include "operations/RequestFootprint.h"
#include "threads/Mutex.h"

namespace NIMB {
class Operation;
class OperationHandler;
}  // namespace NIMB

namespace VTN {

// The companion of the pending-operation queue: it hands released batches to the scheduler on
// the calling thread, and owns a worker thread that waits for work of its own until it is
// stopped. Nothing gives the worker work today; it is kept so that the session's thread
// count and shutdown stay as they are.
//
// Safe for concurrent use; `queueMutex_` guards the worker's queue and the stop flag.
class OperationFlusherThread {
public:
    // `handler` receives the batches; null means the scheduler named "Requests".
    explicit OperationFlusherThread(NIMB::OperationHandler* handler = nullptr);
    // Stops and joins the worker; operations still in its own queue are deleted unrun.
    ~OperationFlusherThread();

    OperationFlusherThread(const OperationFlusherThread&) = delete;
    OperationFlusherThread& operator=(const OperationFlusherThread&) = delete;

    // Ownership of every operation passes to the scheduler, in batch order.
    void addOperations(std::deque<NIMB::Operation*> operations);
    // One operation, with the footprint just read from it.
    void addOperation(NIMB::Operation* operation, NIMB::RequestFootprint footprint);

private:
    void workerMethod();

    NIMB::OperationHandler* handler_;
    NIMB::Mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<NIMB::Operation>> queue_ GUARDED_BY(queueMutex_);
    bool stop_ GUARDED_BY(queueMutex_) = false;
    std::thread worker_;  // last: starts once everything above is ready
};

}  // namespace VTN
