#pragma once

#include <cstdint>
#include <memory>

#include "internal/items/ItemInternal.h"
#include "internal/queries/FilterInternal.h"
#include "internal/queries/GroupFilter.h"
#include "records/Group.h"
#include "records/Member.h"
#include "records/RecordPart.h"
#include "services/AclScope.h"

namespace VTN {

class APIEventProtocol;
class GroupEventProtocol;
class GroupInternal;
class Item;
class ItemDataEventProtocol;
class ItemEventProtocol;
class PublishEventProtocol;
class QueryChainInternal;
class Role;
class ShareEventProtocol;
class SubscribeEventProtocol;
class TransferDownloadEventProtocol;
class TransferUploadEventProtocol;

// What the answer of one request will need, kept under the request's operation id from the
// moment it is sent until its answer is handled: the caller's delegate, a snapshot of the
// item, the query's filter and chain, group or member data, an access list, ids and the kind
// of request (`persistenceOperation`, codes below).
//
// A plain value: copies share the pointed-to item, delegates and chain. Callers synchronise;
// the change manager copies records in and out under its lock.
class Change {
public:
    // Kinds of request. The web-service operation of a metadata save carries 52, its record 13.
    static constexpr std::uint32_t kNone = 0;
    static constexpr std::uint32_t kCreate = 2;
    static constexpr std::uint32_t kLogin = 3;
    static constexpr std::uint32_t kMove = 4;
    static constexpr std::uint32_t kRemove = 5;
    static constexpr std::uint32_t kRename = 6;
    static constexpr std::uint32_t kRestore = 7;
    static constexpr std::uint32_t kQuery = 9;
    static constexpr std::uint32_t kListGroups = 10;
    static constexpr std::uint32_t kUpload = 11;
    static constexpr std::uint32_t kDownload = 12;
    static constexpr std::uint32_t kSaveMetadata = 13;
    static constexpr std::uint32_t kCreateShare = 14;
    static constexpr std::uint32_t kDeleteShare = 18;
    static constexpr std::uint32_t kGetStreams = 51;
    // States of a request.
    static constexpr std::uint32_t kPending = 1;
    static constexpr std::uint32_t kFailed = 3;

    Change();
    Change(std::uint64_t parentId, std::uint64_t id, std::uint32_t operation, std::uint32_t state,
           std::shared_ptr<Item> item);
    Change(std::uint64_t parentId, std::uint64_t id, std::uint32_t operation, std::uint32_t state);
    Change(std::uint64_t parentId, std::uint64_t id, std::uint32_t operation,
           NIMB::Member member, std::uint32_t state);
    Change(NIMB::Group group, std::uint64_t parentId, std::uint64_t id, std::uint32_t operation,
           std::uint32_t state);

    std::uint64_t itemId() const { return itemId_; }
    void itemId(std::uint64_t value) { itemId_ = value; }
    std::int32_t itemType() const { return itemType_; }
    void itemType(std::int32_t value) { itemType_ = value; }
    std::uint64_t parentId() const { return parentId_; }
    void parentId(std::uint64_t value) { parentId_ = value; }
    std::uint64_t id() const { return id_; }
    void id(std::uint64_t value) { id_ = value; }
    std::uint32_t persistenceOperation() const { return persistenceOperation_; }
    void persistenceOperation(std::uint32_t value) { persistenceOperation_ = value; }
    std::uint32_t persistenceState() const { return persistenceState_; }
    void persistenceState(std::uint32_t value) { persistenceState_ = value; }
    // Whether the request serves an access-list update.
    bool setACL() const { return aclUpdate_; }
    void setACL(bool value) { aclUpdate_ = value; }
    NIMB::AclMap ACL() const { return acl_; }
    void ACL(NIMB::AclMap map) { acl_ = std::move(map); }
    GroupFilter getGroupFilter() const { return groupFilter_.read(); }

