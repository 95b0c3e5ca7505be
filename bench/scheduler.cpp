// Cost of scheduling no-op operations through the "Requests" handler: operations per second
// and the most operation threads alive at once. Prints figures; there is no pass or fail.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <thread>

#include "operations/Operation.h"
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

// Threads of the whole process, from the kernel's view.
int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

// Returns the operations per second of the run.
double run(const char* label, std::size_t count, bool batch) {
    NIMB::OperationHandler* requests = NIMB::OperationHandler::getHandler("Requests");
    peakThreadsAlive = threadsAlive.load();
    peakExecuting = 0;

    // Samples the process's thread count while the run lasts; a spinning sampler would take
    // the processor from the threads it counts.
    std::atomic<bool> running{true};
    std::atomic<int> peakProcessThreads{processThreads()};
    std::thread sampler([&] {
        while (running) {
            raisePeak(peakProcessThreads, processThreads());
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

}  // namespace

int main() {
    constexpr std::size_t count = 10000;
    // Repeated, since the figures vary with what else the machine runs.
    double oneByOne = 0;
    double batch = 0;
    for (int round = 0; round < 3; ++round) {
        oneByOne = std::max(oneByOne, run("queueOperation one by one", count, false));
        batch = std::max(batch, run("addOperations in one batch", count, true));
    }
    std::printf("bench-result scheduler.one_by_one_per_s %.0f\n", oneByOne);
    std::printf("bench-result scheduler.batch_per_s %.0f\n", batch);
    return 0;
}
