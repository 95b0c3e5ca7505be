/*
 * Offers joins that take no delegate and report to the QueryJoinDelegate given with the query.
 * Each overload records its own signature with delegateFrom() and then makes the matching
 * QueryChain join with a null delegate; the base join takes the signature to name its failures and
 * reports to the chain's joinReceiver. The two calls must follow each other on one thread, since
 * the signature travels in a thread_local slot. The receiver is passed on to the chain a join
 * returns, so a row of joins reports to one delegate.
 */
#include "vtr/QueryChainExt.h"

#include <utility>

#include "vtr/Container.h"
#include "vtr/Filter.h"

namespace vtr {

namespace {

namespace ext_signature {
// delegateFrom() keeps just the pointer, so these texts need static storage.
constexpr const char* kJoin =
    "vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string)";
constexpr const char* kJoinConstraints =
    "vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
    "vtr::Filter)";
constexpr const char* kJoinForResults =
    "vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
    "vtr::Container)";
constexpr const char* kJoinBoth =
    "vtr::QueryChainExt vtr::QueryChainExt::join(vtr::Container, std::string, std::string, "
    "vtr::Filter, vtr::Container)";
}  // namespace ext_signature

}  // namespace

QueryChainExt::QueryChainExt(QueryChain&& chain) : QueryChain(std::move(chain)) {}

// Each makes the base join of its shape without a delegate, on behalf of its own ext_signature.
QueryChainExt QueryChainExt::join(Container containerToQuery, std::string key1,
                                  std::string key2) {
    // Has to come first: with no signature recorded, the base join refuses a null delegate with
    // QueryChain::Exception.
    delegateFrom(ext_signature::kJoin);
    return QueryChainExt(QueryChain::join(std::move(containerToQuery), std::move(key1),
                                          std::move(key2), JoinDelegatePtr()));
}

QueryChainExt QueryChainExt::join(Container containerToQuery, std::string key1, std::string key2,
                                  Filter constraints) {
    delegateFrom(ext_signature::kJoinConstraints);
    return QueryChainExt(QueryChain::join(std::move(containerToQuery), std::move(key1),
                                          std::move(key2), std::move(constraints),
                                          JoinDelegatePtr()));
}

QueryChainExt QueryChainExt::join(Container containerToQuery, std::string key1, std::string key2,
                                  Container containerForResults) {
    delegateFrom(ext_signature::kJoinForResults);
    return QueryChainExt(QueryChain::join(std::move(containerToQuery), std::move(key1),
                                          std::move(key2), std::move(containerForResults),
                                          JoinDelegatePtr()));
}

QueryChainExt QueryChainExt::join(Container containerToQuery, std::string key1, std::string key2,
                                  Filter constraints, Container containerForResults) {
    // The base join takes the signature before its other checks, so a join they refuse leaves none
    // behind for the next one.
    delegateFrom(ext_signature::kJoinBoth);
    return QueryChainExt(QueryChain::join(std::move(containerToQuery), std::move(key1),
                                          std::move(key2), std::move(constraints),
                                          std::move(containerForResults), JoinDelegatePtr()));
}

}  // namespace vtr
