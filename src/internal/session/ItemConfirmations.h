#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/cache/Change.h"
#include "internal/items/ServiceOrder.h"
#include "records/Document.h"
#include "records/DocumentStream.h"

namespace VTN {

class Container;
class DirectoryCache;
class Item;
class ItemEventProtocol;
class ItemInternal;
struct ItemRequestKind;
class Object;
class QueuedOperationsManager;
class VantrelInternal;

// The answers to the hub's item changes: each takes its change back by the operation id,
// finishes the cache work (a created item takes its server id, a removed one leaves), releases
// or purges what waited for the item and makes the one report the caller is owed. A failure
// returns the cache to where it was before the change and purges the held operations that
// depended on the item; their reports come back through here, one each.
//
// An answer whose operation id has no change is dropped: nobody is waiting for it.
//
// A later operation on the same items waits until the answer is in the cache: each answer
// ends through `AnswerSequence`, which settles once its cache work is done and just before the
// caller's report, never after it, since the caller's code may wait there for that operation.
//
// Runs on the operation threads, several at once. Safe for concurrent use: no state of its
// own; no lock is held while a delegate is called. Owned by the hub, which outlives every call.
class ItemConfirmations {
public:
    explicit ItemConfirmations(VantrelInternal& hub);

    ItemConfirmations(const ItemConfirmations&) = delete;
    ItemConfirmations& operator=(const ItemConfirmations&) = delete;

    void onFolderAdded(std::uint64_t operationId, std::uint64_t folderId);
    void onFolderMoved(std::uint64_t operationId);
    void onFolderRenamed(std::uint64_t operationId);
    void onFolderRestored(std::uint64_t operationId);
    void onFolderRemoved(std::uint64_t operationId);
    void onDocumentAdded(std::uint64_t operationId, const NIMB::Document& document);
    void onDocumentMoved(std::uint64_t operationId);
    void onDocumentRenamed(std::uint64_t operationId);
    void onDocumentRemoved(std::uint64_t operationId);
    void onMetadataAdded(std::uint64_t operationId);
    void onStreamsLoaded(std::uint64_t operationId,
                         const std::vector<NIMB::DocumentStream>& streams);
    void onItemError(std::uint64_t operationId, std::int32_t itemType, std::uint32_t state,
                     std::uint32_t status, const std::string& reason, const std::string& message);

    // What the service holds of a refused request's item once the refusal is applied: its
    // name and place (ServiceOrder::Kept::nameHeld, parentHeld).
    struct HeldAfterRefusal {
        std::string name;
        std::uint64_t parentId = 0;
    };

    // The cache side of a failure: the change undone and what waited for the item purged,
    // when the item is still cached. A change the ports told back was made by the service:
    // its failure undoes nothing, and the cache takes what its success would have. A refused rename or move is noted with the cache
    // (DirectoryCache::noteRefusedRename, noteRefusedMove) once it is put back, wherever
    // the item is now: requests made while it was out go with what the service holds.
    void onErrors(Change change);
    // The refusal put back on the item the cache holds, or else on the caller's handle
    // (undoInCache): what the service holds of the item, when either was there to take it.
    std::optional<HeldAfterRefusal> refusedInCache(Change change);
    std::optional<HeldAfterRefusal> undoInCache(Change change);
    // The refused request no longer waits to come back on the push ports, on the item it
    // waited on (Change::awaitsPush) too, wherever that item is now; out of the cache, the
    // item takes back what the service holds, as a caller's handle apart would.
    std::optional<HeldAfterRefusal> endAwaitedPush(const std::shared_ptr<ItemInternal>& awaiting,
                                                   std::uint64_t operationId, std::uint32_t code,
                                                   bool makesItsItem, const Item& before,
                                                   std::uint64_t builtAt);
    // Takes out of the cache, and out of any cache a clearing put in place since, an item a
    // refused request made or brought back.
    void removeMadeItem(const std::shared_ptr<DirectoryCache>& cache, const Item& before);
    // Runs `answer` on each cache a clearing put in place since `cache` where this session's
    // removal of `id` is still out.
    void endCarriedRemoval(const std::shared_ptr<DirectoryCache>& cache, std::uint64_t id,
                           const std::function<void(DirectoryCache&)>& answer);

