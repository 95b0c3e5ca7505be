#include "internal/session/HubQueries.h"

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "internal/model/Account.h"
#include "internal/cache/Change.h"
#include "internal/cache/AnswerSequence.h"
#include "internal/cache/ChangeManager.h"
#include "internal/model/Container.h"
#include "internal/session/DelayedCalls.h"
#include "internal/session/HubRequest.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/EndedSession.h"
#include "internal/model/Item.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/items/ItemInternal.h"
#include "internal/queries/JoinValues.h"
#include "internal/model/Object.h"
#include "internal/queries/QueryChainInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"

namespace VTN {

namespace {

// The code the join step's own failure is filed under; callers never see it.
constexpr std::uint32_t kJoinCode = 23;
constexpr std::uint32_t kBadRequest = 400;
constexpr const char* kBadRequestReason = "Bad Request";
constexpr const char* kMissingKey1 = "Key1 does not exist on table.";
// A listing the cache holds is delivered this long after the query, never within the call.
constexpr auto kCachedDeliveryDelay = std::chrono::milliseconds(10);

// A delegate that throws loses its own report, never another's, and never stops the chain.
template <class Call>
void report(const std::shared_ptr<ItemEventProtocol>& delegate, Call&& call) {
    if (delegate == nullptr) {
        return;
    }
    try {
        call(*delegate);
    } catch (...) {
    }
}

bool isObject(const std::shared_ptr<Item>& item) {
    return item != nullptr && item->type() == ItemType::Object;
}

// The value text of the object's entry `key`; false when it has none.
bool valueOf(const std::shared_ptr<Item>& item, const std::string& key, std::string& value) {
    const std::shared_ptr<Object> object = Vantrel::castObject(item);
    if (object == nullptr) {
        return false;
    }
    const Object::KeyValues entries = object->keyValues();
    const auto found = entries.find(key);
    if (found == entries.end()) {
        return false;
    }
    value = found->second.first;
    return true;
}

// The previous result's objects that have a partner in `found` (an object whose key2 value is
// their key1 value, compared byte for byte), each once, in the previous result's order.
// Objects lacking either entry simply have no partner.
std::shared_ptr<QueryResult> combine(const QueryChainInternal::Combining& combining,
                                     const QueryResult& found) {
    std::unordered_set<std::string> partners;
    for (const auto& item : found.getItemsSnapshot()) {
        std::string value;
        if (isObject(item) && valueOf(item, combining.key2, value)) {
            partners.insert(std::move(value));
        }
    }
    std::vector<std::shared_ptr<Item>> kept;
    if (combining.previous != nullptr) {
        for (const auto& item : combining.previous->getItemsSnapshot()) {
            std::string value;
            if (isObject(item) && valueOf(item, combining.key1, value) &&
                partners.count(value) != 0) {
                kept.push_back(item);
            }
        }
    }
    FilterInternal filter;
    filter.setIsJoined(true);
    filter.setContainer(combining.resultsContainer);
    auto joined = std::make_shared<QueryResultInternal>(std::move(filter));
    joined->addItems(0, std::move(kept));
    return joined;
}

// Why a join cannot run, or nothing when it can.
enum class JoinTextFault { None, MissingKey1, Uncarried };

// The join's query text: the constraints' text with one leading "+", then one term
// ` key2:"value"` for each object of `previous`. The service cuts its query text at blanks
// and reads a quote as the end of a value, so a value holding either cannot be one term:
// sent cut in pieces it would find other partners, so the join does not run.
JoinTextFault joinText(const JoinValues& join, const QueryResult& previous, std::string& text,
                       bool& anyObject) {
    const std::string constraints = join.constraints.getQuery();
    if (constraints.empty() || constraints.front() == '+') {
        text = constraints;
    } else {
        text = "+" + constraints;
    }
    anyObject = false;
    for (const auto& item : previous.getItemsSnapshot()) {
        if (!isObject(item)) {
            continue;
        }
        anyObject = true;
        std::string value;
        if (!valueOf(item, join.key1, value)) {
            return JoinTextFault::MissingKey1;
        }
        if (value.find_first_of(" \t\r\n\"'") != std::string::npos) {
            return JoinTextFault::Uncarried;
        }
        text += " " + join.key2 + ":\"" + value + "\"";
    }
    return JoinTextFault::None;
}

constexpr const char* kUncarriedJoinValue =
    "A join value holding a blank or a quote cannot be one term of a query text.";

// Whether a path has a "." or ".." segment, which a server or proxy may resolve before
// the service sees it.
bool hasDotSegment(const std::string& path) {
    std::istringstream in(path);
    std::string segment;
    while (std::getline(in, segment, '/')) {
        if (segment == "." || segment == "..") {
            return true;
        }
    }
    return false;
}

// The last segment of a path, cut at every "/": a final "/" adds no empty segment.
std::string lastSegment(const std::string& path) {
    std::istringstream in(path);
    std::string segment;
    std::string last;
    while (std::getline(in, segment, '/')) {
        last = segment;
    }
    return last;
}

// What runs before each delivery of a cached listing; see setBeforeCachedDelivery.
struct BeforeCachedDelivery {
    NIMB::Mutex mutex;
    std::function<void()> hook;
};

BeforeCachedDelivery& beforeCachedDelivery() {
    // Leaked: a delivery may still read it while the process exits.
    static BeforeCachedDelivery* const before = new BeforeCachedDelivery;
    return *before;
}

}  // namespace

HubQueries::HubQueries(VantrelInternal& hub) : hub_(hub) {}

void HubQueries::setBeforeCachedDelivery(std::function<void()> hook) {
    BeforeCachedDelivery& before = beforeCachedDelivery();
    NIMB::MutexLock lock(before.mutex);
    before.hook = std::move(hook);
}

// --- the request forms ---

std::shared_ptr<QueryChain> HubQueries::query(std::uint64_t containerId,
                                              std::shared_ptr<ItemEventProtocol> delegate) {
    Filter filter;
    filter.setItemOrder(FilterOrder::Title);
    filter.setAscending(true);
    filter.setDataType(12);
    return query(containerId, std::move(filter), std::move(delegate));
}

std::shared_ptr<QueryChain> HubQueries::query(std::uint64_t containerId, Filter filter,
                                              std::shared_ptr<ItemEventProtocol> delegate) {
    FilterInternal internal(filter);
    internal.setUserId(hub_.userId());
    if (!internal.matchesDataId(containerId)) {
        internal.setDataId(containerId);
    }
    const auto cache = hub_.sharedDirectoryCache();
    internal.setContainer(cache->containerInCache(containerId) ? cache->getContainer(containerId)
                                                               : nullptr);
    return get(std::move(internal), std::move(delegate), nullptr);
}

std::shared_ptr<QueryResult> HubQueries::search(std::string text, std::uint64_t containerId,
                                                std::shared_ptr<ItemEventProtocol> delegate) {
    Filter filter;
    filter.setItemOrder(FilterOrder::Title);
    filter.setAscending(true);
    filter.setDataType(4);
    filter.setQuery(std::move(text));
    return search(std::move(filter), containerId, std::move(delegate));
}

std::shared_ptr<QueryResult> HubQueries::search(Filter filter, std::uint64_t containerId,
                                                std::shared_ptr<ItemEventProtocol> delegate) {
    FilterInternal internal(filter);
    internal.setUserId(hub_.userId());
    if (!internal.matchesDataId(containerId)) {
        internal.setDataId(containerId);
    }
    const auto cache = hub_.sharedDirectoryCache();
    internal.setContainer(cache->containerInCache(containerId) ? cache->getContainer(containerId)
                                                               : nullptr);
    internal.isSearch = true;
    return get(std::move(internal), std::move(delegate), nullptr)->getQueryResult();
}

std::shared_ptr<QueryChain> HubQueries::queryWithPath(std::string path,
                                                      std::shared_ptr<ItemEventProtocol> delegate,
                                                      std::uint64_t startContainerId) {
    FilterInternal filter;
    filter.setItemOrder(FilterOrder::Title);
    filter.setAscending(true);
    filter.setDataType(12);
    filter.setUserId(hub_.userId());
    if (startContainerId == 0) {
        const auto root = hub_.accountPointer()->rootContainer();
        startContainerId = root != nullptr ? root->id() : 0;
    }
    filter.setDataId(startContainerId);
    if (hasDotSegment(path)) {
        // Refused at the call: nothing is sent.
        auto chain = std::make_shared<QueryChainInternal>(&hub_, delegate);
        chain->setFilter(filter);
        filter.setPath(path);
        report(delegate, [&](ItemEventProtocol& d) {
            d.onLoadError(filter, kBadRequest, kBadRequestReason,
                          "A path may not hold a \".\" or \"..\" segment: " + path);
        });
        return chain;
    }
    filter.setPath(std::move(path));
    return get(std::move(filter), std::move(delegate), nullptr);
}

void HubQueries::queryACL(std::uint64_t containerId, std::shared_ptr<ItemEventProtocol> delegate) {
    FilterInternal filter;
    filter.setItemOrder(FilterOrder::Title);
    filter.setAscending(true);
    filter.setDataType(12);
    filter.setUserId(hub_.userId());
    filter.setDataId(containerId);
    getContainerStructure(std::move(filter), std::move(delegate));
}

// --- get and its kin ---

Change HubQueries::queryChange(const DirectoryCache& cache, const FilterInternal& filter,
                               std::shared_ptr<ItemEventProtocol> delegate) const {
    const std::vector<std::uint64_t> dataIds = filter.getDataId();
    const std::uint64_t parentId = dataIds.empty() ? 0 : dataIds.back();
    Change change(parentId, 0, Change::kQuery, Change::kPending);
    change.itemDelegate = std::move(delegate);
    if (parentId != 0) {
        change.item = cache.getItem(parentId);
    }
    change.filter() = filter;
    return change;
}

std::shared_ptr<QueryChain> HubQueries::get(FilterInternal filter,
                                            std::shared_ptr<ItemEventProtocol> delegate,
                                            std::shared_ptr<QueryChainInternal> chain) {
    if (chain == nullptr) {
        chain = std::make_shared<QueryChainInternal>(&hub_, delegate);
        chain->setFilter(filter);
    }
    chain->setInFlight(true);
    chain->setQueryResultPtr(nullptr);

    const auto cache = hub_.sharedDirectoryCache();
    std::shared_ptr<QueryResult> result;
    if (!cache->answer(filter, result)) {
        Change change = queryChange(*cache, filter, delegate);
        change.queryChain = chain;
        load(*cache, std::move(filter), std::move(change));
        return chain;
    }
    // Served from the listing: delivered later on a delayed-call thread, never within this
    // call.
    try {
        DelayedCalls::instance().runAfter(
            kCachedDeliveryDelay,
            [link = hub_.link(), result, chain, filter = Filter(filter), delegate] {
                deliverCached(link, result, chain, filter, delegate);
            });
    } catch (const std::system_error&) {
        // No thread to be had: the delegate still gets its one report, here.
        handleJoin(chain, result, delegate);
    }
    return chain;
}

void HubQueries::getContainerStructure(FilterInternal filter,
                                       std::shared_ptr<ItemEventProtocol> delegate) {
    const auto cache = hub_.sharedDirectoryCache();
    std::shared_ptr<QueryResult> result;
    if (!cache->answer(filter, result)) {
        Change change = queryChange(*cache, filter, delegate);
        change.setACL(true);
        load(*cache, std::move(filter), std::move(change));
    }
}

void HubQueries::getKeyValues(FilterInternal filter, std::shared_ptr<ItemEventProtocol> delegate) {
    const auto cache = hub_.sharedDirectoryCache();
    std::shared_ptr<QueryResult> result;
    if (cache->getKeyValues(filter, result)) {
        report(delegate, [&](ItemEventProtocol& d) { d.onQueryLoaded(result); });
        return;
    }
    Change change = queryChange(*cache, filter, delegate);
    change.item.reset();
    NIMB::DataService* const tags = cache->service(DirectoryCache::kTagService);
    NIMB::ItemEventProtocol* const callback = hub_.callbacks();
    HubRequest::send(hub_, std::move(change), [&](std::uint64_t id) {
        return DirectoryCache::loadOperation(id, tags, filter, callback).release();
    });
}

void HubQueries::load(DirectoryCache& cache, FilterInternal filter, Change change) {
    // The service a container's listing goes through may write the subscription it is read
    // through into the filter: the record carries it to the answer, which places the items
    // below it.
    NIMB::DataService* const through = cache.listingService(filter);
    change.filter() = filter;
    NIMB::ItemEventProtocol* const callback = hub_.callbacks();
    HubRequest::send(hub_, std::move(change), [&](std::uint64_t id) {
        return DirectoryCache::loadOperation(id, through, filter, callback).release();
    });
}

void HubQueries::deliverCached(const std::shared_ptr<CallbackLink<VantrelInternal>>& link,
                               const std::shared_ptr<QueryResult>& result,
                               const std::shared_ptr<QueryChainInternal>& chain,
                               const Filter& filter,
                               const std::shared_ptr<ItemEventProtocol>& delegate) {
    // The delivery's one boundary: nothing thrown leaves it.
    try {
        std::function<void()> hook;
        {
            BeforeCachedDelivery& before = beforeCachedDelivery();
            NIMB::MutexLock lock(before.mutex);
            hook = before.hook;
        }
        if (hook) hook();
        const bool delivered = link->call([&](VantrelInternal& hub) {
            hub.handleJoin(chain, filter, result, delegate);
        });
        if (!delivered) {
            report(delegate, [&](ItemEventProtocol& d) {
                d.onLoadError(filter, EndedSession::kCode, EndedSession::kReason,
                              EndedSession::kMessage);
            });
            chain->failQueuedJoins(EndedSession::kCode, EndedSession::kReason,
                                   EndedSession::kMessage);
        }
    } catch (...) {
    }
}

// --- answers ---

std::optional<Change> HubQueries::takeQuery(std::uint64_t id) {
    // Only a query record is taken: an answer that arrives twice, or under an id the session
    // never recorded, finds none and must not touch the cache or call anybody.
    return hub_.changeManager().take(id, [](const Change& record) {
        return record.persistenceOperation() == Change::kQuery;
    });
}

std::shared_ptr<QueryResult> HubQueries::resultFor(DirectoryCache& cache,
                                                   const FilterInternal& filter) {
    if (auto listing = cache.listingToFill(filter)) {
        return listing;
    }
    return std::make_shared<QueryResultInternal>(filter);
}

void HubQueries::deliver(const Change& change, std::shared_ptr<QueryResult> result) {
    if (change.queryChain == nullptr) {
        report(change.itemDelegate, [&](ItemEventProtocol& d) { d.onQueryLoaded(result); });
        return;
    }
    handleJoin(change.queryChain, std::move(result), change.itemDelegate);
}

template <class Add>
void HubQueries::loaded(std::uint64_t id, const Add& add) {
    const auto cache = hub_.sharedDirectoryCache();
    const DirectoryCache::Merging merging(
        *cache, hub_.changeManager().peek(id, [](const Change& record) { return record.builtAt; }));
    const std::optional<Change> change = takeQuery(id);
    if (!change) {
        return;
    }
    std::shared_ptr<QueryResult> result;
    AnswerSequence::run(
        [&] {
            result = resultFor(*cache, change->filter());
            add(*cache, change->filter(), result, change->builtAt);
        },
        AnswerSequence::Nothing{},
        [&] {
            if (!change->setACL()) {  // else a load into the cache only
                deliver(*change, std::move(result));
            }
        });
}

void HubQueries::onFolderDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders,
                                         std::vector<NIMB::Document> documents,
                                         std::uint64_t total) {
    loaded(id, [&](DirectoryCache& cache, const FilterInternal& filter,
                   std::shared_ptr<QueryResult>& result, std::uint64_t builtAt) {
        cache.addItems(filter, result, folders, std::move(documents), total, builtAt);
    });
}

