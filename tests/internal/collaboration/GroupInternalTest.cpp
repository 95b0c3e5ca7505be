/*
 * The tests build groups, members, a role and an invite directly from hand-made records, with no
 * session behind them. Calls that would reach the session's cache go to a recording updater, or to
 * a null one where the group has no folder, and the manager handle is left empty throughout. What
 * an object does is then read from its getters and from the recorded calls.
 */
#include "internal/collaboration/GroupInternal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/model/Container.h"
#include "internal/collaboration/GroupInviteInternal.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/model/ItemType.h"
#include "internal/collaboration/MemberInternal.h"
#include "internal/collaboration/Role.h"
#include "support/RecordingGroupDelegate.h"
#include "support/RecordingObjectUpdater.h"

namespace {

// A folderId of 0 means the group has no folder. The drive id is just the next number, so folder
// 77 comes with drive 78.
NIMB::Group record(std::uint64_t id, const std::string& name, std::uint64_t folderId,
                   const std::string& visibility = "public") {
    NIMB::Group group;
    group.id = id;
    group.name = name;
    group.folderId = folderId;
    group.driveId = folderId + 1;
    group.visibility = visibility;
    return group;
}

// The container stands for the group's folder: with a folder it has the folder's id and is
// handed to the session's cache, without one it has a temporary id and stays out of it.
TEST(GroupInternalTest, TheGroupsContainerIsTheFolderWhenThereIsOne) {
    struct Case {
        const char* what;
        std::uint64_t folderId;
        bool cached;
    } cases[] = {
        {"with a folder", 77, true},
        {"without a folder", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new updater for each case starts with an empty log, and being declared before the
        // group it outlives the pointer the group was given.
        RecordingObjectUpdater hub;
        VTN::GroupInternal group(record(12, "Team", c.folderId), &hub, {});
        const auto container = group.groupContainer();
        ASSERT_TRUE(container);
        EXPECT_EQ(container->name(), "TeamContainer");
        EXPECT_EQ(container->ownerId(), 12u);
        EXPECT_EQ(container->type(), VTN::ItemType::Container);
        EXPECT_EQ(container->idLoaded(), c.cached);
        if (c.cached) {
            EXPECT_EQ(container->id(), 77u);
            EXPECT_EQ(hub.log.only(), "addContainerToCache(\"77/0/0/TeamContainer/\")");
        } else {
            // The temporary id itself is not fixed, so the test asks only that it is not 0.
            EXPECT_NE(container->id(), 0u);
            EXPECT_EQ(hub.log.size(), 0u);
        }
    }
}

// Visibility is 1 for the exact word and 2 for whatever else arrives, so "Public" and an empty
// word both count as private. The null updater is enough because folder 0 keeps the container out
// of the cache.
TEST(GroupInternalTest, OnlyTheExactWordPublicIsPublic) {
    struct Case {
        const char* word;
        VTN::Visibility visibility;
    } cases[] = {{"public", 1}, {"private", 2}, {"Public", 2}, {"", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        VTN::GroupInternal group(record(1, "G", 0, c.word), nullptr, {});
        EXPECT_EQ(group.getVisibility(), c.visibility);
        EXPECT_TRUE(group.requests().empty());
    }
}

// The server's record replaces the group's but not its visibility or its parent; the folder
// it names becomes the container's id.
TEST(GroupInternalTest, AnUpdateKeepsVisibilityAndParentAndTakesTheFolder) {
    RecordingObjectUpdater hub;
    NIMB::Group mine = record(5, "Team", 0, "private");
    mine.parentId = 9;
    VTN::GroupInternal group(mine, &hub, {});
    NIMB::Group server = record(500, "Team", 81, "public");
    server.parentId = 0;
    server.joined = true;
    // The return value is the id the group had before the update, 5, while id() already gives the
    // server's 500.
    EXPECT_EQ(group.update(server), 5u);
    EXPECT_EQ(group.id(), 500u);
    // The server's record says parent 0 and "public", yet parent 9 and visibility 2 stay.
    EXPECT_EQ(group.parentId(), 9u);
    EXPECT_EQ(group.getVisibility(), 2);
    EXPECT_TRUE(group.joined());
    EXPECT_EQ(group.groupContainer()->id(), 81u);
    EXPECT_TRUE(group.groupContainer()->idLoaded());
    // Creating the group with folder 0 logs nothing, so the single call belongs to the update that
    // brought in folder 81.
    EXPECT_EQ(hub.log.size(), 1u);
}

// The first argument is the name the group must still have, the second the one to put back. An
// undo that comes after a further change therefore returns false and leaves the newer name alone.
TEST(GroupInternalTest, ANameIsRestoredOnlyWhileItIsTheOneExpected) {
    VTN::GroupInternal group(record(1, "Old", 0), nullptr, {});
    group.name("New");
    EXPECT_FALSE(group.restoreName("Other", "Old"));
    EXPECT_EQ(group.name(), "New");
    EXPECT_TRUE(group.restoreName("New", "Old"));
    EXPECT_EQ(group.name(), "Old");
}

// The ban details come only with the user who banned; a member made from another member keeps
// its id and name only.
TEST(MemberInternalTest, BanInfoHasOneEntryAndNeedsWhoBanned) {
    NIMB::Member banned;
    banned.id = 7;
    banned.name = "eve";
    banned.bannedDate = 1700000000;
    banned.bannedBy = 3;
    banned.bannedReason = "spam";
    // Date and reason stay filled in and only the banning user is cleared, which shows that
    // bannedBy alone decides whether the details appear.
    NIMB::Member halfBanned = banned;
    halfBanned.bannedBy = 0;
    // The expected info maps the pair of member and banning user to the pair of date and reason.
    // With bannedBy 3 it is {7, 3} to {1700000000, "spam"}; with 0 it is {7, 0} to {0, ""}, so the
    // entry is still there but blank.
    struct Case {
        const char* what;
        VTN::MemberInternal member;
        std::uint64_t groupId;
        VTN::Member::BanInfo info;
    } cases[] = {
        {"banned", VTN::MemberInternal(banned, 40, {}), 40, {{{7, 3}, {1700000000, "spam"}}}},
        {"no one banned", VTN::MemberInternal(halfBanned, 40, {}), 40, {{{7, 0}, {0, ""}}}},
        {"from another member", VTN::MemberInternal(VTN::MemberInternal(banned, 40, {}), {}), 0,
         {{{7, 0}, {0, ""}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.member.memberId(), 7u);
        EXPECT_EQ(c.member.name(), "eve");
        // The member copied from another one falls back to group 0, although its source belonged
        // to group 40.
        EXPECT_EQ(c.member.groupId(), c.groupId);
        EXPECT_EQ(c.member.visibility(), 2);
        EXPECT_EQ(c.member.getMemberBanInfo(), c.info);
    }
}

// Objects whose manager is gone answer every request with the session's end, at once.
TEST(GroupObjectsTest, WithoutTheirManagerRequestsReportTheSessionsEnd) {
    VTN::GroupInternal group(record(1, "G", 0), nullptr, {});
    VTN::Role role("Chairs", 8, 1, {});
    // An empty weak pointer behaves like one whose manager has been destroyed: locking it gives
    // null.
    VTN::MemberInternal member(std::weak_ptr<VTN::GroupManagerInternal>{});
    VTN::GroupInviteInternal invite(1, 2, "G", "", nullptr, {});
    auto d = std::make_shared<RecordingGroupDelegate>();
    EXPECT_FALSE(group.createGroup("Sub", "ann", d, 1));
    group.listRoles(d);
    role.addMember(4, d);
    member.kick("", d);
    invite.join("ann", "", 1, d);
    invite.reject(d);
    // With neither a manager nor a delegate there is no one to report to, so the call has to
    // return without using the null pointer.
    invite.downloadMessage(nullptr);
    EXPECT_EQ(d->log.size(), 5u);
    // Nothing waits before the log is read, so the reports have to be made inside the calls
    // themselves. The whole text is compared, code and both strings.
    for (const auto& call : d->log.calls()) {
        EXPECT_EQ(call, "onGroupError(400,\"Client Error\",\"Session has ended\")");
    }
    EXPECT_TRUE(role.members().empty());
}

}  // namespace