    // An answer's record of a document, as the cache shows it: the answer predates a rename or
    // move the caller made while its request was out (from `sent`, the item as the request
    // named it, to `cached`), which is in the cache already and waits to go, so the cache's
    // name and container win over the record's. The record as it is when nothing is cached.
    static NIMB::Document keepCachedPlaceAndName(NIMB::Document answer, const Item& sent,
                                                 const Item* cached);
    // The answer to a creation or an upload that took a cached document's place
    // (Change::tookPlaceOf) named `answeredId`: when that is another document, the service
    // made a new one beside the held one, which another client had renamed, moved or removed
    // meanwhile. Returns the held document's id then (under the server id the session has
    // learnt for it), else 0. The held document is the service's still: the caller lists it
    // again (DirectoryCache::listAgain).
    static std::uint64_t documentBesideNew(const Change& change, std::uint64_t answeredId,
                                           QueuedOperationsManager& queue);

private:
    // The change recorded under the id, taken out; none when nothing was recorded.
    std::optional<Change> take(std::uint64_t operationId);
    // The record's item and requested values under the server ids the session has learnt,
    // and under the document a creation made in place of the object it was made about.
    void takeConfirmedIds(Change& change);
    // Everything of a failure after its line: the state, the cache, the report, the flush.
    void fail(Change change, std::int32_t itemType, std::uint32_t state, std::uint32_t status,
              const std::string& reason, const std::string& message);
    // A creation confirmed without the server's id, answered as the failure it is.
    void failWithoutId(std::uint64_t operationId, Change change, std::int32_t itemType);
    static void writeFailureLine(std::uint64_t operationId, const std::string& reason,
                                 const std::string& message);
    // The one report for an answer about an object (or a container) the cache no longer holds.
    // `apply`: what the answer still leaves in the cache.
    static void reportNotCached(const Change& change, bool container,
                                const std::function<void()>& apply = {});
    using RemovalReport = void (VTN::ItemEventProtocol::*)(std::uint64_t, std::string);
    // The answer of a change to a cached object or container: the request's values put back
    // over an answer that crossed it, then that item to `report`; or the not-cached failure
    // when the item left the cache meanwhile.
    template <typename Cached>
    void confirmCached(std::uint64_t operationId,
                       void (VTN::ItemEventProtocol::*report)(std::shared_ptr<Cached>));
    // A refused request's item takes back what the service holds of the fields it set
    // (ServiceOrder::refused).
    void applyKept(ItemInternal& item, ServiceOrder::Kept kept);
    // What a refusal puts back (`kept`, by the request's row) on the cached item, which the
    // cache's listings show: it moves between them as it goes back.
    void putBackInCache(const std::shared_ptr<ItemInternal>& cached, const ItemRequestKind& kind,
                        const Item& before, ServiceOrder::Kept kept);
    // The same on an item no listing shows as the cached one (the caller's handle the cache
    // does not hold, or an item the refused request brought back and that now leaves again):
    // its own fields alone.
    static void putBackApart(ItemInternal& item, const ItemRequestKind& kind, const Item& before,
                             const ServiceOrder::Kept& kept);
    // A success puts back what its request asked for over an answer that crossed it.
    void applyRequested(const Change& change);
    // A restore's success: the container, cached again where the removal's answer took it
    // out, shows the name and the place the service gave it.
    void applyRestore(const Container& restored, const Change& change);
    // The answer of a removal: the item leaves the cache, then its id and name to `report`.
    void confirmRemoval(std::uint64_t operationId, RemovalReport report);

    VantrelInternal& hub_;
};

}  // namespace VTN
