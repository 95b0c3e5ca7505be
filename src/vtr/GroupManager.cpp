/*
 * Lists and searches a session's groups, each in three forms: reporting to a delegate, waiting and
 * throwing, or waiting and filling an error. The public methods pick the signature text of their
 * form and pass it to Impl, where the waiting forms run the asynchronous one through
 * detail::runSync. The asynchronous form puts the failure text and signature into a Context, has
 * the delegate wrapped in an adapter, and makes the internal call through start(), which enters
 * the session first.
 */
#include "vtr/GroupManager.h"

#include <ostream>
#include <string>
#include <utility>

#include "internal/queries/GroupFilter.h"
#include "internal/collaboration/GroupManager.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/GroupAdapters.h"
#include "vtr/detail/PeerHandle.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/SessionReach.h"
#include "vtr/detail/TextRefusal.h"

namespace vtr {

namespace {

using Signatures = const char* const[3];

// Indexed by kAsync, kThrowing and kErrorReturning, so the rows must stay in this order: delegate
// form, value form, Optional form. The chosen row becomes the fnName of the call's Context.
constexpr Signatures kListGroups = {
    "void vtr::GroupManager::listGroups(vtr::GroupManager::ListGroupsDelegatePtr)",
    "std::vector<vtr::Group> vtr::GroupManager::listGroups()",
    "vtr::util::Optional<std::vector<vtr::Group> > "
    "vtr::GroupManager::listGroups(vtr::GroupManager::ListGroupsError&)",
};
// Same row order as kListGroups. Adjacent literals join into one string, so a lost comma between
// rows would merge two signatures and leave the last pointer null.
constexpr Signatures kSearchGroups = {
    "void vtr::GroupManager::searchGroups(vtr::GroupFilter, "
    "vtr::GroupManager::SearchGroupsDelegatePtr, vtr::GroupId)",
    "vtr::delegate::SearchGroupsDelegate::Success vtr::GroupManager::searchGroups("
    "vtr::GroupFilter, vtr::GroupId)",
    "vtr::util::Optional<vtr::GroupQueryResult> vtr::GroupManager::searchGroups("
    "vtr::GroupFilter, vtr::GroupId, vtr::GroupManager::SearchGroupsError&)",
};

// 26 characters, the last a lone double quote: the text as callers match it.
constexpr const char* kListGroupsText = "Failed to list groups...=\"";

}  // namespace

// Each operation written once, asynchronously; the waiting forms run it. The manager is
// reached through the session's link: once the session has ended an operation reports
// "Session has ended" before it returns.
//
// Thread safety: no state besides the manager and the link, both safe for concurrent use.
class GroupManager::Impl : public detail::PeerImpl<VTN::GroupManager*> {
public:
    // The link is taken from the manager here, so the manager must be alive at construction.
    explicit Impl(VTN::GroupManager* manager)
        : PeerImpl(manager), session(detail::sessionOf(*manager)) {}

    // fnName points at a literal in the tables above, so it stays valid however late the Context
    // is used.
    void listGroupsAsync(ListGroupsDelegatePtr delegate, const char* fnName) {
        util::Context context([](std::ostream& out) { out << kListGroupsText; }, fnName);
        detail::startGroupCall<detail::ListGroupsAdapter>(
            std::move(delegate), std::move(context),
            [&](auto adapter) { start(std::move(adapter), [&](auto a) { peer->listGroups(a); }); });
    }
    util::Optional<std::vector<Group>> listGroupsSync(ListGroupsError* error,
                                                      const char* fnName) {
        return detail::runSync<delegate::ListGroupsDelegate>(
            error, [&](auto waiting) { listGroupsAsync(std::move(waiting), fnName); });
    }

