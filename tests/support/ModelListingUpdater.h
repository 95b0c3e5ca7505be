#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/StorageModel.h"
#include "support/RecordingObjectUpdater.h"

namespace VTN {
class DirectoryCache;
}  // namespace VTN

// A hub whose folder query answers from the storage model, as the session's own query does
// when it bypasses the cache: folders then documents of the container, by name, the filter's
// page of them, each cached in `cache` and handed to the delegate's onQueryLoaded on a thread
// of its own, with the container's full count as the total. A container named by `failListing`
// gets onLoadError (code 500) instead. Every query is logged as "query(<id>,<offset>)".
// Everything else answers as RecordingObjectUpdater does.
//
// Thread safety: safe for concurrent use. The destructor waits for the answers under way.
class ModelListingUpdater : public RecordingObjectUpdater {
public:
    ModelListingUpdater(vt::testing::StorageModel& model,
                        std::shared_ptr<VTN::DirectoryCache> cache);
    ~ModelListingUpdater() override;

    void failListing(std::uint64_t containerId);
    // Every page of the container repeats its first page and claims `total` entries, as a
    // misbehaving server might.
    void repeatFirstPage(std::uint64_t containerId, std::uint64_t total);
    // The container stands for one of many pages with few entries in each: the page at offset
    // n times the filter's count holds its entries n * perPage up to (n + 1) * perPage, and the
    // total claimed is what those pages would hold were they full. A walk then crosses pages
    // with a handful of items, as it would a folder of thousands.
    void spreadPages(std::uint64_t containerId, std::size_t perPage);
    // Caches the model's container or document as the session would after listing its parent.
    std::shared_ptr<VTN::Item> cacheFolder(std::uint64_t id);
    std::shared_ptr<VTN::Item> cacheDocument(std::uint64_t id);

    std::shared_ptr<VTN::QueryChain> query(
        std::uint64_t containerId, VTN::Filter filter,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override;

private:
    void answer(std::uint64_t containerId, VTN::Filter filter,
                std::shared_ptr<VTN::ItemEventProtocol> delegate);

    vt::testing::StorageModel& model_;
    std::shared_ptr<VTN::DirectoryCache> cache_;
    std::mutex updaterMutex_;  // guards failing_, repeating_, spread_ and answers_
    std::set<std::uint64_t> failing_;
    std::map<std::uint64_t, std::uint64_t> repeating_;  // container -> claimed total
    std::map<std::uint64_t, std::size_t> spread_;       // container -> entries per page
    std::vector<std::thread> answers_;
};
