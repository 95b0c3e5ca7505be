#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "vtr/Export.h"
#include "vtr/util/Context.h"
#include "vtr/util/NoProgressEvent.h"
#include "vtr/util/Optional.h"
#include "vtr/util/Sync.h"

namespace vtr::util {

// The base of a waiting delegate: the delegate interface D whose answer a synchronous call
// waits for, with its waiting state. L is the concrete class, which overrides D's operations
// and forwards each to `succeed`, `fail` or `progress`:
//
//     class Waiting : public SyncDelegate<D, Waiting> {
//         void onXSuccess(Value&& v) override { succeed(std::move(v)); }
//         void onXError(Error&& e, Context&& c) override { fail(std::move(e), std::move(c)); }
//     };
//     auto waiting = Waiting::create();
//     startTheCall(waiting);                  // the asynchronous form, with `waiting`
//     return waiting->waitForRsp(errorOrNull);
//
// Thread safety: as Sync. The synchronous call and the adapter both own it, so an answer
// that arrives after the call has returned lands in a live object and is ignored.
template <typename D, typename L, typename P = NoProgressEvent>
class VTR_EXPORT SyncDelegate : public D {
public:
    using ProgressFn = typename Sync<D, P>::ProgressFn;

    explicit SyncDelegate(ProgressFn progress = {}) : sync_(std::move(progress)) {}

    static std::shared_ptr<L> create(ProgressFn progress = {}) {
        return std::make_shared<L>(std::move(progress));
    }

    Optional<typename D::Success> waitForRsp(typename D::ErrorInfo* error) {
        return sync_.waitForRsp(error);
    }

protected:
    // The success operation's arguments make D::Success: the value itself, or the success
    // record when the operation has several.
    template <typename... Args>
    void succeed(Args&&... args) {
        sync_.setResult(typename D::Success(std::forward<Args>(args)...));
    }

    template <typename E>
    void fail(E&& error, Context&& context) {
        sync_.setError(typename D::ErrorInfo(std::move(context), std::forward<E>(error)));
    }

    // The progress operation's arguments make one event P; nothing is made when the caller
    // gave no progress function, or when the form takes none (P is NoProgressEvent).
    template <typename... Args>
    void progress(Args&&... args) {
        if constexpr (!std::is_same_v<P, NoProgressEvent>) {
            if (sync_.wantsProgress()) sync_.addProgress(P(std::forward<Args>(args)...));
        }
    }

private:
    Sync<D, P> sync_;
};

}  // namespace vtr::util
