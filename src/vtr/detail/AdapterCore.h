#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "vtr/delegate/Error.h"
#include "vtr/delegate/QueryError.h"
#include "vtr/delegate/TransferError.h"
#include "vtr/detail/DelegateOps.h"
#include "vtr/detail/Preconditions.h"
#include "vtr/util/Context.h"

namespace vtr::detail {

// What an adapter released without having reported tells its delegate.
inline constexpr const char* kUnansweredReason = "Client Error";
inline constexpr const char* kUnansweredMessage = "The request ended without an answer.";

// Writes an exception that a caller's delegate threw to standard error, as one line naming
// the call. Never throws.
void writeDelegateException(const util::Context& context, const char* what) noexcept;

// The part every adapter shares: the caller's delegate of interface D, the call's Context and
// whether the one report has been made. Each internal callback protocol has one adapter
// class that holds a core and maps the protocol's events onto it, one line per event:
//
//     void onItemError(ItemPtr, int, unsigned int code, std::string reason,
//                      std::string message) override {
//         core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
//     }
//
// Reports exactly once: the first report reaches the delegate and later ones are dropped. An
// adapter released without having reported gives the delegate the error
// errorCodes::kNoAnswer ("Client Error", "The request ended without an answer."), so that no
// synchronous call waits for ever. The error report hands the delegate its own copy of the
// Context. An exception thrown by the caller's delegate stops here and is written to standard
// error. The core keeps the delegate alive until it is released itself, so the caller may drop
// its pointer at once.
//
// Thread safety: reports may come from any thread, also concurrently; no lock is held while
// the delegate runs.
template <typename D>
class AdapterCore {
public:
    using Error = typename DelegateOps<D>::Error;

    // Refuses a null delegate with std::invalid_argument naming the call.
    AdapterCore(std::shared_ptr<D> delegate, util::Context context)
        : delegate_(std::move(delegate)), context_(std::move(context)) {
        requireDelegate(delegate_, context_.fnName);
    }

    ~AdapterCore() {
        if (reported()) return;
        try {
            fail(unanswered());
        } catch (...) {
            // Only making the error value can throw here (out of memory): nothing to report.
        }
    }

    AdapterCore(const AdapterCore&) = delete;
    AdapterCore& operator=(const AdapterCore&) = delete;

    // The success operation, with the delegate's arguments (public handles and values).
    template <typename... Args>
    void succeed(Args&&... args) {
        if (!claimReport()) return;
        guarded([&] { DelegateOps<D>::success(*delegate_, std::forward<Args>(args)...); });
    }

    void fail(Error&& error) {
        if (!claimReport()) return;
        guarded([&] {
            DelegateOps<D>::error(*delegate_, std::move(error), util::Context(context_));
        });
    }

    // A progress operation; none after the (first) report.
    template <typename... Args>
    void progress(Args&&... args) {
        if (reported()) return;
        guarded([&] { DelegateOps<D>::progress(*delegate_, std::forward<Args>(args)...); });
    }

    // The call threw before anything was started: the caller has its answer, so the delegate
    // hears nothing, not even of a missing answer.
    void abandon() { reported_.store(true, std::memory_order_release); }

    bool reported() const { return reported_.load(std::memory_order_acquire); }
    const util::Context& context() const { return context_; }

private:
    // Whether this report is the first, the one to reach the delegate.
    bool claimReport() { return !reported_.exchange(true, std::memory_order_acq_rel); }

    template <typename Call>
    void guarded(Call&& call) noexcept {
        try {
            call();
        } catch (const std::exception& e) {
            writeDelegateException(context_, e.what());
        } catch (...) {
            writeDelegateException(context_, "an exception of unknown type");
        }
    }

    static Error unanswered() {
        if constexpr (std::is_same_v<Error, delegate::TransferError>) {
            return Error(
                delegate::Error(errorCodes::kNoAnswer, kUnansweredReason, kUnansweredMessage), {},
                0, 0);
        } else {
            return Error(errorCodes::kNoAnswer, kUnansweredReason, kUnansweredMessage);
        }
    }

    const std::shared_ptr<D> delegate_;
    const util::Context context_;
    std::atomic<bool> reported_{false};
};

// Makes the internal call that starts an operation with `adapter`. Should the call throw
// (a refused argument), nothing was started: the exception goes to the caller and the
// adapter, abandoned, reports nothing.
template <typename Adapter, typename Call>
decltype(auto) startOrAbandon(Adapter& adapter, Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        adapter.abandon();
        throw;
    }
}

}  // namespace vtr::detail
