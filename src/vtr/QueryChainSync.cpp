/*
 * Runs a row of joins one at a time, each waiting for its outcome before it returns. A join()
 * overload wraps its arguments in a callable and gives it to Impl::invokeAsyncJoin(), which starts
 * the asynchronous join, waits through runSync() and puts the result and the new chain into the
 * next QueryChainSync. The Impl carries the call number and the error target from step to step.
 * After a failure with an error target the row stays failed: later joins return at once and keep
 * the number of the call that failed.
 */
#include "vtr/QueryChainSync.h"

#include <ostream>
#include <utility>

#include "internal/queries/QueryResult.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/detail/RunSync.h"
#include "vtr/util/AdditionalContext.h"
#include "vtr/util/Context.h"

namespace vtr {

namespace {

namespace sync_signature {
constexpr const char* kJoin =
    "vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, std::string)";
constexpr const char* kJoinConstraints =
    "vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, std::string, "
    "vtr::Filter)";
constexpr const char* kJoinForResults =
    "vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, std::string, "
    "vtr::Container)";
constexpr const char* kJoinBoth =
    "vtr::QueryChainSync vtr::QueryChainSync::join(vtr::Container, std::string, std::string, "
    "vtr::Filter, vtr::Container)";
}  // namespace sync_signature

}  // namespace

// errorInfo is borrowed and handed on to later links, so the caller's object must outlive the
// joins of the row; with null, a failing join throws instead.
QueryChainSync::Impl::Impl(QueryChain&& chain, std::uint64_t callNumber,
                           delegate::QueryDelegate::ErrorInfo* errorInfo, bool failed)
    : chain(std::move(chain)), callNumber(callNumber), errorInfo(errorInfo), failed(failed) {}

QueryChainSync::QueryChainSync(QueryResult&& result, QueryChain&& chain,
                               delegate::QueryDelegate::ErrorInfo* errorInfo)
    : result_(std::move(result)),
      impl_(std::make_shared<Impl>(std::move(chain), 0, errorInfo, false)) {}

// The number counts the joins already done: the query's own chain has 0, so its first join fails
// as call #0, and the chain that join returns has 1.
QueryChainSync::QueryChainSync(QueryResult&& result, QueryChain&& chain, const Impl& previous)
    : result_(std::move(result)),
      impl_(std::make_shared<Impl>(std::move(chain), previous.callNumber + 1,
                                   previous.errorInfo, false)) {}

// A failed link holds a null result and a null chain. It needs no error target, because
// invokeAsyncJoin() returns before using one.
QueryChainSync::QueryChainSync(std::uint64_t failedCall)
    : result_(std::shared_ptr<VTN::QueryResult>()),
      impl_(std::make_shared<Impl>(QueryChain(std::shared_ptr<VTN::QueryChain>()), failedCall,
                                   nullptr, true)) {}

QueryChainSync::~QueryChainSync() = default;

QueryResult QueryChainSync::getQueryResult() const { return result_; }

QueryChainSync QueryChainSync::Impl::invokeAsyncJoin(AsyncJoin&& join, const char* fnName) {
    // A link that failed at call 1 gives another failed link with 1, whichever join is tried, and
    // the error already reported is left alone.
    if (failed) return QueryChainSync(callNumber);

    // Installed on this thread for the whole step, so that a failure found while the step
    // starts (rendered here, before join() returns) names this call of the row.
    util::AdditionalContext outer{util::Context(
        [number = callNumber](std::ostream& out) {
            out << "Chained call to join() failed at call #" << number << ':';
        },
        fnName)};
    // Starts empty because the new chain comes out of the start callback, while the result comes
    // from runSync().
    QueryChain step(DefaultCtor{});
    util::Optional<QueryResult> result =
        detail::runSync<delegate::JoinDelegate>(errorInfo, [&](auto waiting) {
            step = join(chain, std::move(waiting));
        });
    // Reached with an empty result only when there is an error target; without one the failure has
    // already left as an exception.
    if (!result) return QueryChainSync(callNumber);
    return QueryChainSync(std::move(result).value(), std::move(step), *this);
}

QueryChainSync QueryChainSync::join(Container containerToQuery, std::string key1,
                                    std::string key2) {
    return impl_->invokeAsyncJoin(
        [&](QueryChain& chain, QueryChain::JoinDelegatePtr delegate) {
            // Capturing by reference holds because invokeAsyncJoin() is done with the callable
            // before it returns; chain.join() receives copies.
            return chain.join(containerToQuery, key1, key2, std::move(delegate));
        },
        sync_signature::kJoin);
}

QueryChainSync QueryChainSync::join(Container containerToQuery, std::string key1,
                                    std::string key2, Filter constraints) {
    return impl_->invokeAsyncJoin(
        [&](QueryChain& chain, QueryChain::JoinDelegatePtr delegate) {
            return chain.join(containerToQuery, key1, key2, constraints, std::move(delegate));
        },
        sync_signature::kJoinConstraints);
}

QueryChainSync QueryChainSync::join(Container containerToQuery, std::string key1,
                                    std::string key2, Container containerForResults) {
    return impl_->invokeAsyncJoin(
        [&](QueryChain& chain, QueryChain::JoinDelegatePtr delegate) {
            return chain.join(containerToQuery, key1, key2, containerForResults,
                              std::move(delegate));
        },
        sync_signature::kJoinForResults);
}

QueryChainSync QueryChainSync::join(Container containerToQuery, std::string key1,
                                    std::string key2, Filter constraints,
                                    Container containerForResults) {
    return impl_->invokeAsyncJoin(
        [&](QueryChain& chain, QueryChain::JoinDelegatePtr delegate) {
            return chain.join(containerToQuery, key1, key2, constraints, containerForResults,
                              std::move(delegate));
        },
        sync_signature::kJoinBoth);
}

}  // namespace vtr
