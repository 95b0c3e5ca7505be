#include "internal/session/VantrelInternal.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <random>

#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "Network/TransferStop.h"
#include "events/RemoteEventManager.h"
#include "operations/OperationHandler.h"
#include "internal/session/AccountInternal.h"
#include "internal/cache/ChangeManager.h"
#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/CurrentCache.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/session/IdConfirmation.h"
#include "internal/cache/EndedRequests.h"
#include "internal/cache/FileCache.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/session/HubQueries.h"
#include "internal/session/HubTransfers.h"
#include "internal/session/ItemChanges.h"
#include "internal/session/ItemConfirmations.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/collaboration/PublishManagerInternal.h"
#include "internal/session/RemoteChanges.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/RawRequestsAndSessions.h"
#include "internal/collaboration/ShareManagerInternal.h"
#include "internal/collaboration/SubscribeManagerInternal.h"
#include "services/APIServiceNetwork.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FavoriteServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "services/TagServiceNetwork.h"

namespace VTN {

// The request objects, held together so that an operation still running when the hub ends
// keeps the one it calls.
struct VantrelInternal::RequestObjects {
    NIMB::DocumentServiceNetwork documentService;
    NIMB::FolderServiceNetwork folderService;
    NIMB::FolderDocumentServiceNetwork folderDocumentService;
    NIMB::TagServiceNetwork tagService;
    NIMB::APIServiceNetwork apiService;
    NIMB::FavoriteServiceNetwork favoriteService;
};

// What the push-event manager holds instead of the hub: pushed events reach the hub through
// the link, so none reaches it once it has ended.
class VantrelInternal::RemoteEvents : public NIMB::RemoteEventProtocol {
public:
    RemoteEvents(std::shared_ptr<CallbackLink<VantrelInternal>> link, std::string deviceId)
        : link_(std::move(link)), deviceId_(std::move(deviceId)) {}

    void onRemoteDocumentAdded(NIMB::Document d) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteDocumentAdded(std::move(d)); });
    }
    void onRemoteDocumentMoved(NIMB::Document d) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteDocumentMoved(std::move(d)); });
    }
    void onRemoteDocumentRemoved(NIMB::Document d) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteDocumentRemoved(std::move(d)); });
    }
    void onRemoteDocumentRenamed(NIMB::Document d) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteDocumentRenamed(std::move(d)); });
    }
    void onRemoteDocumentMetaDataUpdate(NIMB::Document d) override {
        link_->call(
            [&](VantrelInternal& hub) { hub.onRemoteDocumentMetaDataUpdate(std::move(d)); });
    }
    void onRemoteFolderAdded(NIMB::Folder f) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteFolderAdded(std::move(f)); });
    }
    void onRemoteFolderRemoved(NIMB::Folder f) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteFolderRemoved(std::move(f)); });
    }
    void onRemoteFolderRenamed(NIMB::Folder f) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteFolderRenamed(std::move(f)); });
    }
    void onRemoteFolderMoveRemove(NIMB::Folder f) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteFolderMoveRemove(std::move(f)); });
    }
    void onRemoteFolderMoveAdd(NIMB::Folder f) override {
        link_->call([&](VantrelInternal& hub) { hub.onRemoteFolderMoveAdd(std::move(f)); });
    }
    void onOwnFolderShown(OwnChange kind, NIMB::Folder f) override {
        link_->call([&](VantrelInternal& hub) { hub.onOwnFolderShown(kind, std::move(f)); });
    }
    void onOwnDocumentShown(OwnChange kind, NIMB::Document d) override {
        link_->call([&](VantrelInternal& hub) { hub.onOwnDocumentShown(kind, std::move(d)); });
    }
    // Recorded here as well as in the hub: the hub's end reads it after its link is cut,
    // when a late notice could no longer reach the hub itself.
    void onRemoteEventManagerExit() override {
        {
            NIMB::MutexLock lock(exitMutex_);
            managerExited_ = true;
        }
        link_->call([](VantrelInternal& hub) { hub.onRemoteEventManagerExit(); });
    }
    bool managerExited() {
        NIMB::MutexLock lock(exitMutex_);
        return managerExited_;
    }
    // Read by the manager's dispatch on listener threads: a copy that never changes.
    std::string getXClientId() override { return deviceId_; }

private:
    std::shared_ptr<CallbackLink<VantrelInternal>> link_;
    const std::string deviceId_;
    NIMB::Mutex exitMutex_;
    bool managerExited_ GUARDED_BY(exitMutex_) = false;
};

VantrelInternal::VantrelInternal() : VantrelInternal(NIMB::RemoteEventManager::getInstance()) {}

std::shared_ptr<VantrelInternal> VantrelInternal::create() {
    return create(NIMB::RemoteEventManager::getInstance());
}

std::shared_ptr<VantrelInternal> VantrelInternal::create(
    NIMB::RemoteEventManager& remoteEventManager) {
    // The end of a hub dropped inside one of its own calls (a report that drops the last
    // handle) waits until that call has returned, on that thread: the hub path the report runs
    // in is never cut under it. Answers and pushed events enter through the link, the items'
    // calls (and the refusals they report) through the session link.
    auto* made = new VantrelInternal(remoteEventManager);
    std::shared_ptr<VantrelInternal> hub(made, [](VantrelInternal* hub) {
        const auto end = [hub] { delete hub; };
        if (!hub->link_->endAfterCall(end) && !hub->sessionLink()->endAfterCall(end)) {
            delete hub;
        }
    });
    {
        NIMB::MutexLock lock(made->ownerMutex_);
        made->owner_ = std::shared_ptr<void>(hub);
        made->ownerKept_ = true;
    }
    return hub;
}

