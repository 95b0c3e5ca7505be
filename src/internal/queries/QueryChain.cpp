/*
 * Provides the base behaviour of a chain: the four joins ignore their arguments and return an
 * empty pointer, without calling the delegate. The one piece of state served here is the current
 * result, read under the chain's mutex.
 */
#include "internal/queries/QueryChain.h"

namespace VTN {

QueryChain::QueryChain() = default;
QueryChain::~QueryChain() = default;

std::shared_ptr<QueryChain> QueryChain::join(std::shared_ptr<Container>, std::string,
                                             std::string, std::shared_ptr<ItemEventProtocol>) {
    return nullptr;
}

std::shared_ptr<QueryChain> QueryChain::join(std::shared_ptr<Container>, std::string,
                                             std::string, Filter,
                                             std::shared_ptr<ItemEventProtocol>) {
    return nullptr;
}

std::shared_ptr<QueryChain> QueryChain::join(std::shared_ptr<Container>, std::string,
                                             std::string, std::shared_ptr<Container>,
                                             std::shared_ptr<ItemEventProtocol>) {
    return nullptr;
}

std::shared_ptr<QueryChain> QueryChain::join(std::shared_ptr<Container>, std::string,
                                             std::string, Filter, std::shared_ptr<Container>,
                                             std::shared_ptr<ItemEventProtocol>) {
    return nullptr;
}

std::shared_ptr<QueryResult> QueryChain::getQueryResult() const {
    // The pointer is copied under the lock, so the caller's result stays alive even if another
    // thread replaces the chain's own.
    NIMB::MutexLock lock(chainMutex_);
    return queryResult_;
}

}  // namespace VTN
