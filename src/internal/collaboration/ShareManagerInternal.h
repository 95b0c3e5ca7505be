#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/model/CallbackLink.h"
#include "internal/cache/Change.h"
#include "internal/cache/ManagerContext.h"
#include "internal/model/ShareManager.h"
#include "internal/collaboration/queueInfo.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "services/AclScope.h"
#include "services/ShareEventProtocol.h"
#include "threads/Mutex.h"

namespace NIMB {
class ShareOperation;
class ShareService;
class ShareServiceNetwork;
}  // namespace NIMB

namespace VTN {

class Item;
class ItemInternal;
class QueryResult;
class ShareEventProtocol;

// The session's share manager: shares items with users and removes shares, lists shared
// items, reads and writes access lists, and writes one access list down a whole folder tree.
// Every request ends in exactly one report to the delegate given with it: refusals at once on
// the caller's thread (nothing recorded or sent), and so is a request about an item whose
// creation failed; everything else on the thread of the answering operation. A request about
// an item still being created waits in the pending queue for the item's server id.
//
//     manager.getACL(folder->id(), folder->parentId(), delegate, false);
//     // later, on an operation thread: delegate->onContainerAclLoaded(map)
//
// Answers come back through a callback link, never to the manager itself: an answer that
// arrives after the manager ended is dropped, and the operation keeps the link and the
// request object alive until it is deleted. When the manager ends, each access-list request
// still waiting and each walk (running or queued) is answered once with "Session has ended";
// the hub answers the remaining share and list requests with every other record.
//
// Tree walks run one at a time, queued in the order asked for. A walk lists each folder from
// the server (every page), reads each item's access-list tag and writes the walk's map with
// that tag; its requests carry a walk mark in their records, so the answer of a single
// request made meanwhile still reaches its own delegate.
//
// The manager owns a shared pointer to itself from its construction; the hub ends it with
// `endSession` and releases it with `releaseSelf` when the session ends.
//
// Safe for concurrent use. `walksMutex_` guards the walk queue, the walking flag and the ids
// of access-list requests in flight; `selfMutex_` the self pointer. Neither is held while a
// delegate, the hub, the cache, the change manager or the scheduler is called.
class ShareManagerInternal : public virtual ShareManager,
                             public ManagerContext,
                             public NIMB::ShareEventProtocol,
                             public std::enable_shared_from_this<ShareManagerInternal> {
public:
    ShareManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                         std::shared_ptr<const CurrentCache> cache, ObjectUpdater* objectUpdater);
    ~ShareManagerInternal() override;

    // Ends the session for the manager: no answer reaches it from here on (those running on
    // other threads have finished), and every walk and access-list request still waiting is
    // answered. The hub calls it before its own parts go, as the manager may outlive them.
    void endSession();
    // Hands over the manager's reference to itself; the manager ends once no other owner is
    // left. The caller drops it outside its locks.
    std::shared_ptr<ShareManagerInternal> releaseSelf();

    // Sends later requests through `service` instead, which the caller keeps alive for as
    // long as the manager and its requests run; the manager's own stays alive too.
    void setService(NIMB::ShareService* service);

    // For tests: the walks queued and the access-list requests in flight, by name.
    std::map<std::string, std::size_t> bookkeepingCounts() const;

    // Both need the item in the cache; otherwise onShareError(2, 400, ...) at once. A removal
    // also needs a share the item carries; otherwise onShareError(kShareNotCarriedCode) at once.
    void createShare(std::uint64_t userId, std::string message, std::uint64_t itemId,
                     std::shared_ptr<VTN::ShareEventProtocol> delegate) override;
    void deleteShare(std::uint64_t shareId, std::uint64_t itemId,
                     std::shared_ptr<VTN::ShareEventProtocol> delegate) override;
    void listAvailableShares(std::shared_ptr<VTN::ShareEventProtocol> delegate) override;
    void listMyShares(std::shared_ptr<VTN::ShareEventProtocol> delegate) override;
    // `treeWalk` is true only for the steps of a walk, which the manager makes itself.
    void getACL(std::uint64_t itemId, std::uint64_t parentId,
                std::shared_ptr<VTN::ShareEventProtocol> delegate, bool treeWalk) override;
    // `name` is not sent. `itemType` is 4 (document) or 8 (folder); others are refused.
    void setACL(NIMB::AclMap map, std::string aclTag, std::string name, std::uint64_t itemId,
                std::uint64_t parentId, std::int32_t itemType,
                std::shared_ptr<VTN::ShareEventProtocol> delegate) override;
    // Writes the map into the folder and everything below it: one walk, queued behind the
    // walks asked for earlier, and one report at its end.
    void getSetACLs(NIMB::AclMap map, std::uint64_t itemId, std::uint64_t parentId,
                    std::shared_ptr<VTN::ShareEventProtocol> delegate) override;