VantrelInternal::VantrelInternal(NIMB::RemoteEventManager& remoteEventManager)
    : remoteEventManager_(remoteEventManager),
      link_(std::make_shared<CallbackLink<VantrelInternal>>(
          this, [this] { return owner(); }, CallbackLink<VantrelInternal>::Ending::Deferred)),
      transferStop_(std::make_shared<NIMB::TransferStop>()),
      requestObjects_(std::make_shared<RequestObjects>()),
      currentCache_(std::make_shared<CurrentCache>(std::make_shared<DirectoryCache>())),
      fileCache_(std::make_unique<FileCache>()),
      changeManager_(std::make_shared<ChangeManager>()),
      listeners_(std::make_unique<Listeners>()) {
    queuedOperations_ = std::make_unique<QueuedOperationsManager>(this);
    queries_ = std::make_unique<HubQueries>(*this);
    auto account = std::make_shared<AccountInternal>();
    account_ = account;
    account->setVantrelLink(sessionLink());
    shareInternal_ = new ShareManagerInternal(account_, changeManager_.get(), currentCache_, this);
    groupInternal_ = new GroupManagerInternal(account_, changeManager_.get(), currentCache_, this);
    publishInternal_ =
        new PublishManagerInternal(account_, changeManager_.get(), currentCache_, this);
    subscribeInternal_ =
        new SubscribeManagerInternal(account_, changeManager_.get(), currentCache_, this);
    shareManager_ = shareInternal_;
    groupManager_ = groupInternal_;
    publishManager_ = publishInternal_;
    subscribeManager_ = subscribeInternal_;
    initServices(0);
    deviceId_ = randGenUuid();
    remoteEvents_ = std::make_shared<RemoteEvents>(link_, deviceId_);
    callbacks_ =
        std::make_shared<ItemCallbackForwarder<VantrelInternal>>(link_, deviceId_, transferStop_);
    // Operations built for the hub keep its callback forwarder (with the link) and the
    // request objects alive.
    keepAlive_ = std::make_shared<
        std::pair<std::shared_ptr<ItemCallbackForwarder<VantrelInternal>>,
                  std::shared_ptr<RequestObjects>>>(callbacks_, requestObjects_);
    itemChanges_ = std::make_unique<ItemChanges>(*this, &requestObjects_->folderService,
                                                 &requestObjects_->documentService);
    confirmations_ = std::make_unique<ItemConfirmations>(*this);
    remoteChanges_ = std::make_unique<RemoteChanges>(*this);
}

void VantrelInternal::initServices(int) {
    services_[4] = &requestObjects_->documentService;
    services_[8] = &requestObjects_->folderService;
    services_[0] = &requestObjects_->folderDocumentService;
    services_[16] = &requestObjects_->tagService;
    services_[64] = &requestObjects_->favoriteService;
    wireCache(*sharedDirectoryCache());
    fileCache_->setDocumentService(&requestObjects_->documentService);
}

void VantrelInternal::wireCache(DirectoryCache& cache) {
    cache.setServices(&services_);
    cache.setObjectUpdater(this);
    cache.setOpWithoutIdsQueue(queuedOperations_.get());
    cache.setRequestsOut(changeManager_->oldestOut());
}

// The session's end. It may run on any thread: the caller's, or an operation, listener or
// delivery thread whose report dropped the last handle (the end then runs once the hub call
// that report is part of has returned, never under a hub path: see `create`). The steps, in
// order:
//  0. Stop every transfer under way: its socket is shut, it sends no further byte and puts no
//     file in place, and it reports nothing of its own. First, so that whatever a transfer
//     reports after this reaches the hub before the cut or is answered in step 5 from how far
//     it had come.
//  1. Cut both links. Items, query chains, manager handles and the account kept past the
//     session, operation answers and pushed events are dropped from here on; calls running
//     on other threads have finished when the cuts return.
//  2. End push listening: `beginListening` refuses from now on, a registration already under
//     way finishes first, then every listener stops and the event delegate is removed, so the
//     push-event manager holds nothing of the hub.
//  3. Release the share and group managers: their links are cut (an answer running on
//     another thread finishes first) and their own pending requests are answered, here and
//     not when the manager ends: an answer of the manager's own that ended the session (a
//     walk's report) keeps it past the hub.
//  4. Delete the held operations unrun; their records are answered in step 5.
//  5. Answer every request still recorded once with "Session has ended"; a transfer stopped
//     after an upload's last byte went out hears that the outcome is unknown, one whose file
//     was already in place that it completed. Then cut every other exchange still out (its
//     socket is shut; what it reports finds no record): nobody reads its reply, and no
//     connection stays open until the exchange's own deadline.
//  6. Delete the publish and subscribe managers and the item listeners.
VantrelInternal::~VantrelInternal() {
    if (!terminated_.load()) {
        std::cout << "Warning: Vantrel::terminate() has not been called in connection with the "
                     "termination of this application."
                  << std::endl;
    }
    const NIMB::TransferStop::Outcomes stoppedTransfers = transferStop_->stop();
    sessionLink()->disconnect();
    link_->disconnect();
    bool exited = false;
    {
        NIMB::MutexLock lock(hubMutex_);
        exited = remoteEventManagerExited_;
    }
    exited = exited || remoteEvents_->managerExited();
    // Unlocked: the manager's end takes its own locks and then calls into the hub.
    endListening(!exited);
    shareInternal_->endSession();
    auto share = shareInternal_->releaseSelf();
    auto group = groupInternal_->releaseSelf();
    share.reset();
    group.reset();
    queuedOperations_.reset();
    EndedRequests::answerAll(*changeManager_, stoppedTransfers);
    // Every request has had its answer: the exchanges still out end now, their replies unread.
    transferStop_->cutExchanges();
    // No connection of the process is left open idle after a session's end.
    ConnectionPool::instance().closeIdle();
    delete publishInternal_;
    delete subscribeInternal_;
    listeners_.reset();
}

