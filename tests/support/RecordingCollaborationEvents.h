/*
 * Three independent recorders flatten callback arguments into log entries. The arguments follow
 * the order in which each callback declares them, so an expected entry has to match that
 * callback's signature and not one common layout. Nothing is checked or filtered: success and
 * error callbacks alike add one entry per call. The share recorder logs first and then moves the
 * payload into its members, where the next report of the same kind replaces it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/GroupEventProtocol.h"
#include "services/ShareEventProtocol.h"
#include "services/WebShareEventProtocol.h"
#include "support/CallLog.h"

// Callbacks of the collaboration requests that write every report to `log` (lists show as
// their length). The share recorder also keeps the payload of its last listing or access
// list, for the tests that look inside.
//
// Thread safety: the log is safe for concurrent use; the kept payloads are for tests whose
// reports arrive on one thread.

class RecordingGroupEvents : public NIMB::GroupEventProtocol {
public:
    CallLog log;

    // The vector goes to the log whole but shows as its length: request 7 with state 3 and two
    // groups reads onGroupSearchLoaded(7,3,2).
    void onGroupSearchLoaded(std::uint64_t r, std::uint32_t s,
                             std::vector<NIMB::Group> groups) override {
        log.add("onGroupSearchLoaded", r, s, groups);
    }
    void onGroupAdded(std::uint64_t r, std::uint32_t s, std::vector<NIMB::Group> groups) override {
        log.add("onGroupAdded", r, s, groups);
    }
    // Carries no group id, so a test can tie the entry to a group only through the request id.
    void onGroupRemoved(std::uint64_t r, std::uint32_t s) override {
        log.add("onGroupRemoved", r, s);
    }
    // Has no state argument, like onListBannedMembers, so two groups for request 7 read
    // onListGroups(7,2).
    void onListGroups(std::uint64_t r, std::vector<NIMB::Group> groups) override {
        log.add("onListGroups", r, groups);
    }
    // The operation comes before the state: request 7, operation 2, state 3 and code 404 are
    // logged in the order 7, 2, 3, 404.
    void onGroupError(std::uint64_t r, std::uint32_t operation, std::uint32_t s,
                      std::uint32_t code, std::string description, std::string detail) override {
        log.add("onGroupError", r, operation, s, code, description, detail);
    }
    void onGroupRenamed(std::uint64_t r, std::uint32_t s) override {
        log.add("onGroupRenamed", r, s);
    }
    void onMemberLeaveGroup(std::uint64_t r, std::uint32_t s) override {
        log.add("onMemberLeaveGroup", r, s);
    }
    // Here the state follows the groups, unlike in onGroupAdded: request 7 with one group and
    // state 3 reads onMemberJoinGroup(7,1,3), where the other reads onGroupAdded(7,3,1).
    void onMemberJoinGroup(std::uint64_t r, std::vector<NIMB::Group> groups,
                           std::uint32_t s) override {
        log.add("onMemberJoinGroup", r, groups, s);
    }
    void onListMembers(std::uint64_t r, std::uint32_t s,
                       std::vector<NIMB::Member> members) override {
        log.add("onListMembers", r, s, members);
    }
    // Kicks, bans and lifted bans log request and state only; which member was affected has to be
    // known from the request.
    void onMemberKicked(std::uint64_t r, std::uint32_t s) override {
        log.add("onMemberKicked", r, s);
    }
    void onMemberBanned(std::uint64_t r, std::uint32_t s) override {
        log.add("onMemberBanned", r, s);
    }
    void onMemberUnBanned(std::uint64_t r, std::uint32_t s) override {
        log.add("onMemberUnBanned", r, s);
    }
    void onListBannedMembers(std::uint64_t r, std::vector<NIMB::Member> members) override {
        log.add("onListBannedMembers", r, members);
    }
    void onListRoles(std::uint64_t r, std::uint32_t s,
                     std::unordered_map<std::uint64_t, std::string> roles) override {
        // The map is passed as its size, so the ids and names of the roles cannot be checked
        // through this recorder.
        log.add("onListRoles", r, s, roles.size());
    }
    void onRoleCreated(std::uint64_t r, std::uint32_t s, std::uint64_t roleId) override {
        log.add("onRoleCreated", r, s, roleId);
    }
    void onRoleRemoved(std::uint64_t r, std::uint32_t s) override {
        log.add("onRoleRemoved", r, s);
    }
    void onListRoleMembers(std::uint64_t r, std::uint32_t s,
                           std::vector<NIMB::Member> members) override {
        log.add("onListRoleMembers", r, s, members);
    }
    void onRoleMemberAdded(std::uint64_t r, std::uint32_t s) override {
        log.add("onRoleMemberAdded", r, s);
    }
    void onRoleMemberRemoved(std::uint64_t r, std::uint32_t s) override {
        log.add("onRoleMemberRemoved", r, s);
    }
};

// The two listings fill documents and folders, and onGetAcl fills ids and acl. The other reports,
// errors included, leave the kept values alone, so after a failed request they still hold an
// earlier answer.
class RecordingShareEvents : public NIMB::ShareEventProtocol {
public:
    CallLog log;
    std::vector<NIMB::Document> documents;
    std::vector<NIMB::Folder> folders;
    std::vector<std::uint64_t> ids;
    NIMB::AclMap acl;

    // The request id comes last in this callback and the next: share 5 for recipient 9 under
    // request 7 reads onCreateShare(5,9,7).
    void onCreateShare(std::uint64_t shareId, std::uint64_t recipient, std::uint64_t r) override {
        log.add("onCreateShare", shareId, recipient, r);
    }
    void onDeleteShare(std::uint64_t shareId, std::string message, std::uint64_t r) override {
        log.add("onDeleteShare", shareId, message, r);
    }
    void onListAvailableShares(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                               std::vector<NIMB::Document> docs,
                               std::vector<NIMB::Folder> dirs) override {
        // Has to come before keep(): the vectors are moved there, and a moved-from vector would be
        // logged with length 0.
        log.add("onListAvailableShares", r, s, user, docs, dirs);
        keep(std::move(docs), std::move(dirs));
    }
    void onListMyShares(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                        std::vector<NIMB::Document> docs,
                        std::vector<NIMB::Folder> dirs) override {
        log.add("onListMyShares", r, s, user, docs, dirs);
        // Overwrites what onListAvailableShares kept, as both use the same members; a test that
        // needs both listings reads the first before the second arrives.
        keep(std::move(docs), std::move(dirs));
    }
    // Leaves acl as it was, since this callback brings only a tag.
    void onSetAcl(std::uint64_t r, std::string tag) override { log.add("onSetAcl", r, tag); }
    void onGetAcl(std::uint64_t r, std::vector<std::uint64_t> entryIds, std::string tag,
                  NIMB::AclMap entries) override {
        // Logged before the moves below; ids and acl are replaced together, so they belong to the
        // same answer.
        log.add("onGetAcl", r, entryIds, tag, entries);
        ids = std::move(entryIds);
        acl = std::move(entries);
    }
    // The item type sits between request and operation, and it is signed, unlike the other
    // numbers. onACLError has the same layout, so only the name tells the two apart.
    void onShareError(std::uint64_t r, std::int32_t itemType, std::uint32_t operation,
                      std::uint32_t s, std::uint32_t code, std::string description,
                      std::string detail) override {
        log.add("onShareError", r, itemType, operation, s, code, description, detail);
    }
    void onACLError(std::uint64_t r, std::int32_t itemType, std::uint32_t operation,
                    std::uint32_t s, std::uint32_t code, std::string description,
                    std::string detail) override {
        log.add("onACLError", r, itemType, operation, s, code, description, detail);
    }

private:
    // Replaces both lists at once, so an empty listing clears what an earlier one left. The
    // parameters are taken by value to let the callers move their lists in without copying.
    void keep(std::vector<NIMB::Document> docs, std::vector<NIMB::Folder> dirs) {
        documents = std::move(docs);
        folders = std::move(dirs);
    }
};

// Keeps no payloads: a share or favourite handed over singly is logged by its id alone, so its
// other fields cannot be checked through this recorder.
class RecordingWebShareEvents : public NIMB::WebShareEventProtocol {
public:
    CallLog log;

    void onListMyWebShares(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                           std::vector<NIMB::WebShare> shares) override {
        log.add("onListMyWebShares", r, s, user, shares);
    }
    void onGetWebShare(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                       NIMB::WebShare share) override {
        log.add("onGetWebShare", r, s, user, share.id);
    }
    void onListMyFavorites(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                           std::vector<NIMB::Favorite> favorites) override {
        log.add("onListMyFavorites", r, s, user, favorites);
    }
    void onGetFavorite(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                       NIMB::Favorite favorite) override {
        log.add("onGetFavorite", r, s, user, favorite.id);
    }
    // Publishing and unpublishing log the same shape, ending in the web share's id: user 9 and
    // share 12 under request 7 with state 3 read onPublishItem(7,3,9,12) and
    // onUnpublishItem(7,3,9,12).
    void onPublishItem(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                       NIMB::WebShare share) override {
        log.add("onPublishItem", r, s, user, share.id);
    }
    void onUnpublishItem(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                         std::uint64_t webShareId) override {
        log.add("onUnpublishItem", r, s, user, webShareId);
    }
    void onPropertiesChanged(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                             std::uint64_t webShareId) override {
        log.add("onPropertiesChanged", r, s, user, webShareId);
    }
    // Ends in the favourite's own id, which is also what onUnsubscribeFromItem reports, so the two
    // entries can be matched.
    void onSubscribeToItem(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                           NIMB::Favorite favorite) override {
        log.add("onSubscribeToItem", r, s, user, favorite.id);
    }
    void onUnsubscribeFromItem(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                               std::uint64_t favoriteId) override {
        log.add("onUnsubscribeFromItem", r, s, user, favoriteId);
    }
    // Unlike the other entries of this recorder, this one names no user: after the request come
    // item type, operation, state and code.
    void onWebShareError(std::uint64_t r, std::int32_t itemType, std::uint32_t operation,
                         std::uint32_t s, std::uint32_t code, std::string reason,
                         std::string message) override {
        log.add("onWebShareError", r, itemType, operation, s, code, reason, message);
    }
};
