/*
 * Applies the service's answers to group requests and works out what the caller hears. Each
 * handler passes `manager_.answer` a lambda that receives the `Change` kept for that request id,
 * updates the held groups, a role or the inbox where the answer calls for it, and returns a `Tell`
 * that only makes the callback. The outer lambdas capture by reference, so they must run before
 * their handler returns. A `Tell` runs later, so it copies the locals it needs and refers only to
 * the `Change`, which has to outlive it. Names and ids the answer leaves out come from that
 * `Change`.
 */
#include "internal/collaboration/GroupAnswers.h"

#include <map>

#include "internal/collaboration/GroupInternal.h"
#include "internal/collaboration/GroupInviteInternal.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/collaboration/MemberInternal.h"
#include "internal/collaboration/Role.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/queries/GroupQueryResultInternal.h"
#include "records/OperationCode.h"

namespace VTN {

namespace {

namespace Code = NIMB::OperationCode;
using Forget = HeldGroups::Forget;
using Match = HeldGroups::Match;

// The service's codes for a group it does not know and for a membership it already has: an
// invitation to such a group is of no further use.
constexpr std::uint32_t kNotFound = 404;
// A refused role creation is tested against this code too; there it changes only the message.
constexpr std::uint32_t kConflict = 409;

}  // namespace

GroupAnswers::GroupAnswers(GroupManagerInternal& manager, HeldGroups& held, GroupInbox& inbox)
    : manager_(manager), held_(held), inbox_(inbox) {}

std::shared_ptr<NIMB::TransferStop> GroupAnswers::transferStop() { return manager_.stop_; }

void GroupAnswers::onGroupAdded(std::uint64_t id, std::uint32_t,
                                std::vector<NIMB::Group> groups) {
    // The group was held under the id in the request, and the service may answer with another, so
    // its record is looked up by the asked name. A group held as 7 and answered as 42 gives
    // `creationAnswered(7, 42, ...)`; when the group is no longer held or no record fits, both ids
    // are 7.
    manager_.answer(id, [&](Change& change) {
        const std::uint64_t asked = change.group().id;
        const std::string& askedName = change.group().name;
        const auto group = held_.find(asked);
        const NIMB::Group* made =
            group ? HeldGroups::answerFor(*group, groups, Match::Name, askedName) : nullptr;
        // The match is handed over as a callback, so `creationAnswered` decides at which point of
        // its own work the held group takes on the answer's record.
        held_.creationAnswered(asked, made != nullptr ? made->id : asked,
                               [&] { held_.matchAnswer(group, groups, Match::Name, askedName); });
        // The id is read from the group again, after the match, because the one it was asked under
        // may have been replaced. If no group was held, the asked id is looked up once more and
        // the caller may be told null.
        const auto named = held_.find(group ? group->id() : asked);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onGroupAdded(named); });
    });
}

void GroupAnswers::onMemberJoinGroup(std::uint64_t id, std::vector<NIMB::Group> groups,
                                     std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        // When the group is no longer held, neither the store nor the inbox changes, and the
        // caller is told a null group.
        const auto group = held_.find(change.group().id);
        if (group) {
            const bool matched = held_.matchAnswer(group, groups, Match::Id, std::string());
            // A join the service took uses up the invitations to the group; and the answer
            // may name the group only by id, without its folder, as the invitation did.
            std::map<std::string, std::shared_ptr<GroupInviteInternal>> invites =
                inbox_.invitations();
            std::string usedKey;
            std::shared_ptr<GroupInviteInternal> used;
            for (auto& record : groups) {
                for (const auto& [key, invite] : invites) {
                    if (invite->getGroupId() == record.id) {
                        // An answer that did not match the held group still counts as a join if an
                        // invitation names the same group id: the record is marked joined, written
                        // to the held group and listed, so that a later `onListGroups` can include
                        // it.
                        if (!matched) {
                            record.joined = true;
                            held_.update(group, record);
                            held_.list(group);
                        }
                        usedKey = key;
                        used = invite;
                    }
                }
            }
            // Done after the loops, once the held group is up to date. A join without an
            // invitation leaves the inbox alone.
            if (used) {
                inbox_.usedUp(usedKey, used);
            }
        }
        return Tell([=](VTN::GroupEventProtocol& d) { d.onMemberJoinGroup(group); });
    });
}

void GroupAnswers::onGroupRemoved(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        // Removal takes the groups below out of the store too, while leaving a group drops just
        // that one. The id and name told afterwards come from the request, so they do not depend
        // on the group still being held.
        held_.forget(change.group().id, Forget::WithGroupsBelow);
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onGroupRemoved(change.group().id, change.group().name);
        });
    });
}

