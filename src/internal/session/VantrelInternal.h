#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "events/RemoteEventProtocol.h"
#include "internal/model/CallbackLink.h"
#include "internal/queries/FilterInternal.h"
#include "internal/session/ItemCallbackForwarder.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/ObjectUpdater.h"
#include "internal/cache/QueuedOperationsHost.h"
#include "internal/session/Vantrel.h"
#include "services/APIEventProtocol.h"
#include "services/ItemEventProtocol.h"
#include "services/TransferEventProtocol.h"
#include "threads/Mutex.h"

namespace NIMB {
class APIService;
class APIServiceNetwork;
class DataService;
class DocumentServiceNetwork;
class FavoriteServiceNetwork;
class FolderDocumentServiceNetwork;
class FolderServiceNetwork;
class RemoteEventManager;
class TransferStop;
class TagServiceNetwork;
}  // namespace NIMB

namespace VTN {

class AccountEventProtocol;
class Change;
class ChangeManager;
class CurrentCache;
class ItemChanges;
class ItemConfirmations;
class ItemDataEventProtocol;
class RemoteChanges;
class DirectoryCache;
class FileCache;
class GroupManagerInternal;
class HubQueries;
class PublishManagerInternal;
class ShareManagerInternal;
class SubscribeManagerInternal;
class QueuedOperationsManager;

// The session hub: owns every part of one session (cache, pending-request records, the queue
// of operations waiting for server ids, the transfer factory, the account, the managers, the
// item listeners and the request objects) and stands at three seams: the session towards the
// public layer, the updater towards the items, the callback of the web-service layer.
//
// Lifetime: owned by shared pointers. Whatever may reach the hub after its last owner let go
// (operation answers, pushed events, the account's answers, items, query chains and manager
// handles kept past the session) goes through a callback link the destructor disconnects
// first; then every request still recorded is answered once with
// "Session has ended". A report or listener that drops the last handle ends the session after
// the hub call it runs in has returned, on its thread (see `create`);
// each hub path does its own work (cache, purge, flush) before it calls the caller and
// touches nothing after. The destructor lists its steps. The directory cache sits in one slot
// the hub shares with its managers (`CurrentCache`); every path takes a shared pointer to the
// cache for the span of its work, so a cache that `clearCache` replaced lives while work
// begun on it runs, then goes.
//
// Safe for concurrent use. Mutexes, each guarding its own fields and never held while a
// delegate, listener, manager, the scheduler or the push-event manager is called (but for the
// hub's registration as a delegate, made under `listenMutex_`: it takes only the delegate
// list's lock and calls nothing): `hubMutex_` the push-event manager's end; `listenMutex_` the
// listener ids; the listeners' own `mutex`; the cache slot's own; `hookMutex_` a test's hook.
class VantrelInternal : public virtual Vantrel,
                        public virtual NIMB::ItemEventProtocol,
                        public virtual NIMB::RemoteEventProtocol,
                        public virtual NIMB::TransferEventProtocol,
                        public virtual NIMB::APIEventProtocol,
                        public virtual ObjectUpdater,
                        public QueuedOperationsHost,
                        public std::enable_shared_from_this<VantrelInternal> {
public:
    // The item listeners, called for every change the session sees.
    class Listeners {
    public:
        // Calls `operation` with `argument` on a copy of the list taken under the lock, so a
        // listener may add or remove listeners (itself too) while it is called.
        // Each call gets its own copy of the arguments. Nothing a listener throws leaves here.
        template <class... Params, class... Args>
        void applyForEachListener(void (VTN::ItemEventProtocol::*operation)(Params...),
                                  const Args&... arguments) {
            std::vector<std::shared_ptr<VTN::ItemEventProtocol>> copy;
            {
                NIMB::MutexLock lock(mutex);
                copy = delegates;
            }
            // A listener that throws has had its call; the listeners after it still get theirs.
            for (const auto& listener : copy) {
                try {
                    ((*listener).*operation)(Params(arguments)...);
                } catch (...) {
                }
            }
        }

        NIMB::Mutex mutex;
        std::vector<std::shared_ptr<VTN::ItemEventProtocol>> delegates GUARDED_BY(mutex);
    };

    // Builds the whole session; sets no host and sends nothing. Push listening goes through
    // the process-wide push-event manager.
    VantrelInternal();
    // The same, with push listening through `remoteEventManager`, which must outlive the hub
    // or announce its end to it first (a test sees the end of a manager of its own).
    explicit VantrelInternal(NIMB::RemoteEventManager& remoteEventManager);
    ~VantrelInternal() override;
    // A hub as the library makes it: when its last owner goes inside one of the hub's own
    // calls on that thread (a report dropping the last handle), it ends once that call has
    // returned.
    static std::shared_ptr<VantrelInternal> create();
    static std::shared_ptr<VantrelInternal> create(NIMB::RemoteEventManager& remoteEventManager);

    // The host of every later connection of the process.
    void setHost(const std::string& host);
    static std::string randGenUuid();

    // Vantrel
    void addListener(std::shared_ptr<VTN::ItemEventProtocol> listener) override;
    void removeListener(std::shared_ptr<VTN::ItemEventProtocol> listener) override;
    bool clearCache() override;
    void terminate() override;
    Listeners& listeners() { return *listeners_; }

    void createAccount(std::shared_ptr<AccountEventProtocol> delegate, const std::string& username,
                       const std::string& password, const std::string& email,
                       const std::string& firstName, const std::string& lastName,
                       const std::string& source, const std::string& client);

    // Push listening for a drive (folder false) or a folder of the account's user.
    void beginListening(std::uint64_t id, bool folder) override;
    // Once the session's end has begun, both refuse: nothing registers the hub again.
    void beginListening(std::uint64_t id, std::uint64_t ownerId, bool folder) override;
    void stopListening(std::uint64_t id) override;

    std::shared_ptr<DirectoryCache> sharedDirectoryCache();
    // The slot the cache sits in, for work that must reach the caches a clearing put in place
    // after it began (`CurrentCache::inCachesAfter`).
    CurrentCache& currentCache() { return *currentCache_; }
    std::shared_ptr<CurrentCache> sharedCurrentCache() const { return currentCache_; }
    ChangeManager& changeManager() { return *changeManager_; }
    // The same, for work that may run after the hub's end (an operation's step before it
    // goes), which keeps a weak reference to it.
    std::shared_ptr<const ChangeManager> sharedChangeManager() const { return changeManager_; }
    QueuedOperationsManager& queuedOperations() { return *queuedOperations_; }
    // What an operation built for the hub keeps alive: the link its answers go through and
    // the request objects it calls.
    std::shared_ptr<void> requestKeepAlive() const { return keepAlive_; }
    // The callback to give those operations instead of the hub: it hands each answer on
    // while the hub lives and drops it afterwards.
    ItemCallbackForwarder<VantrelInternal>* callbacks() const { return callbacks_.get(); }
    // The request object of raw requests.
    NIMB::APIService& apiService();
    FileCache& fileCache() { return *fileCache_; }
    // The link through which work that may outlive the hub (a deferred delivery) reaches it.
    std::shared_ptr<CallbackLink<VantrelInternal>> link() const { return link_; }

    // For tests: the size of each table the session keeps per request or per change, by
    // "part.table" (the request records, the held work, the scheduler's tables (the process's,
    // shared by every session), the cache's records of what answers may cross, the listening
    // registrations, the group and share managers' requests, the transfers running). Once
    // every request is answered and every pushed change applied, the per-request ones are
    // empty and the others bounded by what the cache holds or by a bound of their own.
    std::map<std::string, std::size_t> bookkeepingCounts();
    // For tests: runs on the answer's thread once a group made here shows its server id and
    // before the work held for it goes, where a caller's request could land. Empty removes it.
    void setGroupShownHook(std::function<void()> hook);

    // Shared by every callback interface.
    std::string getXClientId() override;
    // Every exchange of the session, transfers and the managers' requests included.
    std::shared_ptr<NIMB::TransferStop> transferStop() override { return transferStop_; }

    // QueuedOperationsHost
    std::uint64_t userId() override;
    bool madeHere(std::uint64_t temporaryId) override;
    std::vector<std::uint64_t> containersAbove(const NIMB::RequestFootprint& footprint) override;
    // ObjectUpdater: a group's container
    void containerConfirmed(std::uint64_t temporaryId, std::uint64_t serverId) override;
    void containerNeverMade(std::uint64_t temporaryId) override;
    void groupConfirmed(std::uint64_t temporaryId, std::uint64_t serverId,
                        const std::function<void()>& showServerId) override;
    void groupNeverMade(std::uint64_t temporaryId) override;

    // ObjectUpdater
    std::shared_ptr<Account> accountPointer() override;
    ShareManager* shareManager() override;
    PublishManager* publishManager() override;
    std::shared_ptr<Container> addContainerToCache(std::shared_ptr<Container> container) override;
    void accountLogin(std::uint64_t rootTemporaryId, std::uint64_t rootId,
                      std::uint64_t inboxTemporaryId, std::uint64_t inboxId,
                      std::vector<NIMB::Group> groups) override;
    void publishUser(const std::function<void()>& publish) override;
    void accountLoginFailed(std::uint32_t status, const std::string& reason,
                            const std::string& message) override;

    // The item operations, queries, transfers and raw requests: each forwards to the class
    // that does that work (ItemChanges, HubQueries, HubTransfers, RawRequestsAndSessions).
    std::shared_ptr<Object> callCreateObject(std::shared_ptr<Object> object, std::uint32_t code,
                                             std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    void changeObject(Object& object, Object& reference, std::uint32_t code,
                      std::shared_ptr<VTN::ItemEventProtocol> delegate,
                      std::weak_ptr<Object> handle) override;
    std::shared_ptr<QueryChain> query(std::uint64_t containerId,
                                      std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryChain> query(std::uint64_t containerId, Filter filter,
                                      std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryChain> queryWithPath(std::string path,
                                              std::shared_ptr<VTN::ItemEventProtocol> delegate,
                                              std::uint64_t startContainerId) override;
    void queryACL(std::uint64_t itemId, std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    void share(std::uint64_t id, Item& item, std::shared_ptr<ShareEventProtocol> delegate) override;
    std::shared_ptr<Container> changeItem(Item& item, Container& reference, std::uint32_t code,
                                          std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    std::shared_ptr<Object> uploadFile(Item& item, const std::string& folder,
                                       std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) override;
    std::shared_ptr<Object> uploadData(Item& item, std::uint64_t size, unsigned char* data,
                                       std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) override;
    std::shared_ptr<Object> uploadItem(Item& item, const std::string& localPath,
                                       std::uint64_t streamId,
                                       std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) override;
    std::shared_ptr<Object> downloadObject(Object& object, const std::optional<std::string>& folder,
                                           std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate,
                                           std::uint64_t streamId, std::uint64_t length) override;
    std::shared_ptr<Container> createContainer(std::uint64_t parentId, const std::string& name,
                                               std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    void downloadByName(std::uint64_t parentId, std::string name, std::string localPath,
                        std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate,
                        std::uint64_t streamId) override;
    std::shared_ptr<QueryChain> handleJoin(std::shared_ptr<QueryChainInternal> chain,
                                           Filter filter, std::shared_ptr<QueryResult> result,
                                           std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryResult> search(std::string text, std::uint64_t containerId,
                                        std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryResult> search(Filter filter, std::uint64_t containerId,
                                        std::shared_ptr<VTN::ItemEventProtocol> delegate) override;
    void unsubscribe(std::uint64_t itemId,
                     std::shared_ptr<SubscribeEventProtocol> delegate) override;
    void restRequest(std::string path, std::uint32_t method, std::string contentType,
                     std::shared_ptr<VTN::APIEventProtocol> delegate) override;
    void soapRequest(std::string action, std::string body,
                     std::shared_ptr<VTN::APIEventProtocol> delegate) override;

    // NIMB::RemoteEventProtocol: the pushed changes, handled by RemoteChanges.
    void onRemoteDocumentAdded(NIMB::Document document) override;
    void onRemoteDocumentMoved(NIMB::Document document) override;
    void onRemoteDocumentRemoved(NIMB::Document document) override;
    void onRemoteDocumentRenamed(NIMB::Document document) override;
    void onRemoteDocumentMetaDataUpdate(NIMB::Document document) override;
    void onRemoteFolderAdded(NIMB::Folder folder) override;
    void onRemoteFolderRemoved(NIMB::Folder folder) override;
    void onRemoteFolderRenamed(NIMB::Folder folder) override;
    void onRemoteFolderMoveRemove(NIMB::Folder folder) override;
    void onRemoteFolderMoveAdd(NIMB::Folder folder) override;
    void onOwnFolderShown(OwnChange kind, NIMB::Folder folder) override;
    void onOwnDocumentShown(OwnChange kind, NIMB::Document document) override;
    void onRemoteEventManagerExit() override;

    // NIMB::ItemEventProtocol, NIMB::TransferEventProtocol, NIMB::APIEventProtocol: the
    // confirmations, loads, transfer notices and raw replies, each handled by the class that
    // sent the request.
    void onDocumentAdded(std::uint64_t operationId, std::uint32_t, NIMB::Document& document) override;
    void onMetadataAdded(std::uint64_t operationId, std::uint32_t, NIMB::Document&) override;
    void onDocumentMoved(std::uint64_t operationId) override;
    void onDocumentRemoved(std::uint64_t operationId, std::uint32_t) override;
    void onDocumentRenamed(std::uint64_t operationId, std::uint32_t) override;
    void onDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Document> documents,
                           std::uint64_t total, std::uint64_t, std::uint64_t) override;
    void onStreamsLoaded(std::uint64_t operationId,
                         std::vector<NIMB::DocumentStream> streams) override;
    void onDocumentSessionLoaded(std::uint64_t operationId, std::uint64_t folderId,
                                 std::uint64_t documentId, std::string sessionId) override;
    void onFolderAdded(std::uint64_t operationId, std::uint32_t, std::uint64_t folderId) override;
    void onFolderMoved(std::uint64_t operationId, std::uint32_t) override;
    void onFolderRemoved(std::uint64_t operationId, std::uint32_t) override;
    void onFolderRenamed(std::uint64_t operationId, std::uint32_t) override;
    void onFolderRestored(std::uint64_t operationId, std::uint32_t) override;
    void onFoldersLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) override;
    void onFolderDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t total,
                                 std::uint64_t, std::uint64_t) override;
    void onFolderWithPathLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) override;
    void onKeyValuesLoaded(std::uint64_t id, std::vector<NIMB::Tag> tags, std::uint64_t total,
                           std::uint64_t, std::uint64_t) override;
    void onItemError(std::uint64_t operationId, std::int32_t itemType, std::uint32_t,
                     std::uint32_t state, std::uint32_t status, std::string reason,
                     std::string message) override;
    void onLoadError(std::uint64_t id, NIMB::ItemFilter filter, std::uint32_t,
                     std::uint32_t status, std::string reason, std::string message) override;
    // Transfer notices; the user id they carry is not used.
    void onChunkSent(NIMB::Document& record, std::uint64_t sent, std::uint64_t total,
                     std::uint64_t operationId) override;
    void onUploadCompleted(NIMB::Document& stored, std::uint64_t userId,
                           std::uint64_t operationId) override;
    void onUploadFailed(NIMB::Document& record, std::uint64_t operationId, std::uint32_t code,
                        std::string reason, std::string message) override;
    void onChunkReceived(NIMB::Document& record, std::uint64_t received, std::uint64_t total,
                         std::uint64_t operationId) override;
    void onDownloadCompleted(NIMB::Document& record, std::uint64_t userId, std::string localPath,
                             std::uint64_t operationId) override;
    void onDownloadCompleted(NIMB::Document& record, std::uint64_t userId, unsigned char* data,
                             std::uint64_t operationId) override;
    void onDownloadFailed(NIMB::Document& record, std::uint64_t operationId, std::uint32_t code,
                          std::string reason, std::string message) override;
    void onAPIRequest(std::uint64_t operationId, std::string reply) override;
    // The state the web-service layer passes is not passed on.
    void onAPIError(std::uint64_t operationId, std::uint32_t state, std::uint32_t code,
                    std::string reason, std::string message) override;

    // Item changes and their failures (the transfers' failures too).
    std::shared_ptr<Object> createObject(std::uint64_t ownerId, std::uint64_t parentId,
                                         const std::string& name,
                                         std::shared_ptr<VTN::TransferUploadEventProtocol> delegate,
                                         const std::string& localPath, std::uint64_t length);
    void onErrors(Change change);

    // ---- Kept for callers: the library itself never calls anything in this block. Each is
    // one entry of the hub's interface and hands over to the part that does the work.
    // The query side (HubQueries): one query of a chain (a new chain when empty); a load of
    // a listing into the cache only; a key-value query; a join that could not run.
    std::shared_ptr<QueryChain> get(FilterInternal filter,
                                    std::shared_ptr<VTN::ItemEventProtocol> delegate,
                                    std::shared_ptr<QueryChainInternal> chain);
    void getContainerStructure(FilterInternal filter,
                               std::shared_ptr<VTN::ItemEventProtocol> delegate);
    void getKeyValues(FilterInternal filter, std::shared_ptr<VTN::ItemEventProtocol> delegate);
    void onJoinError(std::uint32_t code, std::uint32_t status, std::string reason,
                     std::string message, std::shared_ptr<VTN::ItemEventProtocol> delegate);
    // The upload and download forms of HubTransfers.
    std::shared_ptr<Object> upload(Item& item, const std::string& directory,
                                   const std::string& name, std::uint64_t streamId,
                                   std::shared_ptr<VTN::TransferUploadEventProtocol> delegate);
    std::shared_ptr<Object> upload(Item& item, unsigned char* data, std::uint64_t length,
                                   std::shared_ptr<VTN::TransferUploadEventProtocol> delegate);
    void download(std::uint64_t objectId, std::uint64_t parentId, std::uint64_t length,
                  const std::string& name, const std::string& localPath,
                  const std::string& mimeType,
                  std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate,
                  std::uint64_t streamId);
    void download(std::uint64_t objectId, std::uint64_t parentId, std::uint64_t length,
                  const std::string& name,
                  std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate);
    void download(const NIMB::Document& record, std::uint64_t userId,
                  std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate);
    // The address at which the document opens, to `delegate` (empty when none is granted).
    void getDocumentSession(std::uint64_t userId, std::uint64_t containerId,
                            std::uint64_t documentId,
                            std::shared_ptr<ItemDataEventProtocol> delegate);
    // Item changes (ItemChanges): a container's change, an object made without sending
    // anything, and the records built from items.
    std::shared_ptr<Container> changeContainer(Container& changed, Container& reference,
                                               std::uint32_t code,
                                               std::shared_ptr<VTN::ItemEventProtocol> delegate);
    std::shared_ptr<Object> createObjectTest(std::uint64_t ownerId, std::uint64_t parentId,
                                             const std::string& name, std::uint64_t length);
    static NIMB::Folder itemToFolder(Item* item);
    static NIMB::Document itemToDocument(Item* item);
    // A container change's failure report of the interface, which does nothing.
    void containerUpdateFailed(std::uint64_t, std::uint32_t, std::uint32_t,
                               std::string, std::string) {}
    // The cache as it was before a refused change (ItemConfirmations).
    void undoInCache(Change change);
    // ---- End of the block kept for callers.

protected:
    // Read by every call through the two links, on any thread. Kept as made from the owning
    // pointer: converting `weak_from_this()` takes an owner for a moment, and a call on
    // another thread would then let go of the last one when the caller drops its handle,
    // leaving the session's end to that thread. A hub not made by `create` names its owner
    // as before.
    std::weak_ptr<void> owner() override {
        {
            NIMB::MutexLock lock(ownerMutex_);
            if (ownerKept_) return owner_;
        }
        return weak_from_this();
    }

private:
    struct RequestObjects;
    class RemoteEvents;

    void initServices(int unused);
    // Refuses every later `beginListening`, waits for registrations under way, then stops
    // every listener and removes the event delegate (when the push-event manager still lives).
    void endListening(bool managerLives);
    void wireCache(DirectoryCache& cache);

    // The managers as built; the base class hands them out through their interfaces. The
    // share and group managers own themselves; the hub deletes the other two.
    ShareManagerInternal* shareInternal_ = nullptr;
    GroupManagerInternal* groupInternal_ = nullptr;
    PublishManagerInternal* publishInternal_ = nullptr;
    SubscribeManagerInternal* subscribeInternal_ = nullptr;

    NIMB::RemoteEventManager& remoteEventManager_;
    std::shared_ptr<CallbackLink<VantrelInternal>> link_;
    std::shared_ptr<RemoteEvents> remoteEvents_;
    // Calls off the transfers the forwarder receives, at the hub's end.
    const std::shared_ptr<NIMB::TransferStop> transferStop_;
    std::shared_ptr<ItemCallbackForwarder<VantrelInternal>> callbacks_;
    std::shared_ptr<RequestObjects> requestObjects_;
    std::shared_ptr<void> keepAlive_;

    const std::shared_ptr<CurrentCache> currentCache_;
    std::unique_ptr<FileCache> fileCache_;
    const std::shared_ptr<ChangeManager> changeManager_;
    std::unique_ptr<QueuedOperationsManager> queuedOperations_;
    std::unique_ptr<HubQueries> queries_;
    std::string deviceId_;

    NIMB::Mutex listenMutex_;
    std::condition_variable registrationsEnded_;
    // By the drive or folder heard.
    std::multimap<std::uint64_t, std::uint64_t> listenerIds_ GUARDED_BY(listenMutex_);
    // Drives and folders whose listening was stopped while a registration for them was under
    // way: that registration stops what it started.
    std::multiset<std::uint64_t> stopsAsked_ GUARDED_BY(listenMutex_);
    // What the registrations under way listen to.
    std::multiset<std::uint64_t> registering_ GUARDED_BY(listenMutex_);
    // Users the push-event manager knows the hub for.
    std::set<std::uint64_t> delegateUsers_ GUARDED_BY(listenMutex_);
    bool listeningEnded_ GUARDED_BY(listenMutex_) = false;
    // BeginListening calls between their check and their record.
    int registrations_ GUARDED_BY(listenMutex_) = 0;
    NIMB::Mutex ownerMutex_;
    std::weak_ptr<void> owner_ GUARDED_BY(ownerMutex_);  // set once by `create`
    bool ownerKept_ GUARDED_BY(ownerMutex_) = false;
    NIMB::Mutex hubMutex_;
    bool remoteEventManagerExited_ GUARDED_BY(hubMutex_) = false;
    NIMB::Mutex hookMutex_;
    std::function<void()> groupShownHook_ GUARDED_BY(hookMutex_);

    std::map<std::int32_t, NIMB::DataService*> services_;
    std::unique_ptr<Listeners> listeners_;
    std::atomic<bool> terminated_{false};
    std::unique_ptr<ItemChanges> itemChanges_;
    std::unique_ptr<ItemConfirmations> confirmations_;
    std::unique_ptr<RemoteChanges> remoteChanges_;
};

}  // namespace VTN