void HubQueries::onDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Document> documents,
                                   std::uint64_t total) {
    loaded(id, [&](DirectoryCache& cache, const FilterInternal& filter,
                   std::shared_ptr<QueryResult>& result, std::uint64_t builtAt) {
        cache.addItems(filter, result, std::move(documents), total, builtAt);
    });
}

void HubQueries::onFoldersLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) {
    // Through the join step like any listing, so the chain goes idle and the joins queued
    // meanwhile run; containers give a join no terms and no partners.
    loaded(id, [&](DirectoryCache& cache, const FilterInternal& filter,
                   std::shared_ptr<QueryResult>& result, std::uint64_t builtAt) {
        const std::uint64_t count = folders.size();
        cache.addItems(filter, result, folders, count, builtAt);
    });
}

void HubQueries::onKeyValuesLoaded(std::uint64_t id, std::vector<NIMB::Tag> tags,
                                   std::uint64_t total) {
    const std::optional<Change> change = takeQuery(id);
    if (!change) {
        return;
    }
    const auto cache = hub_.sharedDirectoryCache();
    std::shared_ptr<QueryResult> result;
    AnswerSequence::run(
        [&] {
            cache->getKeyValues(change->filter(), result);
            cache->addKeyValues(change->filter(), result, tags, total);
        },
        AnswerSequence::Nothing{},
        [&] {
            report(change->itemDelegate, [&](ItemEventProtocol& d) { d.onQueryLoaded(result); });
        });
}

