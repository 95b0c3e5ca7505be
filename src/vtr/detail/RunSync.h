#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "vtr/detail/WaitingDelegate.h"
#include "vtr/util/NoProgressEvent.h"
#include "vtr/util/Optional.h"

namespace vtr::detail {

// Every synchronous form, written once: start the asynchronous form with a waiting
// delegate, wait for its answer on this thread and hand it back (see util::Sync::waitForRsp).
// An operation's Impl writes its synchronous form as
//
//     util::Optional<Container> Container::Impl::renameSync(const std::string& name,
//             RenameError* error, const char* fnName) {
//         return runSync<delegate::container::RenameDelegate>(error, [&](auto waiting) {
//             renameAsync(name, std::move(waiting), fnName);
//         });
//     }
//
// and each public overload is one line: the throwing one passes a null error and returns
// `.value()`; the error-returning one passes the address of its out-parameter. Transfers
// pass their progress function too; it runs on this thread.
// Called as a waiting form begins: when this thread runs an operation's report, that
// operation holds back nothing from now on, so the operation the form starts may run.
void beforeWaiting();

template <typename D, typename P, typename Start>
util::Optional<typename D::Success> runSync(typename D::ErrorInfo* error,
                                            std::function<void(const P&)> progress,
                                            Start&& start) {
    beforeWaiting();
    std::shared_ptr<WaitingDelegate<D, P>> waiting =
        WaitingDelegate<D, P>::create(std::move(progress));
    std::forward<Start>(start)(std::shared_ptr<D>(waiting));
    return waiting->waitForRsp(error);
}

template <typename D, typename Start>
util::Optional<typename D::Success> runSync(typename D::ErrorInfo* error, Start&& start) {
    return runSync<D, util::NoProgressEvent>(error, {}, std::forward<Start>(start));
}

}  // namespace vtr::detail
