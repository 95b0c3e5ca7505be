#pragma once

#include <memory>
#include <string>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/util/Exception.h"

namespace VTN {
class QueryChain;
}  // namespace VTN

namespace vtr {

// What an asynchronous query returns at once: its result once delivered, and joins onto it.
// A join queries `containerToQuery` for the objects whose value under `key2` equals the value
// under `key1` of an object of the chain's current result, and the joined result becomes the
// chain's result. `constraints` filters the join's query (default: a default filter);
// `containerForResults` receives the results (default: `containerToQuery`).
//
// A join returns at once. On an idle chain it starts on the calling thread, so a failure
// found while starting (a key missing from the result) reaches its delegate before `join`
// returns; a join made while the query or an earlier join still runs waits its turn. Either
// way its own delegate gets the one report of its step, on a library thread unless it failed
// while starting: onJoinSuccess with the joined result or onJoinError (without a filter when
// the join itself failed, with the step's filter when its load failed). After a failed step,
// each later join gets onJoinError with that failure.
//
// Copies share the chain, which does not keep the session alive: a join made after the
// session has ended sends nothing and reports "Session has ended" before it returns. An empty handle converts to false; a join on it, or with an empty
// container, throws std::logic_error. Handles may be used on any thread.
class VTR_EXPORT QueryChain {
public:
    class Impl;
    using JoinDelegatePtr = std::shared_ptr<delegate::JoinDelegate>;

    // A join refused before it started: an empty delegate.
    class VTR_EXPORT Exception : public util::Exception {
    public:
        using util::Exception::Exception;
    };

    explicit QueryChain(DefaultCtor);
    explicit QueryChain(std::shared_ptr<VTN::QueryChain> chain);
    // For the library's own code.
    explicit QueryChain(std::shared_ptr<Impl> impl);
    QueryChain(const QueryChain&) = default;
    QueryChain(QueryChain&&) = default;
    QueryChain& operator=(const QueryChain&) = default;
    QueryChain& operator=(QueryChain&&) = default;
    ~QueryChain();

    explicit operator bool() const;
    // Precondition: not empty (std::logic_error otherwise).
    VTN::QueryChain& getVtnPeer() const;
    // The result delivered last; an empty result until the query has delivered.
    QueryResult getQueryResult() const;

    // Each throws QueryChain::Exception for an empty delegate, before anything starts: the
    // joins of QueryChainExt are the ones without a delegate.
    QueryChain join(Container containerToQuery, std::string key1, std::string key2,
                    JoinDelegatePtr joinDelegate);
    QueryChain join(Container containerToQuery, std::string key1, std::string key2,
                    Filter constraints, JoinDelegatePtr joinDelegate);
    QueryChain join(Container containerToQuery, std::string key1, std::string key2,
                    Container containerForResults, JoinDelegatePtr joinDelegate);
    QueryChain join(Container containerToQuery, std::string key1, std::string key2,
                    Filter constraints, Container containerForResults,
                    JoinDelegatePtr joinDelegate);

protected:
    // The next join on this thread is made on behalf of `fnName` (a join of QueryChainExt):
    // it takes no delegate of its own and its failures name `fnName`.
    static void delegateFrom(const char* fnName);

    std::shared_ptr<Impl> impl_;
};

}  // namespace vtr

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/QueryResult.h"
