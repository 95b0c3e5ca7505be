/*
 * Serves folder listings to tests out of a storage model, with a thread for each query. query()
 * logs the request and starts answer(), which copies the container's settings under updaterMutex_,
 * releases the lock, cuts the page out of the model's entries, caches that page and reports to the
 * delegate. The settings are read when the answer runs, so they must be in place before the query
 * they are meant for. The threads stay in answers_ until the destructor joins them.
 */
#include "support/ModelListingUpdater.h"

#include <algorithm>
#include <utility>

#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "records/Document.h"
#include "records/Folder.h"

ModelListingUpdater::ModelListingUpdater(vt::testing::StorageModel& model,
                                         std::shared_ptr<VTN::DirectoryCache> cache)
    : model_(model), cache_(std::move(cache)) {}

// Joins outside the lock: answer() takes updaterMutex_ itself, so joining while holding it could
// wait for ever on a thread that waits for the mutex.
ModelListingUpdater::~ModelListingUpdater() {
    std::vector<std::thread> answers;
    {
        std::lock_guard<std::mutex> lock(updaterMutex_);
        answers.swap(answers_);
    }
    for (auto& answer : answers) {
        answer.join();
    }
}

void ModelListingUpdater::failListing(std::uint64_t containerId) {
    std::lock_guard<std::mutex> lock(updaterMutex_);
    failing_.insert(containerId);
}

void ModelListingUpdater::repeatFirstPage(std::uint64_t containerId, std::uint64_t total) {
    std::lock_guard<std::mutex> lock(updaterMutex_);
    // A total of 0 counts as no claim, since answer() then falls back to the real number of
    // entries.
    repeating_[containerId] = total;
}

void ModelListingUpdater::spreadPages(std::uint64_t containerId, std::size_t perPage) {
    std::lock_guard<std::mutex> lock(updaterMutex_);
    spread_[containerId] = perPage;
}

std::shared_ptr<VTN::Item> ModelListingUpdater::cacheFolder(std::uint64_t id) {
    const auto stored = model_.container(id);
    if (!stored) {
        return nullptr;
    }
    NIMB::Folder record;
    record.id = stored->id;
    record.parentId = stored->parentId;
    record.name = stored->name;
    record.access = 15;
    cache_->addContainerPtr(std::make_shared<VTN::ContainerInternal>(record, this), false);
    return cache_->getContainer(id);
}

std::shared_ptr<VTN::Item> ModelListingUpdater::cacheDocument(std::uint64_t id) {
    const auto stored = model_.document(id);
    if (!stored) {
        return nullptr;
    }
    NIMB::Document record;
    record.id = stored->id;
    record.folderId = stored->folderId;
    record.name = stored->name;
    cache_->addObjectPtr(std::make_shared<VTN::ObjectInternal>(record, this), false);
    return cache_->getObject(id);
}

std::shared_ptr<VTN::QueryChain> ModelListingUpdater::query(
    std::uint64_t containerId, VTN::Filter filter,
    std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    // Logged on the caller's thread, so the log follows the order of the calls and shows the
    // offset asked for, even where answer() resets it to 0.
    log.add("query", containerId, filter.getOffset());
    std::lock_guard<std::mutex> lock(updaterMutex_);
    answers_.emplace_back([this, containerId, filter, delegate = std::move(delegate)] {
        answer(containerId, filter, delegate);
    });
    return nullptr;
}

void ModelListingUpdater::answer(std::uint64_t containerId, VTN::Filter filter,
                                 std::shared_ptr<VTN::ItemEventProtocol> delegate) {
    bool fail = false;
    std::uint64_t claimed = 0;
    std::size_t perPage = 0;
    {
        // Held only while copying, so that a delegate that calls query() from its callback does
        // not block on this same mutex.
        std::lock_guard<std::mutex> lock(updaterMutex_);
        fail = failing_.count(containerId) != 0;
        const auto spread = spread_.find(containerId);
        if (spread != spread_.end()) {
            perPage = spread->second;
        }
        const auto repeat = repeating_.find(containerId);
        if (repeat != repeating_.end()) {
            claimed = repeat->second;
            filter.setOffset(0);
        }
    }
    if (fail) {
        delegate->onLoadError(filter, 500, "Internal Error", "listing failed");
        return;
    }
    std::vector<std::uint64_t> ids;
    std::vector<bool> folders;
    for (const auto& child : model_.children(containerId)) {
        ids.push_back(child.id);
        folders.push_back(true);
    }
    auto documents = model_.documentsIn(containerId);
    // Only the documents are sorted here; the folders keep the order the model gives.
    std::sort(documents.begin(), documents.end(),
              [](const auto& a, const auto& b) { return a.fields.name < b.fields.name; });
    for (const auto& document : documents) {
        ids.push_back(document.id);
        folders.push_back(false);
    }
    auto result = std::make_shared<VTN::QueryResultInternal>();
    // An offset past the end gives an empty page: with 10 entries and offset 50, first and last
    // are both 10.
    std::size_t first = std::min<std::size_t>(filter.getOffset(), ids.size());
    std::size_t last = std::min<std::size_t>(first + filter.getCount(), ids.size());
    if (perPage != 0 && filter.getCount() != 0) {
        // With 7 entries, 3 per page and a filter of count 100 at offset 200, pages is 3 and page
        // is 2, so the answer holds just entry 6 and claims 2 * 100 + 7 - 2 * 3 = 201. This total
        // replaces one set by repeatFirstPage().
        const std::size_t pages = (ids.size() + perPage - 1) / perPage;
        const std::size_t page = filter.getOffset() / filter.getCount();
        first = std::min(page * perPage, ids.size());
        last = std::min(first + perPage, ids.size());
        // Full pages before the last, and the last as it is.
        claimed = pages == 0 ? 0
                             : (pages - 1) * std::uint64_t{filter.getCount()} + ids.size() -
                                   (pages - 1) * perPage;
    }
    for (std::size_t i = first; i < last; ++i) {
        result->addItem(folders[i] ? cacheFolder(ids[i]) : cacheDocument(ids[i]), false);
    }
    result->totalCount(claimed != 0 ? claimed : ids.size());
    delegate->onQueryLoaded(result);
}