void VantrelInternal::setHost(const std::string& host) {
    ConnectionFactory::getInstance().setHost(host);
}

std::string VantrelInternal::randGenUuid() {
    // One engine for the process, drawn from under one lock by every hub.
    static NIMB::Mutex engineMutex;
    static std::random_device device("default");
    static std::mt19937_64 engine(device());
    static std::uniform_int_distribution<int> digit(0, 15);
    static std::uniform_int_distribution<int> variant(8, 11);
    static const char* kHex = "0123456789abcdef";
    std::string id;
    id.reserve(35);
    NIMB::MutexLock lock(engineMutex);
    const auto digits = [&](int count) {
        for (int i = 0; i < count; ++i) {
            id += kHex[digit(engine)];
        }
    };
    digits(8);
    id += '-';
    digits(4);
    id += '-';
    digits(3);
    id += '-';
    id += kHex[variant(engine)];
    digits(3);
    id += '-';
    digits(12);
    return id;
}

std::string VantrelInternal::getXClientId() { return deviceId_; }

void VantrelInternal::addListener(std::shared_ptr<VTN::ItemEventProtocol> listener) {
    NIMB::MutexLock lock(listeners_->mutex);
    listeners_->delegates.push_back(std::move(listener));
}

void VantrelInternal::removeListener(std::shared_ptr<VTN::ItemEventProtocol> listener) {
    std::shared_ptr<VTN::ItemEventProtocol> removed;  // released outside the lock
    NIMB::MutexLock lock(listeners_->mutex);
    auto& list = listeners_->delegates;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& held) { return held.get() == listener.get(); });
    if (found != list.end()) {
        removed = std::move(*found);
        list.erase(found);
    }
}

void VantrelInternal::beginListening(std::uint64_t id, bool folder) {
    beginListening(id, 0, folder);
}

void VantrelInternal::beginListening(std::uint64_t id, std::uint64_t ownerId, bool folder) {
    const std::uint64_t user = userId();
    auto& manager = remoteEventManager_;
    // Every drive of the user reaches the hub through the one delegate entry: a second entry
    // would hand each pushed change to the hub twice.
    {
        NIMB::MutexLock lock(listenMutex_);
        if (listeningEnded_) {
            return;  // the session is ending: nothing may register the hub again
        }
        ++registrations_;
        registering_.insert(id);
        // Registered before any port of the user is asked for, also by a call on another
        // thread: a port hears the entries that stood when it was opened. The list only
        // appends under its own lock and calls nothing, so it is safe under this one.
        if (delegateUsers_.insert(user).second) {
            manager.addItemDelegate(user, remoteEvents_.get());
        }
    }
    // The end waits for this registration, so that it stops what it started.
    struct Registered {
        VantrelInternal& hub;
        std::uint64_t id;
        ~Registered() {
            NIMB::MutexLock lock(hub.listenMutex_);
            hub.registering_.erase(hub.registering_.find(id));
            --hub.registrations_;
            hub.registrationsEnded_.notify_all();
        }
    } registered{*this, id};
    // The port is this session's alone: it hears only what is made while it listens, and its
    // listeners hold back no other session.
    const std::uint64_t listenerId =
        manager.listenForDriveEvents(user, id, folder, ownerId, remoteEvents_.get());
    {
        NIMB::MutexLock lock(listenMutex_);
        const auto stop = stopsAsked_.find(id);
        if (stop == stopsAsked_.end()) {
            listenerIds_.emplace(id, listenerId);
            return;
        }
        stopsAsked_.erase(stop);
    }
    manager.stopListening(listenerId);
}

void VantrelInternal::stopListening(std::uint64_t id) {
    std::vector<std::uint64_t> stopped;
    {
        NIMB::MutexLock lock(listenMutex_);
        if (listeningEnded_) {
            return;  // the end stops every listener itself
        }
        const auto [first, last] = listenerIds_.equal_range(id);
        for (auto entry = first; entry != last; ++entry) {
            stopped.push_back(entry->second);
        }
        listenerIds_.erase(first, last);
        for (std::size_t n = registering_.count(id); n > 0; --n) {
            stopsAsked_.insert(id);
        }
    }
    bool exited = remoteEvents_->managerExited();
    {
        NIMB::MutexLock lock(hubMutex_);
        exited = exited || remoteEventManagerExited_;
    }
    if (exited) {
        return;  // every listener ended with the process's manager
    }
    for (const std::uint64_t listenerId : stopped) {
        remoteEventManager_.stopListening(listenerId);
    }
}

void VantrelInternal::endListening(bool managerLives) {
    std::vector<std::uint64_t> ids;
    {
        NIMB::MutexLock lock(listenMutex_);
        listeningEnded_ = true;
        while (registrations_ != 0) {
            lock.wait(registrationsEnded_);
        }
        for (const auto& entry : listenerIds_) {
            ids.push_back(entry.second);
        }
        listenerIds_.clear();
        stopsAsked_.clear();
        delegateUsers_.clear();
    }
    if (!managerLives) {
        return;
    }
    auto& manager = remoteEventManager_;
    for (const std::uint64_t id : ids) {
        manager.stopListening(id);
    }
    manager.removeItemDelegates(remoteEvents_.get());
}

