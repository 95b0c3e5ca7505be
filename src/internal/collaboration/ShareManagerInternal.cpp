/*
 * Sends share and access list requests for cached items, applies the answers to those items and
 * tells the caller's delegate. A request leaves a Change record with the change manager; its
 * answer comes back through Callbacks and the link, takes the record by request id, updates the
 * item and then reports. On top of this, getSetACLs walks a folder tree, reading and then writing
 * the access list of the items it finds. Walks queue in `jobs_`, and only the front one runs;
 * `walksMutex_` guards the queue, the counts and the open access list requests. Ending the session
 * disconnects the link first, then answers what is still open.
 */
#include "internal/collaboration/ShareManagerInternal.h"

#include <utility>

#include "internal/model/Account.h"
#include "internal/cache/AnswerSequence.h"
#include "internal/cache/ChangeManager.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/EndedSession.h"
#include "internal/model/Filter.h"
#include "internal/model/FilterOrder.h"
#include "internal/cache/InternalRequest.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/ItemType.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/model/ShareEventProtocol.h"
#include "operations/ShareOperation.h"
#include "services/ShareServiceNetwork.h"

namespace VTN {

namespace {

// Goes with the refusals made on this side, where no answer from the service supplies a code;
// errors that come back from an operation keep their own code.
constexpr std::uint32_t kRefusalCode = 400;
constexpr const char* kClientError = "Client Error";
// These serve both as exact item types to compare with and, combined below, as the mask of a
// listing's data type.
constexpr std::int32_t kObject = static_cast<std::int32_t>(ItemType::Object);
constexpr std::int32_t kContainer = static_cast<std::int32_t>(ItemType::Container);
// Walk listings ask for documents and folders alike.
constexpr std::int32_t kDocumentsAndFolders = kObject | kContainer;

// Calls the delegate, if there is one; what it throws stays here, on the thread that
// answers, which owes nobody else a report.
template <class Fn>
void notify(const std::shared_ptr<VTN::ShareEventProtocol>& delegate, Fn&& fn) {
    if (!delegate) {
        return;
    }
    // The try also protects the callers: advanceWalk, endForSession and the request methods go on
    // with their remaining work whatever the delegate does.
    try {
        fn(*delegate);
    } catch (...) {
    }
}

// Tells the delegate by the item's kind: `onObject` for a document, `onContainer` for anything
// else.
template <class Arg, class Value>
void notifyByKind(const std::shared_ptr<VTN::ShareEventProtocol>& delegate, std::int32_t type,
                  void (VTN::ShareEventProtocol::*onObject)(Arg),
                  void (VTN::ShareEventProtocol::*onContainer)(Arg), const Value& value) {
    // The test is for kObject alone, so an unknown type also ends in `onContainer`. changeItem
    // relies on this when it finds no item and returns kContainer.
    notify(delegate, [&](VTN::ShareEventProtocol& d) {
        (d.*(type == kObject ? onObject : onContainer))(value);
    });
}

// A share request for an item the cache does not hold is refused before anything is sent.
void refuseUncached(const std::shared_ptr<VTN::ShareEventProtocol>& delegate) {
    // With no cached item there is no kind to read, so the refusal carries the Unknown type.
    notify(delegate, [](VTN::ShareEventProtocol& d) {
        d.onShareError(static_cast<std::int32_t>(ItemType::Unknown), kRefusalCode, kClientError,
                       ShareManagerInternal::kNotCached);
    });
}

bool permissionsAllowed(const NIMB::AclMap& map) {
    // The cast makes one comparison cover both ends of the range: 0 to 15 pass, 16 is refused, and
    // so is -1, which becomes 4294967295. One bad entry refuses the whole map, while an empty map
    // passes.
    for (const auto& [id, entry] : map) {
        if (static_cast<std::uint32_t>(entry.first) > static_cast<std::uint32_t>(15)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// What the operations report to instead of the manager: each answer goes through the link, so
// one that arrives after the manager ended is dropped.
class ShareManagerInternal::Callbacks : public NIMB::ShareEventProtocol {
public:
    Callbacks(std::shared_ptr<CallbackLink<ShareManagerInternal>> link,
              std::shared_ptr<NIMB::TransferStop> stop)
        : link_(std::move(link)), stop_(std::move(stop)) {}

    // The session's end cuts the manager's exchanges.
    std::shared_ptr<NIMB::TransferStop> transferStop() override { return stop_; }

    void onCreateShare(std::uint64_t shareId, std::uint64_t recipient, std::uint64_t id) override {
        forward([&](ShareManagerInternal& m) { m.onCreateShare(shareId, recipient, id); });
    }
    void onDeleteShare(std::uint64_t shareId, std::string message, std::uint64_t id) override {
        // The lambda holds this method's parameters by reference and moves out of them. It
        // therefore has to run within this call and at most once; the same goes for the other
        // forwarding methods that move their arguments.
        forward([&](ShareManagerInternal& m) { m.onDeleteShare(shareId, std::move(message), id); });
    }
    void onListAvailableShares(std::uint64_t id, std::uint32_t state, std::uint64_t user,
                               std::vector<NIMB::Document> documents,
                               std::vector<NIMB::Folder> folders) override {
        forward([&](ShareManagerInternal& m) {
            m.onListAvailableShares(id, state, user, std::move(documents), std::move(folders));
        });
    }
    void onListMyShares(std::uint64_t id, std::uint32_t state, std::uint64_t user,
                        std::vector<NIMB::Document> documents,
                        std::vector<NIMB::Folder> folders) override {
        forward([&](ShareManagerInternal& m) {
            m.onListMyShares(id, state, user, std::move(documents), std::move(folders));
        });
    }
    void onSetAcl(std::uint64_t id, std::string tag) override {
        forward([&](ShareManagerInternal& m) { m.onSetAcl(id, std::move(tag)); });
    }
    void onGetAcl(std::uint64_t id, std::vector<std::uint64_t> ids, std::string tag,
                  NIMB::AclMap acl) override {
        forward([&](ShareManagerInternal& m) {
            m.onGetAcl(id, std::move(ids), std::move(tag), std::move(acl));
        });
    }
    void onShareError(std::uint64_t id, std::int32_t itemType, std::uint32_t operation,
                      std::uint32_t state, std::uint32_t code, std::string description,
                      std::string detail) override {
        forward([&](ShareManagerInternal& m) {
            m.onShareError(id, itemType, operation, state, code, std::move(description),
                           std::move(detail));
        });
    }
    void onACLError(std::uint64_t id, std::int32_t itemType, std::uint32_t operation,
                    std::uint32_t state, std::uint32_t code, std::string description,
                    std::string detail) override {
        forward([&](ShareManagerInternal& m) {
            m.onACLError(id, itemType, operation, state, code, std::move(description),
                         std::move(detail));
        });
    }

private:
    template <class Fn>
    void forward(Fn&& fn) {
        link_->callQuietly(std::forward<Fn>(fn));
    }

    std::shared_ptr<CallbackLink<ShareManagerInternal>> link_;
    const std::shared_ptr<NIMB::TransferStop> stop_;
};

// The delegate of one page of one folder listing of a walk; it knows which page it asked for,
// so the manager can ask for the next one.
class ShareManagerInternal::Listing : public ItemEventProtocol {
public:
    Listing(std::shared_ptr<CallbackLink<ShareManagerInternal>> link, std::uint64_t folderId,
            std::uint32_t offset)
        : link_(std::move(link)), folderId_(folderId), offset_(offset) {}

    // The folder and the page come from the members, not from the result, so even a null result
    // can be matched to the listing that was asked for.
    void onQueryLoaded(std::shared_ptr<QueryResult> result) override {
        forward([&](ShareManagerInternal& m) { m.onQueryLoaded(folderId_, offset_, result); });
    }
    // The filter handed back is ignored, because `folderId_` already tells which listing failed.
    void onLoadError(Filter, std::uint32_t code, std::string reason,
                     std::string message) override {
        forward([&](ShareManagerInternal& m) {
            m.onListingFailed(folderId_, code, std::move(reason), std::move(message));
        });
    }

private:
    template <class Fn>
    void forward(Fn&& fn) {
        link_->callQuietly(std::forward<Fn>(fn));
    }

    std::shared_ptr<CallbackLink<ShareManagerInternal>> link_;
    const std::uint64_t folderId_;
    const std::uint32_t offset_;
};

// The object owns itself through `self_`, so it has to be created with new and stays alive until
// the reference given out by releaseSelf, and any other, is gone. The initialisers build on one
// another: `service_` reads `ownService_`, `callbacks_` takes `link_`, and `keepAlive_` holds both
// `callbacks_` and `ownService_`. Members are initialised in the order of their declaration, so
// the class must declare them in that order.
ShareManagerInternal::ShareManagerInternal(std::shared_ptr<Account> account,
                                           ChangeManager* changeManager,
                                           std::shared_ptr<const CurrentCache> cache,
                                           ObjectUpdater* objectUpdater)
    : ManagerContext(std::move(account), changeManager, std::move(cache), objectUpdater),
      self_(this),
      ownService_(std::make_shared<NIMB::ShareServiceNetwork>()),
      service_(ownService_.get()),
      // Pins the manager for each call: a delegate may end the session, and with it the
      // manager's own reference, from inside an answer.
      link_(std::make_shared<CallbackLink<ShareManagerInternal>>(
          this, [this] { return std::weak_ptr<void>(weak_from_this()); })),
      callbacks_(std::make_shared<Callbacks>(link_, stop_)),
      keepAlive_(std::make_shared<std::pair<std::shared_ptr<Callbacks>,
                                            std::shared_ptr<NIMB::ShareServiceNetwork>>>(
          callbacks_, ownService_)) {}

ShareManagerInternal::~ShareManagerInternal() {
    // No answer reaches the manager from here on; those running elsewhere have finished.
    link_->disconnect();
    // After an earlier endSession this finds the queue and the request set already emptied, so
    // what was answered there is not answered twice.
    endForSession();
}

void ShareManagerInternal::endSession() {
    // The session's end may run inside one of the manager's own answers (a walk's report that
    // drops the last handle), which then keeps the manager past the hub: the manager ends its
    // work here, while the hub's parts are still there, and the answer touches nothing of
    // them once its report returns.
    link_->disconnect();
    endForSession();
}

// Moves the manager's own reference out to the caller; a second call returns null. The caller
// drops the reference after `selfMutex_` is released, which matters because that drop may destroy
// the manager together with the mutex.
std::shared_ptr<ShareManagerInternal> ShareManagerInternal::releaseSelf() {
    NIMB::MutexLock lock(selfMutex_);
    return std::move(self_);
}

// Takes effect for operations built from now on, since send loads the pointer anew for each one.
// Only a raw pointer is stored, so the given service must outlive its use here; `keepAlive_`
// covers `ownService_` alone.
void ShareManagerInternal::setService(NIMB::ShareService* service) { service_.store(service); }

// --- Requests --------------------------------------------------------------------------

std::uint64_t ShareManagerInternal::send(Change change, const Setup& setup, bool accessList) {
    // The builder lambda receives the request id, creates the operation with it and lets `setup`
    // fill in the details. It uses `setup` by reference, and the callers' setups refer to their
    // own locals, so the building has to happen before send returns. `keepAlive_` goes along
    // because the operation holds only raw pointers to the callbacks and the service.
    return InternalRequest::send(
        *changeManager_, std::move(change),
        [&](std::uint64_t id) -> NIMB::Operation* {
            auto operation = std::make_unique<NIMB::ShareOperation>(
                id, account_->userId(), callbacks_.get(), service_.load());
            setup(*operation);
            if (accessList) {
                // Before the operation is queued, so the answer always finds the id here.
                NIMB::MutexLock lock(walksMutex_);
                accessListRequests_.insert(id);
            }
            // Ownership passes to InternalRequest only here; if `setup` throws, the unique_ptr
            // still deletes the operation.
            return operation.release();
        },
        keepAlive_, true, [this](NIMB::Operation* operation) { sendOrHold(operation); });
}

void ShareManagerInternal::createShare(std::uint64_t userId, std::string message,
                                       std::uint64_t itemId,
                                       std::shared_ptr<VTN::ShareEventProtocol> delegate) {
    const std::shared_ptr<DirectoryCache> cache = directoryCache();
    // The id is mapped before the lookup, so that the cache lookup, the record and the request all
    // speak of the same item.
    itemId = cache->confirmedId(itemId);
    const std::shared_ptr<ItemInternal> item = cache->getItem(itemId);
    if (!item) {
        refuseUncached(delegate);
        return;
    }
    const std::uint64_t parentId = item->parentId();
    // Anything that is not a document is sent as a folder.
    const std::int32_t type = item->type() == ItemType::Object ? kObject : kContainer;
    // The record is what ties the answer to this call: onCreateShare or onShareError takes it by
    // request id and finds the item and the delegate in it. The delegate is moved in only now, as
    // the refusal above still needed it.
    Change change(parentId, 0, Change::kCreateShare, Change::kPending, item);
    change.itemId(itemId);
    change.shareDelegate = std::move(delegate);
    send(std::move(change),
         [&](NIMB::ShareOperation& op) {
             op.setupCreateShare(userId, itemId, parentId, type, std::move(message));
         },
         false);
}

// Two checks come before anything is sent: the item must be cached, and it must carry the share.
// For an item whose share ids are 5 and 7, a call with share id 9 is refused with
// kShareNotCarriedCode. Both refusals reach the delegate before this method returns.
void ShareManagerInternal::deleteShare(std::uint64_t shareId, std::uint64_t itemId,
                                       std::shared_ptr<VTN::ShareEventProtocol> delegate) {
    const std::shared_ptr<ItemInternal> item = directoryCache()->getItem(itemId);
    if (!item) {
        refuseUncached(delegate);
        return;
    }
    // The service takes the share id alone, and would drop another item's share while this
    // item went on listing it and the other item kept it.
    if (item->getShareIds().count(shareId) == 0) {
        notify(delegate, [&](VTN::ShareEventProtocol& d) {
            d.onShareError(static_cast<std::int32_t>(item->type()), kShareNotCarriedCode,
                           kClientError, kShareNotCarried);
        });
        return;
    }
    Change change(item->parentId(), 0, Change::kDeleteShare, Change::kPending, item);
    change.itemId(itemId);
    change.shareDelegate = std::move(delegate);
    const std::int32_t itemType = item->type() == ItemType::Object ? kObject : kContainer;
    send(
        std::move(change),
        [&](NIMB::ShareOperation& op) {
            op.setupDeleteShare(shareId, item->id(), item->parentId(), itemType);
        },
        false);
}

void ShareManagerInternal::listAvailableShares(std::shared_ptr<VTN::ShareEventProtocol> delegate) {
    // No item belongs to this record, so the ids are 0. The record looks the same as that of
    // listMyShares; which list came back is told by the callback that answers,
    // onListAvailableShares or onListMyShares.
    Change change(0, 0, Change::kQuery, Change::kPending);
    change.shareDelegate = std::move(delegate);
    send(std::move(change), [](NIMB::ShareOperation& op) { op.setupListAvailableShares(); },
         false);
}

void ShareManagerInternal::listMyShares(std::shared_ptr<VTN::ShareEventProtocol> delegate) {
    Change change(0, 0, Change::kQuery, Change::kPending);
    change.shareDelegate = std::move(delegate);
    send(std::move(change), [](NIMB::ShareOperation& op) { op.setupListMyShares(); }, false);
}

// Asks for an item's access list, or returns why it cannot. The refusal is returned, not reported,
// because the two callers treat it differently: getACL tells the delegate, while queryTree counts
// a failed item of the walk. An empty return means the request was handed to send, and the outcome
// arrives in onGetAcl or onACLError.
std::optional<ShareManagerInternal::Refusal> ShareManagerInternal::readAcl(
    std::uint64_t itemId, std::uint64_t parentId, std::shared_ptr<VTN::ShareEventProtocol> delegate,
    bool treeWalk) {
    const std::shared_ptr<DirectoryCache> cache = directoryCache();
    itemId = cache->confirmedId(itemId);
    parentId = cache->confirmedId(parentId);
    if (!cache->objectInCache(itemId) && !cache->containerInCache(itemId)) {
        return Refusal{static_cast<std::int32_t>(ItemType::Unknown), kNotCached};
    }
    const std::shared_ptr<ItemInternal> item = cache->getItem(itemId);
    // The pointer is used just below, so an item that getItem does not return is refused like one
    // that was not cached.
    if (!item) {
        return Refusal{static_cast<std::int32_t>(ItemType::Unknown), kNotCached};
    }
    const std::int32_t type = static_cast<std::int32_t>(item->type());
    // The comparison is exact, so from here on the type is one of the two and the else branch in
    // the setup below can only mean a document.
    if (type != kObject && type != kContainer) {
        return Refusal{type, kUnsupportedType};
    }
    // Access list reads and writes are recorded under the same kind as a new share. What sets them
    // apart is the last argument of send, which puts their ids in `accessListRequests_`.
    Change change(parentId, 0, Change::kCreateShare, Change::kPending, item);
    change.itemId(itemId);
    change.itemType(type);
    // This flag marks a request made by a walk, not a write. The answer methods read it to choose
    // between telling the delegate and advancing the walk.
    change.setACL(treeWalk);
    change.shareDelegate = std::move(delegate);
    send(std::move(change),
         [&](NIMB::ShareOperation& op) {
             if (type == kContainer) {
                 op.setupGetFolderAcl(itemId, parentId);
             } else {
                 op.setupGetDocumentAcl(itemId, parentId);
             }
         },
         true);
    return std::nullopt;
}

void ShareManagerInternal::getACL(std::uint64_t itemId, std::uint64_t parentId,
                                  std::shared_ptr<VTN::ShareEventProtocol> delegate, bool treeWalk) {
    // The delegate is copied into readAcl, not moved: reportRefusal refers to the same variable,
    // and the order in which the two arguments are evaluated is not fixed.
    reportRefusal(delegate, readAcl(itemId, parentId, delegate, treeWalk));
}

// Sends an access list for one item, or returns why it cannot. Permissions are checked before the
// type, so a map with a bad permission on an unsupported type is refused for the permission.
// Unlike readAcl it does not demand a cached item: the caller supplies the type, and the item in
// the record may be null.
std::optional<ShareManagerInternal::Refusal> ShareManagerInternal::writeAcl(
    NIMB::AclMap map, std::string tag, std::uint64_t itemId, std::uint64_t parentId,
    std::int32_t itemType, std::shared_ptr<VTN::ShareEventProtocol> delegate, bool treeWalk) {
    // Reported as a folder's refusal whatever the item is.
    if (!permissionsAllowed(map)) {
        return Refusal{kContainer, kPermissionRefused};
    }
    if (itemType != kObject && itemType != kContainer) {
        return Refusal{itemType, kUnsupportedType};
    }
    // When the item is not cached now, the record holds null and itemOf looks it up again by id
    // once the answer arrives.
    Change change(parentId, 0, Change::kCreateShare, Change::kPending,
                  directoryCache()->getItem(itemId));
    change.itemId(itemId);
    change.itemType(itemType);
    change.setACL(treeWalk);
    // The record needs its own copy before the setup moves the map into the operation. The answer
    // to a write brings back only a tag, so onSetAcl takes the entries from this copy.
    change.ACL(map);
    change.shareDelegate = std::move(delegate);
    send(std::move(change),
         [&](NIMB::ShareOperation& op) {
             if (itemType == kContainer) {
                 op.setupSetFolderAcl(std::move(map), parentId, itemId, std::move(tag));
             } else {
                 op.setupSetDocumentAcl(std::move(map), parentId, itemId, std::move(tag));
             }
         },
         true);
    return std::nullopt;
}

void ShareManagerInternal::setACL(NIMB::AclMap map, std::string aclTag, std::string,
                                  std::uint64_t itemId, std::uint64_t parentId,
                                  std::int32_t itemType,
                                  std::shared_ptr<VTN::ShareEventProtocol> delegate) {
    reportRefusal(delegate, writeAcl(std::move(map), std::move(aclTag), itemId, parentId,
                                     itemType, delegate, false));
}

void ShareManagerInternal::reportRefusal(const std::shared_ptr<VTN::ShareEventProtocol>& delegate,
                                         const std::optional<Refusal>& refusal) {
    // Without a refusal the request is on its way and its answer will do the reporting, so nothing
    // is said here.
    if (refusal) {
        notify(delegate, [&](VTN::ShareEventProtocol& d) {
            d.onACLError(refusal->itemType, kRefusalCode, kClientError, refusal->detail);
        });
    }
}

// --- Answers -----------------------------------------------------------------------------

std::shared_ptr<ItemInternal> ShareManagerInternal::itemOf(const Change& record) const {
    // The item the request was made for comes first, even if the cache has dropped it since. The
    // lookup by id serves records whose item is null or is not an ItemInternal, and it may return
    // null as well.
    if (auto item = std::dynamic_pointer_cast<ItemInternal>(record.item)) {
        return item;
    }
    return directoryCache()->getItem(record.itemId());
}

std::optional<Change> ShareManagerInternal::takeAccessListRecord(std::uint64_t requestId) {
    {
        // The lock covers the set alone and is released before the change manager is called.
        // endForSession claims records through the same take, so an empty result here means there
        // is no longer a request to answer, and the callers return without a report.
        NIMB::MutexLock lock(walksMutex_);
        accessListRequests_.erase(requestId);
    }
    return changeManager_->take(requestId);
}

void ShareManagerInternal::onCreateShare(std::uint64_t shareId, std::uint64_t recipientUserId,
                                         std::uint64_t requestId) {
    const std::optional<Change> record = changeManager_->take(requestId);
    if (!record) {
        return;
    }
    // Set by the first step and read by the report, so it has to live outside both lambdas. The
    // steps run in this order so that the delegate, when told, already finds the share on the
    // item.
    std::int32_t type = kContainer;
    AnswerSequence::run(
        [&] {
            type = changeItem(*record, [&](ItemInternal& item) {
                item.addShareId(shareId, recipientUserId, true);
            });
        },
        AnswerSequence::Nothing{},
        [&] {
            notifyByKind(record->shareDelegate, type, &VTN::ShareEventProtocol::onObjectShared,
                         &VTN::ShareEventProtocol::onContainerShared, shareId);
        });
}

// Mirrors onCreateShare, except that the delegate is given the answer's message instead of the
// share id.
void ShareManagerInternal::onDeleteShare(std::uint64_t shareId, std::string message,
                                         std::uint64_t requestId) {
    const std::optional<Change> record = changeManager_->take(requestId);
    if (!record) {
        return;
    }
    std::int32_t type = kContainer;
    AnswerSequence::run(
        [&] {
            type = changeItem(*record, [&](ItemInternal& item) { item.removeShareId(shareId); });
        },
        AnswerSequence::Nothing{},
        [&] {
            notifyByKind(record->shareDelegate, type, &VTN::ShareEventProtocol::onObjectUnShared,
                         &VTN::ShareEventProtocol::onContainerUnShared, message);
        });
}

// Applies a change to the record's item and returns the item's type for notifyByKind. The change
// may run twice, on two objects, so it must not move anything out of what it captures. With no
// item found nothing changes, and the report goes out as a folder's.
std::int32_t ShareManagerInternal::changeItem(const Change& record,
                                              const std::function<void(ItemInternal&)>& change) {
    const auto item = itemOf(record);
    if (!item) {
        return kContainer;
    }
    change(*item);
    // A cleared cache may hold another object for the item by now; it learns too.
    const auto cached = directoryCache()->getItem(item->id());
    if (cached && cached != item) {
        change(*cached);
    }
    return static_cast<std::int32_t>(item->type());
}

void ShareManagerInternal::onListAvailableShares(std::uint64_t requestId, std::uint32_t,
                                                 std::uint64_t,
                                                 std::vector<NIMB::Document> documents,
                                                 std::vector<NIMB::Folder> folders) {
    answerList(requestId, std::move(documents), std::move(folders), false);
}

void ShareManagerInternal::onListMyShares(std::uint64_t requestId, std::uint32_t, std::uint64_t,
                                          std::vector<NIMB::Document> documents,
                                          std::vector<NIMB::Folder> folders) {
    answerList(requestId, std::move(documents), std::move(folders), true);
}

// Shared by both listings. `mine` decides two things: whether buildShareList replaces the share
// ids of items already cached, and which delegate method receives the result.
void ShareManagerInternal::answerList(std::uint64_t requestId,
                                      std::vector<NIMB::Document> documents,
                                      std::vector<NIMB::Folder> folders, bool mine) {
    const std::optional<Change> record = changeManager_->take(requestId);
    if (!record) {
        return;
    }
    std::shared_ptr<QueryResult> result;
    AnswerSequence::run([&] { result = buildShareList(documents, folders, mine); },
                        AnswerSequence::Nothing{}, [&] {
                            notify(record->shareDelegate, [&](VTN::ShareEventProtocol& d) {
                                if (mine) {
                                    d.onListMyShares(result);
                                } else {
                                    d.onListAvailableShares(result);
                                }
                            });
                        });
}

// Turns the service's rows into a query result and brings the cache up to date along the way. Rows
// not yet cached are added; for cached ones only the share ids are replaced, and only in the
// caller's own list. An id that comes twice appears once in the result: documents 4, 4 and 9 give
// two items.
std::shared_ptr<QueryResult> ShareManagerInternal::buildShareList(
    const std::vector<NIMB::Document>& documents, const std::vector<NIMB::Folder>& folders,
    bool mine) {
    const std::shared_ptr<DirectoryCache> cache = directoryCache();
    auto result = std::make_shared<QueryResultInternal>();
    for (const NIMB::Document& document : documents) {
        if (auto cached = cache->getObject(document.id)) {
            if (mine) {
                cached->shareIds(document.shares);
            }
        } else {
            cache->addObjectPtr(std::make_shared<ObjectInternal>(document, objectUpdater_), false);
        }
        // The result receives an object of its own, separate from the one in the cache, even when
        // the document was cached before.
        if (!result->containsItem(document.id)) {
            result->addItem(std::make_shared<ObjectInternal>(document, objectUpdater_), false);
        }
    }
    for (const NIMB::Folder& folder : folders) {
        auto cached = cache->getContainer(folder.id);
        if (cached) {
            if (mine) {
                cached->shareIds(folder.shares);
            }
        } else {
            cache->addContainerPtr(std::make_shared<ContainerInternal>(folder, objectUpdater_),
                                   false);
            // Read back so that the result below can share the very container the cache holds. If
            // this gives null, the result falls back to a new container.
            cached = cache->getContainer(folder.id);
        }
        if (result->containsItem(folder.id)) {
            continue;
        }
        // In the caller's own list the folder is the cached object itself, so later changes to it
        // show in the result. In the other list the folder is a separate object, as documents are
        // in both.
        if (mine && cached) {
            result->addItem(cached, false);
        } else {
            result->addItem(std::make_shared<ContainerInternal>(folder, objectUpdater_), false);
        }
    }
    return result;
}

void ShareManagerInternal::onGetAcl(std::uint64_t requestId, std::vector<std::uint64_t>,
                                    std::string tag, NIMB::AclMap acl) {
    const std::optional<Change> found = takeAccessListRecord(requestId);
    if (!found) {
        return;
    }
    const Change& record = *found;
    const std::int32_t type = record.itemType();
    AnswerSequence::run(
        [&] {
            if (const auto item = itemOf(record)) {
                // The tag is copied here because a walk's write further down still needs it and
                // moves it away.
                item->aclTag(tag);
                item->addACLMap(acl);
            }
        },
        AnswerSequence::Nothing{},
        [&] {
            // An ordinary read ends with the delegate. A walk's read is only the first half of the
            // work on an item and leads on to a write.
            if (!record.setACL()) {
                notifyByKind(record.shareDelegate, type,
                             &VTN::ShareEventProtocol::onObjectAclLoaded,
                             &VTN::ShareEventProtocol::onContainerAclLoaded, acl);
                return;
            }
            // A walk's read: write the walk's map with the tag just read.
            const auto walk = runningWalk();
            if (!walk) {
                return;
            }
            const std::uint64_t itemId = record.itemId();
            // No delegate goes along, since the walk makes one report for all its items. The
            // write's outcome is counted when onSetAcl or onACLError is called.
            const auto refusal = writeAcl(walk->acl(), std::move(tag), itemId, record.parentId(),
                                          type, nullptr, true);
            // A refused write was never sent and gets no answer, so the item must be counted as
            // failed here for the walk to reach its end.
            if (refusal) {
                advanceWalk(walk, [&](queueInfo& w) {
                    w.itemFailed(itemId, kRefusalCode, kClientError, refusal->detail);
                });
            }
        });
}

void ShareManagerInternal::onSetAcl(std::uint64_t requestId, std::string tag) {
    const std::optional<Change> found = takeAccessListRecord(requestId);
    if (!found) {
        return;
    }
    const Change& record = *found;
    // Starts as the map that was sent, which is what the delegate hears if the item can no longer
    // be found. Otherwise it is replaced by the item's own map, read after the sent entries were
    // added.
    NIMB::AclMap now = record.ACL();
    AnswerSequence::run(
        [&] {
            if (const auto item = itemOf(record)) {
                item->aclTag(std::move(tag));
                item->addACLMap(record.ACL());
                now = item->ACLMap();
            }
        },
        AnswerSequence::Nothing{},
        [&] {
            if (!record.setACL()) {
                notifyByKind(record.shareDelegate, record.itemType(),
                             &VTN::ShareEventProtocol::onObjectACLAdded,
                             &VTN::ShareEventProtocol::onContainerACLAdded, now);
            } else if (const auto walk = runningWalk()) {
                // The item counts as done only now, after its write. An item that goes well thus
                // costs two requests, a read and a write, but a single itemAnswered.
                advanceWalk(walk, [](queueInfo& w) { w.itemAnswered(); });
            }
        });
}

void ShareManagerInternal::onShareError(std::uint64_t requestId, std::int32_t itemType,
                                        std::uint32_t, std::uint32_t, std::uint32_t code,
                                        std::string description, std::string detail) {
    const std::optional<Change> record = changeManager_->take(requestId);
    if (!record) {
        return;
    }
    // A failed request changes no item, so there is only the report to make. The item type comes
    // from the answer, not from the record.
    AnswerSequence::reportOnly([&] {
        notify(record->shareDelegate, [&](VTN::ShareEventProtocol& d) {
            d.onShareError(itemType, code, description, detail);
        });
    });
}

void ShareManagerInternal::onACLError(std::uint64_t requestId, std::int32_t itemType,
                                      std::uint32_t, std::uint32_t, std::uint32_t code,
                                      std::string description, std::string detail) {
    const std::optional<Change> record = takeAccessListRecord(requestId);
    if (!record) {
        return;
    }
    AnswerSequence::reportOnly([&] {
        if (!record->setACL()) {
            notify(record->shareDelegate, [&](VTN::ShareEventProtocol& d) {
                d.onACLError(itemType, code, description, detail);
            });
        } else if (const auto walk = runningWalk()) {
            // The failure may belong to the walk's read or to its write. Either way the item is
            // finished: after a failed read no write is sent, so it is counted once.
            const std::uint64_t itemId = record->itemId();
            advanceWalk(walk, [&](queueInfo& w) {
                w.itemFailed(itemId, code, std::move(description), std::move(detail));
            });
        }
    });
}

// --- Walks -------------------------------------------------------------------------------

void ShareManagerInternal::getSetACLs(NIMB::AclMap map, std::uint64_t itemId,
                                      std::uint64_t parentId,
                                      std::shared_ptr<VTN::ShareEventProtocol> delegate) {
    // Once for the whole walk: every item would be refused for the same reason.
    if (!permissionsAllowed(map)) {
        notify(delegate, [](VTN::ShareEventProtocol& d) {
            d.onACLError(kContainer, kRefusalCode, kClientError, kPermissionRefused);
        });
        return;
    }
    // Walks run one at a time. The first call finds `walking_` false and starts its walk; a call
    // made meanwhile only queues, and advanceWalk starts that walk when its turn comes. Testing
    // and setting the flag under one lock keeps two callers from both starting.
    auto walk = std::make_shared<queueInfo>(std::move(map), itemId, parentId, std::move(delegate));
    bool start = false;
    {
        NIMB::MutexLock lock(walksMutex_);
        jobs_.push_back(walk);
        start = !walking_;
        walking_ = true;
    }
    // Called after the lock is released, because startWalk takes `walksMutex_` itself.
    if (start) {
        startWalk(std::move(walk));
    }
}

std::shared_ptr<queueInfo> ShareManagerInternal::runningWalk() {
    // The lock is gone once the pointer is returned, so the walk may end before the caller uses
    // it. That is why advanceWalk and queryTree compare it with the front of the queue again.
    NIMB::MutexLock lock(walksMutex_);
    return walking_ && !jobs_.empty() ? jobs_.front() : nullptr;
}

void ShareManagerInternal::startWalk(std::shared_ptr<queueInfo> walk) {
    const std::shared_ptr<ItemInternal> root = directoryCache()->getItem(walk->itemId());
    if (!root) {
        // The refusal goes through advanceWalk and not straight to the delegate, so that the walk
        // leaves the queue and the next one gets its turn.
        advanceWalk(walk, [](queueInfo& w) {
            w.refuse(static_cast<std::int32_t>(ItemType::Unknown), kRefusalCode, kClientError,
                     kNotCached);
        });
        return;
    }
    {
        NIMB::MutexLock lock(walksMutex_);
        walk->rootType(static_cast<std::int32_t>(root->type()));
    }
    // The root is treated like any item found later: its own access list is read and written, and
    // if it is a folder it is listed too.
    queryTree(walk, {root});
}

// Takes newly found items into the walk and sends their requests. Returns how many were new to the
// walk, which onQueryLoaded uses to decide on another page; a walk that is no longer at the front
// gives 0 and sends nothing.
std::size_t ShareManagerInternal::queryTree(const std::shared_ptr<queueInfo>& walk,
                                            const std::vector<std::shared_ptr<Item>>& items) {
    // Every item is counted before any request goes out, so no early answer can find the
    // walk's counts at zero while items are still to come.
    std::vector<std::shared_ptr<Item>> fresh;
    {
        NIMB::MutexLock lock(walksMutex_);
        if (jobs_.empty() || jobs_.front() != walk) {
            return 0;
        }
        for (const auto& item : items) {
            // addItem turns down an id the walk already has, so an item that shows up on two pages
            // or in two listings is handled once, and a folder met again does not send the walk in
            // circles.
            if (!item || !walk->addItem(item->id())) {
                continue;
            }
            if (item->type() == ItemType::Container) {
                walk->listingAsked();
            }
            fresh.push_back(item);
        }
    }
    for (const auto& item : fresh) {
        const std::uint64_t id = item->id();
        // A folder starts two independent strands, its listing and its own access list, and both
        // must be answered. A folder with two documents is one listing and three items in all.
        if (item->type() == ItemType::Container) {
            askListing(walk, id, 0);
        }
        // The request is marked as the walk's and carries no delegate. An item that is neither a
        // document nor a folder is refused here and counts as failed, while the rest of the walk
        // goes on.
        const auto refusal = readAcl(id, item->parentId(), nullptr, true);
        if (refusal) {
            advanceWalk(walk, [&](queueInfo& w) {
                w.itemFailed(id, kRefusalCode, kClientError, refusal->detail);
            });
        }
    }
    return fresh.size();
}

void ShareManagerInternal::askListing(const std::shared_ptr<queueInfo>& walk,
                                      std::uint64_t folderId, std::uint32_t offset) {
    // Every page is asked for with the same order, by title ascending, so that the offsets of
    // successive pages refer to the same sequence. The count is left at the filter's default,
    // which onQueryLoaded relies on to work out the next offset.
    Filter filter;
    filter.setItemOrder(FilterOrder::Title);
    filter.setAscending(true);
    filter.setDataType(kDocumentsAndFolders);
    filter.setByPassCache(true);
    filter.setOffset(offset);
    try {
        objectUpdater_->query(folderId, filter,
                              std::make_shared<Listing>(link_, folderId, offset));
    } catch (const std::exception& error) {
        // The listing was counted before this call. If the query throws, it is counted as failed
        // here, as otherwise the walk would go on waiting for it.
        advanceWalk(walk, [&](queueInfo& w) {
            w.listingFailed(folderId, kRefusalCode, kClientError, error.what());
        });
    }
}

void ShareManagerInternal::onQueryLoaded(std::uint64_t folderId, std::uint32_t offset,
                                         std::shared_ptr<QueryResult> result) {
    const auto walk = runningWalk();
    if (!walk) {
        return;
    }
    std::vector<std::shared_ptr<Item>> items;
    std::uint64_t total = 0;
    // A null result is treated as an empty page with a total of 0: it adds no items, asks for no
    // further page and still counts as answered.
    if (result) {
        items = result->getItemsSnapshot();
        total = result->totalCount();
    }
    const std::size_t fresh = queryTree(walk, items);
    // A folder holds more than one page: the next page is asked for (and counted) before this
    // one is answered. A page that brings nothing new ends the paging, whatever total the
    // server claims.
    const std::uint32_t pageSize = Filter().getCount();
    // With a page size of 50 and a total of 120, the pages at 0 and 50 ask for another, since 50
    // and 100 are below 120; the page at 100 does not, since 150 is not. The sum is made in 64
    // bits, so the comparison cannot wrap round.
    if (fresh > 0 && pageSize > 0 && offset + static_cast<std::uint64_t>(pageSize) < total) {
        {
            NIMB::MutexLock lock(walksMutex_);
            walk->listingAsked();
        }
        askListing(walk, folderId, offset + pageSize);
    }
    // Comes last on purpose: queryTree has counted this page's items by now, so the walk cannot
    // look finished between a folder's answer and the work on its contents.
    advanceWalk(walk, [](queueInfo& w) { w.listingAnswered(); });
}

void ShareManagerInternal::onListingFailed(std::uint64_t folderId, std::uint32_t code,
                                           std::string reason, std::string message) {
    // A failed page ends the paging of its folder, as no next page is asked for here. Items found
    // on earlier pages keep their own requests and are counted as usual.
    if (const auto walk = runningWalk()) {
        advanceWalk(walk, [&](queueInfo& w) {
            w.listingFailed(folderId, code, std::move(reason), std::move(message));
        });
    }
}

// The walk's answers and failures are counted here, and here a walk ends. `step` runs under
// `walksMutex_`, so it must stay with the counts and not call anything that takes that lock. When
// several answers arrive together, the one whose step finishes the walk removes it from the queue;
// the others then fail the front check, so the report below is made once.
void ShareManagerInternal::advanceWalk(const std::shared_ptr<queueInfo>& walk,
                                  const std::function<void(queueInfo&)>& step) {
    std::shared_ptr<queueInfo> next;
    {
        NIMB::MutexLock lock(walksMutex_);
        if (jobs_.empty() || jobs_.front() != walk) {
            return;  // ended already
        }
        step(*walk);
        if (!walk->finished()) {
            return;
        }
        jobs_.pop_front();
        if (jobs_.empty()) {
            walking_ = false;
        } else {
            // `walking_` stays true while another walk waits, so a getSetACLs call in between
            // queues its walk and does not start it beside this next one.
            next = jobs_.front();
        }
    }
    // The next walk starts before the report: the caller's code in it may ask for another
    // walk, queued behind this next one, and wait for its report.
    if (next) {
        startWalk(std::move(next));
    }
    // Runs without the lock, since the report reaches the caller's code, which may call back into
    // the manager. A next walk that already finished inside startWalk has reported before this
    // one.
    walk->report();
}

// Answers what is still open when the session ends. Both callers disconnect the link first, so no
// late answer competes through it. Only access list requests and walks are answered here; the ids
// of share requests and share lists are not kept in `accessListRequests_`.
void ShareManagerInternal::endForSession() {
    std::deque<std::shared_ptr<queueInfo>> walks;
    std::set<std::uint64_t> requests;
    {
        NIMB::MutexLock lock(walksMutex_);
        // Everything is swapped out under the lock and reported after it is released, because the
        // delegates may call the manager again. The swap also leaves nothing behind for a second
        // run.
        walks.swap(jobs_);
        requests.swap(accessListRequests_);
        walking_ = false;
    }
    // The walks' own records are dropped: each walk answers once for all of them.
    for (const std::uint64_t id : requests) {
        const std::optional<Change> record = changeManager_->take(id);
        // An empty record means its answer was taken first, so the delegate is not told twice.
        if (!record || record->setACL()) {
            continue;
        }
        const std::int32_t type = record->itemType();
        notify(record->shareDelegate, [&](VTN::ShareEventProtocol& d) {
            d.onACLError(type, EndedSession::kCode, EndedSession::kReason,
                         EndedSession::kMessage);
        });
    }
    for (const auto& walk : walks) {
        // The walk is out of `jobs_`, so advanceWalk will not step it any more and its state can
        // be set here without the lock.
        walk->refuse(kContainer, EndedSession::kCode, EndedSession::kReason,
                     EndedSession::kMessage);
        walk->report();
    }
}

std::map<std::string, std::size_t> ShareManagerInternal::bookkeepingCounts() const {
    // One lock covers both sizes, so they belong to the same moment. The running walk is included
    // in "walks", as it stays in the queue until it ends.
    NIMB::MutexLock lock(walksMutex_);
    return {{"walks", jobs_.size()}, {"accessListRequests", accessListRequests_.size()}};
}

}  // namespace VTN
