#pragma once

#include <memory>
#include <string>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Filter.h"
#include "vtr/Item.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainExt.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Container;
}  // namespace VTN

namespace vtr {

// A container (folder) of the service: the account's root, a database's top container, one a
// query returned or one just created. Reads go to the internal container through vtr::Item.
// A value handle with the rules of vtr::Item.
class VTR_EXPORT Container : public Item {
public:
    class Impl;

    using QueryDelegatePtr = std::shared_ptr<delegate::QueryDelegate>;
    using QueryError = delegate::QueryDelegate::ErrorInfo;
    using QueryJoinError = delegate::QueryDelegate::ErrorInfo;
    using SearchError = delegate::QueryDelegate::ErrorInfo;

    // The empty handle.
    explicit Container(DefaultCtor);
    // Over an internal container (moved in). An empty pointer gives a handle that has an
    // implementation but is false.
    explicit Container(std::shared_ptr<VTN::Container> container);

    Impl& getImpl() const;
    // The internal container, shared.
    std::shared_ptr<VTN::Container> getVtnPeerPtr() const;

    // Lookups in this container, as the session's from a container id (see Vantrel::query),
    // but `queryWithPath` resolves the path below this container and exists in all three
    // forms, its waiting forms giving the listing itself. A failure names the container as
    // it is named when the failure is written; a pending lookup keeps the container alive.
    QueryChain query(QueryDelegatePtr delegate);
    QueryChainExt query(delegate::QueryJoinDelegatePtr delegate);
    QueryChainSync query();
    QueryChainSync query(QueryJoinError& error);
    QueryChain query(Filter filter, QueryDelegatePtr delegate);
    QueryChainExt query(Filter filter, delegate::QueryJoinDelegatePtr delegate);
    QueryChainSync query(Filter filter);
    QueryChainSync query(Filter filter, QueryJoinError& error);
    QueryChain queryWithPath(std::string relativePath, delegate::QueryDelegatePtr delegate);
    QueryResult queryWithPath(std::string relativePath);
    util::Optional<QueryResult> queryWithPath(std::string relativePath, QueryError& error);
    QueryResult search(std::string tags, QueryDelegatePtr delegate);
    QueryResult search(std::string tags);
    util::Optional<QueryResult> search(std::string tags, QueryError& error);
    QueryResult search(Filter filter, QueryDelegatePtr delegate);
    delegate::QueryDelegate::Success search(Filter filter);
    util::Optional<QueryResult> search(Filter filter, SearchError& error);
};

}  // namespace vtr
