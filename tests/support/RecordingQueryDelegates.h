#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/CallLog.h"
#include "support/WaitBounds.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/QueryError.h"
#include "vtr/util/Context.h"

// What public query, query-join and join delegates report, in one log shared by every
// delegate of a test, each line naming the delegate:
//   q.success(3)                      a result with 3 entries
//   j1.error(400,"Bad Request","Key1 does not exist on table.",nofilter)
// The error's filter shows as "filter" or "nofilter"; the last error's rendered Context and
// filter text, and the thread of each report, are kept for the tests that look at them.
//
// Thread safety: safe for concurrent use; waitFor blocks until enough reports have come.
class QueryReports {
public:
    static inline const std::chrono::milliseconds kGenerousTimeout = vt::testing::generousWait();

    void success(const std::string& who, const vtr::QueryResult& result) {
        record(who, [&] { log.add((who + ".success").c_str(), result.itemsLoaded()); }, {}, {});
    }

    void error(const std::string& who, const vtr::delegate::QueryError& error,
               const vtr::util::Context& context) {
        std::ostringstream rendered;
        rendered << context;
        std::ostringstream printedError;
        printedError << error;
        record(who,
               [&] {
                   log.add((who + ".error").c_str(), error.errorCode, error.reason,
                           error.message, error.hasFilter() ? "filter" : "nofilter");
               },
               rendered.str(), printedError.str());
    }

    // True when `count` reports have come before the timeout.
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(reportsMutex_);
        return arrived_.wait_for(lock, kGenerousTimeout, [&] { return reports_ >= count; });
    }

    std::string lastContext() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return lastContext_;
    }
    std::string lastError() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return lastError_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return threads_;
    }

    CallLog log;
    // Run inside each report, on the reporting thread, before it is counted.
    std::function<void(const std::string& who)> onReport;

private:
    template <typename Add>
    void record(const std::string& who, Add&& add, std::string context, std::string error) {
        if (onReport) onReport(who);
        add();
        std::lock_guard<std::mutex> lock(reportsMutex_);
        if (!context.empty()) lastContext_ = std::move(context);
        if (!error.empty()) lastError_ = std::move(error);
        threads_.push_back(std::this_thread::get_id());
        ++reports_;
        arrived_.notify_all();
    }

    mutable std::mutex reportsMutex_;  // guards the fields below
    std::condition_variable arrived_;
    std::size_t reports_ = 0;
    std::string lastContext_;
    std::string lastError_;
    std::vector<std::thread::id> threads_;
};

class RecordingQueryDelegate : public vtr::delegate::QueryDelegate {
public:
    RecordingQueryDelegate(std::shared_ptr<QueryReports> reports, std::string name)
        : reports_(std::move(reports)), name_(std::move(name)) {}
    void onQuerySuccess(vtr::QueryResult&& result) override { reports_->success(name_, result); }
    void onQueryError(vtr::delegate::QueryError&& error, vtr::util::Context&& context) override {
        reports_->error(name_, error, context);
    }

private:
    std::shared_ptr<QueryReports> reports_;
    std::string name_;
};

class RecordingQueryJoinDelegate : public vtr::delegate::QueryJoinDelegate {
public:
    RecordingQueryJoinDelegate(std::shared_ptr<QueryReports> reports, std::string name)
        : reports_(std::move(reports)), name_(std::move(name)) {}
    void onQueryJoinSuccess(vtr::QueryResult&& result) override {
        reports_->success(name_, result);
    }
    void onQueryJoinError(vtr::delegate::QueryError&& error,
                          vtr::util::Context&& context) override {
        reports_->error(name_, error, context);
    }

private:
    std::shared_ptr<QueryReports> reports_;
    std::string name_;
};

class RecordingJoinDelegate : public vtr::delegate::JoinDelegate {
public:
    RecordingJoinDelegate(std::shared_ptr<QueryReports> reports, std::string name)
        : reports_(std::move(reports)), name_(std::move(name)) {}
    void onJoinSuccess(vtr::QueryResult&& result) override { reports_->success(name_, result); }
    void onJoinError(vtr::delegate::QueryError&& error, vtr::util::Context&& context) override {
        reports_->error(name_, error, context);
    }

private:
    std::shared_ptr<QueryReports> reports_;
    std::string name_;
};
