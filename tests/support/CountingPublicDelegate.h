#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "support/InsideReport.h"
#include "support/Latch.h"
#include "vtr/detail/DelegateOps.h"
#include "vtr/detail/DelegateTable.h"
#include "vtr/util/Context.h"

// A public delegate of any interface D of the delegate table that counts its reports and
// keeps the last success (as D::Success) or error (as D::ErrorInfo). End-to-end tests give
// it to the asynchronous forms, wait for the first report and check that it stays the only
// one.
//
//     auto d = std::make_shared<CountingPublicDelegate<vtr::delegate::LeaveDelegate>>();
//     group.leave(d);
//     ASSERT_TRUE(d->waitForReport());
//     EXPECT_EQ(d->success().name, "Walkers");
//
// Thread safety: reports may come from any thread; `reportMutex_` guards what they store.
// P only keeps the base dependent, so that it is made where a row is used.
template <typename D, typename P>
class CountingPublicDelegateBase : public D {
public:
    bool waitForReport() { return first_.wait(); }

    int reports() const {
        std::lock_guard<std::mutex> lock(reportMutex_);
        return reports_;
    }
    bool succeeded() const {
        std::lock_guard<std::mutex> lock(reportMutex_);
        return succeeded_;
    }
    // Lets go of the success kept (a log-in's session, say); succeeded() still tells of it.
    void dropSuccess() {
        std::optional<typename D::Success> dropped;  // released outside the lock
        std::lock_guard<std::mutex> lock(reportMutex_);
        dropped.swap(success_);
    }
    // Precondition: a success was reported, and not dropped.
    typename D::Success success() const {
        std::lock_guard<std::mutex> lock(reportMutex_);
        return *success_;
    }
    // Precondition: an error was reported.
    typename D::ErrorInfo error() const {
        std::lock_guard<std::mutex> lock(reportMutex_);
        return *error_;
    }

protected:
    void succeeded(typename D::Success&& success) {
        {
            std::lock_guard<std::mutex> lock(reportMutex_);
            success_ = std::move(success);
            succeeded_ = true;
            ++reports_;
        }
        InsideReport::run([this] { first_.countDown(); });
    }
    void failed(typename D::ErrorInfo&& error) {
        {
            std::lock_guard<std::mutex> lock(reportMutex_);
            error_ = std::move(error);
            ++reports_;
        }
        InsideReport::run([this] { first_.countDown(); });
    }

private:
    mutable std::mutex reportMutex_;  // guards reports_, succeeded_, success_ and error_
    int reports_ = 0;
    bool succeeded_ = false;
    std::optional<typename D::Success> success_;
    std::optional<typename D::ErrorInfo> error_;
    Latch first_;
};

// The delegate table names its types as seen from vtr::detail.
namespace vtr::detail {

// P is there only to keep each row a partial specialisation, made where it is used.
template <typename D, typename P = void>
class CountingPublicDelegateOf;

#define VT_COUNTING_ROW(D, SUCCESS, ERROR, PARAMETERS, ...)                                    \
    template <typename P>                                                                      \
    class CountingPublicDelegateOf<D, P> final : public CountingPublicDelegateBase<D, P> {     \
    public:                                                                                    \
        void SUCCESS PARAMETERS override { this->succeeded(typename D::Success(__VA_ARGS__)); } \
        void ERROR(typename DelegateOps<D>::Error&& error, util::Context&& context) override { \
            this->failed(typename D::ErrorInfo(std::move(context), std::move(error)));         \
        }                                                                                      \
    };

// Transfers and the join-only interface are not counted here.
#define VT_COUNTING_NONE(...)

VTR_DELEGATE_TABLE(VT_COUNTING_ROW, VT_COUNTING_NONE, VT_COUNTING_NONE)

#undef VT_COUNTING_NONE
#undef VT_COUNTING_ROW

}  // namespace vtr::detail

template <typename D>
using CountingPublicDelegate = vtr::detail::CountingPublicDelegateOf<D>;
