#include "internal/session/RemoteChanges.h"

#include <memory>
#include <string>

#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Object.h"
#include "internal/items/ObjectInternal.h"
#include "internal/session/ItemRequestKinds.h"
#include "internal/session/VantrelInternal.h"

namespace VTN {

namespace {

// A pushed folder names the server's id: cached from it, the container is confirmed, or
// every later change of it would wait for a confirmation that never comes.
void addConfirmed(DirectoryCache& cache, const NIMB::Folder& folder) {
    cache.addFolder(folder, false);
    if (auto added = cache.getContainerInternal(folder.id)) {
        added->idLoaded(true);
    }
}

// A pushed change of an item the cache does not hold caches it from the record, under the name
// the service holds, which a listing read before the change does not give back. The name is
// told first, while no cached item can take it as an edit of its own: one that did would
// count as newer than every request of this session asked before, and the answer of one still
// out, carried out after the change (a rename waiting across a clearing), would not be taken.
template <typename CacheIt>
void cacheNamedElsewhere(DirectoryCache& cache, std::uint64_t id, const std::string& name,
                         CacheIt&& cacheIt) {
    cache.onRemoteItemRenamed(id, name);
    cacheIt();
}

// What the listeners hear a rename or move of a document with: the cached object, or, when
// the cache holds none (never listed, or let go when this session's own removal was answered
// before the change came), one made from the record and not cached: the change is heard all
// the same. (A removal of a document the cache does not hold is not heard, unless the cache let
// it go with a container the service removed.)
std::shared_ptr<Object> heardAs(const DirectoryCache& cache, const NIMB::Document& document) {
    if (auto cached = cache.getObject(document.id)) {
        return cached;
    }
    auto fresh = cache.getObject(document);
    fresh->idLoaded(true);
    return fresh;
}

}  // namespace

RemoteChanges::RemoteChanges(VantrelInternal& hub) : hub_(hub) {}

// Each change arrives here once (the push-event manager passes over its copies from other
// ports), so each tells the listeners once, also when the cache had it already from a
// listing: whether a change is new is never read from the cache, which a later change may
// have moved on already.
void RemoteChanges::onDocumentAdded(const NIMB::Document& document, bool heard) {
    const auto cache = hub_.sharedDirectoryCache();
    auto fresh = cache->getObject(document);
    fresh->dataLoaded(true);
    // The id is the server's: without this, every later change of the document would wait
    // for a confirmation that never comes.
    fresh->idLoaded(true);
    const std::shared_ptr<Object> cached = cache->addObjectPtr(fresh, false);
    if (cached != fresh) {
        cache->updateObject(document, false);
    }
    cache->onRemoteItemAdded(document.id);
    if (heard) {
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onObjectAdded, cached);
    }
}

void RemoteChanges::onDocumentMoved(const NIMB::Document& document, bool heard) {
    const auto cache = hub_.sharedDirectoryCache();
    if (!cache->objectInCache(document.id)) {
        // Not cached (never listed, let go with a container the service removed, or by a
        // clearing): it is cached where it went, as a folder moved there is, so that a listing
        // of that container read before the move lists it. One the service has removed since
        // stays out.
        cacheNamedElsewhere(*cache, document.id, document.name, [&] {
            if (!cache->removedAfter(document.id, 0)) {
                auto fresh = cache->getObject(document);
                fresh->idLoaded(true);
                cache->onRemoteMoveOut(std::move(fresh));
            }
        });
    } else if (auto moved = cache->getObject(document.id)) {
        cache->onRemoteItemMoved(document.folderId, document.id);
        // A move may name the document anew.
        if (moved->name() != document.name) {
            cache->onRemoteItemRenamed(document.id, document.name);
        }
    }
    if (heard) {
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onObjectMoved,
                                              heardAs(*cache, document));
    }
}

