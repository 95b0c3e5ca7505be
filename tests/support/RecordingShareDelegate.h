#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/queries/QueryResult.h"
#include "internal/model/ShareEventProtocol.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// The caller's side of the share manager: every report is written to `log` as one line
// (results as "result(<items>,<total>)"), and tests wait for a number of reports. The last
// listing is kept for the tests that look inside. With `throwAfterReport` set, every report
// throws once it has been written.
//
// Thread safety: safe for concurrent use.
class RecordingShareDelegate : public VTN::ShareEventProtocol {
public:
    CallLog log;
    bool throwAfterReport = false;

    // True once at least `count` reports have arrived (false after the timeout).
    bool waitForReports(std::size_t count,
                        std::chrono::milliseconds timeout = Latch::kGenerousTimeout) {
        std::unique_lock<std::mutex> lock(reportsMutex_);
        return reported_.wait_for(lock, timeout, [&] { return reports_ >= count; });
    }
    std::shared_ptr<VTN::QueryResult> lastResult() {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return lastResult_;
    }

    void onListAvailableShares(std::shared_ptr<VTN::QueryResult> r) override {
        keep(r);
        report("onListAvailableShares", describe(r));
    }
    void onListMyShares(std::shared_ptr<VTN::QueryResult> r) override {
        keep(r);
        report("onListMyShares", describe(r));
    }
    void onContainerACLAdded(NIMB::AclMap map) override { report("onContainerACLAdded", map); }
    void onObjectACLAdded(NIMB::AclMap map) override { report("onObjectACLAdded", map); }
    void onContainerAclLoaded(NIMB::AclMap map) override { report("onContainerAclLoaded", map); }
    void onObjectAclLoaded(NIMB::AclMap map) override { report("onObjectAclLoaded", map); }
    void onContainerShared(std::uint64_t id) override { report("onContainerShared", id); }
    void onContainerUnShared(std::string m) override { report("onContainerUnShared", m); }
    void onObjectShared(std::uint64_t id) override { report("onObjectShared", id); }
    void onObjectUnShared(std::string m) override { report("onObjectUnShared", m); }
    void onShareError(std::int32_t type, std::uint32_t code, std::string description,
                      std::string detail) override {
        report("onShareError", type, code, description, detail);
    }
    void onACLError(std::int32_t type, std::uint32_t code, std::string description,
                    std::string detail) override {
        report("onACLError", type, code, description, detail);
    }

private:
    static std::string describe(const std::shared_ptr<VTN::QueryResult>& r) {
        return r ? "result(" + std::to_string(r->itemsLoaded()) + "," +
                       std::to_string(r->totalCount()) + ")"
                 : "null";
    }
    void keep(const std::shared_ptr<VTN::QueryResult>& r) {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        lastResult_ = r;
    }
    template <typename... Args>
    void report(const char* name, const Args&... args) {
        log.add(name, args...);
        {
            std::lock_guard<std::mutex> lock(reportsMutex_);
            ++reports_;
        }
        reported_.notify_all();
        if (throwAfterReport) {
            throw std::runtime_error("delegate failed");
        }
    }

    std::mutex reportsMutex_;  // guards reports_ and lastResult_
    std::condition_variable reported_;
    std::size_t reports_ = 0;
    std::shared_ptr<VTN::QueryResult> lastResult_;
};
