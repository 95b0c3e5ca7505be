#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/detail/RunSync.h"

namespace vtr {

// The number of the failed chain a failed query of the error-returning form gives.
inline constexpr std::uint64_t kFailedQueryCall = std::numeric_limits<std::uint64_t>::max();

// The synchronous query of the session and of containers: runs `impl.queryAsync(args...,
// waiting delegate, fnName)` and waits for its report. Success gives the result with the
// query's chain, for the joins that follow; failure fills `*errorInfo` and gives a failed
// chain, or, without `errorInfo`, throws QueryDelegate::Exception.
template <typename Impl, typename... Args>
QueryChainSync querySync(Impl& impl, delegate::QueryDelegate::ErrorInfo* errorInfo,
                         const char* fnName, Args&&... args) {
    QueryChain chain(DefaultCtor{});
    delegate::QueryDelegate::ErrorInfo failure;
    util::Optional<QueryResult> result = detail::runSync<delegate::QueryDelegate>(
        errorInfo != nullptr ? &failure : nullptr, [&](delegate::QueryDelegatePtr waiting) {
            chain = impl.queryAsync(std::forward<Args>(args)..., std::move(waiting), fnName);
        });
    if (!result) {
        *errorInfo = std::move(failure);
        return QueryChainSync(kFailedQueryCall);
    }
    return QueryChainSync(std::move(result).value(), std::move(chain), errorInfo);
}

}  // namespace vtr