    // The group, member and filters only the requests about groups, members and listings
    // carry (see NIMB::RecordPart): read through a const record, made by the first writer; a
    // burst of creations queues thousands of records that carry none of them.
    const NIMB::Group& group() const { return group_.read(); }
    NIMB::Group& group() { return group_.write(); }
    const NIMB::Member& member() const { return member_.read(); }
    NIMB::Member& member() { return member_.write(); }
    const FilterInternal& filter() const { return filter_.read(); }
    FilterInternal& filter() { return filter_.write(); }
    const GroupFilter& groupFilter() const { return groupFilter_.read(); }
    GroupFilter& groupFilter() { return groupFilter_.write(); }

    std::shared_ptr<ItemEventProtocol> itemDelegate;
    std::shared_ptr<ShareEventProtocol> shareDelegate;
    std::shared_ptr<GroupEventProtocol> groupDelegate;
    std::shared_ptr<ItemDataEventProtocol> itemDataDelegate;
    std::shared_ptr<TransferUploadEventProtocol> uploadDelegate;
    std::shared_ptr<TransferDownloadEventProtocol> downloadDelegate;
    std::shared_ptr<APIEventProtocol> apiDelegate;
    std::shared_ptr<PublishEventProtocol> publishDelegate;
    std::shared_ptr<SubscribeEventProtocol> subscribeDelegate;
    std::shared_ptr<Item> item;  // a snapshot of the item; for queries the container queried
    std::shared_ptr<QueryChainInternal> queryChain;
    std::uint64_t roleId = 0;
    std::shared_ptr<Role> role;
    // The change brought its item (back) into the cache: undoing it takes the item out again.
    // A join that made the group it joins: its refusal forgets the group.
    bool cachedTheItem = false;
    // A group's rename: the group asked about, which its success reports even when a removal
    // answered first has let it go, and the name it replaced, which its refusal puts back.
    std::shared_ptr<GroupInternal> renamedGroup;
    std::string nameBefore;
    // The item the caller made the request through, when the cache holds another for it (a
    // copy it took back) or none (a handle kept across a clearing, or made without the
    // cache): a refusal puts back on it what it puts back on a cached item.
    std::weak_ptr<ItemInternal> handle;
    // The item that waits for the request to come back on the push ports (ServiceOrder),
    // wherever it is when the answer comes: a refusal ends that wait on it, in the cache or
    // out of it (taken out by a removal meanwhile, say), so that nothing waits for a change
    // the service never made.
    std::weak_ptr<ItemInternal> awaitsPush;
    // The request makes its item (a creation, an upload without a stream), as its operation's
    // footprint says when the record is stored: refused, the item it made leaves the cache,
    // and its answer gives the item the server's id and record.
    bool makesItsItem = false;
    // The server id the push ports told this request's item under while it was out (0: not
    // told): the service made the change, so its answer, or a failure that lost it, does what
    // the success does: a creation's item takes that id, a removal's item leaves
    // (RemoteChanges::creationToldBack, ownRemovalToldBack).
    std::uint64_t toldBackAs = 0;
    // The cached document whose place in the listings the call gave its item (a creation or
    // an upload under a name the cache held), 0 when none: an answer naming another document
    // made a new one beside it (ItemConfirmations::documentBesideNew).
    std::uint64_t tookPlaceOf = 0;
    // A rename, move or key-value save: the item as the request asks it to be. Its success
    // puts those values back over an answer that crossed the request.
    std::shared_ptr<Item> requested;
    // The edit clock when the record was made, which is when its request is built: a record
    // the answer brings does not undo a local edit made after it.
    std::uint64_t builtAt = ItemInternal::editClock();

private:
    NIMB::RecordPart<NIMB::Group> group_;
    NIMB::RecordPart<NIMB::Member> member_;
    NIMB::RecordPart<FilterInternal> filter_;
    NIMB::RecordPart<GroupFilter> groupFilter_;
    bool aclUpdate_ = false;
    NIMB::AclMap acl_;
    std::uint64_t itemId_ = 0;
    // For queries and loads the container queried; 0 when the request names none.
    std::uint64_t parentId_ = 0;
    std::uint64_t id_ = 0;  // the operation id the record is stored under
    std::int32_t itemType_ = -1;  // -1: not given
    std::uint32_t persistenceState_ = 0;
    std::uint32_t persistenceOperation_ = 0;
};

}  // namespace VTN
