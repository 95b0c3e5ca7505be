#pragma once

// The merge step of CachedListings::addItems, written once for folder and document records.
// Only CachedListings.cpp includes this header; the template is instantiated there alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/cache/CachedListings.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "threads/Mutex.h"

namespace VTN {

namespace listing_merge {

// Makes room in `map` for `incoming` more entries at once: a first load of a million items
// would otherwise rehash the map twenty times on its way up. At least doubling when it grows
// keeps pages merged one after another as cheap as the map's own growth.
template <typename Map>
void makeRoom(Map& map, std::size_t incoming) {
    const std::size_t needed = map.size() + incoming;
    if (static_cast<double>(needed) > static_cast<double>(map.bucket_count()) * map.max_load_factor()) {
        map.reserve(std::max(needed, 2 * map.size()));
    }
}

}  // namespace listing_merge

template <typename Records>
void CachedListings::mergeRecords(const FilterInternal& filter, Records&& records,
                                  bool confirmUpdated, std::uint64_t builtAt,
                                  std::vector<std::shared_ptr<Item>>& batch,
                                  std::uint64_t& departed) {
    using Record = typename std::decay_t<Records>::value_type;
    static_assert(std::is_same_v<Record, NIMB::Folder> || std::is_same_v<Record, NIMB::Document>,
                  "a listing's answer holds folders and documents");
    constexpr bool kDocuments = std::is_same_v<Record, NIMB::Document>;
    // A list handed over is the merge's own and goes when the merge ends; one lent (the
    // folders) is only read.
    Records list = std::forward<Records>(records);
    batch.reserve(batch.size() + list.size());
    {
        NIMB::MutexLock lock(itemMutex_);
        if constexpr (kDocuments) {
            listing_merge::makeRoom(objects_, list.size());
        } else {
            listing_merge::makeRoom(containers_, list.size());
        }
    }
    for (auto& record : list) {
        const std::uint64_t id = record.id;
        std::uint64_t containerId = 0;
        if constexpr (kDocuments) {
            containerId = record.folderId;
        } else {
            containerId = record.parentId;
        }
        bool gone = false;
        std::optional<std::string> told;
        std::optional<NIMB::KeyValueMap> keyValuesTold;
        {
            NIMB::MutexLock lock(itemMutex_);
            // Another client renamed the item, or saved the document's key values, after the
            // load was asked for: the record holds them as they were.
            if (const std::string* name = crossings_.nameTold(id, builtAt)) {
                told = *name;
            }
            if constexpr (kDocuments) {
                if (const NIMB::KeyValueMap* values = crossings_.keyValuesTold(id, builtAt)) {
                    keyValuesTold = *values;
                }
            }
            // Removed since the load was asked for, or let go with a container the service
            // removed since: the answer lists what the service held before. An item the cache
            // kept (its creation, or an edit this session made, is still to reach the
            // service) takes the answer as any cached item does.
            gone = findItemLocked(id) == nullptr ? crossings_.goneAfter(id, containerId, builtAt)
                                                 : crossings_.removedAfter(id, builtAt);
        }
        if (gone) {
            ++departed;
            continue;
        }
        std::shared_ptr<ItemInternal> internal;
        std::shared_ptr<Item> cached;
        bool fresh = false;
        if constexpr (kDocuments) {
            std::shared_ptr<ObjectInternal> document = updateObjectAsOf(record, builtAt);
            fresh = document == nullptr;
            if (fresh) {
                // Made here, so of a known type: cached without a cast (a first load makes
                // every one of its documents this way).
                auto made = std::make_shared<ObjectInternal>(std::move(record), updater_);
                NIMB::MutexLock lock(itemMutex_);
                document = insertObjectLocked(std::move(made));
            }
            // What the item did not take goes now rather than with the whole list (moved
            // from, not assigned to: assigning keeps the texts' storage).
            NIMB::Document spent(std::move(record));
            addSubscribeState(filter, document);
            if (keyValuesTold && !document->editedAfter(ItemInternal::Edit::KeyValues, builtAt)) {
                document->othersKeyValues(std::move(*keyValuesTold));
            }
            cached = document;
            internal = std::move(document);
        } else {
            std::shared_ptr<ContainerInternal> container = updateContainerAsOf(record, builtAt);
            fresh = container == nullptr;
            if (fresh) {
                auto made = getContainer(record);
                NIMB::MutexLock lock(itemMutex_);
                container = insertContainerLocked(std::move(made));
            }
            addSubscribeState(filter, container);
            cached = container;
            internal = std::move(container);
        }
        if (internal != nullptr && (fresh || confirmUpdated)) {
            internal->idLoaded(true);
        }
        if (told && internal != nullptr &&
            !internal->editedAfter(ItemInternal::Edit::Name, builtAt)) {
            internal->othersName(*told);
        }
        if (internal != nullptr && internal->editedAfter(ItemInternal::Edit::Place, builtAt) &&
            departedFrom(filter, *internal)) {
            // Moved or removed since the load was asked for: listed where it is now.
            ++departed;
            continue;
        }
        batch.push_back(std::move(cached));
    }
}

}  // namespace VTN
