#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/model/Filter.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// An internal query delegate that a test can wait on: it writes each report to `log` (a
// result as "onQueryLoaded(<entries>,<total>)", a failure with its status and texts), keeps
// the results, the failed filters and the threads the reports came on, and wakes whoever
// waits for a number of reports.
//
// Thread safety: safe for concurrent use; `reportsMutex_` guards everything but the log, which
// locks itself.
class AwaitedQueryEvents : public VTN::ItemEventProtocol {
public:
    CallLog log;

    void onQueryLoaded(std::shared_ptr<VTN::QueryResult> result) override {
        log.add("onQueryLoaded", result == nullptr ? std::uint64_t{0} : result->itemsLoaded(),
                result == nullptr ? std::uint64_t{0} : result->totalCount());
        record([&] { results_.push_back(std::move(result)); });
    }
    void onLoadError(VTN::Filter filter, std::uint32_t code, std::string reason,
                     std::string message) override {
        log.add("onLoadError", code, reason, message);
        record([&] { failedFilters_.push_back(std::move(filter)); });
    }
    void onJoinError(std::uint32_t code, std::string reason, std::string message) override {
        log.add("onJoinError", code, reason, message);
        record([] {});
    }

    // True once at least `count` reports have arrived.
    bool waitFor(std::size_t count,
                 std::chrono::milliseconds timeout = Latch::kGenerousTimeout) {
        std::unique_lock<std::mutex> lock(reportsMutex_);
        return reported_.wait_for(lock, timeout, [&] { return reports_ >= count; });
    }
    std::vector<std::shared_ptr<VTN::QueryResult>> results() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return results_;
    }
    std::shared_ptr<VTN::QueryResult> lastResult() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return results_.empty() ? nullptr : results_.back();
    }
    std::vector<VTN::Filter> failedFilters() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return failedFilters_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return threads_;
    }

private:
    template <class Keep>
    void record(Keep&& keep) {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        keep();
        threads_.push_back(std::this_thread::get_id());
        ++reports_;
        reported_.notify_all();
    }

    mutable std::mutex reportsMutex_;  // guards every field below
    std::condition_variable reported_;
    std::size_t reports_ = 0;
    std::vector<std::shared_ptr<VTN::QueryResult>> results_;
    std::vector<VTN::Filter> failedFilters_;
    std::vector<std::thread::id> threads_;
};
