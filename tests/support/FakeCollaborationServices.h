/*
 * Stands in for three service interfaces by turning each call into a log entry. Every override
 * passes its name and its arguments, in declared order, to the `record` it inherits from
 * FakeService, which logs them, picks the callback out of them, runs `onCall` and then throws if
 * told to. No override calls its callback, so a test that needs a reply sends it itself, from
 * `onCall` or later through `lastCallback`. Each fake has its own log, so the order of calls made
 * to different fakes is not recorded.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "services/GroupService.h"
#include "services/ShareService.h"
#include "services/WebShareService.h"
#include "support/CallLog.h"

// Collaboration services that send nothing: each call is written to `log` with its arguments
// in the order received, and the callback pointer is kept so a test can check it is the one
// it handed over. With `throwOnCall` set, every call throws after it has been logged.
//
// Thread safety: safe for concurrent calls as far as the log and `lastCallback` go (read it
// once the calls have ended); `throwOnCall` and `onCall` are set before any call.

// What every fake shares: the log, the switch to throw and the last callback seen.
template <typename Callback>
class FakeService {
public:
    // Public, like the two switches below, so that a test can set up and inspect a fake directly.
    CallLog log;
    bool throwOnCall = false;
    // Null until a call has been recorded. The fake does not own the callback, so whoever made the
    // call must keep it alive for as long as a test uses this pointer.
    Callback* lastCallback = nullptr;
    // Run after each call is logged, where the service's reply would arrive.
    std::function<void()> onCall;

protected:
    // Arguments are taken by reference and in any number, so one function serves every signature.
    // The steps run on the caller's thread, before the service method returns.
    template <typename... Args>
    void record(const char* name, const Args&... args) {
        // Logging comes first, so that a call which then throws still shows in the log.
        log.add(name, args...);
        (rememberCallback(args), ...);
        // By now `lastCallback` is set and its lock released, so the hook may answer through it or
        // call this fake again without blocking on that mutex. An exception from the hook leaves
        // here and skips the throw below.
        if (onCall) onCall();
        // Checked after the hook, so with both set a test can have the reply arrive and the call
        // fail as well.
        if (throwOnCall) {
            // The method's name is in the text: a failing `rename` throws "fake rename failed".
            throw std::runtime_error(std::string("fake ") + name + " failed");
        }
    }

private:
    // Takes the arguments that are not the callback and drops them. For a `Callback*` both
    // overloads match equally well and the non-template one wins. A pointer to a class derived
    // from Callback would land here and not be remembered, so overrides must pass the pointer with
    // its declared type.
    template <typename T>
    void rememberCallback(const T&) {}
    // Operations may call one fake from several threads at once; read `lastCallback` once
    // they have ended.
    void rememberCallback(Callback* callback) {
        // Held for this one write only. After concurrent calls `lastCallback` is the pointer
        // written last, which need not belong to the last entry in the log.
        std::lock_guard<std::mutex> lock(lastCallbackMutex_);
        lastCallback = callback;
    }

    // Private, so code outside cannot lock it to read `lastCallback`; hence the rule to read once
    // the calls have ended. It also makes the fakes impossible to copy.
    std::mutex lastCallbackMutex_;  // orders the writes of lastCallback
};

// The Callback given to FakeService has to be the type the interface's methods take, or
// `lastCallback` would stay null. The same pairing holds for the two fakes further down.
class FakeGroupService : public NIMB::GroupService,
                         public FakeService<NIMB::GroupEventProtocol> {
public:
    // The log keeps the order of the parameters, with `u` first and the callback and `id` last
    // here. Expected entries must follow each method's own signature, as the callback's place
    // varies.
    void create(std::uint64_t u, std::string name, std::string ownerAlias, std::uint64_t parentId,
                std::string visibility, std::string application, NIMB::GroupEventProtocol* cb,
                std::uint64_t id) override {
        record("create", u, name, ownerAlias, parentId, visibility, application, cb, id);
    }
    void listGroups(std::uint64_t u, NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("listGroups", u, cb, id);
    }
    void joinGroup(std::uint64_t u, std::uint64_t groupId, std::string alias, std::string comment,
                   std::string visibility, NIMB::GroupEventProtocol* cb,
                   std::uint64_t id) override {
        record("joinGroup", u, groupId, alias, comment, visibility, cb, id);
    }
    void leaveGroup(std::uint64_t u, std::uint64_t groupId, NIMB::GroupEventProtocol* cb,
                    std::uint64_t id) override {
        record("leaveGroup", u, groupId, cb, id);
    }
    // The parent comes before the group, as in `rename`. Both are plain 64-bit numbers, so a
    // caller that swaps them still compiles and only the logged order shows it.
    void remove(std::uint64_t u, std::uint64_t parentId, std::uint64_t groupId,
                NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("remove", u, parentId, groupId, cb, id);
    }
    // The callback is the fourth argument here, between the group and the sort order, and `count`
    // is logged before `offset`.
    void searchGroups(std::uint64_t u, std::string query, std::uint64_t groupId,
                      NIMB::GroupEventProtocol* cb, std::string order, bool ascending,
                      bool deleted, std::string filter, std::uint64_t count, std::uint64_t offset,
                      std::uint64_t id) override {
        record("searchGroups", u, query, groupId, cb, order, ascending, deleted, filter, count,
               offset, id);
    }
    // The callback precedes the comment, whereas accepting or rejecting a join request has the
    // comment first.
    void inviteMember(std::uint64_t u, std::uint64_t groupId, std::uint64_t invitedUserId,
                      NIMB::GroupEventProtocol* cb, std::string comment,
                      std::uint64_t id) override {
        record("inviteMember", u, groupId, invitedUserId, cb, comment, id);
    }
    void acceptJoinRequest(std::uint64_t u, std::uint64_t groupId, std::uint64_t requester,
                           std::string comment, NIMB::GroupEventProtocol* cb,
                           std::uint64_t id) override {
        record("acceptJoinRequest", u, groupId, requester, comment, cb, id);
    }
    // Takes the same arguments as `acceptJoinRequest`, so only the logged name tells the two
    // answers apart.
    void rejectJoinRequest(std::uint64_t u, std::uint64_t groupId, std::uint64_t requester,
                           std::string comment, NIMB::GroupEventProtocol* cb,
                           std::uint64_t id) override {
        record("rejectJoinRequest", u, groupId, requester, comment, cb, id);
    }
    void listJoinRequests(std::uint64_t u, std::uint64_t groupId, NIMB::GroupEventProtocol* cb,
                          std::uint64_t id) override {
        record("listJoinRequests", u, groupId, cb, id);
    }
    void listInvites(std::uint64_t u, std::uint64_t groupId, NIMB::GroupEventProtocol* cb,
                     std::uint64_t id) override {
        record("listInvites", u, groupId, cb, id);
    }
    void rename(std::uint64_t u, std::uint64_t parentId, std::uint64_t groupId,
                std::string newName, NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("rename", u, parentId, groupId, newName, cb, id);
    }
    void listMembers(std::uint64_t u, std::uint64_t groupId, NIMB::GroupEventProtocol* cb,
                     std::uint64_t id) override {
        record("listMembers", u, groupId, cb, id);
    }
    void listRoles(std::uint64_t u, std::uint64_t groupId, NIMB::GroupEventProtocol* cb,
                   std::uint64_t id) override {
        record("listRoles", u, groupId, cb, id);
    }
    void createRole(std::uint64_t u, std::uint64_t groupId, std::string roleName,
                    NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("createRole", u, groupId, roleName, cb, id);
    }
    // Group, role and member are three adjacent numbers of one type; giving them distinct values
    // in a test makes a mix-up visible in the log.
    void addRoleMember(std::uint64_t u, std::uint64_t groupId, std::uint64_t roleId,
                       std::uint64_t memberId, NIMB::GroupEventProtocol* cb,
                       std::uint64_t id) override {
        record("addRoleMember", u, groupId, roleId, memberId, cb, id);
    }
    void listRoleMembers(std::uint64_t u, std::uint64_t groupId, std::uint64_t roleId,
                         NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("listRoleMembers", u, groupId, roleId, cb, id);
    }
    void removeRoleMember(std::uint64_t u, std::uint64_t groupId, std::uint64_t roleId,
                          std::uint64_t memberId, NIMB::GroupEventProtocol* cb,
                          std::uint64_t id) override {
        record("removeRoleMember", u, groupId, roleId, memberId, cb, id);
    }
    void removeRole(std::uint64_t u, std::uint64_t groupId, std::uint64_t roleId,
                    NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("removeRole", u, groupId, roleId, cb, id);
    }
    // The reason follows the callback, here and in `banMember`; `unBanMember` has none to log.
    void kickMember(std::uint64_t u, std::uint64_t groupId, std::uint64_t memberId,
                    NIMB::GroupEventProtocol* cb, std::string reason, std::uint64_t id) override {
        record("kickMember", u, groupId, memberId, cb, reason, id);
    }
    void banMember(std::uint64_t u, std::uint64_t groupId, std::uint64_t memberId,
                   NIMB::GroupEventProtocol* cb, std::string reason, std::uint64_t id) override {
        record("banMember", u, groupId, memberId, cb, reason, id);
    }
    void unBanMember(std::uint64_t u, std::uint64_t groupId, std::uint64_t memberId,
                     NIMB::GroupEventProtocol* cb, std::uint64_t id) override {
        record("unBanMember", u, groupId, memberId, cb, id);
    }
    void listBannedMembers(std::uint64_t u, std::uint64_t groupId, NIMB::GroupEventProtocol* cb,
                           std::uint64_t id) override {
        record("listBannedMembers", u, groupId, cb, id);
    }

};

class FakeShareService : public NIMB::ShareService,
                         public FakeService<NIMB::ShareEventProtocol> {
public:
    // The item comes before its parent, the reverse of the parent-first order in the group fake's
    // `remove` and `rename`.
    void createShare(std::uint64_t u, std::uint64_t recipient, std::uint64_t itemId,
                     std::uint64_t parentId, std::int32_t itemType, std::string description,
                     NIMB::ShareEventProtocol* cb, std::uint64_t id) override {
        record("createShare", u, recipient, itemId, parentId, itemType, description, cb, id);
    }
    void deleteShare(std::uint64_t u, std::uint64_t shareId, NIMB::ShareEventProtocol* cb,
                     std::uint64_t id) override {
        record("deleteShare", u, shareId, cb, id);
    }
    void listAvailableShares(std::uint64_t u, NIMB::ShareEventProtocol* cb,
                             std::uint64_t id) override {
        record("listAvailableShares", u, cb, id);
    }
    void listMyShares(std::uint64_t u, NIMB::ShareEventProtocol* cb, std::uint64_t id) override {
        record("listMyShares", u, cb, id);
    }
    // The containing folder is logged first and the folder asked about second; the document form
    // below has the document in that second place.
    void getFolderACL(std::uint64_t u, std::uint64_t folderId, std::uint64_t childFolderId,
                      NIMB::ShareEventProtocol* cb, std::uint64_t id) override {
        record("getFolderACL", u, folderId, childFolderId, cb, id);
    }
    // The map is passed to the log whole, so CallLog::add must be able to take a NIMB::AclMap. It
    // stands before the ids, right after `u`.
    void setFolderACL(std::uint64_t u, NIMB::AclMap acl, std::uint64_t folderId,
                      std::uint64_t childFolderId, std::string tag, NIMB::ShareEventProtocol* cb,
                      std::uint64_t id) override {
        record("setFolderACL", u, acl, folderId, childFolderId, tag, cb, id);
    }
    void getDocumentACL(std::uint64_t u, std::uint64_t folderId, std::uint64_t documentId,
                        NIMB::ShareEventProtocol* cb, std::uint64_t id) override {
        record("getDocumentACL", u, folderId, documentId, cb, id);
    }
    // Same argument types in the same order as `setFolderACL`, so the logged name is what
    // separates a document's change from a folder's.
    void setDocumentACL(std::uint64_t u, NIMB::AclMap acl, std::uint64_t folderId,
                        std::uint64_t documentId, std::string tag, NIMB::ShareEventProtocol* cb,
                        std::uint64_t id) override {
        record("setDocumentACL", u, acl, folderId, documentId, tag, cb, id);
    }

};

class FakeWebShareService : public NIMB::WebShareService,
                            public FakeService<NIMB::WebShareEventProtocol> {
public:
    // The filter fields the listings send, as one text.
    static std::string describe(const NIMB::WebShareFilter& filter) {
        // Offset 0, count 20 and name "trip" give "offset=0;count=20;name=trip". The name is not
        // escaped; standing last, it cannot disturb the two numbers before it.
        return "offset=" + std::to_string(filter.offset) + ";count=" +
               std::to_string(filter.count) + ";name=" + filter.name;
    }
    // Chosen by the filter's type. The label differs from the one above, so a favourites filter
    // never reads like a web share filter in the log.
    static std::string describe(const NIMB::FavoritesFilter& filter) {
        return "offset=" + std::to_string(filter.offset) + ";count=" +
               std::to_string(filter.count) + ";favoriteName=" + filter.favoriteName;
    }

    // The filter is logged as the text from `describe`, so a field left out there cannot be
    // checked by a test. The text is made before `record` runs and keeps nothing of the filter
    // itself.
    void listMyWebShares(std::uint64_t u, const NIMB::WebShareFilter& filter,
                         NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("listMyWebShares", u, describe(filter), cb, id);
    }
    void listMyFavorites(std::uint64_t u, const NIMB::FavoritesFilter& filter,
                         NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("listMyFavorites", u, describe(filter), cb, id);
    }
    // Visibility comes before access here, while `publishWebShare` takes access first. Both are
    // 32-bit numbers, so the compiler does not notice a swap; the log entry does show it.
    void changeProperties(std::uint64_t u, std::uint64_t webShareId, std::string name,
                          std::uint32_t visibility, std::uint32_t access, std::string password,
                          std::string description, std::string type,
                          NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("changeProperties", u, webShareId, name, visibility, access, password,
               description, type, cb, id);
    }
    // Description and password are also in the opposite order to `changeProperties`. `unused` is
    // logged all the same, so an expected entry has to include it.
    void publishWebShare(std::uint64_t u, std::uint64_t folderId, std::uint64_t itemId,
                         std::string name, std::uint32_t access, std::uint32_t visibility,
                         std::string description, std::string password, std::string unused,
                         NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("publishWebShare", u, folderId, itemId, name, access, visibility, description,
               password, unused, cb, id);
    }
    void unpublishWebShare(std::uint64_t u, std::uint64_t publishId,
                           NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("unpublishWebShare", u, publishId, cb, id);
    }
    // Two id and name pairs, the sharing user's and then the web share's, come before the
    // password; the separate `name` follows it.
    void subscribeToWebShare(std::uint64_t u, std::uint64_t sharingUserId,
                             std::string sharingUserName, std::uint64_t webShareId,
                             std::string webShareName, std::string password, std::string name,
                             NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("subscribeToWebShare", u, sharingUserId, sharingUserName, webShareId,
               webShareName, password, name, cb, id);
    }
    // Takes a subscription's id, not the `webShareId` that was given when subscribing.
    void unsubscribeFromWebShare(std::uint64_t u, std::uint64_t subscribeId,
                                 NIMB::WebShareEventProtocol* cb, std::uint64_t id) override {
        record("unsubscribeFromWebShare", u, subscribeId, cb, id);
    }

};
