#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vtr/QueryAsyncRetType.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainImpl.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/VtnQueryDelegates.h"
#include "vtr/detail/TextRefusal.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryResult.h"
#include "vtr/util/Context.h"

namespace VTN {
class ItemEventProtocol;
class QueryChain;
class QueryResult;
}  // namespace VTN

// The asynchronous lookups of the session and of containers, written once. They differ only
// in their failure sentence and in the internal call that starts them (the session's, with a
// container id, or the container's own), which each passes as `start`:
//
//     return detail::startQuery(writer, fnName, std::move(delegate), [&](auto adapter) {
//         return peer.query(containerId, std::move(adapter));
//     });
//
// `start` takes the adapter and returns what the internal layer hands back at once.
// `refusal` is the call's check of the texts it sends (the path, the tags, the filter's query;
// see TextRefusal.h): when it holds, the delegate hears it at once, `start` is not called, and
// the call returns a chain that joins nothing, or an empty result.
namespace vtr::detail {

// A query or path query: the chain, extended for a QueryJoinDelegate, whose joins without
// a delegate then report to it.
template <typename DelegatePtr, typename Start>
typename QueryAsyncRetType<DelegatePtr, false>::Type startQuery(util::Context::Writer&& writer,
                                                                const char* fnName,
                                                                DelegatePtr delegate,
                                                                Start&& start,
                                                                std::optional<delegate::Error>
                                                                    refusal = std::nullopt) {
    std::shared_ptr<delegate::QueryJoinDelegate> joinReceiver;
    if constexpr (std::is_same_v<DelegatePtr, delegate::QueryJoinDelegatePtr>) {
        joinReceiver = delegate;
    }
    util::Context context(std::move(writer), fnName);
    std::shared_ptr<VTN::QueryChain> chain;
    if (refused(delegate, context, std::move(refusal))) {
        chain = std::make_shared<VTN::QueryChain>();
    } else {
        chain = std::forward<Start>(start)(
            delegate::createVtnQueryDelegate(std::move(delegate), std::move(context)));
    }
    return typename QueryAsyncRetType<DelegatePtr, false>::Type(
        QueryChain(std::make_shared<QueryChain::Impl>(std::move(chain), std::move(joinReceiver))));
}

// A search: the result handle the internal layer returns at once, empty until delivered.
template <typename Start>
QueryResult startSearch(util::Context::Writer&& writer, const char* fnName,
                        delegate::QueryDelegatePtr delegate, Start&& start,
                        std::optional<delegate::Error> refusal = std::nullopt) {
    util::Context context(std::move(writer), fnName);
    if (refused(delegate, context, std::move(refusal))) {
        return QueryResult(std::make_shared<VTN::QueryResult>());
    }
    return QueryResult(std::forward<Start>(start)(
        delegate::createVtnQueryDelegate(std::move(delegate), std::move(context))));
}

}  // namespace vtr::detail