    void searchGroupsAsync(const GroupFilter& filter, SearchGroupsDelegatePtr delegate,
                           GroupId groupId, const char* fnName) {
        // The writer owns a copy of the query because it may run after the caller's filter is
        // gone. A query of dev and a group id of 7 give: Failed to search groups with query="dev",
        // and groupId="7".
        util::Context context(
            [query = filter.getQuery(), groupId](std::ostream& out) {
                out << "Failed to search groups with query=\"" << query << "\", and groupId=\""
                    << groupId << '"';
            },
            fnName);
        const VTN::GroupFilter& texts = filter.getVtnPeer();
        // This check must come before the delegate and context are moved into the call below,
        // since a refusal needs both. Each text is paired with the label that names it, and a
        // refused search never reaches the manager.
        if (detail::refused(delegate, context,
                            detail::uncarriedText({{"filter.query", texts.getQuery()},
                                                   {"filter.filter", texts.getFilter()}}))) {
            return;
        }
        detail::startGroupCall<detail::SearchGroupsAdapter>(
            std::move(delegate), std::move(context), [&](auto adapter) {
                start(std::move(adapter), [&](auto a) {
                    // The internal call gets its own copy of the filter, so the caller's filter is
                    // left as it was.
                    peer->searchGroups(VTN::GroupFilter(filter.getVtnPeer()), a, groupId);
                });
            });
    }
    util::Optional<GroupQueryResult> searchGroupsSync(const GroupFilter& filter, GroupId groupId,
                                                      SearchGroupsError* error,
                                                      const char* fnName) {
        return detail::runSync<delegate::SearchGroupsDelegate>(error, [&](auto waiting) {
            searchGroupsAsync(filter, std::move(waiting), groupId, fnName);
        });
    }

    // 0 once the session has ended.
    std::uint64_t tenantId() const {
        std::uint64_t id = 0;
        // The callback writes to a local by reference, so it has to run before startInSession
        // returns; if it is not run, id keeps its 0.
        detail::startInSession(session, [&] { id = peer->getTenantId(); });
        return id;
    }

private:
    // The call gets a copy of the adapter pointer, not the pointer itself, so that this function
    // still holds the adapter when the session can't be entered and can report the end through it.
    template <typename Call>
    void start(std::shared_ptr<VTN::GroupEventProtocol> adapter, Call&& call) {
        if (!detail::startInSession(session, [&] { call(adapter); })) {
            VTN::GroupManagerInternal::reportEnded(adapter);
        }
    }

    const detail::SessionLink session;
};

GroupManager::GroupManager(VTN::GroupManager& manager) : pImpl(std::make_shared<Impl>(&manager)) {}

// Leaves pImpl null, which is the state that operator bool reports as false.
GroupManager::GroupManager(DefaultCtor) {}

GroupManager::operator bool() const { return detail::holdsPeer(pImpl); }

VTN::GroupManager& GroupManager::getVtnPeer() const {
    return detail::requirePeer(pImpl, "vtr::GroupManager");
}

GroupManager::Impl& GroupManager::impl() const {
    return detail::requireImpl(pImpl, "vtr::GroupManager");
}

void GroupManager::listGroups(ListGroupsDelegatePtr d) {
    impl().listGroupsAsync(std::move(d), kListGroups[kAsync]);
}

// A null error selects the throwing form; value() then unwraps the Optional that both waiting
// forms share.
std::vector<Group> GroupManager::listGroups() {
    return impl().listGroupsSync(nullptr, kListGroups[kThrowing]).value();
}

util::Optional<std::vector<Group>> GroupManager::listGroups(ListGroupsError& e) {
    return impl().listGroupsSync(&e, kListGroups[kErrorReturning]);
}

// The filter is taken by value but passed on by reference, so it lives only until this method
// returns. Whatever outlasts the call must hold a copy.
void GroupManager::searchGroups(GroupFilter f, SearchGroupsDelegatePtr d, GroupId g) {
    impl().searchGroupsAsync(f, std::move(d), g, kSearchGroups[kAsync]);
}

delegate::SearchGroupsDelegate::Success GroupManager::searchGroups(GroupFilter f, GroupId g) {
    return impl().searchGroupsSync(f, g, nullptr, kSearchGroups[kThrowing]).value();
}

util::Optional<GroupQueryResult> GroupManager::searchGroups(GroupFilter f, GroupId g,
                                                            SearchGroupsError& e) {
    return impl().searchGroupsSync(f, g, &e, kSearchGroups[kErrorReturning]);
}

std::uint64_t GroupManager::getTenantId() const { return impl().tenantId(); }

}  // namespace vtr