void HubQueries::onFolderWithPathLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) {
    if (const std::optional<Change> change = takeQuery(id)) {
        AnswerSequence::reportOnly([&] { followPath(*change, folders); });
    }
}

void HubQueries::followPath(const Change& change, const std::vector<NIMB::Folder>& folders) {
    FilterInternal next = change.filter();
    const std::string path = next.getPath();
    const std::string wanted = lastSegment(path);
    // The answer is the chain of folders along the path, each inside the one before: the
    // path names the last one, though a folder on the way may carry its name too.
    std::vector<std::uint64_t> found;
    if (!folders.empty() && folders.back().name == wanted) {
        found.push_back(folders.back().id);
    }
    if (found.empty()) {
        // Listing without a container would list nothing useful: the path names no folder.
        fail(change, change.filter(), 404, "Not Found", path);
        return;
    }
    next.setDataId(std::move(found));
    next.setPath("");
    get(std::move(next), change.itemDelegate, change.queryChain);
}

void HubQueries::onLoadError(std::uint64_t id, const NIMB::ItemFilter& filter,
                             std::uint32_t status, const std::string& reason,
                             const std::string& message) {
    if (const std::optional<Change> change = takeQuery(id)) {
        AnswerSequence::reportOnly(
            [&] { fail(*change, filterFromLoad(filter), status, reason, message); });
    }
}

