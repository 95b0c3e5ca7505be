#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "internal/queries/FilterInternal.h"
#include "internal/queries/JoinValues.h"
#include "internal/queries/QueryChain.h"

namespace VTN {

class ObjectUpdater;
template <class Target>
class CallbackLink;

// The session's query chain: the joins waiting to run, the join being run, and the results
// they run over. The hub creates one per query (always owned by a shared pointer: `join`
// hands out pointers to the chain) and runs it through its join step, which uses the
// transitions below in this order for each result that reaches it:
//
//   takeCombining()          -> the previous result to combine with, if the join asks so
//   advance(result)          -> the next join to start (the chain stays in flight), or none
//                               (the chain is idle and has forgotten its delegate)
//   report the result to the delegate owed it, then start the next join's query with that
//   join's own delegate; a step that fails reports to its join's delegate and calls
//   failQueuedJoins, so every join still queued hears of the failure once.
//
// Every request given to a chain is owed exactly one report: the query's delegate hears of
// the query, a join given a delegate hears of its own step (also when it was queued behind a
// running query), and a join given none reports to the chain's delegate as it stands when the
// join is made (the latest delegate given, until the chain delivers or fails).
//
// Safe for concurrent use: `chainMutex_` guards every field. It is never held while the chain
// calls the hub or a delegate.
class QueryChainInternal : public QueryChain,
                           public std::enable_shared_from_this<QueryChainInternal> {
public:
    // A join that is to run, with the delegate owed its report (may be empty).
    struct PendingJoin {
        JoinValues values;
        std::shared_ptr<ItemEventProtocol> delegate;
    };
    // What a result is combined with: the previous result and the keys that pair them.
    struct Combining {
        std::shared_ptr<Container> resultsContainer;
        std::shared_ptr<QueryResult> previous;
        std::string key1;
        std::string key2;
    };

    // `updater` is the hub, reached through its session link: a join made once the session
    // has ended is refused with one onJoinError(400, "Client Error", "Session has ended").
    QueryChainInternal(ObjectUpdater* updater, std::shared_ptr<ItemEventProtocol> delegate);
    ~QueryChainInternal() override;

    // The short forms pass a default filter and/or containerToQuery as containerForResults to
    // the full form, through the interface, so an override of the full form serves all four.
    std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                     std::string key1, std::string key2,
                                     std::shared_ptr<ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                     std::string key1, std::string key2, Filter constraints,
                                     std::shared_ptr<ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                     std::string key1, std::string key2,
                                     std::shared_ptr<Container> containerForResults,
                                     std::shared_ptr<ItemEventProtocol> delegate) override;
    // Queues the join. On an idle chain the join step starts at once, on the calling thread,
    // over the chain's current result. A join that can never run (no container to query, or
    // an idle chain without a result) is refused with one onJoinError(400, "Bad Request", ...)
    // to its delegate and leaves the chain as it was.
    std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                     std::string key1, std::string key2, Filter constraints,
                                     std::shared_ptr<Container> containerForResults,
                                     std::shared_ptr<ItemEventProtocol> delegate) override;

    // Replaces the current result; empty clears it.
    void setQueryResultPtr(std::shared_ptr<QueryResult> result);

    // The values of the latest join call, and of the join being run.
    JoinValues joinValues() const;
    JoinValues currentJoin() const;
    // A query of the chain is running: set when the hub starts one.
    bool inFlight() const;
    void setInFlight(bool inFlight);
    std::size_t pendingJoinCount() const;
    // Set while the result of the running join's query is to be combined with lastResult.
    std::shared_ptr<Container> resultsContainer() const;
    // The filter of the chain's first query.
    FilterInternal filter() const;
    void setFilter(FilterInternal filter);
    // Who hears of a join given no delegate.
    std::shared_ptr<ItemEventProtocol> delegate() const;
    // The result the running join's query started from.
    std::shared_ptr<QueryResult> lastResult() const;

    // The join step's transitions (see the class comment).
    // Takes the combining the running join asked for; a second call finds none.
    std::optional<Combining> takeCombining();
    // Records `result` as the chain's current and last result. Then takes the next join off
    // the front of the queue, makes it the current join and sets the results container it
    // asks for; or, with none queued, leaves the chain idle and forgets its delegate.
    std::optional<PendingJoin> advance(std::shared_ptr<QueryResult> result);
    // A step of the chain failed: the chain goes idle, forgets its delegate and its
    // combining, and each join still queued gets one onJoinError with these texts.
    void failQueuedJoins(std::uint32_t status, const std::string& reason,
                         const std::string& message);

private:
    // Reports a join refused before it entered the chain.
    static void refuse(const std::shared_ptr<ItemEventProtocol>& delegate,
                       const std::string& message);

    JoinValues joinValues_ GUARDED_BY(chainMutex_);
    JoinValues currentJoin_ GUARDED_BY(chainMutex_);
    bool inFlight_ GUARDED_BY(chainMutex_) = false;
    std::deque<PendingJoin> pendingJoins_ GUARDED_BY(chainMutex_);
    std::shared_ptr<Container> resultsContainer_ GUARDED_BY(chainMutex_);
    FilterInternal filter_ GUARDED_BY(chainMutex_);
    std::shared_ptr<ItemEventProtocol> delegate_ GUARDED_BY(chainMutex_);
    std::shared_ptr<QueryResult> lastResult_ GUARDED_BY(chainMutex_);
    const std::shared_ptr<CallbackLink<ObjectUpdater>> session_;
};

}  // namespace VTN
