#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/CallbackLink.h"
#include "internal/model/Filter.h"
#include "internal/queries/FilterInternal.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/ItemFilter.h"
#include "records/Tag.h"

namespace VTN {

class Change;
class DirectoryCache;
class ItemEventProtocol;
class QueryChain;
class QueryChainInternal;
class QueryResult;
class VantrelInternal;

// The session hub's query side: listings, searches, path lookups and key-value queries of
// container contents, the answers of their loads, and the join step that runs a chain's joins
// one after another. The hub's entry points of the same names forward here.
//
// Every query goes through `get`: the cache either holds the requested page, which is then
// delivered 10 ms later on one of the process's few delayed-call threads, or starts a load, under whose id the query's
// record is stored before the load can answer. The load's answer comes back to one of the
// handlers on the operation's thread, fills the cache's listing and passes it to the join
// step.
//
// Reports: every request given to a chain gets exactly one report. The query's delegate hears
// of the query's own result; a join reports to the delegate the chain recorded for it (its
// own, or the chain's as it stood when the join was made); once a step fails, every join
// still queued hears of that failure. A failed load or path lookup leaves the chain idle, so
// no chain waits for ever. An answer under an id that has no query record is dropped.
//
// Safe for concurrent use: it keeps no state of its own; the change manager, the cache and
// each chain lock themselves. No lock is held while a delegate is called, and an exception
// thrown by a delegate stops at the call.
class HubQueries {
public:
    // `hub` owns this object and outlives it.
    explicit HubQueries(VantrelInternal& hub);

    // The request forms: each builds its filter and runs `get` with a new chain.
    std::shared_ptr<QueryChain> query(std::uint64_t containerId,
                                      std::shared_ptr<ItemEventProtocol> delegate);
    std::shared_ptr<QueryChain> query(std::uint64_t containerId, Filter filter,
                                      std::shared_ptr<ItemEventProtocol> delegate);
    // Return the chain's result, still empty: the result reaches the delegate.
    std::shared_ptr<QueryResult> search(std::string text, std::uint64_t containerId,
                                        std::shared_ptr<ItemEventProtocol> delegate);
    std::shared_ptr<QueryResult> search(Filter filter, std::uint64_t containerId,
                                        std::shared_ptr<ItemEventProtocol> delegate);
    // Looks `path` up below the start container (0: the account's root) and lists the folder
    // it names. A path of fewer than two characters lists the start container itself.
    std::shared_ptr<QueryChain> queryWithPath(std::string path,
                                              std::shared_ptr<ItemEventProtocol> delegate,
                                              std::uint64_t startContainerId);
    // Loads the container's listing into the cache; the delegate hears only of a failure.
    void queryACL(std::uint64_t containerId, std::shared_ptr<ItemEventProtocol> delegate);

    // Runs one query of `chain` (a new chain when empty) and returns the chain.
    std::shared_ptr<QueryChain> get(FilterInternal filter,
                                    std::shared_ptr<ItemEventProtocol> delegate,
                                    std::shared_ptr<QueryChainInternal> chain);
    void getContainerStructure(FilterInternal filter, std::shared_ptr<ItemEventProtocol> delegate);
    // A cached key-value listing answers on the calling thread, before this returns.
    void getKeyValues(FilterInternal filter, std::shared_ptr<ItemEventProtocol> delegate);

    // The deferred delivery of a listing the cache held, once its delay is over: the join
    // step runs through `link`. A hub that has ended meanwhile owes the delegate and the
    // chain's queued joins the session's end.
    static void deliverCached(const std::shared_ptr<CallbackLink<VantrelInternal>>& link,
                              const std::shared_ptr<QueryResult>& result,
                              const std::shared_ptr<QueryChainInternal>& chain,
                              const Filter& filter,
                              const std::shared_ptr<ItemEventProtocol>& delegate);
    // Run on the delivering thread of every listing served from the cache after its delay,
    // before the chain takes the result; empty in an application. A test sets it to hold
    // deliveries back and see a call's return before its answer can have come. Process-wide;
    // an empty function clears it.
    static void setBeforeCachedDelivery(std::function<void()> hook);

    // Load answers, on the load operation's thread.
    void onFolderDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t total);
    void onDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Document> documents,
                           std::uint64_t total);
    void onFoldersLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders);
    void onKeyValuesLoaded(std::uint64_t id, std::vector<NIMB::Tag> tags, std::uint64_t total);
    void onFolderWithPathLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders);
    void onLoadError(std::uint64_t id, const NIMB::ItemFilter& filter, std::uint32_t status,
                     const std::string& reason, const std::string& message);

    // The join step: combines `result` with the previous one where the running join asks for
    // it, reports it to `delegate` (may be empty), then starts the chain's next join, if any.
    std::shared_ptr<QueryChain> handleJoin(std::shared_ptr<QueryChainInternal> chain,
                                           std::shared_ptr<QueryResult> result,
                                           std::shared_ptr<ItemEventProtocol> delegate);
    // Reports a join that could not run; the code is the caller's own and is not passed on.
    static void onJoinError(std::uint32_t code, std::uint32_t status, const std::string& reason,
                            const std::string& message,
                            const std::shared_ptr<ItemEventProtocol>& delegate);

    // The filter a failed load was sent with, rebuilt as the session's own.
    static FilterInternal filterFromLoad(const NIMB::ItemFilter& filter);

private:
    // The query record of a load of `filter`, stored under the load's id.
    Change queryChange(const DirectoryCache& cache, const FilterInternal& filter,
                       std::shared_ptr<ItemEventProtocol> delegate) const;
    // A load of the filter's listing through the service its container needs, recorded as
    // `change`, then sent or held.
    void load(DirectoryCache& cache, FilterInternal filter, Change change);
    // The query record stored under `id`, taken out; none (and nothing taken) when the id
    // names no query.
    std::optional<Change> takeQuery(std::uint64_t id);
    // A path's answer: the query goes on in the folder the path names, or fails.
    void followPath(const Change& change, const std::vector<NIMB::Folder>& folders);
    // The result a load's answer fills: the cache's listing of the filter when the cache
    // keeps one (DirectoryCache::listingToFill), else a result of the page alone.
    std::shared_ptr<QueryResult> resultFor(DirectoryCache& cache, const FilterInternal& filter);
    // A listing's answer merged: on to the join step, or straight to the delegate when the
    // record has no chain.
    void deliver(const Change& change, std::shared_ptr<QueryResult> result);
    // A listing's answer: the query's change taken, `add` puts the listing into the cache and
    // the result (told when the load was built, so that it undoes no later local edit), then
    // the result goes to the chain or the delegate (not for a cache-only load).
    template <class Add>
    void loaded(std::uint64_t id, const Add& add);
    // A query of the chain failed: its delegate hears of it with the query's filter, and the
    // joins queued behind it with the same texts.
    static void fail(const Change& change, const Filter& filter, std::uint32_t status,
                     const std::string& reason, const std::string& message);

    VantrelInternal& hub_;
};

}  // namespace VTN