void HubQueries::fail(const Change& change, const Filter& filter, std::uint32_t status,
                      const std::string& reason, const std::string& message) {
    report(change.itemDelegate,
           [&](ItemEventProtocol& d) { d.onLoadError(filter, status, reason, message); });
    if (change.queryChain != nullptr) {
        change.queryChain->failQueuedJoins(status, reason, message);
    }
}

FilterInternal HubQueries::filterFromLoad(const NIMB::ItemFilter& filter) {
    FilterInternal rebuilt;
    rebuilt.setUserId(filter.userId);
    rebuilt.subscribeId = filter.subscribeId;
    rebuilt.subscribeOwnerId = filter.subscribeOwnerId;
    rebuilt.setPath(filter.path);
    rebuilt.setUrl(filter.url);
    rebuilt.subscribePath = filter.subscribePath;
    rebuilt.setGroup(filter.group);
    rebuilt.setTagLabels(filter.tagLabels);
    rebuilt.setQuery(filter.query);
    rebuilt.setContainerFirst(filter.containerFirst);
    rebuilt.setAscending(filter.ascending);
    rebuilt.setCount(filter.count);
    rebuilt.setOffset(filter.offset);
    rebuilt.setDataId(filter.dataIds);
    rebuilt.setDataType(filter.dataType);
    rebuilt.setDeleted(filter.deleted);
    rebuilt.isSearch = filter.search;
    // A load that named no order sent none; the rebuilt filter names none either.
    if (!filter.order().empty()) {
        rebuilt.order(filter.order());
    }
    return rebuilt;
}

