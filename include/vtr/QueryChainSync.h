#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/QueryDelegates.h"

namespace vtr {

// What a synchronous query returns: its result and the chain to join onto. Each join runs
// one step and waits for it, so a row of joins reads as one expression:
//
//     vtr::QueryResult joined = container.query().join(people, "owner", "id")
//                                                .join(teams, "team", "id").getQueryResult();
//
// A failure names the join that failed: "Chained call to join() failed at call #1:" for the
// second join after the query. A chain from the throwing query form throws
// JoinDelegate::Exception at the first failing join. A chain from the error-returning form
// writes the failure into the caller's error info and from then on returns failed chains,
// which do nothing and whose result is empty, so the error info keeps the first failure; the
// caller's error info must outlive the row. A failed query of that form gives a failed chain
// from the start, numbered 18446744073709551615.
//
// Copies share the chain; as with vtr::QueryChain, a join made after the session has ended
// reports "Session has ended" at once.
// One chain is for one thread at a time.
class VTR_EXPORT QueryChainSync {
public:
    class Impl;

    // A successful query's chain; `errorInfo` is the caller's, null for the throwing form.
    QueryChainSync(QueryResult&& result, QueryChain&& chain,
                   delegate::QueryDelegate::ErrorInfo* errorInfo);
    // A successful join's chain, numbered one after `previous`.
    QueryChainSync(QueryResult&& result, QueryChain&& chain, const Impl& previous);
    // A failed chain that keeps the number of the call that failed.
    explicit QueryChainSync(std::uint64_t failedCall);
    ~QueryChainSync();

    QueryResult getQueryResult() const;

    QueryChainSync join(Container containerToQuery, std::string key1, std::string key2);
    QueryChainSync join(Container containerToQuery, std::string key1, std::string key2,
                        Filter constraints);
    QueryChainSync join(Container containerToQuery, std::string key1, std::string key2,
                        Container containerForResults);
    QueryChainSync join(Container containerToQuery, std::string key1, std::string key2,
                        Filter constraints, Container containerForResults);

private:
    QueryResult result_;
    std::shared_ptr<Impl> impl_;
};

// The shared part of a synchronous chain.
class QueryChainSync::Impl {
public:
    using AsyncJoin = std::function<QueryChain(QueryChain&, QueryChain::JoinDelegatePtr)>;

    Impl(QueryChain&& chain, std::uint64_t callNumber,
         delegate::QueryDelegate::ErrorInfo* errorInfo, bool failed);

    // Runs one join step on this chain with a waiting delegate and waits for its report.
    QueryChainSync invokeAsyncJoin(AsyncJoin&& join, const char* fnName);

    QueryChain chain;
    std::uint64_t callNumber;
    delegate::QueryDelegate::ErrorInfo* errorInfo;
    bool failed;
};

}  // namespace vtr

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Container.h"
#include "vtr/Filter.h"