void GroupAnswers::onMemberLeaveGroup(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        held_.forget(change.group().id, Forget::Alone);
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberLeaveGroup(change.group().name, change.group().id);
        });
    });
}

void GroupAnswers::onGroupRenamed(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        // The group kept with the request comes first, because a lookup by id finds nothing once
        // the group has left the store. No name is written here: only a refusal touches it, when
        // `onGroupError` puts the earlier one back.
        const std::shared_ptr<Group> group =
            change.renamedGroup ? change.renamedGroup : held_.find(change.group().id);
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onGroupRenamed(group, change.group().name);
        });
    });
}

void GroupAnswers::onListGroups(std::uint64_t id, std::vector<NIMB::Group>) {
    // The service has no listing of its own: the groups are those the user belongs to, as the
    // log-in and the confirmed creations and joins told. A creation or join still waiting for
    // its answer is held, not listed.
    manager_.answer(id, [&](Change&) {
        // Taken while the answer is applied, so the caller hears the list as it stood then, even
        // if groups come or go before the `Tell` runs.
        std::vector<std::shared_ptr<Group>> listed = held_.listed();
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListGroups(listed); });
    });
}

// Makes one object per record, in the order of the answer. Each is handed a weak pointer to the
// manager, which by itself does not keep the manager alive for as long as the caller holds a
// member.
std::vector<std::shared_ptr<Member>> GroupAnswers::memberObjects(
    const std::vector<NIMB::Member>& members, std::uint64_t groupId) {
    std::vector<std::shared_ptr<Member>> made;
    made.reserve(members.size());
    for (const auto& member : members) {
        made.push_back(
            std::make_shared<MemberInternal>(member, groupId, manager_.weak_from_this()));
    }
    return made;
}

void GroupAnswers::onListMembers(std::uint64_t id, std::uint32_t,
                                 std::vector<NIMB::Member> members) {
    manager_.answer(id, [&](Change& change) {
        std::vector<std::shared_ptr<Member>> listed = memberObjects(members, change.group().id);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListMembers(listed); });
    });
}

void GroupAnswers::onListBannedMembers(std::uint64_t id,
                                       std::vector<NIMB::Member> members) {
    manager_.answer(id, [&](Change& change) {
        std::vector<std::shared_ptr<Member>> listed = memberObjects(members, change.group().id);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListBannedMembers(listed); });
    });
}

void GroupAnswers::onListRoleMembers(std::uint64_t id, std::uint32_t,
                                     std::vector<NIMB::Member> members) {
    manager_.answer(id, [&](Change&) {
        // A role's listing does not say which group the members are in.
        std::vector<std::shared_ptr<Member>> listed = memberObjects(members, 0);
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListRoleMembers(listed); });
    });
}

void GroupAnswers::onListRoles(std::uint64_t id, std::uint32_t,
                               std::unordered_map<std::uint64_t, std::string> roles) {
    manager_.answer(id, [&](Change& change) {
        // The answer's map has no defined order, so it is copied into one sorted by id: roles 9
        // and 3 are listed as 3, then 9.
        std::map<std::uint64_t, std::string> ordered(roles.begin(), roles.end());
        std::vector<std::shared_ptr<Role>> listed;
        for (auto& [roleId, name] : ordered) {
            listed.push_back(
                std::make_shared<Role>(std::move(name), roleId, change.group().id,
                                       manager_.weak_from_this()));
        }
        // The listing replaces what the group held; a group not held still gets its answer.
        if (const auto group = held_.find(change.group().id)) {
            // The group is handed the same `Role` objects the caller is told of, not copies of
            // them.
            group->roles(listed);
        }
        return Tell([=](VTN::GroupEventProtocol& d) { d.onListRoles(listed); });
    });
}

void GroupAnswers::onRoleCreated(std::uint64_t id, std::uint32_t, std::uint64_t roleId) {
    manager_.answer(id, [&](Change& change) {
        // The role kept with the request gets its id here, so that it is set by the time the
        // callback runs. Without such a role the callback is given null.
        if (change.role) {
            change.role->id(roleId);
        }
        return Tell([=, &change](VTN::GroupEventProtocol& d) { d.onRoleCreated(change.role); });
    });
}

void GroupAnswers::onRoleRemoved(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        // The answer carries no role id, so the one in the request is told.
        return Tell([=, &change](VTN::GroupEventProtocol& d) { d.onRoleRemoved(change.roleId); });
    });
}