// --- the join step ---

std::shared_ptr<QueryChain> HubQueries::handleJoin(std::shared_ptr<QueryChainInternal> chain,
                                                   std::shared_ptr<QueryResult> result,
                                                   std::shared_ptr<ItemEventProtocol> delegate) {
    if (chain == nullptr) {
        report(delegate, [&](ItemEventProtocol& d) { d.onQueryLoaded(result); });
        return nullptr;
    }
    if (auto combining = chain->takeCombining()) {
        result = combine(*combining, *result);
    }
    auto next = chain->advance(result);
    report(delegate, [&](ItemEventProtocol& d) { d.onQueryLoaded(result); });
    if (!next.has_value()) {
        return chain;
    }
    const JoinValues& join = next->values;
    std::string text;
    bool anyObject = false;
    const JoinTextFault fault = joinText(join, *result, text, anyObject);
    if (fault != JoinTextFault::None) {
        const char* message =
            fault == JoinTextFault::MissingKey1 ? kMissingKey1 : kUncarriedJoinValue;
        onJoinError(kJoinCode, kBadRequest, kBadRequestReason, message, next->delegate);
        chain->failQueuedJoins(kBadRequest, kBadRequestReason, message);
        return chain;
    }
    if (!anyObject) {
        // No value to join on: nothing has a partner, and a query of the constraints alone
        // would list the whole joined container.
        FilterInternal empty(join.constraints);
        empty.setDataId(join.containerToQuery->id());
        return handleJoin(chain, std::make_shared<QueryResultInternal>(std::move(empty)),
                          next->delegate);
    }
    FilterInternal filter(join.constraints);
    filter.setUserId(hub_.userId());
    filter.setDataId(join.containerToQuery->id());
    filter.setQuery(text);
    return get(std::move(filter), next->delegate, chain);
}

void HubQueries::onJoinError(std::uint32_t, std::uint32_t status, const std::string& reason,
                             const std::string& message,
                             const std::shared_ptr<ItemEventProtocol>& delegate) {
    report(delegate, [&](ItemEventProtocol& d) { d.onJoinError(status, reason, message); });
}

}  // namespace VTN
