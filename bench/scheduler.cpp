// Cost of scheduling no-op operations through the "Requests" handler: operations per second
// and the most operation threads alive at once, against a plain reference in the same run: a
// loop that starts a thread for each of as many no-ops. Scheduler and reference take turns
// (scheduler, reference, ...). Prints figures; there is no pass or fail.
//
//     bench_scheduler [rounds]      (default 7 paired rounds)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "operations/Operation.h"
#include "Timing.h"
#include "operations/OperationHandler.h"

namespace {

std::atomic<int> threadsAlive{0};
std::atomic<int> peakThreadsAlive{0};
std::atomic<int> executing{0};
std::atomic<int> peakExecuting{0};

void raisePeak(std::atomic<int>& peak, int value) {
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

// Counts an operation thread from its first operation until the thread itself ends, which is
// after the scheduler has let go of it.
struct ThreadCount {
    ThreadCount() { raisePeak(peakThreadsAlive, ++threadsAlive); }
    ~ThreadCount() { --threadsAlive; }
};

class NoOpOperation : public NIMB::Operation {
public:
    using Operation::Operation;
    void execute() override {
        thread_local ThreadCount counted;
        raisePeak(peakExecuting, ++executing);
        --executing;
    }
};

// Returns the operations per second of the run.
double run(const char* label, std::size_t count, bool batch) {
    NIMB::OperationHandler* requests = NIMB::OperationHandler::getHandler("Requests");
    peakThreadsAlive = threadsAlive.load();
    peakExecuting = 0;

    // Samples the process's thread count while the run lasts; a spinning sampler would take
    // the processor from the threads it counts.
    std::atomic<bool> running{true};
    std::atomic<int> peakProcessThreads{vt::bench::processThreads()};
    std::thread sampler([&] {
        while (running) {
            raisePeak(peakProcessThreads, vt::bench::processThreads());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const auto start = std::chrono::steady_clock::now();
    if (batch) {
        std::deque<NIMB::Operation*> operations;
        for (std::size_t i = 0; i < count; ++i) {
            operations.push_back(new NoOpOperation(NIMB::OperationHandler::createId()));
        }
        requests->addOperations(std::move(operations));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            requests->queueOperation(new NoOpOperation(NIMB::OperationHandler::createId()));
        }
    }
    requests->waitForOperationsToFinish();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    running = false;
    sampler.join();

    std::printf("%-28s %6zu operations  %8.3f s  %10.0f operations/s  peak executing %d  "
                "peak operation threads alive %d  peak process threads %d (sampled)\n",
                label, count, elapsed.count(), count / elapsed.count(), peakExecuting.load(),
                peakThreadsAlive.load(), peakProcessThreads.load());
    return count / elapsed.count();
}

// The reference: one loop that starts `count` threads, each running one no-op, and lets them
// go (as the handler lets its threads go), then waits until every one has ended. No queue and
// no limit: what starting that many threads costs on its own.
double reference(std::size_t count) {
    // Shared with the threads, which may still be leaving the lock when the loop has seen the
    // last of them end.
    struct Count {
        std::mutex mutex;
        std::condition_variable ended;
        std::size_t running = 0;
    };
    const auto state = std::make_shared<Count>();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            ++state->running;
        }
        std::thread([state] {
            raisePeak(peakExecuting, ++executing);
            --executing;
            std::lock_guard<std::mutex> done(state->mutex);
            if (--state->running == 0) state->ended.notify_all();
        }).detach();
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->ended.wait(lock, [&] { return state->running == 0; });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return count / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::size_t count = 10000;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const auto timeOf = [](double perSecond) { return count / perSecond; };
    const vt::bench::Paired oneByOne = vt::bench::paired(
        rounds, [&] { return timeOf(run("queueOperation one by one", count, false)); },
        [&] { return timeOf(reference(count)); });
    const vt::bench::Paired batch = vt::bench::paired(
        rounds, [&] { return timeOf(run("addOperations in one batch", count, true)); },
        [&] { return timeOf(reference(count)); });
    std::printf("%zu no-op operations, load average %s; operations/s, median (best)\n", count,
                vt::bench::loadAverage().c_str());
    vt::bench::reportRates("queued one by one", "scheduler.one_by_one", "operations/s", count, oneByOne);
    vt::bench::reportRates("added in one batch", "scheduler.batch", "operations/s", count, batch);
    return 0;
}
