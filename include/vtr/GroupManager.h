#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Group.h"
#include "vtr/GroupFilter.h"
#include "vtr/GroupQueryResult.h"
#include "vtr/Ids.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class GroupManager;
}  // namespace VTN

namespace vtr {

// The session's groups: listing the user's groups and searching groups.
//
//     std::vector<vtr::Group> mine = session.groupManager().listGroups();     // waits; throws
//
// Each operation exists in the three forms of vtr::Group.
//
// Made by vtr::Vantrel::groupManager() around the session's own manager, which it does not
// own and does not keep alive: once the session has ended, each operation sends nothing and
// reports "Session has ended" before it returns, and getTenantId() is 0. A value handle:
// copies share one implementation. Any use of an empty handle other than operator bool, copy,
// assignment and destruction throws std::logic_error; a null delegate std::invalid_argument.
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT GroupManager {
public:
    class Impl;

    using ListGroupsDelegatePtr = std::shared_ptr<delegate::ListGroupsDelegate>;
    using ListGroupsError = delegate::ListGroupsDelegate::ErrorInfo;
    using SearchGroupsDelegatePtr = std::shared_ptr<delegate::SearchGroupsDelegate>;
    using SearchGroupsError = delegate::SearchGroupsDelegate::ErrorInfo;

    explicit GroupManager(VTN::GroupManager& manager);
    // The empty handle.
    explicit GroupManager(DefaultCtor);

    explicit operator bool() const;

    VTN::GroupManager& getVtnPeer() const;

    // The groups the user belongs to: those of the log-in and those created or joined since,
    // once the service has confirmed it (a creation or join still waiting is not listed).
    void listGroups(ListGroupsDelegatePtr delegate);
    std::vector<Group> listGroups();
    util::Optional<std::vector<Group>> listGroups(ListGroupsError& error);

    // Groups below `groupId` that match the filter; 0 searches below the tenant's group. The
    // result holds groups of its own (see vtr::GroupQueryResult).
    void searchGroups(GroupFilter filter, SearchGroupsDelegatePtr delegate, GroupId groupId);
    delegate::SearchGroupsDelegate::Success searchGroups(GroupFilter filter, GroupId groupId);
    util::Optional<GroupQueryResult> searchGroups(GroupFilter filter, GroupId groupId,
                                                  SearchGroupsError& error);

    // The id of the tenant's group.
    std::uint64_t getTenantId() const;

private:
    Impl& impl() const;

    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