void RemoteChanges::onDocumentRemoved(const NIMB::Document& document, bool heard) {
    const auto cache = hub_.sharedDirectoryCache();
    const auto removed = cache->getObject(document.id);
    if (removed == nullptr) {
        const bool wentBefore = cache->wentWithRemovedContainer(document.id);
        // Remembered all the same: an answer asked for before the removal may still list it.
        cache->removeItem(document.folderId, document.id, true);
        if (wentBefore && heard) {
            hub_.listeners().applyForEachListener(&ItemEventProtocol::onObjectRemoved,
                                                  document.id, document.name);
        }
        return;
    }
    // The cache may hold it elsewhere (a move made here and not yet answered): it leaves the
    // listings of both containers.
    const std::uint64_t cachedParentId = removed->parentId();
    cache->removeItem(document.folderId, document.id, true);
    if (cachedParentId != document.folderId) {
        cache->removeItem(cachedParentId, document.id, true);
    }
    if (heard) {
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onObjectRemoved, document.id,
                                              document.name);
    }
}

void RemoteChanges::onDocumentRenamed(const NIMB::Document& document) {
    const auto cache = hub_.sharedDirectoryCache();
    cache->onRemoteItemRenamed(document.id, document.name);
    hub_.listeners().applyForEachListener(&ItemEventProtocol::onObjectRenamed,
                                          heardAs(*cache, document));
}

void RemoteChanges::onDocumentMetaDataUpdate(const NIMB::Document& document) {
    const auto cache = hub_.sharedDirectoryCache();
    cache->onRemoteDataSaved(document);
    // A change of a document's data names no client, this session's own saves included: the
    // first one told while a save of this session waits is taken for that save.
    cache->ownChangeShown(document.id, ServiceOrder::Shown::Data, document.name);
}

void RemoteChanges::onFolderAdded(const NIMB::Folder& folder, bool heard) {
    const auto cache = hub_.sharedDirectoryCache();
    // A folder the service removed is told as added again when it is restored.
    const auto heldBefore = cache->restoredElsewhere(folder.id);
    auto fresh = cache->getContainer(folder);
    fresh->idLoaded(true);
    if (heldBefore != nullptr) {
        fresh->takeOwnChangesFrom(*heldBefore);
    }
    cache->addContainerPtr(fresh, false);
    cache->onRemoteItemAdded(folder.id);
    if (auto added = heard ? cache->getContainer(folder.id) : nullptr) {
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onContainerAdded,
                                              std::shared_ptr<Container>(added));
    }
}

void RemoteChanges::onFolderRemoved(const NIMB::Folder& folder, bool heard) {
    const auto cache = hub_.sharedDirectoryCache();
    if (!cache->containerInCache(folder.id)) {
        // The cache may hold what lay inside (the container reached by its id alone), and an
        // answer asked for before the removal may still list it: the cache takes it out.
        const bool wentBefore = cache->wentWithRemovedContainer(folder.id);
        cache->removeItem(folder.parentId, folder.id, true);
        // Let go with a container the service removed before: heard by the record's name.
        if (wentBefore && heard) {
            hub_.listeners().applyForEachListener(&ItemEventProtocol::onContainerRemoved,
                                                  folder.id, folder.name);
        }
        return;
    }
    const auto removed = cache->getContainer(folder.id);
    const std::uint64_t cachedParentId = removed != nullptr ? removed->parentId() : folder.parentId;
    cache->removeItem(folder.parentId, folder.id, true);
    if (cachedParentId != folder.parentId) {
        cache->removeItem(cachedParentId, folder.id, true);
    }
    if (removed != nullptr && heard) {
        // The cached name: the record may carry another.
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onContainerRemoved,
                                              removed->id(), removed->name());
    }
}

void RemoteChanges::onFolderRenamed(const NIMB::Folder& folder) {
    const auto cache = hub_.sharedDirectoryCache();
    if (auto cached = cache->getContainer(folder.id)) {
        // Renamed where it stands: the object callers hold and the listings that count it
        // stay as they are.
        cache->onRemoteItemRenamed(folder.id, folder.name);
        if (folder.updated != 0) {
            cached->updated(folder.updated);
        }
    } else if (cache->removedAfter(folder.id, 0)) {
        // Renamed before the removal the service has answered here since: heard, but not
        // cached again (nothing would ever take it out).
        std::shared_ptr<Container> renamed = cache->getContainer(folder);
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onContainerRenamed, renamed);
        return;
    } else {
        cacheNamedElsewhere(*cache, folder.id, folder.name, [&] { addConfirmed(*cache, folder); });
    }
    if (auto renamed = cache->getContainer(folder.id)) {
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onContainerRenamed,
                                              std::shared_ptr<Container>(renamed));
    }
}

