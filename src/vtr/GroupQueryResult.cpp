/*
 * Presents the result of a group search by forwarding to a shared internal result and wrapping the
 * groups and filter it returns in public types. The accessors pass through getVtnPeer(), which
 * requires a non-empty handle; operator bool and the stream operator work on an empty one too.
 */
#include "vtr/GroupQueryResult.h"

#include <utility>

#include "internal/model/Group.h"
#include "internal/queries/GroupQueryResult.h"
#include "vtr/detail/HandlesOf.h"
#include "vtr/detail/PeerHandle.h"

namespace vtr {

class GroupQueryResult::Impl : public detail::PeerImpl<std::shared_ptr<VTN::GroupQueryResult>> {
public:
    using PeerImpl::PeerImpl;
};

GroupQueryResult::GroupQueryResult(std::shared_ptr<VTN::GroupQueryResult> result)
    : pImpl(std::make_shared<Impl>(std::move(result))) {}

GroupQueryResult::GroupQueryResult(DefaultCtor) {}

GroupQueryResult::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::GroupQueryResult& GroupQueryResult::getVtnPeer() const {
    return detail::requirePeer(pImpl, "vtr::GroupQueryResult");
}

std::uint64_t GroupQueryResult::GroupsLoaded() const { return getVtnPeer().GroupsLoaded(); }
std::uint64_t GroupQueryResult::totalCount() const { return getVtnPeer().totalCount(); }
bool GroupQueryResult::containsGroup(GroupId id) const { return getVtnPeer().containsGroup(id); }
// The returned wrapper has an internal filter of its own, so changing it doesn't alter this
// result.
GroupFilter GroupQueryResult::filter() const { return GroupFilter(getVtnPeer().filter()); }

std::vector<Group> GroupQueryResult::getGroupsSnapshot() const {
    return detail::handlesOf<Group>(getVtnPeer().getGroupsSnapshot());
}

// Prints the address of the internal result, not its contents. An empty handle prints as a null
// pointer, because the peer is tested here and not demanded through getVtnPeer().
std::ostream& operator<<(std::ostream& out, const GroupQueryResult& result) {
    const void* peer = detail::holdsPeer(result.pImpl) ? result.pImpl->peer.get() : nullptr;
    return out << peer;
}

}  // namespace vtr