void VantrelInternal::onRemoteEventManagerExit() {
    NIMB::MutexLock lock(hubMutex_);
    remoteEventManagerExited_ = true;
}

void VantrelInternal::terminate() {
    // A full second even when a signal cuts the sleep short.
    timespec remaining{1, 0};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    terminated_ = true;
}

bool VantrelInternal::clearCache() {
    auto fresh = std::make_shared<DirectoryCache>();
    wireCache(*fresh);
    const std::shared_ptr<DirectoryCache> old = sharedDirectoryCache();
    // What was removed stays removed: a handle kept from before does not bring it back. What
    // this session just moved or made into a container stays cached and noted there: a
    // listing the service read before the change may be answered into the new cache.
    const auto removalsCarried = fresh->carryRecordsFrom(*old);
    // What the service has not confirmed yet is not the service's to list again: items still
    // under temporary ids carry over, so that their confirmations find them and callers can
    // go on working in them.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Item>>> carried;
    for (auto& item : old->temporaryItems()) {
        const std::uint64_t key = item->id();
        fresh->cacheItemPtr(item);
        carried.emplace_back(key, std::move(item));
    }
    if (auto root = account_->rootContainer()) {
        fresh->addContainerPtr(root, false);
    }
    // The managers read the slot too. Work still running on the old cache keeps it until that
    // work ends; then it goes.
    currentCache_->replace(fresh);
    // A removal answered on the old cache meanwhile is out no more here either.
    fresh->endRemovalsAnsweredIn(*old, removalsCarried);
    // Answers applied to the old cache after an item was carried over, and before the new
    // cache was in place, are applied here too: the new cache holds each carried item as the
    // old one holds it now. A confirmation re-keyed it; a refusal of its creation let it go
    // (and so did the removal of what it lay in). Later answers find the new cache, or reach
    // it through `CurrentCache::inCachesAfter`.
    for (const auto& [key, item] : carried) {
        const std::uint64_t id = item->id();
        if (old->getItem(key) == nullptr && old->getItem(id) == nullptr) {
            for (const std::uint64_t heldAs : {key, id}) {
                if (fresh->getItem(heldAs) == item) {
                    fresh->removeItem(item->parentId(), heldAs);
                }
            }
        } else if (id != key) {
            if (std::dynamic_pointer_cast<ContainerInternal>(item) != nullptr) {
                fresh->updateContainerId(key, id);
                fresh->updateItemParentIds(key, id);
            } else {
                fresh->updateObjectId(key, id);
            }
        }
    }
    return true;
}

std::shared_ptr<DirectoryCache> VantrelInternal::sharedDirectoryCache() {
    return currentCache_->get();
}

std::map<std::string, std::size_t> VantrelInternal::bookkeepingCounts() {
    std::map<std::string, std::size_t> counts;
    const auto add = [&counts](const std::string& part,
                               const std::map<std::string, std::size_t>& sizes) {
        for (const auto& [table, size] : sizes) counts[part + "." + table] = size;
    };
    add("changes", changeManager_->bookkeepingCounts());
    add("held", queuedOperations_->bookkeepingCounts());
    add("scheduler", NIMB::OperationHandler::getHandler("Requests")->bookkeepingCounts());
    const DirectoryCache::Footprint cache = sharedDirectoryCache()->footprint();
    add("cache", {{"items", cache.containers + cache.objects},
                  {"placed", cache.placed},
                  {"listings", cache.listings + cache.keyValueListings},
                  {"removing", cache.removing},
                  {"removed", cache.removed},
                  {"refusedMoves", cache.refusedMoves},
                  {"movedElsewhere", cache.movedElsewhere},
                  {"renamedElsewhere", cache.renamedElsewhere},
                  {"savedElsewhere", cache.savedElsewhere},
                  {"refusedRenames", cache.refusedRenames},
                  {"newDocuments", cache.newDocuments},
                  {"arrivals", cache.arrivals},
                  {"arrivalsAnswered", cache.arrivalsAnswered},
                  {"restoring", cache.restoring},
                  {"merging", cache.merging},
                  {"ownRequestsAwaited", cache.ownRequestsAwaited}});
    {
        NIMB::MutexLock lock(listenMutex_);
        add("listening", {{"listeners", listenerIds_.size()},
                          {"registering", registering_.size()},
                          {"stopsAsked", stopsAsked_.size()}});
    }
    add("groups", groupInternal_->bookkeepingCounts());
    add("shares", shareInternal_->bookkeepingCounts());
    add("transfers", {{"running", transferStop_->running()}});
    return counts;
}

std::uint64_t VantrelInternal::userId() { return account_->userId(); }

bool VantrelInternal::madeHere(std::uint64_t temporaryId) {
    // Every item made here is cached under its temporary id until confirmed, the drives of a
    // log-in still out too; a group's container is held by its group, and a group being made
    // by the group manager.
    const auto cache = sharedDirectoryCache();
    if (cache != nullptr && cache->getItemInternal(temporaryId) != nullptr) {
        return true;
    }
    return groupInternal_ != nullptr && (groupInternal_->holdsContainer(temporaryId) ||
                                         groupInternal_->cachedGroup(temporaryId) ||
                                         groupInternal_->makes(temporaryId));
}