void RemoteChanges::onFolderMoveRemove(const NIMB::Folder&) {}

void RemoteChanges::onFolderMoveAdd(const NIMB::Folder& folder, bool heard) {
    const auto cache = hub_.sharedDirectoryCache();
    // Heard even when it went with a container the service removed since, which the cache
    // let go with it.
    std::shared_ptr<Container> told;
    if (auto cached = cache->getContainer(folder.id)) {
        cache->onRemoteItemMoved(folder.parentId, folder.id);
        // A move names the folder as its client knew it, and the service takes that name.
        if (cached->name() != folder.name) {
            cache->onRemoteItemRenamed(folder.id, folder.name);
        }
        told = std::move(cached);
    } else {
        // Cached where it went (what the cache holds inside it goes along), as a move there.
        cacheNamedElsewhere(*cache, folder.id, folder.name, [&] {
            auto fresh = cache->getContainer(folder);
            fresh->idLoaded(true);
            told = fresh;
            cache->onRemoteMoveOut(std::move(fresh));
        });
    }
    if (auto moved = cache->getContainer(folder.id)) {
        told = std::move(moved);
    }
    if (told != nullptr && heard) {
        hub_.listeners().applyForEachListener(&ItemEventProtocol::onContainerMoved, told);
    }
}

void RemoteChanges::onOwnFolderShown(NIMB::RemoteEventProtocol::OwnChange kind,
                                     const NIMB::Folder& folder) {
    using Own = NIMB::RemoteEventProtocol::OwnChange;
    const auto cache = hub_.sharedDirectoryCache();
    NIMB::MutexLock turn(cache->ownChangesTurn());
    if (kind == Own::Removed && ownRemovalToldBack(folder.id)) {
        // Its answer, or the failure that lost it, takes the item out.
    } else if (kind == Own::Added && creationToldBack(folder.id, folder.parentId, folder.name)) {
        // Its answer, or the failure that lost it, gives the item made here this id.
    } else if (ownRequestAwaits(kind, folder.id, folder.parentId)) {
        ownChangeShown(kind, folder.id, folder.name);
    } else if (kind == Own::Added) {
        onFolderAdded(folder, false);
    } else if (kind == Own::Moved) {
        onFolderMoveAdd(folder, false);
    } else {
        onFolderRemoved(folder, false);
    }
}

void RemoteChanges::onOwnDocumentShown(NIMB::RemoteEventProtocol::OwnChange kind,
                                       const NIMB::Document& document) {
    using Own = NIMB::RemoteEventProtocol::OwnChange;
    const auto cache = hub_.sharedDirectoryCache();
    NIMB::MutexLock turn(cache->ownChangesTurn());
    if (kind == Own::Removed && ownRemovalToldBack(document.id)) {
        // Its answer, or the failure that lost it, takes the item out.
    } else if (kind == Own::Added && creationToldBack(document.id, document.folderId, document.name)) {
        // Its answer, or the failure that lost it, gives the item made here this id.
    } else if (ownRequestAwaits(kind, document.id, document.folderId)) {
        ownChangeShown(kind, document.id, document.name);
    } else if (kind == Own::Added) {
        onDocumentAdded(document, false);
    } else if (kind == Own::Moved) {
        onDocumentMoved(document, false);
    } else {
        onDocumentRemoved(document, false);
    }
}

