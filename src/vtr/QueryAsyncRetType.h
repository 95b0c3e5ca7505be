#pragma once

#include "vtr/QueryChain.h"
#include "vtr/QueryChainExt.h"
#include "vtr/delegate/QueryDelegates.h"

namespace vtr {

// What an asynchronous query returns for the delegate it was given: a QueryChain for a
// QueryDelegate, a QueryChainExt (joins without delegates of their own) for a
// QueryJoinDelegate. The flag is false wherever it is used.
template <typename DelegatePtr, bool>
struct QueryAsyncRetType;

template <>
struct QueryAsyncRetType<delegate::QueryDelegatePtr, false> {
    using Type = QueryChain;
};

template <>
struct QueryAsyncRetType<delegate::QueryJoinDelegatePtr, false> {
    using Type = QueryChainExt;
};

}  // namespace vtr