std::vector<std::uint64_t> VantrelInternal::containersAbove(
    const NIMB::RequestFootprint& footprint) {
    // Deep trees are rare; the bound keeps a cycle a bad answer could make from looping.
    constexpr std::size_t kDeepest = 64;
    std::vector<std::uint64_t> above;
    const auto cache = sharedDirectoryCache();
    if (cache == nullptr) {
        return above;
    }
    // Every request asks this once at its call: room made once, where growing took two blocks.
    above.reserve(4);
    std::vector<std::uint64_t> starts;
    starts.reserve(footprint.listed.size() + 2);
    starts = footprint.listed;
    starts.push_back(footprint.item);
    starts.push_back(footprint.container);
    for (std::uint64_t start : starts) {
        std::uint64_t id = start;
        for (std::size_t depth = 0; id != 0 && depth < kDeepest; ++depth) {
            const auto item = cache->getItemInternal(id);
            if (item == nullptr) {
                break;
            }
            id = item->parentId();
            if (id != 0 && std::find(above.begin(), above.end(), id) == above.end()) {
                above.push_back(id);
            }
        }
    }
    return above;
}

void VantrelInternal::containerConfirmed(std::uint64_t temporaryId, std::uint64_t serverId) {
    IdConfirmation confirmation(*this);
    confirmation.container(temporaryId, serverId);
    confirmation.release();
}

void VantrelInternal::containerNeverMade(std::uint64_t temporaryId) {
    queuedOperations_->removeOperations(temporaryId);
}

void VantrelInternal::groupConfirmed(std::uint64_t temporaryId, std::uint64_t serverId,
                                     const std::function<void()>& showServerId) {
    IdConfirmation confirmation(*this);
    // Held work first: a request that reads the server id from the group once it shows must
    // still find that work held, and keep its place behind it.
    confirmation.group(temporaryId, serverId);
    showServerId();
    std::function<void()> shown;
    {
        NIMB::MutexLock lock(hookMutex_);
        shown = groupShownHook_;
    }
    if (shown) {
        shown();
    }
    confirmation.release();
}

void VantrelInternal::setGroupShownHook(std::function<void()> hook) {
    NIMB::MutexLock lock(hookMutex_);
    groupShownHook_ = std::move(hook);
}

void VantrelInternal::groupNeverMade(std::uint64_t temporaryId) {
    queuedOperations_->removeOperations(temporaryId);
}

NIMB::APIService& VantrelInternal::apiService() { return requestObjects_->apiService; }

std::shared_ptr<Account> VantrelInternal::accountPointer() { return account_; }

ShareManager* VantrelInternal::shareManager() { return shareManager_; }

PublishManager* VantrelInternal::publishManager() { return publishManager_; }

std::shared_ptr<Container> VantrelInternal::addContainerToCache(
    std::shared_ptr<Container> container) {
    return sharedDirectoryCache()->addContainerPtr(std::move(container), false);
}

void VantrelInternal::createAccount(std::shared_ptr<AccountEventProtocol> delegate,
                                    const std::string& username, const std::string& password,
                                    const std::string& email, const std::string& firstName,
                                    const std::string& lastName, const std::string& source,
                                    const std::string& client) {
    // This session is the library's own: the caller never holds it, so cannot call
    // terminate(). It counts as terminated from the start (without the second terminate()
    // waits), so that creating an account writes nothing to the application's output.
    terminated_ = true;
    // The managers keep the account they were built with.
    auto account = std::make_shared<AccountInternal>();
    account->setVantrelLink(sessionLink());
    account_ = account;
    account->create(std::move(delegate), username, password, email, firstName, lastName, source,
                    client);
}

void VantrelInternal::accountLogin(std::uint64_t rootTemporaryId, std::uint64_t rootId,
                                   std::uint64_t inboxTemporaryId, std::uint64_t inboxId,
                                   std::vector<NIMB::Group> groups) {
    const auto cache = sharedDirectoryCache();
    const std::uint64_t user = userId();
    // The root and the inbox are confirmed like any container made here: what was made in
    // them before the answer, its stored records and the held work take their server ids.
    IdConfirmation confirmation(*this);
    // Without an incoming drive the inbox has no server id: it keeps its temporary one, and
    // what waits on it, which can never go, is answered now.
    std::shared_ptr<ContainerInternal> inbox;
    if (inboxId != 0) {
        confirmation.container(inboxTemporaryId, inboxId);
        inbox = cache->getContainerInternal(inboxId);
    } else {
        queuedOperations_->removeOperations(inboxTemporaryId);
    }
    if (auto root = std::dynamic_pointer_cast<ItemInternal>(account_->rootContainer())) {
        root->ownerId(user);
    }
    confirmation.container(rootTemporaryId, rootId);
    // Items made before the answer were made by nobody yet: they are the user's.
    cache->giveOwnerlessItemsTo(user);
    beginListening(account_->rootDriveId(), false);
    publishInternal_
        ->getPublishedInternal(std::make_shared<PublishEventProtocol>(), true);
    auto* groupManager = groupInternal_;
    for (auto& group : groups) {
        if (group.name == "VTN_tenants" || group.name.empty()) {
            continue;
        }
        if (group.tenantGroup) {
            groupManager->setTenant(group.id, group.folderId);
        }
        group.visibility = "public";
        group.joined = true;
        groupManager->holdMemberGroup(group);
    }
    if (inbox) {
        inbox->ownerId(user);
    }
    groupManager->setInboxContainer(inbox);
    confirmation.release();
}

