/*
 * Gives read access to a stored item by forwarding queries to an internal VTN::Item and converting
 * the answers to public types. An Item holds a shared Impl, which holds the shared pointer to the
 * internal item; if either is missing, the handle is empty. The readers go through getVtnPeer(),
 * which checks both before dereferencing, while operator bool and the stream operator also accept
 * an empty handle.
 */
#include "vtr/Item.h"

#include <functional>
#include <utility>

#include "internal/model/Item.h"
#include "vtr/ItemImpl.h"
#include "vtr/Publish.h"
#include "vtr/Subscribe.h"
#include "vtr/VTN_ostream.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

Item::Impl::~Impl() = default;

// Names the item in failure texts: name docs with id 12 gives docs(12). Both parts are read from
// the internal item at each call; nothing is cached.
std::string Item::Impl::nameId() const {
    const VTN::Item& item = *peerPtr();
    return item.name() + "(" + std::to_string(item.id()) + ")";
}

// Rebuilds the map entry by entry because the value types differ; the casts keep the numeric
// values. The end hint suits ids arriving in ascending order, and a wrong hint would cost time,
// not correctness.
AclMap Item::Impl::transformVtnAclMap(NIMB::AclMap map) {
    AclMap result;
    for (const auto& [id, entry] : map) {
        result.emplace_hint(result.end(), id,
                            std::make_pair(static_cast<Permissions>(entry.first),
                                           static_cast<AclScope>(entry.second)));
    }
    return result;
}

// Reverse of transformVtnAclMap; the permissions go out as a 32-bit integer.
NIMB::AclMap Item::Impl::transformVtrAclMap(AclMap map) {
    NIMB::AclMap result;
    for (const auto& [id, entry] : map) {
        result.emplace_hint(result.end(), id,
                            std::make_pair(static_cast<std::int32_t>(entry.first),
                                           static_cast<NIMB::AclScope>(entry.second)));
    }
    return result;
}

Item::Item(std::shared_ptr<VTN::Item> item) : pImpl(std::make_shared<Impl>(std::move(item))) {}

// Shares an existing Impl, whereas the constructor above wraps the item in a new one.
Item::Item(std::shared_ptr<Impl> impl) : pImpl(std::move(impl)) {}

Item::Item(DefaultCtor) {}

Item::operator bool() const { return pImpl && pImpl->vtnPeerPtr; }

VTN::Item& Item::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Item", "*this");
    return *pImpl->vtnPeerPtr;
}

// The reference is to the pointer inside Impl, so assigning through it changes the item for every
// handle that shares this Impl.
std::shared_ptr<VTN::Item>& Item::getVtnPeerPtr() {
    detail::requireHandle(pImpl && pImpl->vtnPeerPtr, "vtr::Item", "vtnPeerPtr");
    return pImpl->vtnPeerPtr;
}

const std::shared_ptr<VTN::Item>& Item::getVtnPeerPtr() const {
    detail::requireHandle(pImpl && pImpl->vtnPeerPtr, "vtr::Item", "vtnPeerPtr");
    return pImpl->vtnPeerPtr;
}

std::map<std::uint64_t, std::vector<ShareData>> Item::getShareIds() const {
    std::map<std::uint64_t, std::vector<ShareData>> shares;
    for (const auto& [shareId, entries] : getVtnPeer().getShareIds()) {
        // Indexing creates the entry even when a share has no members, so its id is kept with an
        // empty list. Share 5 with entries 7 (user) and 9 (not a user) yields two ShareData under
        // key 5, in that order.
        std::vector<ShareData>& list = shares[shareId];
        list.reserve(entries.size());
        for (const NIMB::ShareData& entry : entries) {
            list.push_back(ShareData{entry.id, entry.isUser});
        }
    }
    return shares;
}

std::uint64_t Item::getShareFromUserId(std::uint64_t userId) const {
    return getVtnPeer().getShareFromUserId(userId);
}

std::uint64_t Item::getUserFromShareId(std::uint64_t shareId) const {
    return getVtnPeer().getUserFromShareId(shareId);
}

std::string Item::aclTag() const { return getVtnPeer().aclTag(); }
std::string Item::description() const { return getVtnPeer().description(); }
std::uint64_t Item::id() const { return getVtnPeer().id(); }
std::uint64_t Item::parentId() const { return getVtnPeer().parentId(); }
std::uint64_t Item::oldParentId() const { return getVtnPeer().oldParentId(); }
std::string Item::name() const { return getVtnPeer().name(); }
std::string Item::path() const { return getVtnPeer().path(); }
std::uint64_t Item::ownerId() const { return getVtnPeer().ownerId(); }
std::uint64_t Item::driveId() const { return getVtnPeer().driveId(); }
std::string Item::username() const { return getVtnPeer().username(); }
bool Item::idLoaded() const { return getVtnPeer().idLoaded(); }
bool Item::dataLoaded() const { return getVtnPeer().dataLoaded(); }
std::uint64_t Item::created() const { return getVtnPeer().created(); }
std::uint64_t Item::updated() const { return getVtnPeer().updated(); }
std::uint64_t Item::deleted() const { return getVtnPeer().deleted(); }
ItemType Item::type() const { return static_cast<ItemType>(getVtnPeer().type()); }

// Orders by the address of the internal item, not by id or name; std::less gives a total order
// even for unrelated objects. Two handles to the same internal item compare as equivalent. Both
// must be non-empty.
bool Item::operator<(const Item& other) const {
    return std::less<const VTN::Item*>()(&getVtnPeer(), &other.getVtnPeer());
}

Publish Item::getPublished() const { return Publish(getVtnPeer().getPublished()); }
// Builds the wrapper and tests it, so this agrees with what getPublished() returns.
bool Item::hasPublished() const { return static_cast<bool>(getPublished()); }
Subscribe Item::getSubscribe() const { return Subscribe(getVtnPeer().getSubscribe()); }
bool Item::hasSubscribe() const { return static_cast<bool>(getSubscribe()); }

AclMap Item::aclMap() const { return Impl::transformVtnAclMap(getVtnPeer().ACLMap()); }

std::ostream& operator<<(std::ostream& out, const Item& item) {
    if (!item) return out << "<<null>>";
    return out << item.getVtnPeerPtr();
}

}  // namespace vtr
