#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtr/AclMap.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Filter.h"
#include "vtr/Handles.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/KeyValues.h"
#include "vtr/Object.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainExt.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/PublishSuccess.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Container;
}  // namespace VTN

namespace vtr {

// A container (folder) of the service: the account's root, a database's top container, one a
// query returned or one just created. Reads go to the internal container through vtr::Item.
// A value handle with the rules of vtr::Item.
//
// Each operation exists in three forms: with a delegate (returns at once; the outcome reaches
// the delegate on a library thread, a refusal on this thread before the call returns),
// throwing (waits; throws the delegate's Exception) and error-returning (waits; fills the
// error and returns an empty Optional, or for a query a failed chain). A failure names this
// container as it is named when the failure is written. A pending call keeps the container
// alive, not the session (see vtr::Vantrel for what a request still out reports when the
// session ends).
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
    // forms, its waiting forms giving the listing itself.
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
    // permission above 15 is refused before the call returns, and nothing is sent. `getAcl`
    // reads the list from the service (aclMap() shows it afterwards); a container the session
    // does not hold (after clearCache, say) is refused before the call returns. `share` gives
    // the user a share of the container and reports its id; `unShare` removes a share and
    // reports the service's answer.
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

    // --- Creation, uploads, move, rename and removal ---
    //
    // Uploads also take a progress function in their waiting forms, run on this thread before
    // the call returns; the form with a delegate reports progress to onChunkSent on the
    // transfer's thread.
    using CreateContainerDelegatePtr = std::shared_ptr<delegate::CreateContainerDelegate>;
    using CreateContainerError = delegate::CreateContainerDelegate::ErrorInfo;
    using CreateObjectDelegatePtr = std::shared_ptr<delegate::CreateObjectDelegate>;
    using CreateObjectError = delegate::CreateObjectDelegate::ErrorInfo;
    using UploadDelegatePtr = std::shared_ptr<delegate::UploadDelegate>;
    using UploadError = delegate::UploadDelegate::ErrorInfo;
    using MoveDelegatePtr = std::shared_ptr<delegate::container::MoveDelegate>;
    using MoveError = delegate::container::MoveDelegate::ErrorInfo;
    using RenameDelegatePtr = std::shared_ptr<delegate::container::RenameDelegate>;
    using RenameError = delegate::container::RenameDelegate::ErrorInfo;
    using RemoveDelegatePtr = std::shared_ptr<delegate::container::RemoveDelegate>;
    using RemoveError = delegate::container::RemoveDelegate::ErrorInfo;

    // A new container in this one. The form with a delegate returns the new container at
    // once, with a temporary id until the service confirms it (the same handle then shows
    // the service's id); the waiting forms return it confirmed. Creation in a container that
    // still waits for its own id waits for it.
    Container createContainer(const std::string& name, CreateContainerDelegatePtr delegate);
    delegate::CreateContainerDelegate::Success createContainer(const std::string& name);
    util::Optional<Container> createContainer(const std::string& name,
                                              CreateContainerError& error);
    // A new object without content, as createContainer. When the session already holds an
    // object of that name here, that object is the one created.
    Object createObject(std::string name, KeyValues keyValues, CreateObjectDelegatePtr delegate);
    Object createObject(std::string name, CreateObjectDelegatePtr delegate);
    Object createObject(std::string name, KeyValues keyValues);
    util::Optional<Object> createObject(std::string name, KeyValues keyValues,
                                        CreateObjectError& error);

    // A new object with the content of a local file or of a buffer. The file is `path`
    // alone (the object named after its last part; a bare name is read below "./"), or
    // `path` immediately followed by `name`: no separator is added, and an empty `path` is
    // the working folder. The file is sent as it is when the transfer starts, which may be
    // later than the call; progress counts against that length. A failed upload stored
    // nothing (but for kTransferFailed after the session's end, see ErrorCodes.h): a file
    // whose length changes while it is sent fails before its last byte goes. The buffer stays the
    // caller's: it is read on the transfer's thread, not copied, so keep it valid and
    // unchanged until the upload has reported. That report comes only once the transfer has
    // let go of the buffer, also when the session ends first. The forms with a delegate
    // return the new object at once, with a temporary id.
    Object upload(const std::string& path, UploadDelegatePtr delegate);
    Object upload(const std::string& name, const std::string& path, UploadDelegatePtr delegate);
    Object upload(const std::string& name, std::uint64_t size, const char* data,
                  UploadDelegatePtr delegate);
    Object upload(const std::string& path);
    Object upload(const std::string& path, delegate::ProgressEventFn&& progress);
    util::Optional<Object> upload(const std::string& path, UploadError& error);
    util::Optional<Object> upload(const std::string& path, delegate::ProgressEventFn&& progress,
                                  UploadError& error);
    Object upload(const std::string& name, const std::string& path);
    Object upload(const std::string& name, const std::string& path,
                  delegate::ProgressEventFn&& progress);
    util::Optional<Object> upload(const std::string& name, const std::string& path,
                                  UploadError& error);
    util::Optional<Object> upload(const std::string& name, const std::string& path,
                                  delegate::ProgressEventFn&& progress, UploadError& error);
    Object upload(const std::string& name, std::uint64_t size, const char* data);
    Object upload(const std::string& name, std::uint64_t size, const char* data,
                  delegate::ProgressEventFn&& progress);
    util::Optional<Object> upload(const std::string& name, std::uint64_t size, const char* data,
                                  UploadError& error);
    util::Optional<Object> upload(const std::string& name, std::uint64_t size, const char* data,
                                  delegate::ProgressEventFn&& progress, UploadError& error);

    // The handle shows the new parent (and the old one) or the new name as soon as the form
    // with a delegate returns. The account's root container is refused on this thread:
    // code 1 (move), 3 (rename) or 2 (remove), reason "Error"; so is renaming a container to
    // the root's name.
    void move(ContainerId destination, MoveDelegatePtr delegate);
    delegate::container::MoveDelegate::Success move(ContainerId destination);
    util::Optional<Container> move(ContainerId destination, MoveError& error);
    void rename(const std::string& name, RenameDelegatePtr delegate);
    delegate::container::RenameDelegate::Success rename(const std::string& name);
    util::Optional<Container> rename(const std::string& name, RenameError& error);
    void remove(RemoveDelegatePtr delegate);
    delegate::container::RemoveSuccess remove();
    util::Optional<delegate::container::RemoveSuccess> remove(RemoveError& error);
};

}  // namespace vtr