void VantrelInternal::publishUser(const std::function<void()>& publish) {
    queuedOperations_->publishUser(publish);
}

void VantrelInternal::accountLoginFailed(std::uint32_t status, const std::string& reason,
                                         const std::string& message) {
    queuedOperations_->removeAllOperations(status, reason, message);
}

// Sharing goes through the share manager; the updater's form does nothing.
void VantrelInternal::share(std::uint64_t, Item&, std::shared_ptr<ShareEventProtocol>) {}
std::shared_ptr<Object> VantrelInternal::uploadFile(
    Item& item, const std::string& folder,
    std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) {
    return HubTransfers(*this).upload(item, folder, item.name(), 0, std::move(delegate));
}
std::shared_ptr<Object> VantrelInternal::uploadData(
    Item& item, std::uint64_t size, unsigned char* data,
    std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) {
    return HubTransfers(*this).upload(item, data, size, std::move(delegate));
}
std::shared_ptr<Object> VantrelInternal::uploadItem(
    Item& item, const std::string& localPath, std::uint64_t streamId,
    std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) {
    return HubTransfers(*this).uploadItem(item, localPath, streamId, std::move(delegate));
}
std::shared_ptr<Object> VantrelInternal::upload(
    Item& item, const std::string& directory, const std::string& name, std::uint64_t streamId,
    std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) {
    return HubTransfers(*this).upload(item, directory, name, streamId, std::move(delegate));
}
std::shared_ptr<Object> VantrelInternal::upload(
    Item& item, unsigned char* data, std::uint64_t length,
    std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) {
    return HubTransfers(*this).upload(item, data, length, std::move(delegate));
}
std::shared_ptr<Object> VantrelInternal::downloadObject(
    Object& object, const std::optional<std::string>& folder,
    std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate, std::uint64_t streamId,
    std::uint64_t length) {
    return HubTransfers(*this).downloadObject(object, folder, std::move(delegate), streamId,
                                              length);
}
void VantrelInternal::download(std::uint64_t objectId, std::uint64_t parentId,
                               std::uint64_t length, const std::string& name,
                               const std::string& localPath, const std::string& mimeType,
                               std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate,
                               std::uint64_t streamId) {
    HubTransfers(*this).download(objectId, parentId, length, name, localPath, mimeType,
                                 std::move(delegate), streamId);
}
void VantrelInternal::download(std::uint64_t objectId, std::uint64_t parentId,
                               std::uint64_t length, const std::string& name,
                               std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate) {
    HubTransfers(*this).download(objectId, parentId, length, name, std::move(delegate));
}
void VantrelInternal::download(const NIMB::Document& record, std::uint64_t userId,
                               std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate) {
    HubTransfers(*this).download(record, userId, std::move(delegate));
}
void VantrelInternal::downloadByName(std::uint64_t parentId, std::string name,
                                     std::string localPath,
                                     std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate,
                                     std::uint64_t streamId) {
    HubTransfers(*this).downloadByName(parentId, name, localPath, std::move(delegate), streamId);
}
void VantrelInternal::onChunkSent(NIMB::Document& record, std::uint64_t sent, std::uint64_t total,
                                  std::uint64_t operationId) {
    HubTransfers(*this).onChunkSent(record, sent, total, operationId);
}
void VantrelInternal::onUploadCompleted(NIMB::Document& stored, std::uint64_t,
                                        std::uint64_t operationId) {
    HubTransfers(*this).onUploadCompleted(stored, operationId);
}
void VantrelInternal::onUploadFailed(NIMB::Document& record, std::uint64_t operationId,
                                     std::uint32_t code, std::string reason,
                                     std::string message) {
    HubTransfers(*this).onUploadFailed(record, operationId, code, reason, message);
}
void VantrelInternal::onChunkReceived(NIMB::Document& record, std::uint64_t received,
                                      std::uint64_t total, std::uint64_t operationId) {
    HubTransfers(*this).onChunkReceived(record, received, total, operationId);
}
void VantrelInternal::onDownloadCompleted(NIMB::Document& record, std::uint64_t,
                                          std::string localPath, std::uint64_t operationId) {
    HubTransfers(*this).onDownloadCompleted(record, localPath, operationId);
}
void VantrelInternal::onDownloadCompleted(NIMB::Document& record, std::uint64_t,
                                          unsigned char* data, std::uint64_t operationId) {
    HubTransfers(*this).onDownloadCompleted(record, data, operationId);
}
void VantrelInternal::onDownloadFailed(NIMB::Document& record, std::uint64_t operationId,
                                       std::uint32_t code, std::string reason,
                                       std::string message) {
    HubTransfers(*this).onDownloadFailed(record, operationId, code, reason, message);
}
void VantrelInternal::restRequest(std::string path, std::uint32_t method,
                                  std::string contentType,
                                  std::shared_ptr<VTN::APIEventProtocol> delegate) {
    RawRequestsAndSessions(*this).restRequest(std::move(path), method, std::move(contentType),
                                              std::move(delegate));
}
void VantrelInternal::soapRequest(std::string action, std::string body,
                                  std::shared_ptr<VTN::APIEventProtocol> delegate) {
    RawRequestsAndSessions(*this).soapRequest(std::move(action), std::move(body),
                                              std::move(delegate));
}
void VantrelInternal::onAPIRequest(std::uint64_t operationId, std::string reply) {
    RawRequestsAndSessions(*this).onAPIRequest(operationId, std::move(reply));
}
void VantrelInternal::onAPIError(std::uint64_t operationId, std::uint32_t, std::uint32_t code,
                                 std::string reason, std::string message) {
    RawRequestsAndSessions(*this).onAPIError(operationId, code, std::move(reason),
                                             std::move(message));
}
void VantrelInternal::getDocumentSession(std::uint64_t userId, std::uint64_t containerId,
                                         std::uint64_t documentId,
                                         std::shared_ptr<ItemDataEventProtocol> delegate) {
    RawRequestsAndSessions(*this).getDocumentSession(userId, containerId, documentId,
                                                     std::move(delegate));
}
void VantrelInternal::onDocumentSessionLoaded(std::uint64_t operationId, std::uint64_t folderId,
                                              std::uint64_t documentId, std::string sessionId) {
    RawRequestsAndSessions(*this).onDocumentSessionLoaded(operationId, folderId, documentId,
                                                          sessionId);
}
void VantrelInternal::onRemoteDocumentAdded(NIMB::Document document) {
    remoteChanges_->onDocumentAdded(document);
}
void VantrelInternal::onRemoteDocumentMoved(NIMB::Document document) {
    remoteChanges_->onDocumentMoved(document);
}
void VantrelInternal::onRemoteDocumentRemoved(NIMB::Document document) {
    remoteChanges_->onDocumentRemoved(document);
}
void VantrelInternal::onRemoteDocumentRenamed(NIMB::Document document) {
    remoteChanges_->onDocumentRenamed(document);
}
void VantrelInternal::onRemoteDocumentMetaDataUpdate(NIMB::Document document) {
    remoteChanges_->onDocumentMetaDataUpdate(document);
}
void VantrelInternal::onRemoteFolderAdded(NIMB::Folder folder) {
    remoteChanges_->onFolderAdded(folder);
}
void VantrelInternal::onRemoteFolderRemoved(NIMB::Folder folder) {
    remoteChanges_->onFolderRemoved(folder);
}
void VantrelInternal::onRemoteFolderRenamed(NIMB::Folder folder) {
    remoteChanges_->onFolderRenamed(folder);
}
void VantrelInternal::onRemoteFolderMoveRemove(NIMB::Folder folder) {
    remoteChanges_->onFolderMoveRemove(folder);
}
void VantrelInternal::onRemoteFolderMoveAdd(NIMB::Folder folder) {
    remoteChanges_->onFolderMoveAdd(folder);
}
void VantrelInternal::onOwnFolderShown(OwnChange kind, NIMB::Folder folder) {
    remoteChanges_->onOwnFolderShown(kind, folder);
}
void VantrelInternal::onOwnDocumentShown(OwnChange kind, NIMB::Document document) {
    remoteChanges_->onOwnDocumentShown(kind, document);
}

