#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentStore.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/model/ItemType.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/session/CacheRefusal.h"
#include "internal/session/VantrelInternal.h"
#include "support/AwaitedQueryEvents.h"
#include "support/BookkeepingDrained.h"
#include "support/CallParts.h"
#include "support/CountingItemEvents.h"
#include "support/PushedChangesFixture.h"
#include "support/SanitizerBuild.h"
#include "support/SeedRange.h"

// Two sessions of one user change the same containers in seeded random bursts, each call
// issued back to back with its own delegate (some waited for at once, as the waiting forms
// do), with listings made before, between and inside the bursts. After each burst, once every
// report has come and every push port has handed its session every change, each session's
// listings must show what the service holds (items, names, parents, key values, totals), and
// each session's listener must have heard every change the other session made exactly once.
// The listings ask with drawn filters (the kinds, title or update order, either direction,
// containers first or last), and after each burst each session puts drawn questions (those
// filters, query texts, deleted items) to its cache, whole and then page by page, and the
// same questions past the cache: the answers must match item for item, in order, with their
// totals. Filters come from a generator of their own, so a seed issues the same calls as
// before they were drawn.
//
// The seeds: VT_CACHE_MODEL_SEEDS runs (3 unless set, 1 under a sanitizer), from
// VT_CACHE_MODEL_FIRST_SEED (1 unless set); a failure names its seed and the step, and the same
// seed issues the same calls (VT_CACHE_MODEL_TRACE, when set, prints every burst's calls, the
// passed ones too).
//
// What the mix draws. Each burst's calls, one generator per call seeded from the seed's:
// creations of containers and objects (some under a taken name, which the service refuses or
// where an object's replaces that object, some with key values), renames of containers and
// objects (some onto a taken object name), moves of objects and of one container a burst
// (some into its own children), removals of containers and objects, key-value saves (some on
// an object whose creation is unanswered), and listings of a container, from the cache or past
// it. Its parts, each a Mix member: renames onto a taken object name, moves into a child, key
// values before a creation is confirmed, listings past the cache inside a burst, one session
// changing one item twice in a burst, listings of containers the burst's calls change, an
// object made under the name of one whose removal is unanswered, and both sessions changing
// one item in one burst.
// Beside those, from a generator of their own (so that a seed issues the calls above as
// before): uploads (a new object, or one under the name of an object, which it replaces);
// downloads of an object the same session may move, rename or remove before or after, through
// a handle taken when the burst began (one after the removal must fail, any other succeed,
// unless the other session moved or removed the object or a container it may lie in meanwhile,
// which the service may carry out before the download or after it); restores of containers a
// session removed in an earlier burst; look-ups by path (inside a burst, and after it against a
// listing of the container named, past the cache); and a clearing of a session's cache while
// the burst's calls are out. A pushed removal of an item the cache does not hold is not heard,
// so for a session that cleared its cache the removals are counted only of items its cache held
// when the burst began, and none in the burst it cleared it.
// From a third generator, lost answers: as a creation, upload, rename, move, removal, save or
// restore is made, the service may be told to carry the next request of that kind (of that
// item, or into that container) out and then answer 504 or drop the connection, one such
// script a kind a burst. The call its script took is the one told of that failure; where the
// service had made the change, it counts as carried out (the other session hears it, with the
// id the service gave), and the session must end showing what the service holds all the same.
// Shares, publications and groups are not drawn: they need another user, and the cache holds
// of them only the share and publication records its items carry, the items a listing of
// shares names, and the ids of groups it confirms.
//
// The usual mix is every part but both sessions changing one item (which draws other calls
// from the same seed) and lost answers; VT_CACHE_MODEL_MIX=all adds both, and the second case
// runs every part but lost answers on the first seeds (Mix::kAllButLostAnswers). One seed of
// the whole mix, one process per seed: VT_CACHE_MODEL_MIX=all VT_CACHE_MODEL_FIRST_SEED=<seed>
// VT_CACHE_MODEL_SEEDS=1. VT_CACHE_MODEL_MIX may instead name the Mix members to use,
// comma-separated ("none" for none), to find which part a failure needs.
//
// Both sessions live in this process, so each change reaches each session on four ports (two
// per session) and the copies are what the listener check counts; a session in another
// process gets the same events from the same ports.
namespace cache_model_test {

struct Mix {
    bool takenObjectNames = false;
    bool movesIntoAChild = false;
    bool keyValuesBeforeConfirmation = false;
    bool bypassInsideBursts = false;
    bool sameItemBothSessions = false;
    bool sameItemTwice = false;
    bool listingsBesideChanges = false;
    bool nameOfARemovedObject = false;
    // Drawn from a generator of their own, so that a seed issues the calls above as before.
    bool transfers = false;
    bool restores = false;
    bool pathLookups = false;
    bool cacheClearing = false;
    // Requests the service carries out and then answers 504, or whose connection it drops.
    bool unknownOutcomes = false;

    bool drawsMore() const { return transfers || restores || pathLookups || cacheClearing; }

    static Mix fromEnvironment() {
        const char* text = std::getenv("VT_CACHE_MODEL_MIX");
        return named(text != nullptr ? text : "");
    }
    // "all", "" for the usual mix, or the members' names, comma-separated.
    // Every member but unknownOutcomes: lost answers draw from a generator of their own, so
    // a seed of this mix issues the same calls as of "all", less the lost answers.
    static constexpr const char* kAllButLostAnswers =
        "takenObjectNames,movesIntoAChild,keyValuesBeforeConfirmation,bypassInsideBursts,"
        "sameItemBothSessions,sameItemTwice,listingsBesideChanges,nameOfARemovedObject,"
        "transfers,restores,pathLookups,cacheClearing";

    static Mix named(const std::string& names) {
        const bool all = names == "all";
        const bool usual = names.empty();
        // Left out of the usual mix: both sessions changing one item, which draws other calls
        // from the same seed, and lost answers, which the cache does not yet always end with.
        const auto has = [&](const char* part) {
            if (all) return true;
            if (usual && std::string(part) != "sameItemBothSessions" && std::string(part) != "unknownOutcomes") {
                return true;
            }
            return ("," + names + ",").find("," + std::string(part) + ",") != std::string::npos;
        };
        return Mix{has("takenObjectNames"),     has("movesIntoAChild"),
                   has("keyValuesBeforeConfirmation"), has("bypassInsideBursts"),
                   has("sameItemBothSessions"), has("sameItemTwice"),
                   has("listingsBesideChanges"), has("nameOfARemovedObject"),
                   has("transfers"),            has("restores"),
                   has("pathLookups"),          has("cacheClearing"),
                   has("unknownOutcomes")};
    }
};

// The id of the item a report hands over (its first call's).
std::uint64_t reportedId(const CountingItemEvents& report) {
    const auto calls = report.log.calls();
    return calls.empty() ? 0 : kindAndId(calls.front()).second;
}

// A transfer's report, written as an item report is: an upload as the object it made, a
// download as the object and the bytes it read, a failure with its code and reason.
class TransferReport : public CountingItemEvents,
                       public VTN::TransferUploadEventProtocol,
                       public VTN::TransferDownloadEventProtocol {
public:
    void onObjectUploaded(std::shared_ptr<VTN::Object> object) override {
        item("onObjectUploaded", std::move(object));
    }
    void onObjectUploadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                              std::uint32_t code, std::string reason, std::string message) override {
        log.add("onObjectUploadFailed", id, parentId, name, code, reason, message);
        arrive(nullptr);
    }
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, unsigned char* data,
                            std::uint64_t length) override {
        const std::string bytes(reinterpret_cast<const char*>(data), length);
        delete[] data;
        log.add("onObjectDownloaded", describe(object), bytes);
        arrive(nullptr);
    }
    void onObjectDownloadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                                std::uint32_t code, std::string reason, std::string message) override {
        log.add("onObjectDownloadFailed", id, parentId, name, code, reason, message);
        arrive(nullptr);
    }
};

