#pragma once

#include <memory>
#include <string>

#include "vtr/AclMap.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Filter.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainExt.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/PublishSuccess.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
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

    // Access lists and shares.
    using SetAclDelegatePtr = std::shared_ptr<delegate::AclDelegate>;
    using GetAclDelegatePtr = std::shared_ptr<delegate::AclDelegate>;
    using ShareDelegatePtr = std::shared_ptr<delegate::ShareDelegate>;
    using UnShareDelegatePtr = std::shared_ptr<delegate::UnShareDelegate>;
    using SetAclError = delegate::AclDelegate::ErrorInfo;
    using GetAclError = delegate::AclDelegate::ErrorInfo;
    using ShareError = delegate::ShareDelegate::ErrorInfo;
    using UnShareError = delegate::UnShareDelegate::ErrorInfo;

    // Publishing.
    using PublishDelegatePtr = std::shared_ptr<delegate::PublishDelegate>;
    using UnPublishDelegatePtr = std::shared_ptr<delegate::UnPublishDelegate>;
    using UnSubscribeDelegatePtr = std::shared_ptr<delegate::UnSubscribeDelegate>;
    using PublishError = delegate::PublishDelegate::ErrorInfo;
    using UnPublishError = delegate::UnPublishDelegate::ErrorInfo;
    using UnSubscribeError = delegate::UnSubscribeDelegate::ErrorInfo;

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

    // Access lists and shares. `setAcl` gives the list to this container and to every
    // container and object below it, and reports once, when the whole tree has answered: the
    // list now in force, or the first failure (its detail says how many items failed). A
    // permission above 15 is refused. `getAcl` reads the list from the service (aclMap()
    // shows it afterwards); a container the session does not hold (after clearCache, say)
    // is refused before the call returns. `share` gives the user a share of the container and
    // reports its id; `unShare` removes a share and reports the service's answer. A failure
    // names the container as it is named when the failure is written.
    void setAcl(AclMap acl, SetAclDelegatePtr delegate);
    delegate::AclDelegate::Success setAcl(AclMap acl);
    util::Optional<AclMap> setAcl(AclMap acl, SetAclError& error);
    void getAcl(GetAclDelegatePtr delegate);
    delegate::AclDelegate::Success getAcl();
    util::Optional<AclMap> getAcl(GetAclError& error);
    void share(UserId userId, std::string description, ShareDelegatePtr delegate);
    delegate::ShareDelegate::Success share(UserId userId, std::string description);
    util::Optional<delegate::ShareSuccess> share(UserId userId, std::string description,
                                                 ShareError& error);
    void unShare(ShareId shareId, UnShareDelegatePtr delegate);
    delegate::UnShareDelegate::Success unShare(ShareId shareId);
    util::Optional<delegate::UnShareSuccess> unShare(ShareId shareId, UnShareError& error);

    // Publishing. `publish` makes the container a web share with the given access,
    // visibility, description and password (never written into a failure) and reports the
    // items now published. `unPublish` withdraws its publication and `unSubscribe` cancels
    // the subscription it came in by; each reports the publication or subscription id and
    // the item's id. Without a publication or subscription the request still goes out, with
    // id 0, and reports what the service answers.
    void publish(PublishAccess access, PublishVisibility visibility, std::string description,
                 std::string password, PublishDelegatePtr delegate);
    delegate::PublishSuccess publish(PublishAccess access, PublishVisibility visibility,
                                     std::string description, std::string password);
    util::Optional<delegate::PublishSuccess> publish(PublishAccess access,
                                                     PublishVisibility visibility,
                                                     std::string description,
                                                     std::string password, PublishError& error);
    void unPublish(UnPublishDelegatePtr delegate);
    delegate::UnPublishSuccess unPublish();
    util::Optional<delegate::UnPublishSuccess> unPublish(UnPublishError& error);
    void unSubscribe(UnSubscribeDelegatePtr delegate);
    delegate::UnSubscribeSuccess unSubscribe();
    util::Optional<delegate::UnSubscribeSuccess> unSubscribe(UnSubscribeError& error);
};

}  // namespace vtr