// --- Item changes, their answers and failures ---

std::shared_ptr<Container> VantrelInternal::changeItem(
    Item& item, Container& reference, std::uint32_t code,
    std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return itemChanges_->changeItem(item, reference, code, std::move(delegate));
}
std::shared_ptr<Container> VantrelInternal::changeContainer(
    Container& changed, Container& reference, std::uint32_t code,
    std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return itemChanges_->changeContainer(changed, reference, code, std::move(delegate));
}
std::shared_ptr<Container> VantrelInternal::createContainer(
    std::uint64_t parentId, const std::string& name,
    std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return itemChanges_->createContainer(parentId, name, std::move(delegate));
}
void VantrelInternal::changeObject(Object& object, Object& reference, std::uint32_t code,
                                   std::shared_ptr<VTN::ItemEventProtocol> delegate,
                                   std::weak_ptr<Object> handle) {
    itemChanges_->changeObject(object, reference, code, std::move(delegate), std::move(handle));
}
std::shared_ptr<Object> VantrelInternal::callCreateObject(
    std::shared_ptr<Object> object, std::uint32_t code,
    std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return itemChanges_->callCreateObject(std::move(object), code, std::move(delegate));
}
std::shared_ptr<Object> VantrelInternal::createObject(
    std::uint64_t ownerId, std::uint64_t parentId, const std::string& name,
    std::shared_ptr<VTN::TransferUploadEventProtocol> delegate, const std::string& localPath,
    std::uint64_t length) {
    return itemChanges_->createObject(ownerId, parentId, name, std::move(delegate), localPath,
                                      length);
}
std::shared_ptr<Object> VantrelInternal::createObjectTest(std::uint64_t ownerId,
                                                          std::uint64_t parentId,
                                                          const std::string& name,
                                                          std::uint64_t length) {
    return itemChanges_->createObjectTest(ownerId, parentId, name, length);
}
NIMB::Folder VantrelInternal::itemToFolder(Item* item) { return ItemChanges::itemToFolder(item); }
NIMB::Document VantrelInternal::itemToDocument(Item* item) {
    return ItemChanges::itemToDocument(item);
}
void VantrelInternal::unsubscribe(std::uint64_t itemId,
                                  std::shared_ptr<SubscribeEventProtocol> delegate) {
    itemChanges_->unsubscribe(itemId, std::move(delegate));
}