// Whether the service carried the call out: a success, or the refusal that says the service
// made the change after this session's own later call (say, a removal of the container)
// took the item out of its cache; the other session hears of it all the same.
bool carriedOut(const CountingItemEvents& report) {
    const auto calls = report.log.calls();
    if (calls.empty()) return false;
    const bool failed = calls.front().rfind("onItemError", 0) == 0 ||
                        calls.front().find("Failed(") != std::string::npos;
    if (!failed) return true;
    return calls.front().find(VTN::CacheRefusal::kReason) != std::string::npos &&
           calls.front().find("was changed by the service") != std::string::npos;
}

// The id the service gave in an answer it put aside: a folder's creation names the new
// folder, a document's creation, upload or save the document; 0 for none.
std::uint64_t idAnswered(const std::string& body) {
    for (const char* element : {"<newFolderId>", "<dc:document>"}) {
        const auto at = body.find(element);
        if (at != std::string::npos) return std::strtoull(body.c_str() + at + std::strlen(element), nullptr, 10);
    }
    return 0;
}

// Whether the report tells of a failure the service did not send: a gateway's 504 in place
// of the service's answer, or a connection dropped before any answer.
bool lostOnTheWay(const CountingItemEvents& report) {
    const std::string told = report.log.only();
    return !carriedOut(report) &&
           (told.find(",504,") != std::string::npos || told.find("No message received") != std::string::npos);
}

// One session as the test drives it.
struct Side {
    std::string name;
    std::shared_ptr<VTN::Vantrel> session;
    std::shared_ptr<CountingItemEvents> listener = std::make_shared<CountingItemEvents>();
    std::size_t heardBefore = 0;  // the listener's calls before the burst
    // The cached listings made by this session's queries, by container and filter.
    struct Kept {
        VTN::Filter filter;
        std::shared_ptr<VTN::QueryResult> result;
    };
    std::map<std::pair<std::uint64_t, std::string>, Kept> listings{};

    VTN::VantrelInternal& hub() { return dynamic_cast<VTN::VantrelInternal&>(*session); }
    std::shared_ptr<VTN::DirectoryCache> cache() { return hub().sharedDirectoryCache(); }
};

// A call made in a burst, and what its success tells the other session's listener.
struct Issued {
    // What the call may do to where an item lies, as far as a download of a document is
    // concerned: take it (or what lies below it) out of the service's reach, move it, or bring
    // it back.
    enum class Effect { None, Moves, Removes, Restores };
    static constexpr std::size_t kNotSeen = ~std::size_t(0);

    Side* by = nullptr;
    std::string what;
    std::shared_ptr<CountingItemEvents> report;
    std::string heardAs;                      // the listener call, "" for none
    std::function<std::uint64_t()> idAfter;   // the item's id once reported
    bool setsKeyValues = false;
    Effect effect = Effect::None;
    std::uint64_t itemId = 0;   // the item it moves, removes or restores
    std::uint64_t movedTo = 0;  // where a move puts it
    std::size_t index = 0;      // its place among the burst's calls
    // The first call issued once its report had come (kNotSeen: none): the service answered
    // it before that call and every later one was made.
    std::size_t answeredBefore = kNotSeen;
    // A download: the document, and what this session's own calls made before it leave of it
    // (the service carries out one session's calls about an item in the order they were made).
    std::uint64_t downloadOf = 0;
    bool goneByOwnCalls = false;
    // The kind of request the call sends (its action), and whether the service carried it
    // out while the caller was told of a failure: its answer was lost on the way.
    std::string requestKind;
    std::string losesAnswer;  // how a script of its kind loses the answer, "" for none
    bool madeButLost = false;

    // Whether the service made the change, told to the caller or not.
    bool serviceMadeIt() const { return madeButLost || carriedOut(*report); }
};

// How a report may begin: the download's whose document another session may have taken out
// of reach on the way is the service's answer to a race, either way.
std::vector<std::string> downloadOutcomes(bool found, bool notFound) {
    std::vector<std::string> outcomes;
    if (found) outcomes.push_back("onObjectDownloaded(");
    if (notFound) outcomes.push_back("onObjectDownloadFailed(");
    return outcomes;
}

struct Listing {
    Side* by = nullptr;
    std::uint64_t containerId = 0;
    VTN::Filter filter;
    std::shared_ptr<AwaitedQueryEvents> events = std::make_shared<AwaitedQueryEvents>();
};

constexpr std::int32_t kObjects = static_cast<std::int32_t>(VTN::ItemType::Object);
constexpr std::int32_t kContainers = static_cast<std::int32_t>(VTN::ItemType::Container);

// "objects and containers by updated, descending, containers last, text \"d\", page 2 at 4".
std::string describe(const VTN::Filter& filter) {
    std::ostringstream text;
    const std::int32_t kinds = filter.getDataType();
    text << ((kinds & kObjects) != 0 ? ((kinds & kContainers) != 0 ? "objects and containers" : "objects")
                                     : "containers")
         << " by " << (filter.getItemOrder() == VTN::FilterOrder::Updated ? "updated" : "title")
         << (filter.getAscending() ? "" : ", descending")
         << (filter.getContainerFirst() ? "" : ", containers last");
    if (!filter.getQuery().empty()) text << ", text \"" << filter.getQuery() << "\"";
    if (filter.getDeleted()) text << ", deleted";
    if (filter.getByPassCache()) text << ", past the cache";
    text << ", page " << filter.getCount() << " at " << filter.getOffset();
    return text.str();
}

// The filter a caller may ask a container's listing with: the kinds, the order and its
// direction, whether containers come first, and (unless `plain`) a query text or deleted
// items, which the service answers. The page is the default one; the caller pages it.
VTN::Filter drawFilter(const std::function<std::size_t(std::size_t)>& pick, bool plain) {
    VTN::Filter filter;
    const std::int32_t kinds[] = {kObjects | kContainers, kObjects | kContainers, kObjects, kContainers};
    filter.setDataType(kinds[pick(4)]);
    const std::size_t order = pick(3);
    if (order == 1) filter.setItemOrder(VTN::FilterOrder::Title);
    if (order == 2) filter.setItemOrder(VTN::FilterOrder::Updated);
    filter.setAscending(pick(3) != 0);
    filter.setContainerFirst(pick(3) != 0);
    if (!plain && pick(3) == 0) {
        // One character goes to the service as no text at all; the others match names.
        const char* texts[] = {"d", "da", "txt", "n"};
        filter.setQuery(texts[pick(4)]);
    }
    if (!plain && pick(8) == 0) filter.setDeleted(true);
    return filter;
}

