#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Latch.h"
#include "vtr/AclMap.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/delegate/Error.h"
#include "vtr/delegate/PublishSuccess.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/DelegateOps.h"
#include "vtr/util/Context.h"

// Records what a public delegate of interface D is told: each success as D::Success, each
// error with its context, how many of each, and the thread of the first report.
// `reported` opens at the first report; a test that wants to see that no second one follows
// reads the counts after the call's other effects have settled.
//
//     auto recorder = std::make_shared<RecordingAcl>();
//     object.getAcl(recorder);
//     ASSERT_TRUE(recorder->reported.wait());
//     EXPECT_EQ(recorder->value(), expected);
//
// Thread safety: safe for concurrent use; `recordMutex_` guards the kept reports.
template <typename D>
class RecordingReports {
public:
    using Success = typename D::Success;
    using Error = typename vtr::detail::DelegateOps<D>::Error;

    Latch reported;
    std::atomic<int> successes{0};
    std::atomic<int> errors{0};

    int reports() const { return successes.load() + errors.load(); }
    // The last success; a default value when none came.
    Success value() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return value_ ? *value_ : Success();
    }
    Error error() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return error_;
    }
    // The last error's context as it prints now: "{report='<sentence>', fnName=<signature>}".
    // The sentence is written at each call, so it names items as they are named then.
    std::string context() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        std::ostringstream printed;
        printed << context_;
        return printed.str();
    }
    std::string sentence() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return context_.report();
    }
    std::thread::id firstReportThread() const {
        std::lock_guard<std::mutex> lock(recordMutex_);
        return firstThread_;
    }

protected:
    void recordSuccess(Success&& value) {
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            value_.emplace(std::move(value));
            noteThread();
        }
        ++successes;
        reported.countDown();
    }
    void recordError(Error&& error, vtr::util::Context&& context) {
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            error_ = std::move(error);
            context_ = std::move(context);
            noteThread();
        }
        ++errors;
        reported.countDown();
    }

private:
    // Requires recordMutex_.
    void noteThread() {
        if (firstThread_ == std::thread::id()) firstThread_ = std::this_thread::get_id();
    }

    mutable std::mutex recordMutex_;  // guards the fields below
    std::optional<Success> value_;
    Error error_;
    vtr::util::Context context_;
    std::thread::id firstThread_;
};

// The recorders of the sharing delegates.
class RecordingAcl final : public vtr::delegate::AclDelegate,
                           public RecordingReports<vtr::delegate::AclDelegate> {
public:
    void onAclSuccess(vtr::AclMap&& acl) override { recordSuccess(std::move(acl)); }
    void onAclError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        recordError(std::move(e), std::move(c));
    }
};

class RecordingShare final : public vtr::delegate::ShareDelegate,
                             public RecordingReports<vtr::delegate::ShareDelegate> {
public:
    void onShareSuccess(vtr::ShareId shareId) override {
        recordSuccess(vtr::delegate::ShareSuccess(shareId));
    }
    void onShareError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        recordError(std::move(e), std::move(c));
    }
};

class RecordingUnShare final : public vtr::delegate::UnShareDelegate,
                               public RecordingReports<vtr::delegate::UnShareDelegate> {
public:
    void onUnShareSuccess(std::string&& text) override {
        recordSuccess(vtr::delegate::UnShareSuccess(std::move(text)));
    }
    void onUnShareError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        recordError(std::move(e), std::move(c));
    }
};

class RecordingPublish final : public vtr::delegate::PublishDelegate,
                               public RecordingReports<vtr::delegate::PublishDelegate> {
public:
    void onPublishSuccess(std::vector<vtr::Item>&& items) override {
        recordSuccess(vtr::delegate::PublishSuccess(std::move(items)));
    }
    void onPublishError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        recordError(std::move(e), std::move(c));
    }
};

class RecordingUnPublish final : public vtr::delegate::UnPublishDelegate,
                                 public RecordingReports<vtr::delegate::UnPublishDelegate> {
public:
    void onUnPublishSuccess(vtr::PublishId publishId, std::uint64_t itemId) override {
        recordSuccess(vtr::delegate::UnPublishSuccess(publishId, itemId));
    }
    void onUnPublishError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        recordError(std::move(e), std::move(c));
    }
};

class RecordingUnSubscribe final : public vtr::delegate::UnSubscribeDelegate,
                                   public RecordingReports<vtr::delegate::UnSubscribeDelegate> {
public:
    void onUnSubscribeSuccess(std::uint64_t subscribeId, std::uint64_t itemId) override {
        recordSuccess(vtr::delegate::UnSubscribeSuccess(subscribeId, itemId));
    }
    void onUnSubscribeError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        recordError(std::move(e), std::move(c));
    }
};