void VantrelInternal::onFolderAdded(std::uint64_t operationId, std::uint32_t,
                                    std::uint64_t folderId) {
    confirmations_->onFolderAdded(operationId, folderId);
}
void VantrelInternal::onFolderMoved(std::uint64_t operationId, std::uint32_t) {
    confirmations_->onFolderMoved(operationId);
}
void VantrelInternal::onFolderRemoved(std::uint64_t operationId, std::uint32_t) {
    confirmations_->onFolderRemoved(operationId);
}
void VantrelInternal::onFolderRenamed(std::uint64_t operationId, std::uint32_t) {
    confirmations_->onFolderRenamed(operationId);
}
void VantrelInternal::onFolderRestored(std::uint64_t operationId, std::uint32_t) {
    confirmations_->onFolderRestored(operationId);
}
void VantrelInternal::onDocumentAdded(std::uint64_t operationId, std::uint32_t,
                                      NIMB::Document& document) {
    confirmations_->onDocumentAdded(operationId, document);
}
void VantrelInternal::onMetadataAdded(std::uint64_t operationId, std::uint32_t,
                                      NIMB::Document&) {
    confirmations_->onMetadataAdded(operationId);
}
void VantrelInternal::onDocumentMoved(std::uint64_t operationId) {
    confirmations_->onDocumentMoved(operationId);
}
void VantrelInternal::onDocumentRemoved(std::uint64_t operationId, std::uint32_t) {
    confirmations_->onDocumentRemoved(operationId);
}
void VantrelInternal::onDocumentRenamed(std::uint64_t operationId, std::uint32_t) {
    confirmations_->onDocumentRenamed(operationId);
}
void VantrelInternal::onStreamsLoaded(std::uint64_t operationId,
                                      std::vector<NIMB::DocumentStream> streams) {
    confirmations_->onStreamsLoaded(operationId, streams);
}
void VantrelInternal::onItemError(std::uint64_t operationId, std::int32_t itemType,
                                  std::uint32_t, std::uint32_t state, std::uint32_t status,
                                  std::string reason, std::string message) {
    confirmations_->onItemError(operationId, itemType, state, status, reason, message);
}
void VantrelInternal::onErrors(Change change) { confirmations_->onErrors(std::move(change)); }
void VantrelInternal::undoInCache(Change change) {
    confirmations_->undoInCache(std::move(change));
}

// The query side lives in HubQueries; these are its entry points.
std::shared_ptr<QueryChain> VantrelInternal::query(std::uint64_t containerId,
                                                   std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return queries_->query(containerId, std::move(delegate));
}
std::shared_ptr<QueryChain> VantrelInternal::query(std::uint64_t containerId, Filter filter,
                                                   std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return queries_->query(containerId, std::move(filter), std::move(delegate));
}
std::shared_ptr<QueryResult> VantrelInternal::search(std::string text, std::uint64_t containerId,
                                                     std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return queries_->search(std::move(text), containerId, std::move(delegate));
}
std::shared_ptr<QueryResult> VantrelInternal::search(Filter filter, std::uint64_t containerId,
                                                     std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return queries_->search(std::move(filter), containerId, std::move(delegate));
}
std::shared_ptr<QueryChain> VantrelInternal::queryWithPath(
    std::string path, std::shared_ptr<VTN::ItemEventProtocol> delegate,
    std::uint64_t startContainerId) {
    return queries_->queryWithPath(std::move(path), std::move(delegate), startContainerId);
}
void VantrelInternal::queryACL(std::uint64_t itemId,
                               std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    queries_->queryACL(itemId, std::move(delegate));
}
std::shared_ptr<QueryChain> VantrelInternal::get(FilterInternal filter,
                                                 std::shared_ptr<VTN::ItemEventProtocol> delegate,
                                                 std::shared_ptr<QueryChainInternal> chain) {
    return queries_->get(std::move(filter), std::move(delegate), std::move(chain));
}
void VantrelInternal::getContainerStructure(FilterInternal filter,
                                            std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    queries_->getContainerStructure(std::move(filter), std::move(delegate));
}
void VantrelInternal::getKeyValues(FilterInternal filter,
                                   std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    queries_->getKeyValues(std::move(filter), std::move(delegate));
}
std::shared_ptr<QueryChain> VantrelInternal::handleJoin(
    std::shared_ptr<QueryChainInternal> chain, Filter /*unused*/,
    std::shared_ptr<QueryResult> result, std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    return queries_->handleJoin(std::move(chain), std::move(result), std::move(delegate));
}
void VantrelInternal::onJoinError(std::uint32_t code, std::uint32_t status, std::string reason,
                                  std::string message,
                                  std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    HubQueries::onJoinError(code, status, reason, message, delegate);
}
void VantrelInternal::onFolderDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders,
                                              std::vector<NIMB::Document> documents,
                                              std::uint64_t total, std::uint64_t, std::uint64_t) {
    queries_->onFolderDocumentsLoaded(id, std::move(folders), std::move(documents), total);
}
void VantrelInternal::onDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Document> documents,
                                        std::uint64_t total, std::uint64_t, std::uint64_t) {
    queries_->onDocumentsLoaded(id, std::move(documents), total);
}
void VantrelInternal::onFoldersLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) {
    queries_->onFoldersLoaded(id, std::move(folders));
}
void VantrelInternal::onKeyValuesLoaded(std::uint64_t id, std::vector<NIMB::Tag> tags,
                                        std::uint64_t total, std::uint64_t, std::uint64_t) {
    queries_->onKeyValuesLoaded(id, std::move(tags), total);
}
void VantrelInternal::onFolderWithPathLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) {
    queries_->onFolderWithPathLoaded(id, std::move(folders));
}
void VantrelInternal::onLoadError(std::uint64_t id, NIMB::ItemFilter filter, std::uint32_t,
                                  std::uint32_t status, std::string reason, std::string message) {
    queries_->onLoadError(id, filter, status, reason, message);
}

}  // namespace VTN
