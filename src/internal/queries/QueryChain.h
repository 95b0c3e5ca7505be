#pragma once

#include <memory>
#include <string>

#include "internal/model/Filter.h"
#include "threads/Mutex.h"

namespace VTN {

class Container;
class ItemEventProtocol;
class QueryResult;

// What a query hands back at once, before its result is known: further queries can be joined
// onto it, each running over the result of the one before. This base joins nothing; the
// session's own chains override the joins.
//
// Safe for concurrent use: `chainMutex_` guards the current result (and, in the derived
// chain, every field of the chain). It is never held while calling out of the chain.
class QueryChain {
public:
    QueryChain();
    virtual ~QueryChain();

    // Each returns the chain joined onto; this base joins nothing and returns empty.
    virtual std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                             std::string key1, std::string key2,
                                             std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                             std::string key1, std::string key2,
                                             Filter constraints,
                                             std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                             std::string key1, std::string key2,
                                             std::shared_ptr<Container> containerForResults,
                                             std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> join(std::shared_ptr<Container> containerToQuery,
                                             std::string key1, std::string key2,
                                             Filter constraints,
                                             std::shared_ptr<Container> containerForResults,
                                             std::shared_ptr<ItemEventProtocol> delegate);

    // The result delivered last, or empty while none has been.
    std::shared_ptr<QueryResult> getQueryResult() const;

protected:
    mutable NIMB::Mutex chainMutex_;  // guards queryResult_ and the derived chain's fields
    std::shared_ptr<QueryResult> queryResult_ GUARDED_BY(chainMutex_);
};

}  // namespace VTN
