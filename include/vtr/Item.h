#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vtr/AclMap.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/ItemType.h"
#include "vtr/Publish.h"
#include "vtr/ShareData.h"
#include "vtr/Subscribe.h"

namespace VTN {
class Item;
}  // namespace VTN

namespace vtr {

// A stored item (container or object): the base of vtr::Container and vtr::Object and the
// element of mixed item lists. A value handle: copies share one implementation, which holds
// the session's internal item. Every read goes to that item at the moment of the call, so a
// handle shows confirmations and pushed changes as the session applies them; each read is a
// copy taken under the item's own lock.
//
// A handle keeps its item, not the session: reads go on working after the session has ended.
// An operation of vtr::Container or vtr::Object started once the last vtr::Vantrel handle is
// gone sends nothing and reports errorCodes::kSessionEnded ("Client Error", "Session has
// ended") before it returns, in each of its forms (see vtr::Vantrel).
//
// Any use of an empty handle other than operator bool, copy, assignment and destruction
// throws std::logic_error.
//
// Thread safety: a handle may be read from several threads; each copy is used by one
// thread at a time, as with std::shared_ptr.
class VTR_EXPORT Item {
public:
    class Impl;

    // Over an internal item (moved in).
    explicit Item(std::shared_ptr<VTN::Item> item);
    // Over an implementation the derived handles made (moved in).
    explicit Item(std::shared_ptr<Impl> impl);
    // The empty handle.
    explicit Item(DefaultCtor);

    // True when the handle holds an internal item. A container or object made over an
    // empty internal pointer (a cast of the other kind) has an implementation and is false.
    explicit operator bool() const;

    VTN::Item& getVtnPeer() const;
    // The implementation's pointer to the internal item, for calls that share ownership.
    std::shared_ptr<VTN::Item>& getVtnPeerPtr();
    const std::shared_ptr<VTN::Item>& getVtnPeerPtr() const;
    // The implementation as the derived handle's own Impl class.
    template <typename ImplT>
    ImplT& castImpl() const;

    // Share id -> the users and groups the item is shared with under it.
    std::map<std::uint64_t, std::vector<ShareData>> getShareIds() const;
    // The first share (in share-id order) listing the user; 0 when none does.
    std::uint64_t getShareFromUserId(std::uint64_t userId) const;
    // The last user or group listed under the share; 0 for an unknown or empty share.
    std::uint64_t getUserFromShareId(std::uint64_t shareId) const;
    std::string aclTag() const;
    std::string description() const;
    std::uint64_t id() const;
    std::uint64_t parentId() const;
    // The parent before the last move.
    std::uint64_t oldParentId() const;
    std::string name() const;
    std::string path() const;
    std::uint64_t ownerId() const;
    std::uint64_t driveId() const;
    std::string username() const;
    // The id is the service's, not a temporary one.
    bool idLoaded() const;
    bool dataLoaded() const;
    // Seconds since 1970-01-01 UTC.
    std::uint64_t created() const;
    std::uint64_t updated() const;
    std::uint64_t deleted() const;
    ItemType type() const;
    // Orders handles by the internal item they hold: two handles of one item are
    // equivalent, handles of different items are not, so a set holds each item once.
    bool operator<(const Item& other) const;
    // The item's publication; false when it has none.
    Publish getPublished() const;
    bool hasPublished() const;
    // The item's subscription; false when it has none.
    Subscribe getSubscribe() const;
    bool hasSubscribe() const;
    // The access list as the last access-list answer left it; empty before any.
    AclMap aclMap() const;

protected:
    std::shared_ptr<Impl> pImpl;
};

// The internal item's fields ("{name=\"docs\", id=42, ...}"), or "<<null>>" for an empty
// handle.
VTR_EXPORT std::ostream& operator<<(std::ostream& out, const Item& item);

}  // namespace vtr