    // NIMB::ShareEventProtocol: the answers, each taking its record by the request id. An
    // answer without a record does nothing.
    void onCreateShare(std::uint64_t shareId, std::uint64_t recipientUserId,
                       std::uint64_t requestId) override;
    void onDeleteShare(std::uint64_t shareId, std::string message,
                       std::uint64_t requestId) override;
    void onListAvailableShares(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                               std::vector<NIMB::Document> documents,
                               std::vector<NIMB::Folder> folders) override;
    void onListMyShares(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                        std::vector<NIMB::Document> documents,
                        std::vector<NIMB::Folder> folders) override;
    void onSetAcl(std::uint64_t requestId, std::string tag) override;
    void onGetAcl(std::uint64_t requestId, std::vector<std::uint64_t> ids, std::string tag,
                  NIMB::AclMap acl) override;
    void onShareError(std::uint64_t requestId, std::int32_t itemType, std::uint32_t operationCode,
                      std::uint32_t state, std::uint32_t code, std::string description,
                      std::string detail) override;
    void onACLError(std::uint64_t requestId, std::int32_t itemType, std::uint32_t operationCode,
                    std::uint32_t state, std::uint32_t code, std::string description,
                    std::string detail) override;

    // A folder listing of the running walk arrived: the page at `offset` of `folderId`.
    void onQueryLoaded(std::uint64_t folderId, std::uint32_t offset,
                       std::shared_ptr<QueryResult> result);
    // A folder listing of the running walk failed; the folder counts as a failed item.
    void onListingFailed(std::uint64_t folderId, std::uint32_t code, std::string reason,
                         std::string message);

    // The refusal texts, reported with code 400 and "Client Error".
    static constexpr const char* kNotCached =
        "Either the object/container doesn't exist or the cache has been cleared!";
    static constexpr const char* kPermissionRefused =
        "Permission not allowed, do not tamper with Permissions in types.h";
    static constexpr const char* kUnsupportedType = "Unsupported item type";
    // The refusal of a removal of a share the item does not carry, with "Client Error".
    static constexpr std::uint32_t kShareNotCarriedCode = 71;
    static constexpr const char* kShareNotCarried = "The item carries no share of that id";

private:
    class Callbacks;
    class Listing;

    struct Refusal {
        std::int32_t itemType;
        std::string detail;
    };
    using Setup = std::function<void(NIMB::ShareOperation&)>;

    // Records the change under a new operation id and queues the operation `setup` prepares.
    // Access-list requests are remembered until answered, for the session's end.
    std::uint64_t send(Change change, const Setup& setup, bool accessList);
    // The request to read an item's access list, or why it is refused.
    std::optional<Refusal> readAcl(std::uint64_t itemId, std::uint64_t parentId,
                                   std::shared_ptr<VTN::ShareEventProtocol> delegate, bool treeWalk);
    // The request to write an item's access list, or why it is refused.
    std::optional<Refusal> writeAcl(NIMB::AclMap map, std::string tag, std::uint64_t itemId,
                                    std::uint64_t parentId, std::int32_t itemType,
                                    std::shared_ptr<VTN::ShareEventProtocol> delegate, bool treeWalk);
    // Takes the record of an access-list answer out of the change manager, once.
    std::optional<Change> takeAccessListRecord(std::uint64_t requestId);
    // Reports a refused access-list request to `delegate`; nothing when none was refused.
    static void reportRefusal(const std::shared_ptr<VTN::ShareEventProtocol>& delegate,
                              const std::optional<Refusal>& refusal);
    // Applies `change` to the item a record names and to another object the cache holds for
    // it; the item's type, a folder's when no item is known.
    std::int32_t changeItem(const Change& record,
                            const std::function<void(ItemInternal&)>& change);
    // The item a record names: its own snapshot, else what the cache holds under its id.
    std::shared_ptr<ItemInternal> itemOf(const Change& record) const;
    std::shared_ptr<QueryResult> buildShareList(const std::vector<NIMB::Document>& documents,
                                                const std::vector<NIMB::Folder>& folders,
                                                bool mine);
    void answerList(std::uint64_t requestId, std::vector<NIMB::Document> documents,
                    std::vector<NIMB::Folder> folders, bool mine);

    // The walk.
    std::shared_ptr<queueInfo> runningWalk();
    void startWalk(std::shared_ptr<queueInfo> walk);
    // Counts the items the walk has not met yet into it, then asks for each such folder's
    // listing and each such item's access list. Returns how many were new.
    std::size_t queryTree(const std::shared_ptr<queueInfo>& walk,
                          const std::vector<std::shared_ptr<Item>>& items);
    void askListing(const std::shared_ptr<queueInfo>& walk, std::uint64_t folderId,
                    std::uint32_t offset);
    // Applies `step` to the walk while it runs; when the walk is then finished it leaves the
    // queue, the next walk starts, and it reports: a report may wait for a later walk.
    void advanceWalk(const std::shared_ptr<queueInfo>& walk,
                     const std::function<void(queueInfo&)>& step);
    // The session ends: every access-list request still waiting and every walk is answered.
    void endForSession();

    NIMB::Mutex selfMutex_;
    std::shared_ptr<ShareManagerInternal> self_ GUARDED_BY(selfMutex_);

    std::shared_ptr<NIMB::ShareServiceNetwork> ownService_;
    std::atomic<NIMB::ShareService*> service_;
    std::shared_ptr<CallbackLink<ShareManagerInternal>> link_;
    std::shared_ptr<Callbacks> callbacks_;
    // What every operation keeps alive: the callbacks with the link, and the own service.
    std::shared_ptr<void> keepAlive_;

    mutable NIMB::Mutex walksMutex_;
    // The running walk in front.
    std::deque<std::shared_ptr<queueInfo>> jobs_ GUARDED_BY(walksMutex_);
    bool walking_ GUARDED_BY(walksMutex_) = false;
    std::set<std::uint64_t> accessListRequests_ GUARDED_BY(walksMutex_);
};

}  // namespace VTN