bool RemoteChanges::ownRequestAwaits(NIMB::RemoteEventProtocol::OwnChange kind, std::uint64_t id,
                                     std::uint64_t parentId) const {
    using Own = NIMB::RemoteEventProtocol::OwnChange;
    const auto cache = hub_.sharedDirectoryCache();
    switch (kind) {
    case Own::Replaced:
        // Placed on the item that waits for it; where none does, the name is taken as the
        // service's (DirectoryCache::ownChangeShown).
        return true;
    case Own::Moved: {
        // Placed on the item that waits for it. Where no move of this session about it is the
        // next to come back (its answer was lost after the service made the move, and the
        // failure put the item back), the move is the service's as another client's is: the
        // cached item, which callers hold, goes there. So does one the cache let go with the
        // container it left, whose removal the ports tell after the move (the item did not
        // go with it), unless a request of this session about it still out may wait for it.
        // Any other item the cache does not hold is left to the next listing: cached from the
        // record here, it would stand apart from a handle the caller still holds.
        if (const auto held = cache->getItem(id)) {
            return held->ownChangeNextShownAs(ServiceOrder::Shown::Moved);
        }
        return !cache->wentWithRemovedContainer(id) || cache->removedAfter(id, 0) ||
               hub_.changeManager().anyOut([id](const Change& change) {
                   return change.item != nullptr && change.item->id() == id;
               });
    }
    case Own::Added:
        // Its answer came (the cache holds the item, or let it go since: this session's
        // removal of it was answered, or it went with a container the service removed; a
        // removal the ports told came before this addition, which restores the item), the
        // container it went into is gone now (a container given back since holds it), or its
        // answer may still come: a request out that adds an item to that container may be
        // this one, whose answer says which item the caller's is.
        return cache->getItem(id) != nullptr || cache->removedByThisSession(id) ||
               cache->wentWithRemovedContainer(id) ||
               cache->removedAfter(parentId, 0) || cache->removedAbove(parentId) ||
               hub_.changeManager().anyOut([id, parentId](const Change& change) {
                   if (change.item == nullptr) {
                       return false;
                   }
                   const auto op = change.persistenceOperation();
                   if (op == Change::kRestore) {
                       return change.item->id() == id;
                   }
                   // One still under its temporary id is known by its name (creationToldBack):
                   // under another name, it made another item.
                   return !ItemInternal::isTemporaryId(change.item->id()) &&
                          change.item->parentId() == parentId &&
                          (change.makesItsItem || op == Change::kCreate || op == Change::kUpload);
               });
    case Own::Removed: {
        // Still out, or answered already; or made before a request of this session about the
        // item that has not come back yet (a restore), which the service carried out after it.
        if (cache->removalOut(id) || cache->removedAfter(id, 0)) {
            return true;
        }
        const auto held = cache->getItem(id);
        return held != nullptr && held->ownRequestsAwaited() != 0;
    }
    }
    return true;
}

bool RemoteChanges::creationToldBack(std::uint64_t id, std::uint64_t parentId,
                                     const std::string& name) {
    if (hub_.sharedDirectoryCache()->getItem(id) != nullptr) {
        return false;
    }
    // The item a creation of this session made into that container under that name, still
    // under its temporary id: the item the ports told is the one that creation made.
    return hub_.changeManager().noteOnFirst(
        [&](const Change& change) {
            return change.makesItsItem && change.toldBackAs == 0 && change.item != nullptr &&
                   ItemInternal::isTemporaryId(change.item->id()) &&
                   change.item->parentId() == parentId && change.item->name() == name;
        },
        [id](Change& change) { change.toldBackAs = id; });
}

bool RemoteChanges::ownRemovalToldBack(std::uint64_t id) {
    const auto cache = hub_.sharedDirectoryCache();
    // One session's requests about an item reach the service one after the other, each after
    // the answer to the one before; so with a removal out and no other request of this session
    // about the item still to be told (a restore, after which an earlier removal told late
    // would come), the removal told is the one out.
    if (!cache->removalOut(id)) {
        return false;
    }
    const auto held = cache->getItem(id);
    if (held != nullptr && held->ownRequestsAwaited() != 0) {
        return false;
    }
    return hub_.changeManager().noteOnFirst(
        [id](const Change& change) {
            return change.item != nullptr && change.item->id() == id && change.toldBackAs == 0 &&
                   ItemRequestKinds::of(change.persistenceOperation()).putBack ==
                       ItemRequestKind::PutBack::IntoListings;
        },
        [id](Change& change) { change.toldBackAs = id; });
}

void RemoteChanges::ownChangeShown(NIMB::RemoteEventProtocol::OwnChange kind, std::uint64_t id,
                                   const std::string& name) {
    using Own = NIMB::RemoteEventProtocol::OwnChange;
    ServiceOrder::Shown shown = ServiceOrder::Shown::Replaced;
    switch (kind) {
    case Own::Replaced:
        break;
    case Own::Moved:
        shown = ServiceOrder::Shown::Moved;
        break;
    case Own::Added:
        shown = ServiceOrder::Shown::Added;
        break;
    case Own::Removed:
        return;  // no request waits to be placed by a removal
    }
    hub_.sharedDirectoryCache()->ownChangeShown(id, shown, name);
}

}  // namespace VTN