void GroupAnswers::onRoleMemberAdded(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change&) {
        return Tell([=](VTN::GroupEventProtocol& d) { d.onRoleMemberAdded(); });
    });
}

void GroupAnswers::onRoleMemberRemoved(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change&) {
        return Tell([=](VTN::GroupEventProtocol& d) { d.onRoleMemberRemoved(); });
    });
}

void GroupAnswers::onMemberKicked(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        // The answer names no member: the one told is the member in the request, as it is for a
        // ban and for the lifting of one.
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberKicked(change.member().name, change.member().id);
        });
    });
}

void GroupAnswers::onMemberBanned(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberBanned(change.member().name, change.member().id);
        });
    });
}

void GroupAnswers::onMemberUnBanned(std::uint64_t id, std::uint32_t) {
    manager_.answer(id, [&](Change& change) {
        return Tell([=, &change](VTN::GroupEventProtocol& d) {
            d.onMemberUnBanned(change.member().name, change.member().id);
        });
    });
}

void GroupAnswers::onGroupSearchLoaded(std::uint64_t id, std::uint32_t,
                                       std::vector<NIMB::Group> groups) {
    manager_.answer(id, [&](Change& change) {
        const GroupFilter filter = change.getGroupFilter();
        auto result = std::make_shared<GroupQueryResultInternal>(filter);
        // The page is recorded with the offset and count asked for, even when fewer records came,
        // while the total is the size of this answer: asking for 20 from 0 and getting 3 gives
        // page 0, 20 and total 3.
        result->addPage(filter.getOffset(), filter.getCount());
        result->totalCount(groups.size());
        std::vector<std::shared_ptr<Group>> found;
        for (const auto& record : groups) {
            held_.found(record);
            // The result holds copies: what a search says changes no group the session holds,
            // and a group only found is not listened to. A held group is copied as held.
            NIMB::Group copied = record;
            if (const auto held = held_.find(record.id)) {
                copied = held->record();
            }
            auto group = std::make_shared<GroupInternal>(std::move(copied), manager_.objectUpdater_,
                                                         manager_.weak_from_this());
            // Set on the new object, after a held record may have taken the place of the found
            // one, so each group in the result gets the same word and the held group keeps its
            // own.
            group->visibilityWord("public");
            found.push_back(group);
        }
        result->addGroups(filter.getOffset(), std::move(found));
        // The `Tell` copies this pointer, which keeps the result alive until the callback is made.
        std::shared_ptr<GroupQueryResult> loaded = result;
        return Tell([=](VTN::GroupEventProtocol& d) { d.onGroupSearchLoaded(loaded); });
    });
}

void GroupAnswers::onGroupError(std::uint64_t id, std::uint32_t operation,
                                std::uint32_t, std::uint32_t code, std::string reason,
                                std::string message) {
    manager_.answer(id, [&](Change& change) {
        const std::uint64_t groupId = change.group().id;
        // A refused creation, rename or join is undone here according to the operation; one
        // without a branch changes nothing and is only reported.
        if (operation == Code::Create) {
            // The group never came to be, nor its container: work held for either is answered.
            held_.creationAnswered(groupId, groupId);
            // Comes after `creationAnswered`, so the group has not yet been dropped from here
            // while the work held for it is answered. That call gets the same id twice because
            // there is no new one.
            held_.forget(groupId, Forget::Alone);
        } else if (operation == Code::Rename && !change.nameBefore.empty()) {
            // The group asked about, also when it has left the store or is not yet filed
            // under the id the answer names.
            if (const auto group =
                    change.renamedGroup ? change.renamedGroup : held_.find(groupId)) {
                // Both names are passed, the refused one and the one to go back to. An empty
                // `nameBefore` skips the branch, as there is nothing to restore.
                group->restoreName(change.group().name, change.nameBefore);
            }
        } else if (operation == Code::JoinGroup) {
            // Not joined (refused, or waiting for approval): the group is not the user's.
            if (change.cachedTheItem) {
                // Without this mark on the request the group stays in the store, whatever the
                // refusal.
                held_.forget(groupId, Forget::Alone);
            }
            // Any other code leaves the invitations in place, so the join can still be tried from
            // them.
            if (code == kNotFound || code == kConflict) {
                inbox_.removeInvitationsTo(groupId);
            }
        } else if (operation == Code::CreateRole && code == kConflict) {
            // Replaces the text before the `Tell` copies it; `code` and `reason` pass on
            // unchanged. A 409 for another operation keeps its own message.
            message = "Duplicate role";
        }
        return Tell([=](VTN::GroupEventProtocol& d) {
            d.onGroupError(code, reason, message);
        });
    });
}

}  // namespace VTN
