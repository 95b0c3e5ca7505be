#include "internal/session/ItemConfirmations.h"

#include <iostream>
#include <sstream>
#include <type_traits>
#include <utility>

#include "internal/cache/AnswerSequence.h"
#include "internal/session/CacheRefusal.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/CurrentCache.h"
#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/session/IdConfirmation.h"
#include "internal/session/ItemRequestKinds.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Object.h"
#include "internal/items/ObjectInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/items/StreamInternal.h"
#include "internal/session/VantrelInternal.h"
#include "records/ItemType.h"

namespace VTN {

namespace {

// A confirmation without the server's id cannot confirm anything: re-keying the item to 0
// would lose it. It is answered as the failure it is.
constexpr std::uint32_t kNoIdStatus = 500;
constexpr const char* kNoIdReason = "Server Error";
constexpr const char* kNoIdMessage = "The server confirmed the creation without an id";

}  // namespace

ItemConfirmations::ItemConfirmations(VantrelInternal& hub) : hub_(hub) {}

std::optional<Change> ItemConfirmations::take(std::uint64_t operationId) {
    auto change = hub_.changeManager().take(operationId);
    if (change) {
        takeConfirmedIds(*change);
    }
    return change;
}

void ItemConfirmations::takeConfirmedIds(Change& change) {
    // A record made as the confirmation of the item's creation came, just after its snapshot
    // was taken and just before the confirmation re-keyed the records, still names the
    // temporary id; by the time its own answer comes, that creation's answer is applied.
    QueuedOperationsManager& queue = hub_.queuedOperations();
    for (Item* item : {change.item.get(), change.requested.get()}) {
        if (item != nullptr) {
            queue.takeConfirmedIds(*item);
        }
    }
    // A save made through an object while a creation under its name was out is about the
    // document the creation made (see ItemChanges). The object it was made through never saw
    // it: its local edit is undone as a refusal's would be, and what others changed of it
    // meanwhile applies. (A save's record holds copies of the object, never the cached one.)
    auto* const object = dynamic_cast<ObjectInternal*>(change.item.get());
    if (change.persistenceOperation() != Change::kSaveMetadata || object == nullptr) {
        return;
    }
    const std::uint64_t meant =
        hub_.sharedDirectoryCache()->documentMeant(object->id(), change.builtAt);
    if (meant == object->id()) {
        return;
    }
    Change madeAbout = change;
    madeAbout.item = std::make_shared<ObjectInternal>(*object, nullptr);
    object->id(meant);
    if (auto* requested = dynamic_cast<ObjectInternal*>(change.requested.get())) {
        madeAbout.requested = std::make_shared<ObjectInternal>(*requested, nullptr);
        requested->id(meant);
    }
    if (!madeAbout.cachedTheItem) {
        undoInCache(std::move(madeAbout));
    }
}

void ItemConfirmations::onFolderAdded(std::uint64_t operationId, std::uint64_t folderId) {
    auto change = take(operationId);
    if (!change) {
        return;
    }
    if (folderId == 0 || change->item == nullptr) {
        failWithoutId(operationId, std::move(*change), NIMB::ItemType::Folder);
        return;
    }
    IdConfirmation confirmation(hub_);
    std::shared_ptr<Container> container;
    AnswerSequence::run(
        [&] {
            confirmation.container(change->item->id(), folderId);
            const auto cache = hub_.sharedDirectoryCache();
            // The caller hears of the container the service made, also when it went again
            // with a container the service removed since.
            container = cache->getContainer(folderId);
            cache->keepsCreatedItem(folderId, change->item->parentId(), change->builtAt);
        },
        // What waited for the folder leaves before the caller hears of it.
        [&] { confirmation.release(); },
        [&] {
            if (change->itemDelegate) {
                change->itemDelegate->onContainerAdded(std::move(container));
            }
        });
}

void ItemConfirmations::onDocumentAdded(std::uint64_t operationId,
                                        const NIMB::Document& document) {
    auto change = take(operationId);
    if (!change) {
        return;
    }
    if (document.id == 0 || change->item == nullptr) {
        failWithoutId(operationId, std::move(*change), NIMB::ItemType::Document);
        return;
    }
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t heldId = documentBesideNew(*change, document.id, hub_.queuedOperations());
    if (heldId != 0) {
        // Made under the name of an object the cache held, which by then had another name or
        // place at the service (another client's change the push had not brought yet): the
        // service made a new document. The object the cache held keeps its id; the new one is
        // cached beside it, and key values saved through the object while the creation was
        // out go to the new one.
        std::shared_ptr<Object> made;
        AnswerSequence::run(
            [&] {
                cache->noteNewDocumentFor(heldId, document.id, change->builtAt);
                cache->listAgain(heldId);
                if (const auto held = cache->getObjectInternal(heldId)) {
                    held->ownRequestRefused(operationId, 0, held->name(), held->parentId(),
                                            held->keyValues(), change->builtAt);
                }
                auto fresh = cache->getObject(document);
                fresh->idLoaded(true);
                fresh->dataLoaded(true);
                made = cache->keepsCreatedItem(document.id, document.folderId, change->builtAt)
                           ? cache->addObjectPtr(fresh, false)
                           : std::move(fresh);
            },
            AnswerSequence::Nothing(),
            [&] {
                if (change->itemDelegate) {
                    change->itemDelegate->onObjectAdded(std::move(made));
                }
            });
        return;
    }
    IdConfirmation confirmation(hub_);
    std::shared_ptr<Object> object;
    AnswerSequence::run(
        [&] {
            confirmation.object(change->item->id(), document.id, document.length);
            // A rename or move the caller made while the creation was out waited for this id
            // and goes with the release.
            const NIMB::Document record =
                keepCachedPlaceAndName(document, *change->item, cache->getObject(document.id).get());
            // Key values saved since the creation went out are newer than its answer too.
            if (cache->keepsCreatedItem(document.id, document.folderId, change->builtAt)) {
                object = cache->updateObjectAsOf(record, change->builtAt);
            }
            if (object == nullptr) {
                // The cache let the object go (with a container the service removed, before
                // or after the document was made): the caller still hears of the document the
                // service made.
                auto made = cache->getObject(record);
                made->idLoaded(true);
                made->dataLoaded(true);
                object = std::move(made);
            }
        },
        [&] { confirmation.release(); },
        [&] {
            if (change->itemDelegate) {
                change->itemDelegate->onObjectAdded(std::move(object));
            }
        });
}

NIMB::Document ItemConfirmations::keepCachedPlaceAndName(NIMB::Document answer, const Item& sent,
                                                         const Item* cached) {
    if (cached == nullptr) {
        return answer;
    }
    if (cached->name() != sent.name()) {
        answer.name = cached->name();
    }
    if (cached->parentId() != sent.parentId()) {
        answer.folderId = cached->parentId();
    }
    return answer;
}

std::uint64_t ItemConfirmations::documentBesideNew(const Change& change, std::uint64_t answeredId,
                                                   QueuedOperationsManager& queue) {
    std::uint64_t held = change.tookPlaceOf;
    if (ItemInternal::isTemporaryId(held)) {
        // Taken while its own creation was out: known by the id that creation's answer gave.
        held = queue.confirmedId(held);
    }
    if (held == 0 || ItemInternal::isTemporaryId(held) || held == answeredId) {
        return 0;
    }
    return held;
}

void ItemConfirmations::onFolderMoved(std::uint64_t operationId) {
    confirmCached(operationId, &VTN::ItemEventProtocol::onContainerMoved);
}

void ItemConfirmations::onFolderRenamed(std::uint64_t operationId) {
    confirmCached(operationId, &VTN::ItemEventProtocol::onContainerRenamed);
}

void ItemConfirmations::onFolderRestored(std::uint64_t operationId) {
    auto change = take(operationId);
    if (!change) {
        return;
    }
    AnswerSequence::run([&] { applyRequested(*change); }, AnswerSequence::Nothing(), [&] {
        if (change->itemDelegate) {
            change->itemDelegate->onContainerRestored(nullptr);
        }
    });
}

void ItemConfirmations::onFolderRemoved(std::uint64_t operationId) {
    confirmRemoval(operationId, &VTN::ItemEventProtocol::onContainerRemoved);
}

void ItemConfirmations::onDocumentMoved(std::uint64_t operationId) {
    confirmCached(operationId, &VTN::ItemEventProtocol::onObjectMoved);
}

void ItemConfirmations::onDocumentRenamed(std::uint64_t operationId) {
    confirmCached(operationId, &VTN::ItemEventProtocol::onObjectRenamed);
}

void ItemConfirmations::onDocumentRemoved(std::uint64_t operationId) {
    confirmRemoval(operationId, &VTN::ItemEventProtocol::onObjectRemoved);
}

void ItemConfirmations::onMetadataAdded(std::uint64_t operationId) {
    confirmCached(operationId, &VTN::ItemEventProtocol::onMetadataAdded);
}

void ItemConfirmations::onStreamsLoaded(std::uint64_t operationId,
                                        const std::vector<NIMB::DocumentStream>& streams) {
    auto change = take(operationId);
    if (!change || change->item == nullptr) {
        return;
    }
    auto object = hub_.sharedDirectoryCache()->getObject(change->item->id());
    if (object == nullptr) {
        reportNotCached(*change, false);
        return;
    }
    AnswerSequence::run(
        [&] {
            std::vector<Stream> loaded;
            loaded.reserve(streams.size());
            for (const NIMB::DocumentStream& stream : streams) {
                loaded.push_back(StreamInternal(stream));
            }
            object->setStreams(std::move(loaded));
            object->setStreamsLoaded(true);
        },
        AnswerSequence::Nothing(),
        [&] {
            if (change->itemDelegate) {
                change->itemDelegate->onStreamsLoaded(std::move(object));
            }
        });
}

void ItemConfirmations::onItemError(std::uint64_t operationId, std::int32_t itemType,
                                    std::uint32_t state, std::uint32_t status,
                                    const std::string& reason, const std::string& message) {
    writeFailureLine(operationId, reason, message);
    auto change = take(operationId);
    if (!change) {
        return;
    }
    fail(std::move(*change), itemType, state, status, reason, message);
}

void ItemConfirmations::failWithoutId(std::uint64_t operationId, Change change,
                                      std::int32_t itemType) {
    writeFailureLine(operationId, kNoIdReason, kNoIdMessage);
    fail(std::move(change), itemType, Change::kFailed, kNoIdStatus, kNoIdReason, kNoIdMessage);
}

void ItemConfirmations::fail(Change change, std::int32_t itemType, std::uint32_t state,
                             std::uint32_t status, const std::string& reason,
                             const std::string& message) {
    change.persistenceState(state);
    AnswerSequence::run(
        // Purge reports re-enter here on this thread, each for its own change, once this
        // failure's own report is made.
        [&] { onErrors(change); },
        [&] { hub_.queuedOperations().flushQueuedOperations(); },
        [&] {
            if (change.itemDelegate) {
                change.itemDelegate->onItemError(change.item, itemType, status, reason, message);
            }
        });
}

void ItemConfirmations::onErrors(Change change) {
    // The ports told the change back: the service made it, and this failure is its answer
    // lost on the way (a gateway's timeout, a cut connection, the library's deadline). Nothing
    // is put back; the cache takes what the change's success would have given it (the caller
    // still hears the failure: it can tell no better). The flush that follows every failure
    // lets go what waited for it.
    if (change.makesItsItem && change.toldBackAs != 0 && change.item != nullptr) {
        // The item made here takes the id the ports told it under.
        IdConfirmation confirmation(hub_);
        if (dynamic_cast<const ContainerInternal*>(change.item.get()) != nullptr) {
            confirmation.container(change.item->id(), change.toldBackAs);
        } else {
            confirmation.object(change.item->id(), change.toldBackAs);
        }
        hub_.sharedDirectoryCache()->keepsCreatedItem(change.toldBackAs, change.item->parentId(),
                                                      change.builtAt);
        return;
    }
    if (change.toldBackAs != 0 && change.item != nullptr &&
        ItemRequestKinds::of(change.persistenceOperation()).putBack ==
            ItemRequestKind::PutBack::IntoListings) {
        // The item leaves, as the removal's answer takes it out.
        const auto cache = hub_.sharedDirectoryCache();
        const Item& removed = *change.item;
        cache->removalAnswered(removed.parentId(), removed.id());
        endCarriedRemoval(cache, removed.id(), [&](DirectoryCache& later) {
            later.removalAnswered(removed.parentId(), removed.id());
        });
        return;
    }
    const auto awaiting = change.awaitsPush.lock();
    if (awaiting != nullptr && awaiting->ownRequestToldBack(change.id())) {
        applyRequested(change);
        return;
    }
    // The records themselves: the refusal takes the server ids learnt since into them.
    const std::shared_ptr<const Item> before = change.item;
    const std::shared_ptr<const Item> requested = change.requested;
    const std::uint64_t operationId = change.id();
    const std::uint32_t code = change.persistenceOperation();
    const bool makesItsItem = change.makesItsItem;
    const std::uint64_t builtAt = change.builtAt;
    std::optional<HeldAfterRefusal> held = refusedInCache(std::move(change));
    if (awaiting != nullptr && before != nullptr) {
        auto heldApart = endAwaitedPush(awaiting, operationId, code, makesItsItem, *before, builtAt);
        if (!held) {
            held = std::move(heldApart);
        }
    }
    if (before == nullptr || requested == nullptr) {
        return;
    }
    // Noted once the item is put back, whether the cache holds it or not (its removal
    // answered, the caller's handle gone): a request made from then on names it as the service
    // holds it itself; those made while the refused one was out name what it asked for.
    const auto cache = hub_.sharedDirectoryCache();
    if (!held) {
        // Put back on no item: what the service holds is what the cache knows of it.
        held = HeldAfterRefusal{cache->nameAfterRefusal(before->id(), before->name(), builtAt),
                                cache->parentBeforeRefusedMove(before->id(), before->parentId(), builtAt)};
    }
    const ItemRequestKind& kind = ItemRequestKinds::of(code);
    if (kind.putBack == ItemRequestKind::PutBack::Place && requested->parentId() != held->parentId) {
        cache->noteRefusedMove(before->id(), requested->parentId(), held->parentId);
    }
    if (kind.putBack == ItemRequestKind::PutBack::Name && requested->name() != held->name) {
        cache->noteRefusedRename(before->id(), requested->name(), held->name);
    }
}

std::optional<ItemConfirmations::HeldAfterRefusal> ItemConfirmations::endAwaitedPush(
    const std::shared_ptr<ItemInternal>& awaiting, std::uint64_t operationId, std::uint32_t code,
    bool makesItsItem, const Item& before, std::uint64_t builtAt) {
    // Ended already where the refusal was applied to the item the cache holds, which is
    // nearly always the one that waited.
    if (!awaiting->ownRequestAwaited(operationId)) {
        return std::nullopt;
    }
    const auto cache = hub_.sharedDirectoryCache();
    const ItemRequestKind& kind = ItemRequestKinds::of(code);
    const bool container = dynamic_cast<const ContainerInternal*>(awaiting.get()) != nullptr;
    // A creation under the name of a cached object waited as a save of that object's key
    // values (ItemChanges::callCreateObject).
    const unsigned fields = makesItsItem ? ServiceOrder::kKeyValues : kind.fieldsSet(container);
    const auto* saved = dynamic_cast<const ObjectInternal*>(&before);
    ServiceOrder::Kept kept = awaiting->ownRequestRefused(
        operationId, fields, cache->nameAfterRefusal(before.id(), before.name(), builtAt),
        cache->parentBeforeRefusedMove(before.id(), before.parentId(), builtAt),
        saved != nullptr ? saved->keyValues() : NIMB::KeyValueMap(), builtAt);
    HeldAfterRefusal held{kept.nameHeld, kept.parentHeld};
    if (cache->getItem(before).get() == awaiting.get()) {
        applyKept(*awaiting, std::move(kept));
    } else {
        putBackApart(*awaiting, kind, before, kept);
    }
    return held;
}

std::optional<ItemConfirmations::HeldAfterRefusal> ItemConfirmations::refusedInCache(Change change) {
    if (change.item == nullptr) {
        return std::nullopt;
    }
    takeConfirmedIds(change);
    const std::uint64_t id = change.item->id();
    if (ItemRequestKinds::of(change.persistenceOperation()).appliedAgain ==
        ItemRequestKind::AppliedAgain::Restored) {
        // Whether or not the cache still shows the container, the service holds it removed.
        hub_.sharedDirectoryCache()->restoreAnswered(id, change.item->parentId(), change.builtAt,
                                                    false);
    }
    const auto cached = hub_.sharedDirectoryCache()->getItem(*change.item);
    if (cached == nullptr) {
        // Nothing to undo in the cache, only on the caller's handle; but work held for an
        // item that will now never have a server id could never go.
        if (ItemInternal::isTemporaryId(id)) {
            hub_.queuedOperations().removeOperations(id);
        }
        if (change.makesItsItem) {
            return std::nullopt;
        }
        return undoInCache(std::move(change));
    }
    // A creation that found an object of that name already cached made it the snapshot
    // itself: that object was there before and is the server's; it neither leaves the cache
    // nor takes what waits for it down with it.
    if (change.makesItsItem && cached.get() == change.item.get()) {
        const auto* object = dynamic_cast<const ObjectInternal*>(cached.get());
        applyKept(*cached, cached->ownRequestRefused(
                               change.id(), ServiceOrder::kKeyValues, cached->name(),
                               cached->parentId(),
                               object != nullptr ? object->keyValues() : NIMB::KeyValueMap(),
                               change.builtAt));
        return std::nullopt;
    }
    auto held = undoInCache(std::move(change));
    hub_.queuedOperations().removeOperations(id);
    return held;
}

std::optional<ItemConfirmations::HeldAfterRefusal> ItemConfirmations::undoInCache(Change change) {
    if (change.item == nullptr) {
        return std::nullopt;
    }
    const auto cache = hub_.sharedDirectoryCache();
    const Item& before = *change.item;
    const ItemRequestKind& kind = ItemRequestKinds::of(change.persistenceOperation());
    if (change.makesItsItem) {
        removeMadeItem(cache, before);
        // The document whose place in the listings the call gave its item is the service's
        // still, whether the request failed or only its answer was lost (the service then
        // stored the new content in that document).
        if (const std::uint64_t held = documentBesideNew(change, before.id(), hub_.queuedOperations())) {
            cache->listAgain(held);
        }
        return std::nullopt;
    }
    if (kind.putBack == ItemRequestKind::PutBack::IntoListings) {
        cache->removalRefused(before.id());
        endCarriedRemoval(cache, before.id(), [&](DirectoryCache& later) {
            later.removalRefused(before.id());
        });
    }
    // The snapshot shows the item as it was before the change; the cached item, which
    // callers and listings hold, takes those values back, and so does the handle the caller
    // called through when the cache holds another item for it or none.
    const auto handle = change.handle.lock();
    const auto held = cache->getItem(before);
    // A change that brought its item back into the cache takes it out again.
    const auto cached = change.cachedTheItem ? nullptr : held;
    const std::shared_ptr<ItemInternal> refused = held != nullptr ? held : handle;
    if (refused == nullptr) {
        return std::nullopt;
    }
    // What the service holds of the fields the request set: the snapshot's values, or what
    // other clients changed while it waited (made before it at the service). A later request
    // of this session that sets a field too is newer than the refusal: that field stays as
    // its edit left it, and its own answer settles it.
    const bool container = dynamic_cast<const ContainerInternal*>(refused.get()) != nullptr;
    // The snapshot of a request made while an earlier one was out names the item as that
    // one left it; refused, the earlier one left it as it was. Another client's rename told
    // since stands.
    const std::string nameBefore = cache->nameAfterRefusal(before.id(), before.name(), change.builtAt);
    const std::uint64_t parentBefore =
        cache->parentBeforeRefusedMove(before.id(), before.parentId(), change.builtAt);
    const auto* saved = dynamic_cast<const ObjectInternal*>(&before);
    ServiceOrder::Kept kept = refused->ownRequestRefused(
        change.id(), kind.fieldsSet(container), nameBefore, parentBefore,
        saved != nullptr ? saved->keyValues() : NIMB::KeyValueMap(), change.builtAt);
    HeldAfterRefusal serviceHolds{kept.nameHeld, kept.parentHeld};
    if (change.cachedTheItem && held != nullptr) {
        // Out of every listing the change put it in, from where the change left it.
        removeMadeItem(cache, before);
    }
    // Items no listing of the cache shows: their own fields alone go back.
    for (ItemInternal* apart : {change.cachedTheItem ? held.get() : nullptr,
                                handle != held ? handle.get() : nullptr}) {
        if (apart != nullptr) {
            putBackApart(*apart, kind, before, kept);
        }
    }
    if (cached != nullptr) {
        putBackInCache(cached, kind, before, std::move(kept));
    }
    if (!change.cachedTheItem) {
        cache->letGoIfInRemovedContainer(before.id());
    }
    return serviceHolds;
}

void ItemConfirmations::endCarriedRemoval(const std::shared_ptr<DirectoryCache>& cache,
                                          std::uint64_t id,
                                          const std::function<void(DirectoryCache&)>& answer) {
    // A clearing carries the records of removals still out over into the new cache: one
    // answered on the old cache before the new one was in place ends in the new one too, or
    // nothing would ever end it there.
    hub_.currentCache().inCachesAfter(cache, [&](DirectoryCache& later) {
        if (later.removalOut(id)) {
            answer(later);
        }
    });
}

void ItemConfirmations::removeMadeItem(const std::shared_ptr<DirectoryCache>& cache,
                                       const Item& before) {
    // A clearing that carried the item over may have put its cache in place since this one
    // was read: the item leaves that one too, where it is the very item carried.
    const auto made = cache->getItem(before);
    cache->removeItem(before.parentId(), before.id());
    if (made != nullptr) {
        hub_.currentCache().inCachesAfter(cache, [&](DirectoryCache& later) {
            if (later.getItem(before) == made) {
                later.removeItem(made->parentId(), before.id());
            }
        });
    }
}

void ItemConfirmations::putBackInCache(const std::shared_ptr<ItemInternal>& cached,
                                       const ItemRequestKind& kind, const Item& before,
                                       ServiceOrder::Kept kept) {
    const auto cache = hub_.sharedDirectoryCache();
    switch (kind.putBack) {
    case ItemRequestKind::PutBack::Place:
        if (kept.parentId && cached->parentId() != *kept.parentId) {
            cache->moveItemBack(before.id(), *kept.parentId, cached->parentId());
        }
        kept.parentId.reset();
        break;
    case ItemRequestKind::PutBack::Deleted:
        cached->deleted(before.deleted());
        break;
    case ItemRequestKind::PutBack::IntoListings:
        // Where the item is now: another client may have moved it while the removal was out.
        cache->returnItemToDirectories(cached->parentId(), cached);
        break;
    case ItemRequestKind::PutBack::KeyValues:
        if (kept.keyValuesBack && kept.keyValues) {
            if (const auto object = cache->getObjectInternal(cached->id())) {
                object->keyValuesAfterRefusal(std::move(*kept.keyValues));
            }
        }
        break;
    case ItemRequestKind::PutBack::Name:
    case ItemRequestKind::PutBack::Nothing:
        break;
    }
    applyKept(*cached, std::move(kept));
}

void ItemConfirmations::putBackApart(ItemInternal& item, const ItemRequestKind& kind,
                                     const Item& before, const ServiceOrder::Kept& kept) {
    if (kept.name && *kept.name != item.name()) {
        item.nameAfterRefusal(*kept.name);
    }
    if (kept.parentId && *kept.parentId != item.parentId()) {
        item.parentId(*kept.parentId);
        item.markEdited(ItemInternal::Edit::Place);
    }
    if (kind.putBack == ItemRequestKind::PutBack::Deleted) {
        item.deleted(before.deleted());
    }
    if (kind.putBack == ItemRequestKind::PutBack::KeyValues && kept.keyValuesBack &&
        kept.keyValues) {
        if (auto* object = dynamic_cast<ObjectInternal*>(&item)) {
            object->keyValuesAfterRefusal(*kept.keyValues);
        }
    }
}

void ItemConfirmations::applyKept(ItemInternal& item, ServiceOrder::Kept kept) {
    if (kept.name && *kept.name != item.name()) {
        item.nameAfterRefusal(*kept.name);
    }
    if (kept.parentId && *kept.parentId != item.parentId()) {
        hub_.sharedDirectoryCache()->moveItemBack(item.id(), *kept.parentId, item.parentId());
    }
}

void ItemConfirmations::writeFailureLine(std::uint64_t operationId, const std::string& reason,
                                         const std::string& message) {
    std::ostringstream line;
    line << "\nVTN::VantrelInternal::onItemError 1.1 operationId: " << operationId
         << ", reason: " << reason << ", message: " << message << "\n";
    // One insertion, so that lines from other operation threads do not split it.
    std::cout << line.str() << std::flush;
}

void ItemConfirmations::reportNotCached(const Change& change, bool container,
                                        const std::function<void()>& apply) {
    AnswerSequence::run([&] { if (apply) apply(); }, AnswerSequence::Nothing(), [&] {
        if (!change.itemDelegate) {
            return;
        }
        change.itemDelegate->onItemError(
            change.item, container ? NIMB::ItemType::Folder : NIMB::ItemType::Document,
            CacheRefusal::kCode, CacheRefusal::kReason,
            CacheRefusal::message(container ? "Container" : "Object",
                                  change.item ? change.item->name() : std::string(),
                                  change.item ? change.item->id() : 0,
                                  "was changed by the service, but left the session's cache "
                                  "before the answer came"));
    });
}

void ItemConfirmations::applyRequested(const Change& change) {
    const ItemRequestKind::AppliedAgain applied =
        ItemRequestKinds::of(change.persistenceOperation()).appliedAgain;
    if (change.item == nullptr ||
        (change.requested == nullptr && applied != ItemRequestKind::AppliedAgain::Restored)) {
        return;
    }
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t id = change.item->id();
    switch (applied) {
    case ItemRequestKind::AppliedAgain::Restored:
        if (const auto* restored = dynamic_cast<const Container*>(change.item.get())) {
            // The changes waiting on the container cached at the call move to the one
            // cached now: the ports' news of them is placed before that or after, on one.
            NIMB::MutexLock turn(cache->ownChangesTurn());
            if (cache->restoreAnswered(id, restored->parentId(), change.builtAt, true)) {
                applyRestore(*restored, change);
            }
        }
        // The container is back where it lay, as a creation's or a move's answer leaves an
        // item: a load built from now on reads it there.
        cache->arrivalAnswered(id);
        break;
    case ItemRequestKind::AppliedAgain::Name:
        cache->confirmName(id, change.requested->name(), change.builtAt);
        break;
    case ItemRequestKind::AppliedAgain::Place:
        cache->ownMoveCarriedOut(id, change.requested->parentId());
        cache->confirmPlace(id, change.requested->parentId(), change.builtAt);
        // A container's move carries its name too, which the service takes as a save's.
        if ((ItemRequestKinds::of(change.persistenceOperation())
                 .fieldsSet(change.requested->type() == ItemType::Container) &
             ServiceOrder::kName) != 0) {
            cache->confirmName(
                id, cache->nameBeforeRefusedRename(id, change.requested->name(), change.builtAt),
                change.builtAt);
        }
        break;
    case ItemRequestKind::AppliedAgain::NameAndKeyValues:
        if (const auto* saved = dynamic_cast<const ObjectInternal*>(change.requested.get())) {
            // The service takes the name a save carries (the one a refused rename before it
            // left, see ItemChanges): that is the document's name now, as a rename's would be.
            cache->confirmName(id, cache->nameBeforeRefusedRename(id, saved->name(), change.builtAt),
                               change.builtAt);
            cache->confirmKeyValues(id, saved->keyValues(), change.builtAt);
        }
        break;
    case ItemRequestKind::AppliedAgain::Nothing:
        break;
    }
}

void ItemConfirmations::applyRestore(const Container& restored, const Change& change) {
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t id = restored.id();
    if (cache->getContainer(id) != nullptr) {
        // Cached since the call: a refusal answered before the restore went put back on it
        // what the restore went with.
        return;
    }
    // The service gave the container the name and the place the request went with: those the
    // call read, as the refusals answered before it went left them (a rename of the container
    // refused while the restore waited, say, whose name the call read).
    ContainerInternal wentAs(restored, &hub_);
    wentAs.name(cache->nameBeforeRefusedRename(id, restored.name(), change.builtAt));
    wentAs.parentId(cache->parentWhenItGoes(id, restored.parentId(), change.builtAt));
    if (cache->removalOut(id)) {
        // Removed again since the restore was asked, as the listings show: cached for that
        // removal's answer, listed nowhere.
        cache->cacheContainer(wentAs);
    } else {
        cache->addContainer(wentAs);
        cache->noteLocalArrival(id);
    }
    // The container cached at the call, which the removal's answer took out, waits for this
    // restore (and what was asked after it) to be told back: the one cached now waits in its
    // place, and shows what a request made after the restore set on it.
    const auto waited = change.awaitsPush.lock();
    if (const auto back = cache->getContainerInternal(id); back != nullptr && waited != nullptr) {
        back->takeOwnChangesFrom(*waited);
    }
}

template <typename Cached>
void ItemConfirmations::confirmCached(std::uint64_t operationId,
                                      void (VTN::ItemEventProtocol::*report)(std::shared_ptr<Cached>)) {
    constexpr bool kContainer = std::is_same_v<Cached, Container>;
    auto change = take(operationId);
    if (!change || change->item == nullptr) {
        return;
    }
    std::shared_ptr<Cached> cached;
    if constexpr (kContainer) {
        cached = hub_.sharedDirectoryCache()->getContainer(change->item->id());
    } else {
        cached = hub_.sharedDirectoryCache()->getObject(change->item->id());
    }
    // A success report carries its item: one that left the cache meanwhile (a cleared cache)
    // is answered as that. The service made the change all the same, and a listing read
    // before it may still land in the cache.
    if (cached == nullptr) {
        reportNotCached(*change, kContainer, [&] { applyRequested(*change); });
        return;
    }
    AnswerSequence::run([&] { applyRequested(*change); }, AnswerSequence::Nothing(), [&] {
        if (change->itemDelegate) {
            ((*change->itemDelegate).*report)(std::move(cached));
        }
    });
}

void ItemConfirmations::confirmRemoval(std::uint64_t operationId, RemovalReport report) {
    auto change = take(operationId);
    if (!change || change->item == nullptr) {
        return;
    }
    const std::shared_ptr<Item>& item = change->item;
    AnswerSequence::run(
        [&] {
            const auto cache = hub_.sharedDirectoryCache();
            cache->removalAnswered(item->parentId(), item->id());
            endCarriedRemoval(cache, item->id(), [&](DirectoryCache& later) {
                later.removalAnswered(item->parentId(), item->id());
            });
        },
        AnswerSequence::Nothing(), [&] {
            if (change->itemDelegate) {
                ((*change->itemDelegate).*report)(item->id(), item->name());
            }
        });
}

}  // namespace VTN