// What one answer shows: its items in order ("id name") and its total, or its error.
struct Answer {
    std::vector<std::string> items;
    std::uint64_t total = 0;
    std::string error;
    bool operator==(const Answer& other) const {
        return items == other.items && total == other.total && error == other.error;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    if (!answer.error.empty()) return out << answer.error;
    out << "total " << answer.total << ":";
    for (const std::string& item : answer.items) out << " [" << item << "]";
    return out;
}

class CacheAgreementModelTest : public PushedChangesTest {
protected:
    // The service's subtree below `root`: containers (root included) and documents.
    struct Tree {
        std::map<std::uint64_t, std::uint64_t> containers;  // id -> parent
        std::map<std::uint64_t, vt::testing::StorageModel::DocumentRecord> documents;
        std::vector<std::uint64_t> containerIds() const {
            std::vector<std::uint64_t> ids;
            for (const auto& entry : containers) ids.push_back(entry.first);
            return ids;
        }
        bool below(std::uint64_t candidate, std::uint64_t ancestor) const {
            for (auto at = containers.find(candidate); at != containers.end();
                 at = containers.find(at->second)) {
                if (at->first == ancestor) return true;
            }
            return false;
        }
    };

    Tree treeBelow(std::uint64_t root) {
        Tree tree;
        std::vector<std::uint64_t> open{root};
        tree.containers[root] = homeId();
        while (!open.empty()) {
            const std::uint64_t id = open.back();
            open.pop_back();
            for (const auto& child : model().children(id)) {
                tree.containers[child.id] = id;
                open.push_back(child.id);
            }
            for (auto& document : model().documentsIn(id)) {
                tree.documents[document.id] = document;
            }
        }
        return tree;
    }

    void waitForPushesToSettle() {
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
    }

    void list(std::vector<Listing>& listings, Side& side, std::uint64_t containerId, bool cached,
              VTN::Filter filter = VTN::Filter()) {
        Listing listing;
        listing.by = &side;
        listing.containerId = containerId;
        filter.setByPassCache(!cached);
        listing.filter = filter;
        side.hub().query(containerId, filter, listing.events);
        listings.push_back(listing);
    }

    // Waits for the listings and keeps each cached one of a whole container (no text, no
    // deleted items, the default page) as its session's listing of it: the cache keeps it
    // up to date from then on.
    static void awaitListings(std::vector<Listing>& listings) {
        for (Listing& listing : listings) {
            ASSERT_TRUE(listing.events->waitFor(1)) << listing.containerId;
            const VTN::Filter& filter = listing.filter;
            if (!filter.getByPassCache() && filter.getQuery().empty() && !filter.getDeleted() &&
                filter.getOffset() == 0 && filter.getCount() == VTN::Filter().getCount() &&
                listing.events->lastResult() != nullptr) {
                listing.by->listings[{listing.containerId, describe(filter)}] = {
                    filter, listing.events->lastResult()};
            }
        }
        listings.clear();
    }

    // The session's answer to `filter` for the container, waited for.
    static Answer ask(Side& side, std::uint64_t containerId, const VTN::Filter& filter) {
        const auto events = std::make_shared<AwaitedQueryEvents>();
        side.hub().query(containerId, filter, events);
        return answerOf(*events);
    }

    static Answer answerOf(AwaitedQueryEvents& events) {
        Answer answer;
        if (!events.waitFor(1)) {
            answer.error = "no answer";
            return answer;
        }
        const auto result = events.lastResult();
        if (result == nullptr) {
            answer.error = events.log.only();
            return answer;
        }
        for (const auto& item : result->getItemsSnapshot()) {
            answer.items.push_back(item == nullptr ? "empty"
                                                   : std::to_string(item->id()) + " " + item->name());
        }
        answer.total = result->totalCount();
        return answer;
    }

    // The session's answer to a look-up of `path` below `startId`, waited for.
    static Answer askPath(Side& side, const std::string& path, std::uint64_t startId) {
        const auto events = std::make_shared<AwaitedQueryEvents>();
        side.hub().queryWithPath(path, events, startId);
        return answerOf(*events);
    }

    // The session's answer from its cache to `filter`, whole and then a page of `pageSize`
    // at a time, against the service's answer to each of the same questions.
    static void expectAnswersAgree(Side& side, std::uint64_t containerId, VTN::Filter filter,
                                   std::uint32_t pageSize) {
        VTN::Filter past = filter;
        past.setByPassCache(true);
        SCOPED_TRACE(side.name + " asks " + std::to_string(containerId) + " for " + describe(filter));
        const Answer whole = ask(side, containerId, filter);
        EXPECT_EQ(whole, ask(side, containerId, past));
        for (std::uint32_t offset = 0; offset <= whole.total + pageSize; offset += pageSize) {
            filter.setOffset(offset);
            filter.setCount(pageSize);
            past.setOffset(offset);
            past.setCount(pageSize);
            SCOPED_TRACE(describe(filter));
            EXPECT_EQ(ask(side, containerId, filter), ask(side, containerId, past));
        }
    }

    // Every listing of the session, of a container the service still has, against the
    // service; key values for the objects whose key values a session saved (the other session
    // has them from the service's push).
    void expectListingsAgree(Side& side, const Tree& tree,
                             const std::map<std::uint64_t, Side*>& keyValuesBy) {
        for (const auto& [question, kept] : side.listings) {
            const std::uint64_t containerId = question.first;
            const auto& listing = kept.result;
            if (tree.containers.count(containerId) == 0) continue;
            // A listing the cache let go (its container went with a removed one, which another
            // call then moved out of it) is the answer it was: a query now goes to the service.
            const auto internal = std::dynamic_pointer_cast<VTN::QueryResultInternal>(listing);
            if (internal == nullptr || side.cache()->getDirectory(internal->internalFilter()) != listing) {
                continue;
            }
            SCOPED_TRACE(side.name + "'s listing of " + std::to_string(containerId) + ", " + question.second);
            const bool objects = (kept.filter.getDataType() & kObjects) != 0;
            const bool containers = (kept.filter.getDataType() & kContainers) != 0;
            std::map<std::uint64_t, std::string> expected;
            for (const auto& child : model().children(containerId)) {
                if (containers) expected[child.id] = child.name;
            }
            for (const auto& document : model().documentsIn(containerId)) {
                if (objects) expected[document.id] = document.fields.name;
            }
            std::map<std::uint64_t, std::string> listed;
            for (const auto& item : listing->getItemsSnapshot()) {
                ASSERT_NE(item, nullptr);
                listed[item->id()] = item->name();
                EXPECT_EQ(item->parentId(), containerId) << item->id();
                const auto kv = keyValuesBy.find(item->id());
                const auto document = tree.documents.find(item->id());
                if (kv != keyValuesBy.end() && document != tree.documents.end()) {
                    const auto object = std::dynamic_pointer_cast<VTN::Object>(item);
                    ASSERT_NE(object, nullptr);
                    EXPECT_EQ(object->keyValues(), document->second.fields.metadata) << item->id();
                }
            }
            EXPECT_EQ(listed, expected);
            EXPECT_EQ(listing->totalCount(), expected.size());
        }
    }

    // Runs the seeds one after another in two sessions of this process, stopping at the first
    // that fails; `replay` says how to run one seed alone ("VT_CACHE_MODEL_FIRST_SEED=<seed>"
    // is added).
    void runSeeds(const Mix& mix, const std::vector<std::uint32_t>& seeds, const std::string& replay);
};

TEST_F(CacheAgreementModelTest, EverySessionsListingsAndListenersAgreeWithTheService) {
    const vt::testing::SeedRange range("VT_CACHE_MODEL", 3, 1);
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = range.first(); seed < range.end(); ++seed) seeds.push_back(seed);
    runSeeds(Mix::fromEnvironment(), seeds, "VT_CACHE_MODEL_SEEDS=1");
}

