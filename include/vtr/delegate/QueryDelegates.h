#pragma once

#include <memory>

#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/QueryError.h"
#include "vtr/util/Context.h"

// Delegates of queries, searches and joins (see DelegateTypes.h for the rules of all
// delegates). A query answered from the cache reports on a short thread of its own, at least
// 10 ms after the call returned; one that goes to the service reports on an operation thread.
namespace vtr::delegate {

// Queries, queries by path and searches of the session and of containers.
class VTR_EXPORT QueryDelegate {
public:
    virtual void onQuerySuccess(QueryResult&& result) = 0;
    // The error carries the filter of the load that failed, when one failed.
    virtual void onQueryError(QueryError&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(QueryDelegate, QueryError, QueryResult);
};

// The query that starts an extended join chain; asynchronous only, so it has no ErrorInfo,
// Exception or Success.
class VTR_EXPORT QueryJoinDelegate {
public:
    virtual void onQueryJoinSuccess(QueryResult&& result) = 0;
    virtual void onQueryJoinError(QueryError&& error, util::Context&& context) = 0;
    virtual ~QueryJoinDelegate();
};

// One join of a query chain. It reports the query delegate's ErrorInfo.
class VTR_EXPORT JoinDelegate {
public:
    virtual void onJoinSuccess(QueryResult&& result) = 0;
    virtual void onJoinError(QueryError&& error, util::Context&& context) = 0;

    using ErrorInfo = QueryDelegate::ErrorInfo;
    VTR_DELEGATE_TYPES_OF_ERROR_INFO(JoinDelegate, QueryResult);
};

// Part of the exported interface for callers that pass loaded results on; nothing in the
// library implements or calls it.
class VTR_EXPORT QueryLoaded {
public:
    virtual ~QueryLoaded();
    virtual void onQueryLoaded(QueryResult&& result) = 0;
};

using QueryDelegatePtr = std::shared_ptr<QueryDelegate>;
using QueryJoinDelegatePtr = std::shared_ptr<QueryJoinDelegate>;

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/QueryResult.h"