// The whole mix, both sessions changing one item in one burst included, on the first seeds
// (the first three under a sanitizer).
TEST_F(CacheAgreementModelTest, EverySessionsListingsAndListenersAgreeWithTheServiceWhenBothChangeOneItem) {
    std::vector<std::uint32_t> seeds;
    const int count = vt::testing::roundsUnderSanitizer(17, 3);
    for (int seed = 1; seed <= count; ++seed) seeds.push_back(static_cast<std::uint32_t>(seed));
    runSeeds(Mix::named(Mix::kAllButLostAnswers), seeds,
             std::string("VT_CACHE_MODEL_SEEDS=1 VT_CACHE_MODEL_MIX=") + Mix::kAllButLostAnswers +
                 " on the first case");
}

void CacheAgreementModelTest::runSeeds(const Mix& mix, const std::vector<std::uint32_t>& seeds,
                                       const std::string& replay) {
    constexpr int kBursts = 4;
    constexpr int kCallsPerBurst = 10;

    Side ann{"first session", session()};
    Side other{"second session", logInAgain()};
    ann.hub().addListener(ann.listener);
    other.hub().addListener(other.listener);
    ASSERT_EQ(ports().lastPort(), 4u);
    for (std::uint64_t port = 1; port <= 4; ++port) {
        ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));
    }
    Side* sides[] = {&ann, &other};
    // Uploads and downloads: content that follows the model's documents.
    vt::testing::ContentStore::attach(service(), model().shared_from_this())->followModel();

    for (const std::uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VT_CACHE_MODEL_FIRST_SEED=" +
                     std::to_string(seed) + " " + replay + " replays it)");
        std::mt19937 random(seed);
        // The filters of listings and questions come from a generator of their own, so that
        // a seed issues the same calls whichever filters it asks with.
        std::mt19937 asking(seed + 0x5eed0000u);
        const std::function<std::size_t(std::size_t)> askPick = [&asking](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(asking);
        };
        // Each call draws from a generator of its own, seeded from the seed's: a call passed
        // over (its item gone from this session's cache) leaves the later calls as they were.
        std::mt19937* drawing = &random;
        const auto pick = [&drawing](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(*drawing);
        };
        // The kinds of call drawn beside those (transfers, restores, path look-ups, clearing
        // the cache) come from a generator of their own too.
        std::mt19937 moreRandom(seed + 0x3a0e0000u);
        const auto morePick = [&moreRandom](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(moreRandom);
        };
        // Which requests lose their answer comes from a generator of its own as well.
        std::mt19937 losingRandom(seed + 0x1057a000u);
        const auto losePick = [&losingRandom](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(losingRandom);
        };
        // Containers a session removed, which it may restore in a later burst.
        struct Removed {
            Side* by;
            std::shared_ptr<VTN::Container> handle;
        };
        std::map<std::uint64_t, Removed> restorable;
        std::set<Side*> everCleared;  // the sessions that cleared their cache in this seed
        int uploadsMade = 0;
        // The seed's own container, with two containers and two documents made by the service.
        const std::uint64_t root = model().addContainer(homeId(), "seed" + std::to_string(seed));
        model().addContainer(root, "c0");
        model().addContainer(root, "c1");
        model().addDocument(root, {"p.txt"});
        model().addDocument(root, {"q.txt", "text/plain", 0, {{"colour", {"blue", true}}}});
        std::vector<Listing> listings;
        for (Side* side : sides) {
            // The home listing that shows the seed's container, then the container's own.
            list(listings, *side, homeId(), false);
            awaitListings(listings);
            list(listings, *side, root, true);
        }
        awaitListings(listings);
        ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle());

        std::map<std::uint64_t, Side*> keyValuesBy;
        int named = 0;
        for (int burst = 1; burst <= kBursts; ++burst) {
            SCOPED_TRACE("burst " + std::to_string(burst));
            const Tree before = treeBelow(root);
            const std::vector<std::uint64_t> containers = before.containerIds();
            std::vector<std::uint64_t> documents;
            for (const auto& entry : before.documents) documents.push_back(entry.first);
            for (Side* side : sides) side->heardBefore = side->listener->count();

            std::vector<Issued> issued;
            // Each call notes which earlier calls had their answers by then.
            const auto issue = [&issued](Issued made) {
                made.index = issued.size();
                for (Issued& earlier : issued) {
                    if (earlier.answeredBefore == Issued::kNotSeen && earlier.report->count() > 0) {
                        earlier.answeredBefore = made.index;
                    }
                }
                issued.push_back(std::move(made));
            };
            // The listings made inside the burst, with their reports.
            std::vector<std::pair<std::string, std::shared_ptr<AwaitedQueryEvents>>> listedInside;
            // The names of objects the burst removes: a creation of one of them in that
            // container makes a new object once the removal is through, unless the mix
            // keeps such creations out.
            std::set<std::pair<std::uint64_t, std::string>> removedNames;
            std::set<std::uint64_t> keyValuesTwice;
            bool containerMoved = false;
            // Which session a burst's calls have touched each item with: one session a burst
            // touches an item, unless the mix says otherwise (see the mix above); and, unless
            // it says so too, changes an item once (a container may take several items).
            std::map<std::uint64_t, Side*> touchedBy;
            std::set<std::uint64_t> changed;
            const auto claim = [&](Side& side, std::vector<std::uint64_t> changes,
                                   std::vector<std::uint64_t> uses) {
                std::vector<std::uint64_t> all = changes;
                all.insert(all.end(), uses.begin(), uses.end());
                for (const std::uint64_t id : all) {
                    const auto at = touchedBy.find(id);
                    if (!mix.sameItemBothSessions && at != touchedBy.end() && at->second != &side) {
                        return false;
                    }
                }
                for (const std::uint64_t id : changes) {
                    if (!mix.sameItemTwice && changed.count(id) != 0) return false;
                }
                for (const std::uint64_t id : all) touchedBy.emplace(id, &side);
                changed.insert(changes.begin(), changes.end());
                return true;
            };
            const auto parentOf = [&before](std::uint64_t id) {
                const auto document = before.documents.find(id);
                return document != before.documents.end() ? document->second.folderId
                                                          : before.containers.at(id);
            };
            // Where each session's own calls of the burst have put items, and what they removed:
            // a download after the removal of its object (or of a container above it) by the
            // same session must fail, one before it or after a move or rename must succeed. A
            // move made after such a removal follows it at the service, which refuses it: it
            // places nothing.
            std::map<Side*, std::map<std::uint64_t, std::uint64_t>> placedBy;
            std::map<Side*, std::set<std::uint64_t>> removedBy;
            const auto goneFor = [&](Side* side, std::uint64_t id) {
                for (std::size_t steps = 0; steps < 64 && id != root; ++steps) {
                    if (removedBy[side].count(id) != 0) return true;
                    const auto placed = placedBy[side].find(id);
                    if (placed != placedBy[side].end()) {
                        id = placed->second;
                    } else if (const auto document = before.documents.find(id);
                               document != before.documents.end()) {
                        id = document->second.folderId;
                    } else if (const auto container = before.containers.find(id);
                               container != before.containers.end()) {
                        id = container->second;
                    } else {
                        return false;
                    }
                }
                return removedBy[side].count(id) != 0;
            };
            const auto below = [&](Side* side, std::uint64_t candidate, std::uint64_t top) {
                for (std::size_t steps = 0; steps < 64 && candidate != root; ++steps) {
                    if (candidate == top) return true;
                    const auto placed = placedBy[side].find(candidate);
                    candidate = placed != placedBy[side].end() ? placed->second
                                                               : before.containers.count(candidate) != 0
                                                                     ? before.containers.at(candidate)
                                                                     : root;
                }
                return candidate == top;
            };
            // Handles taken when the burst began: a download may use one the cache has let go
            // since (a removal, a clearing).
            std::map<Side*, std::map<std::uint64_t, std::shared_ptr<VTN::Object>>> heldObjects;
            // What each session's cache held when the burst began: a pushed removal of an item
            // the cache does not hold is not heard.
            std::map<Side*, std::set<std::uint64_t>> cachedAtStart;
            for (Side* side : sides) {
                for (const std::uint64_t id : containers) {
                    if (side->cache()->getContainer(id) != nullptr) cachedAtStart[side].insert(id);
                }
                for (const std::uint64_t id : documents) {
                    if (side->cache()->getObject(id) != nullptr) cachedAtStart[side].insert(id);
                }
            }
            for (Side* side : sides) {
                for (const std::uint64_t id : documents) {
                    if (auto object = side->cache()->getObject(id)) heldObjects[side][id] = object;
                }
            }
            std::vector<std::shared_ptr<std::string>> uploadContents;
            std::vector<std::pair<std::string, std::shared_ptr<AwaitedQueryEvents>>> lookedUp;
            std::set<Side*> cleared;
            // Requests the service carries out and then answers 504, or whose connection it
            // drops: a front whose read timeout is shorter than the service takes. One script
            // a kind of request a burst, set as a call of that kind is made; it takes the first
            // request of that kind that its match finds, this call's or another's.
            std::map<std::string, std::shared_ptr<vt::testing::LostAnswers>> losing;
            const auto mayLoseAnswer = [&](Issued& made, const std::string& kind,
                                           const vt::testing::RequestMatch& match) {
                made.requestKind = kind;
                if (!mix.unknownOutcomes || losing.count(kind) != 0 || losePick(4) != 0) return;
                if (losePick(2) == 0) {
                    losing[kind] = service().carryOutThenDrop(match, 1);
                    made.losesAnswer = "dropped once carried out";
                } else {
                    losing[kind] = service().carryOutThenAnswer(
                        match, vt::testing::Reply{504, "<html>Gateway Timeout</html>", "text/html"}, 1);
                    made.losesAnswer = "answered 504 once carried out";
                }
            };
            const auto subtree = [&before](std::uint64_t top) {
                std::vector<std::uint64_t> ids;
                for (const auto& [id, parent] : before.containers) {
                    if (before.below(id, top)) ids.push_back(id);
                }
                for (const auto& [id, document] : before.documents) {
                    if (before.below(document.folderId, top)) ids.push_back(id);
                }
                return ids;
            };
            // The path of names from the seed's container down to `id` ("/c0/fa"), or "" when
            // a container on the way shares its name with another in its container.
            const auto pathTo = [this, root](const Tree& tree, std::uint64_t id) {
                std::string path;
                for (; id != root; id = tree.containers.at(id)) {
                    const auto view = model().container(id);
                    int namesakes = 0;
                    for (const auto& sibling : model().children(tree.containers.at(id))) {
                        if (sibling.name == view->name) ++namesakes;
                    }
                    if (namesakes != 1) return std::string();
                    path = "/" + view->name + path;
                }
                return path;
            };
            const auto another = [&] {
                Side* side = sides[morePick(2)];
                const auto cache = side->cache();
                Issued made;
                made.by = side;
                // Removed containers are few: one is restored more often than its share.
                const std::size_t kind = !restorable.empty() && morePick(3) == 0 ? 4 : morePick(8);
                const std::uint64_t in = containers[morePick(containers.size())];
                if (kind <= 1 && mix.transfers) {
                    // An upload of a new object, or of one that replaces the object of its name.
                    const auto parent = cache->getContainer(in);
                    if (!parent) return;
                    const std::string name = morePick(2) == 0 ? std::string("d") + "abc"[morePick(3)] + ".txt"
                                                             : "u" + std::to_string(++uploadsMade) + ".txt";
                    if (!mix.nameOfARemovedObject && removedNames.count({in, name}) != 0) return;
                    std::vector<std::uint64_t> replacing;
                    for (const auto& [id, document] : before.documents) {
                        if (document.folderId == in && document.fields.name == name) replacing.push_back(id);
                    }
                    if (!claim(*side, replacing, {in})) return;
                    const auto content = std::make_shared<std::string>(
                        "content " + std::to_string(uploadsMade) + " of seed " + std::to_string(seed));
                    uploadContents.push_back(content);
                    const auto report = std::make_shared<TransferReport>();
                    made.report = report;
                    mayLoseAnswer(made, "upload",
                                  vt::testing::RequestMatch::rest("POST", "/v1/documents/" + std::to_string(in) + "/"));
                    parent->upload(name, content->size(), reinterpret_cast<unsigned char*>(content->data()),
                                   report);
                    made.what = "upload " + name + " to " + std::to_string(in);
                    made.heardAs = "onObjectAdded";
                    made.idAfter = [report] { return reportedId(*report); };
                } else if (kind <= 3 && mix.transfers) {
                    // A download, of an object this session may move, rename or remove in the
                    // same burst, before the download or after it.
                    if (documents.empty()) return;
                    const std::uint64_t id = documents[morePick(documents.size())];
                    const auto held = heldObjects[side].find(id);
                    const auto object = held != heldObjects[side].end() ? held->second : cache->getObject(id);
                    if (!object || !claim(*side, {}, {id, before.documents.at(id).folderId})) return;
                    const auto report = std::make_shared<TransferReport>();
                    made.report = report;
                    object->download(1u << 20, report);
                    made.what = "download " + std::to_string(id);
                    made.idAfter = [id] { return id; };
                    made.downloadOf = id;
                    made.goneByOwnCalls = goneFor(side, id);
                } else if (kind == 4 && mix.restores) {
                    // A container removed in an earlier burst, restored by the session that
                    // removed it, into its container if that is still there.
                    if (restorable.empty()) return;
                    auto at = restorable.begin();
                    std::advance(at, static_cast<std::ptrdiff_t>(morePick(restorable.size())));
                    const std::uint64_t id = at->first;
                    const auto view = model().container(id);
                    if (!view || !view->deleted || before.containers.count(view->parentId) == 0) return;
                    side = at->second.by;
                    made.by = side;
                    if (!claim(*side, {id}, {view->parentId})) return;
                    const auto container = std::dynamic_pointer_cast<VTN::ContainerInternal>(at->second.handle);
                    restorable.erase(at);
                    removedBy[side].erase(id);  // what it held is there again
                    made.report = std::make_shared<CountingItemEvents>();
                    mayLoseAnswer(made, "restore",
                                  vt::testing::RequestMatch::rest("POST", "/v1/folders/" + std::to_string(view->parentId) +
                                                                              "/" + std::to_string(id)));
                    container->restore(made.report);
                    made.what = "restore " + std::to_string(id) + " into " + std::to_string(view->parentId);
                    made.effect = Issued::Effect::Restores;
                    made.itemId = id;
                    made.heardAs = "onContainerAdded";
                    made.idAfter = [id] { return id; };
                } else if ((kind == 5 || kind == 6) && mix.pathLookups) {
                    // A look-up by path, answered from the cache or by the service.
                    if (in == root) return;
                    const std::string path = pathTo(before, in);
                    if (path.empty()) return;
                    if (!mix.listingsBesideChanges) {
                        if (touchedBy.count(in) != 0) return;
                        touchedBy[in] = nullptr;
                    }
                    const auto events = std::make_shared<AwaitedQueryEvents>();
                    side->hub().queryWithPath(path, events, root);
                    lookedUp.emplace_back(side->name + ": path " + path + " after call " +
                                              std::to_string(issued.size()),
                                          events);
                    return;
                } else if (kind == 7 && mix.cacheClearing && morePick(2) == 0) {
                    // The cache cleared while the burst's calls are out: their answers land in
                    // the cache they were made in, or find what it carried over.
                    if (cleared.count(side) != 0) return;
                    cleared.insert(side);
                    side->hub().clearCache();
                    everCleared.insert(side);
                    side->listings.clear();
                    lookedUp.emplace_back(side->name + ": cache cleared after call " + std::to_string(issued.size()),
                                          nullptr);
                    return;
                } else {
                    return;
                }
                if (morePick(3) == 0) {
                    ASSERT_TRUE(made.report->waitFor(1)) << made.what;
                }
                issue(made);
            };
            for (int call = 0; call < kCallsPerBurst; ++call) {
                if (mix.drawsMore() && morePick(2) == 0) {
                    ASSERT_NO_FATAL_FAILURE(another());
                }
                std::mt19937 callRandom(random());
                drawing = &callRandom;
                struct Restore {
                    std::mt19937*& drawing;
                    std::mt19937& seedRandom;
                    ~Restore() { drawing = &seedRandom; }
                } restore{drawing, random};
                Side& side = *sides[pick(2)];
                const auto cache = side.cache();
                Issued made;
                made.by = &side;
                made.report = std::make_shared<CountingItemEvents>();
                const std::size_t kind = pick(9);
                const std::uint64_t in = containers[pick(containers.size())];
                if (kind == 0) {
                    const auto parent = cache->getContainer(in);
                    if (!parent || !claim(side, {}, {in})) continue;
                    // A small set of names, so that some are taken and refused.
                    const std::string name = std::string("f") + "abc"[pick(3)];
                    mayLoseAnswer(made, "newFolder",
                                  vt::testing::RequestMatch::soap("newFolder", "<folder id='" + std::to_string(in) +
                                                                                   "' /><childFolder>" + name + "<"));
                    const auto container = parent->create(name, made.report);
                    made.what = "create container " + name + " in " + std::to_string(in);
                    made.heardAs = "onContainerAdded";
                    made.idAfter = [container] { return container->id(); };
                } else if (kind == 1) {
                    const auto parent = cache->getContainer(in);
                    if (!parent) continue;
                    const std::string name = std::string("d") + "abc"[pick(3)] + ".txt";
                    if (!mix.nameOfARemovedObject && removedNames.count({in, name}) != 0) continue;
                    // Made under a name the container holds, it replaces that document.
                    std::vector<std::uint64_t> replacing;
                    for (const auto& [id, document] : before.documents) {
                        if (document.folderId == in && document.fields.name == name) replacing.push_back(id);
                    }
                    if (!claim(side, replacing, {in})) continue;
                    NIMB::KeyValueMap values;
                    if (pick(2) == 0) values["colour"] = {"green", true};
                    mayLoseAnswer(made, "createDocument",
                                  vt::testing::RequestMatch::soap("createDocument", "<folder id='" + std::to_string(in) + "' />"));
                    const auto object = parent->createObject(name, made.report, values);
                    made.what = "create object " + name + " in " + std::to_string(in);
                    made.heardAs = "onObjectAdded";
                    // Made under a cached object's name, the creation hands over that object
                    // and the service may make a new document all the same (another client
                    // renamed or removed the old one first): the report tells which.
                    made.idAfter = [report = made.report] { return reportedId(*report); };
                    if (mix.keyValuesBeforeConfirmation && pick(2) == 0) {
                        issue(made);
                        made = Issued{};
                        made.by = &side;
                        made.report = std::make_shared<CountingItemEvents>();
                        object->updateKeyValues(made.report, {{"colour", {"red", true}}});
                        made.what = "key values of the object just made";
                        made.requestKind = "saveMetadata";
                        made.heardAs = "";
                        made.idAfter = [report = made.report] { return reportedId(*report); };
                        made.setsKeyValues = true;
                    }
                } else if (kind == 2 || kind == 3) {
                    // A rename of a container or an object of the service's.
                    const bool ofObject = !documents.empty() && pick(2) == 0;
                    const std::uint64_t id =
                        ofObject ? documents[pick(documents.size())] : containers[pick(containers.size())];
                    if (id == root || !claim(side, {id}, {parentOf(id)})) continue;
                    std::string name = "n" + std::to_string(seed) + "-" + std::to_string(++named);
                    if (ofObject && mix.takenObjectNames && pick(2) == 0) {
                        name = std::string("d") + "abc"[pick(3)] + ".txt";
                    }
                    made.what = "rename " + std::to_string(id) + " to " + name;
                    made.idAfter = [id] { return id; };
                    if (ofObject) {
                        const auto object = cache->getObject(id);
                        if (!object) continue;
                        mayLoseAnswer(made, "renameDocument",
                                      vt::testing::RequestMatch::soap("renameDocument", "<document id='" + std::to_string(id) + "' />"));
                        object->rename(name, made.report);
                        made.heardAs = "onObjectRenamed";
                    } else {
                        const auto container = cache->getContainer(id);
                        if (!container) continue;
                        mayLoseAnswer(made, "modifyFolder",
                                      vt::testing::RequestMatch::soap("modifyFolder", "<childFolder id='" + std::to_string(id) + "' />"));
                        container->rename(name, made.report);
                        made.heardAs = "onContainerRenamed";
                    }
                } else if (kind == 4 || kind == 5) {
                    const bool ofObject = !documents.empty() && (kind == 4 || containerMoved);
                    const std::uint64_t id =
                        ofObject ? documents[pick(documents.size())] : containers[pick(containers.size())];
                    std::uint64_t to = in;
                    if (id == root || !claim(side, {id}, {to, parentOf(id)})) continue;
                    made.what = "move " + std::to_string(id) + " to " + std::to_string(to);
                    made.idAfter = [id] { return id; };
                    made.effect = Issued::Effect::Moves;
                    made.itemId = id;
                    made.movedTo = to;
                    if (ofObject) {
                        const auto object = cache->getObject(id);
                        if (!object || before.documents.at(id).folderId == to) continue;
                        // Its request names the object by name: its destination singles it out.
                        mayLoseAnswer(made, "moveDocument",
                                      vt::testing::RequestMatch::soap("moveDocument", "<dstFolder id='" + std::to_string(to) + "'/>"));
                        object->move(to, made.report);
                        made.heardAs = "onObjectMoved";
                        if (!goneFor(&side, id) && !goneFor(&side, to)) placedBy[&side][id] = to;
                    } else {
                        const auto container = cache->getContainer(id);
                        if (!container || before.containers.at(id) == to) continue;
                        // One container move a burst, never below itself, keeps the moves free
                        // of cycles that the service refuses.
                        if (!mix.movesIntoAChild && (containerMoved || before.below(to, id))) continue;
                        containerMoved = true;
                        mayLoseAnswer(made, "moveFolder",
                                      vt::testing::RequestMatch::soap("moveFolder", "<srcChildFolder id='" + std::to_string(id) + "' />"));
                        container->move(to, made.report);
                        made.heardAs = "onContainerMoved";
                        if (!goneFor(&side, id) && !goneFor(&side, to) && !below(&side, to, id)) {
                            placedBy[&side][id] = to;
                        }
                    }
                } else if (kind == 6) {
                    const bool ofObject = !documents.empty() && pick(3) != 0;
                    const std::uint64_t id =
                        ofObject ? documents[pick(documents.size())] : containers[pick(containers.size())];
                    if (id == root ||
                        !claim(side, ofObject ? std::vector<std::uint64_t>{id} : subtree(id), {parentOf(id)})) {
                        continue;
                    }
                    made.what = "remove " + std::to_string(id);
                    made.idAfter = [id] { return id; };
                    made.effect = Issued::Effect::Removes;
                    made.itemId = id;
                    if (ofObject) {
                        const auto object = cache->getObject(id);
                        if (!object) continue;
                        removedNames.insert({object->parentId(), object->name()});
                        mayLoseAnswer(made, "deleteDocument",
                                      vt::testing::RequestMatch::soap("deleteDocument", "<document id='" + std::to_string(id) + "'/>"));
                        object->remove(made.report);
                        made.heardAs = "onObjectRemoved";
                        // After this session's removal of a container above it, the service
                        // refuses it (the object is gone already): it removes nothing, and a
                        // restore of that container brings the object back.
                        if (!goneFor(&side, id)) removedBy[&side].insert(id);
                    } else {
                        const auto container = cache->getContainer(id);
                        if (!container) continue;
                        mayLoseAnswer(made, "deleteFolder",
                                      vt::testing::RequestMatch::soap("deleteFolder", "<childFolder id='" + std::to_string(id) + "' />"));
                        container->remove(made.report);
                        made.heardAs = "onContainerRemoved";
                        if (!goneFor(&side, id)) removedBy[&side].insert(id);
                        restorable[id] = {&side, container};
                    }
                } else if (kind == 7) {
                    if (documents.empty()) continue;
                    const std::uint64_t id = documents[pick(documents.size())];
                    const auto object = cache->getObject(id);
                    if (!object || !claim(side, {id}, {parentOf(id)})) continue;
                    const char* colours[] = {"red", "green", "blue"};
                    mayLoseAnswer(made, "saveMetadata",
                                  vt::testing::RequestMatch::soap("saveMetadata", "<document id='" + std::to_string(id) + "' />"));
                    object->updateKeyValues(made.report, {{"colour", {colours[pick(3)], true}},
                                                          {"size", {std::to_string(pick(9)), false}}});
                    made.what = "key values of " + std::to_string(id);
                    // The service tells of a saved document as of a change of its data,
                    // which the cache takes without a word to the listener.
                    made.heardAs = "";
                    // Saved while a creation of this session under the object's name was
                    // out, the key values go to the document that creation made: the report
                    // names it.
                    made.idAfter = [report = made.report] { return reportedId(*report); };
                    made.setsKeyValues = true;
                } else {
                    // A listing inside the burst: from the cache, or past it when the mix says.
                    const bool cached = !(mix.bypassInsideBursts && pick(2) == 0);
                    if (!mix.listingsBesideChanges) {
                        // A listing read while a change of its container is on its way may be
                        // answered before it or after: it keeps its container out of the
                        // burst's other calls.
                        if (touchedBy.count(in) != 0) continue;
                        touchedBy[in] = nullptr;
                    }
                    list(listings, side, in, cached, drawFilter(askPick, cached));
                    listedInside.emplace_back(side.name + ": " + (cached ? "listing of " : "bypassing listing of ") +
                                                  std::to_string(in) + " after call " + std::to_string(issued.size()),
                                              listings.back().events);
                    continue;
                }
                // Some calls wait for their report at once, as the waiting forms do.
                if (pick(3) == 0) {
                    ASSERT_TRUE(made.report->waitFor(1)) << made.what;
                }
                issue(made);
            }

            // Every report, every listing, then every push.
            for (const Issued& call : issued) {
                ASSERT_TRUE(call.report->waitFor(1)) << call.by->name << ": " << call.what;
            }
            awaitListings(listings);
            for (const auto& [what, events] : lookedUp) {
                if (events != nullptr) ASSERT_TRUE(events->waitFor(1)) << what;
            }
            ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle());
            // A session that cleared its cache lists the seed's container again.
            for (Side* side : cleared) {
                list(listings, *side, homeId(), false);
                awaitListings(listings);
                list(listings, *side, root, true);
                awaitListings(listings);
            }

            // A lost answer: the call its script took is the one of its kind told of a failure
            // the service did not send. Where the service had made the change, the call counts
            // as carried out, with the id the service gave.
            for (const auto& [kind, kept] : losing) {
                const std::vector<vt::testing::Reply> earned = kept->earned();
                if (earned.empty()) continue;  // no request of its kind reached the service
                std::vector<Issued*> told;
                std::string calls;
                for (Issued& call : issued) {
                    if (call.requestKind == kind && lostOnTheWay(*call.report)) told.push_back(&call);
                    calls += call.by->name + ": " + call.what + " -> " + call.report->log.only() + "\n";
                }
                SCOPED_TRACE("a " + kind + " request whose answer the service lost, having answered " +
                             std::to_string(earned.front().status));
                ASSERT_EQ(told.size(), 1u) << "the burst's calls:\n" << calls;
                Issued& call = *told.front();
                if (earned.front().status / 100 != 2) continue;
                call.madeButLost = true;
                if (const std::uint64_t id = idAnswered(earned.front().body)) {
                    call.idAfter = [id] { return id; };
                }
            }
            service().clearScripts();

            // A document made under a name the container holds replaces that document, and the
            // service tells of it as of a change of its data, which no listener hears: for a
            // document made twice in the burst, or made onto one the container held, whose
            // creation came first (and was heard as an addition) is not known, so neither its
            // additions nor its renames are counted.
            std::map<std::uint64_t, int> made;
            for (const Issued& call : issued) {
                if (call.heardAs == "onObjectAdded" && call.serviceMadeIt()) {
                    ++made[call.idAfter()];
                }
            }
            std::set<std::uint64_t> replaced;
            for (const auto& [id, times] : made) {
                if (times > 1 || before.documents.count(id) != 0) replaced.insert(id);
            }
            const auto normalised = [&replaced](const std::string& kind, std::uint64_t id) {
                if (replaced.count(id) != 0 && (kind == "onObjectAdded" || kind == "onObjectRenamed")) {
                    return std::string();
                }
                return kind + " " + std::to_string(id);
            };
            std::map<Side*, std::multiset<std::string>> expected;
            for (const Issued& call : issued) {
                if (!call.serviceMadeIt()) continue;
                Side* otherSide = call.by == &ann ? &other : &ann;
                const std::uint64_t id = call.idAfter();
                if (!call.heardAs.empty() && !normalised(call.heardAs, id).empty()) {
                    expected[otherSide].insert(normalised(call.heardAs, id));
                }
                if (call.setsKeyValues) {
                    const auto owner = keyValuesBy.find(id);
                    if (owner != keyValuesBy.end() && owner->second != call.by &&
                        keyValuesTwice.count(id) == 0) {
                        // Both sessions saved it in one burst: whose came last is not known.
                        keyValuesTwice.insert(id);
                    }
                    keyValuesBy[id] = call.by;
                }
            }
            for (const std::uint64_t id : keyValuesTwice) keyValuesBy.erase(id);
            // A replaced document's key values are the replacement's: who set them last is
            // not followed.
            for (const std::uint64_t id : replaced) keyValuesBy.erase(id);

            // What the service answers a download: the document where the session names it,
            // or not found. The session's own calls come before or after it at the service as
            // they were made; another session's move or removal of the document, or of a
            // container it may lie in, reaches the service before the download or after it, and
            // the download names the document's container as this session knew it then. So a
            // download crossed by such a call may go either way, unless that call was a removal
            // of the document, or of a container it lay in and never left, answered before the
            // download was made: nothing finds it then.
            const auto downloadExpected = [&](const Issued& download) {
                const std::uint64_t id = download.downloadOf;
                const auto movesOf = [&issued](std::uint64_t item) {
                    std::vector<std::uint64_t> places;
                    for (const Issued& call : issued) {
                        if (call.effect == Issued::Effect::Moves && call.itemId == item) {
                            places.push_back(call.movedTo);
                        }
                    }
                    return places;
                };
                // Every container the document may lie in or below, at some point of the burst.
                std::set<std::uint64_t> around;
                std::vector<std::uint64_t> open = movesOf(id);
                open.push_back(before.documents.at(id).folderId);
                while (!open.empty()) {
                    const std::uint64_t container = open.back();
                    open.pop_back();
                    if (container == root || !around.insert(container).second) continue;
                    for (const std::uint64_t place : movesOf(container)) open.push_back(place);
                    const auto parent = before.containers.find(container);
                    if (parent != before.containers.end()) open.push_back(parent->second);
                }
                // The containers it lay in when the burst began, if neither they nor it moved or
                // came back in the burst.
                std::set<std::uint64_t> fixedAbove;
                bool fixed = movesOf(id).empty();
                for (std::uint64_t at = before.documents.at(id).folderId; fixed && at != root;
                     at = before.containers.at(at)) {
                    fixedAbove.insert(at);
                    for (const Issued& call : issued) {
                        if (call.itemId == at && call.effect != Issued::Effect::Removes &&
                            call.effect != Issued::Effect::None) {
                            fixed = false;
                        }
                    }
                }
                if (!fixed) fixedAbove.clear();
                bool crossed = false;
                for (const Issued& call : issued) {
                    // The session's own call whose answer was lost: where the service put the
                    // item it learns from the ports, before the download is made or after.
                    if ((call.by == download.by && !call.madeButLost) || !call.serviceMadeIt()) continue;
                    if (call.effect != Issued::Effect::Moves && call.effect != Issued::Effect::Removes) continue;
                    if (call.itemId != id && around.count(call.itemId) == 0) continue;
                    if (download.answeredBefore <= call.index) continue;  // answered before it was made
                    if (call.effect == Issued::Effect::Removes && call.answeredBefore <= download.index &&
                        (call.itemId == id || fixedAbove.count(call.itemId) != 0)) {
                        return downloadOutcomes(false, true);
                    }
                    crossed = true;
                }
                if (crossed) return downloadOutcomes(true, true);
                return downloadOutcomes(!download.goneByOwnCalls, download.goneByOwnCalls);
            };
            const Tree after = treeBelow(root);
            std::ostringstream done;
            done << "the burst's calls:\n";
            for (const Issued& call : issued) {
                done << call.by->name << ": " << call.what
                     << (call.losesAnswer.empty() ? "" : " (a request of its kind " + call.losesAnswer + ")")
                     << (call.madeButLost ? " [the service made it]" : "") << " -> "
                     << call.report->log.only() << "\n";
            }
            for (const auto& [listing, events] : listedInside) done << listing << " -> " << events->log.only() << "\n";
            for (const auto& [what, events] : lookedUp) {
                done << what << (events != nullptr ? " -> " + events->log.only() : std::string()) << "\n";
            }
            if (std::getenv("VT_CACHE_MODEL_TRACE") != nullptr) {
                std::cerr << "seed " << seed << ", burst " << burst << ": " << done.str();
            }
            for (Side* side : sides) {
                SCOPED_TRACE(side->name);
                std::multiset<std::string> heard;
                const auto calls = side->listener->log.calls();
                for (std::size_t i = side->heardBefore; i < calls.size(); ++i) {
                    const auto [kind, id] = kindAndId(calls[i]);
                    if (std::getenv("VT_CACHE_MODEL_TRACE") != nullptr) {
                        std::cerr << side->name << " heard " << calls[i] << "\n";
                    }
                    if (!normalised(kind, id).empty()) heard.insert(normalised(kind, id));
                }
                SCOPED_TRACE(done.str());
                if (everCleared.count(side) != 0) {
                    // A pushed removal of an item the cache does not hold is not heard, and a
                    // cleared cache holds what was listed since: the removals of items it did
                    // not hold when the burst began are not counted, nor any once it was
                    // cleared in the burst.
                    const auto removal = [&](const std::string& heardAs) {
                        if (heardAs.find("Removed ") == std::string::npos) return false;
                        const std::uint64_t id = std::strtoull(heardAs.c_str() + heardAs.find(' ') + 1, nullptr, 10);
                        return cleared.count(side) != 0 || cachedAtStart[side].count(id) == 0;
                    };
                    for (auto* calls : {&heard, &expected[side]}) {
                        for (auto at = calls->begin(); at != calls->end();) {
                            at = removal(*at) ? calls->erase(at) : std::next(at);
                        }
                    }
                }
                EXPECT_EQ(heard, expected[side]);
                for (const Issued& call : issued) {
                    if (call.by != side || call.downloadOf == 0) continue;
                    const std::string report = call.report->log.only();
                    const auto outcomes = downloadExpected(call);
                    EXPECT_TRUE(std::any_of(outcomes.begin(), outcomes.end(),
                                            [&report](const std::string& outcome) {
                                                return report.rfind(outcome, 0) == 0;
                                            }))
                        << call.what << " -> " << report;
                }
                expectListingsAgree(*side, after, keyValuesBy);
            }
            if (::testing::Test::HasFailure()) return;

            // Questions of every kind of filter, each asked of the cache (whole, then page by
            // page) and of the service, which must answer them alike.
            for (Side* side : sides) {
                const auto ids = after.containerIds();
                for (int question = 0; question < 2; ++question) {
                    const std::uint64_t containerId = ids[askPick(ids.size())];
                    const VTN::Filter filter = drawFilter(askPick, false);
                    expectAnswersAgree(*side, containerId, filter, 1 + askPick(3));
                }
                if (mix.pathLookups) {
                    // A look-up by path from the seed's container gives what a listing of the
                    // container it names, by title, gives past the cache.
                    const std::uint64_t containerId = ids[morePick(ids.size())];
                    const std::string path = containerId == root ? std::string() : pathTo(after, containerId);
                    if (!path.empty()) {
                        VTN::Filter past;
                        past.setDataType(kObjects | kContainers);
                        past.setItemOrder(VTN::FilterOrder::Title);
                        past.setAscending(true);
                        past.setByPassCache(true);
                        SCOPED_TRACE(side->name + " looks up " + path);
                        EXPECT_EQ(askPath(*side, path, root), ask(*side, containerId, past));
                    }
                }
            }
            if (::testing::Test::HasFailure()) return;

            // Listings between the bursts: some new from the cache, one past it.
            for (Side* side : sides) {
                const auto ids = after.containerIds();
                list(listings, *side, ids[pick(ids.size())], true);
                list(listings, *side, ids[pick(ids.size())], false);
                list(listings, *side, ids[askPick(ids.size())], true, drawFilter(askPick, true));
            }
            awaitListings(listings);
            ASSERT_NO_FATAL_FAILURE(waitForPushesToSettle());
        }
        for (Side* side : sides) {
            SCOPED_TRACE(side->name);
            expectBookkeepingDrained(side->hub());
        }
    }
    other.session.reset();
}

}  // namespace cache_model_test
