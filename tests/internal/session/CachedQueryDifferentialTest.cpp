#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "operations/OperationHandler.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CountingItemEvents.h"
#include "support/Latch.h"
#include "support/PushedChangesFixture.h"
#include "support/SeedRange.h"

// Two sessions of one user change a few containers in seeded random bursts (creations,
// renames, moves, removals, key values); between the bursts, once every report has come and
// every port has handed on every change, random filters (order, direction, containers first,
// kinds, query texts, searches, pages) are asked of each session as an application asks them,
// and of the service past the cache. Both answers must list the same items, each once, in the
// same order, with the same total.
//
// Where the service leaves an order open (containers updated in the same second, sorted a
// page at a time by a sort that keeps no order among equals), the containers of a page are
// compared as a set. Key values take part only through query texts, which the cache never
// evaluates: the comparison does not rest on pushed key values.
//
// The seeds: VT_CACHE_QUERY_SEEDS runs (3 unless set, 1 under a sanitizer), from
// VT_CACHE_QUERY_FIRST_SEED (1 unless set); a failure names its seed and the filter, and the
// same seed issues the same calls (VT_CACHE_QUERY_TRACE, when set, prints every burst's calls).
namespace cached_query_differential {

void drainRequests() { NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish(); }

struct Side {
    std::string name;
    std::shared_ptr<VTN::Vantrel> session;
    VTN::VantrelInternal& hub() { return dynamic_cast<VTN::VantrelInternal&>(*session); }
    std::shared_ptr<VTN::DirectoryCache> cache() { return hub().sharedDirectoryCache(); }
};

// What a query answered, as the test compares it.
struct Answer {
    std::vector<std::uint64_t> ids;
    std::vector<std::string> names;
    std::vector<bool> containers;
    std::vector<std::uint64_t> updated;
    std::uint64_t total = 0;
    bool failed = false;
};

struct Asked {
    VTN::Filter filter;
    bool search = false;
    std::string describe() const {
        std::ostringstream out;
        out << (search ? "search" : "query") << " order=" << static_cast<int>(filter.getItemOrder())
            << " ascending=" << filter.getAscending() << " containersFirst="
            << filter.getContainerFirst() << " kinds=" << filter.getDataType() << " text='"
            << filter.getQuery() << "' offset=" << filter.getOffset()
            << " count=" << filter.getCount();
        return out.str();
    }
};

std::string printed(const Answer& answer) {
    std::ostringstream out;
    if (answer.failed) return "failed";
    out << "[";
    for (std::size_t i = 0; i < answer.ids.size(); ++i) {
        out << answer.names[i] << "#" << answer.ids[i] << (answer.containers[i] ? "/" : "") << "@"
            << answer.updated[i] << " ";
    }
    out << "] total " << answer.total;
    return out.str();
}

class CachedQueryDifferentialTest : public PushedChangesTest {
protected:
    Answer ask(Side& side, std::uint64_t containerId, const Asked& asked, bool pastTheCache) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter filter = asked.filter;
        filter.setByPassCache(pastTheCache);
        if (asked.search) {
            side.hub().search(filter, containerId, events);
        } else {
            side.hub().query(containerId, filter, events);
        }
        EXPECT_TRUE(events->waitFor(1));
        Answer answer;
        const auto result = events->lastResult();
        if (result == nullptr) {
            answer.failed = true;
            return answer;
        }
        for (const auto& item : result->getItemsSnapshot()) {
            answer.ids.push_back(item != nullptr ? item->id() : 0);
            answer.names.push_back(item != nullptr ? item->name() : "<empty>");
            answer.containers.push_back(item != nullptr && item->type() == VTN::ItemType::Container);
            answer.updated.push_back(item != nullptr ? item->updated() : 0);
        }
        answer.total = result->totalCount();
        return answer;
    }

    void settle() {
        drainRequests();
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
        drainRequests();
    }

    // The service's containers and documents below `root`, root included.
    std::vector<std::uint64_t> containersBelow(std::uint64_t root) {
        std::vector<std::uint64_t> found{root};
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (const auto& child : model().children(found[i])) found.push_back(child.id);
        }
        return found;
    }
};

// Equal when the ids agree in order, but for containers of an "updated" order, which agree
// as a set within the page.
bool agree(const Answer& cached, const Answer& service, bool byUpdate) {
    if (cached.failed || service.failed || cached.total != service.total ||
        cached.ids.size() != service.ids.size()) {
        return false;
    }
    std::set<std::uint64_t> once(cached.ids.begin(), cached.ids.end());
    if (once.size() != cached.ids.size()) return false;
    if (!byUpdate) return cached.ids == service.ids;
    std::multiset<std::uint64_t> cachedContainers;
    std::multiset<std::uint64_t> serviceContainers;
    for (std::size_t i = 0; i < cached.ids.size(); ++i) {
        if (cached.containers[i] != service.containers[i]) return false;
        if (cached.containers[i]) {
            cachedContainers.insert(cached.ids[i]);
            serviceContainers.insert(service.ids[i]);
        } else if (cached.ids[i] != service.ids[i]) {
            return false;
        }
    }
    return cachedContainers == serviceContainers;
}

TEST_F(CachedQueryDifferentialTest, EveryFilterAnswersFromTheCacheAsTheServiceDoes) {
    const vt::testing::SeedRange seeds("VT_CACHE_QUERY", 3, 1);
    constexpr int kBursts = 4;
    constexpr int kCallsPerBurst = 8;
    constexpr int kQueriesBetweenBursts = 8;

    Side ann{"first session", session()};
    Side other{"second session", logInAgain()};
    Side* sides[] = {&ann, &other};
    for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
        ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));
    }
    std::uint64_t cachedAnswers = 0;

    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        const std::uint64_t root = model().addContainer(homeId(), "q" + std::to_string(seed));
        model().addContainer(root, "c0");
        model().addContainer(root, "c1");
        model().addDocument(root, {"p.txt"});
        model().addDocument(root, {"Q.txt", "text/plain", 0, {{"colour", {"red", true}}}});
        for (Side* side : sides) {
            // Home past the cache caches the seed's container; its own listing, its children.
            VTN::Filter fresh;
            fresh.setByPassCache(true);
            Asked home{fresh, false};
            ask(*side, homeId(), home, true);
            ask(*side, root, home, true);
        }
        int named = 0;
        for (int burst = 0; burst <= kBursts; ++burst) {
            SCOPED_TRACE("after burst " + std::to_string(burst));
            std::ostringstream calls;
            if (burst > 0) {
                const std::vector<std::uint64_t> containers = containersBelow(root);
                std::vector<std::uint64_t> documents;
                for (const std::uint64_t id : containers) {
                    for (const auto& document : model().documentsIn(id)) documents.push_back(document.id);
                }
                std::map<std::uint64_t, Side*> claimed;  // one session changes an item a burst
                const auto claim = [&claimed](Side* side, std::uint64_t id) {
                    const auto at = claimed.emplace(id, side).first;
                    return at->second == side;
                };
                std::vector<std::shared_ptr<CountingItemEvents>> reports;
                bool containerMoved = false;
                for (int call = 0; call < kCallsPerBurst; ++call) {
                    Side& side = *sides[pick(2)];
                    const auto cache = side.cache();
                    auto report = std::make_shared<CountingItemEvents>();
                    const std::uint64_t in = containers[pick(containers.size())];
                    const std::size_t kind = pick(7);
                    const std::string name = std::string(1, "abcdeAB"[pick(7)]) + std::to_string(++named);
                    if (kind == 0) {
                        const auto parent = cache->getContainer(in);
                        if (!parent || !claim(&side, in)) continue;
                        parent->create("f" + name, report);
                        calls << side.name << ": container f" << name << " in " << in << "\n";
                    } else if (kind == 1 || kind == 2) {
                        const auto parent = cache->getContainer(in);
                        if (!parent || !claim(&side, in)) continue;
                        NIMB::KeyValueMap values;
                        if (pick(2) == 0) values["colour"] = {pick(2) == 0 ? "red" : "blue", true};
                        parent->createObject("d" + name + ".txt", report, values);
                        calls << side.name << ": object d" << name << " in " << in << "\n";
                    } else if (kind == 3 && !documents.empty()) {
                        const std::uint64_t id = documents[pick(documents.size())];
                        const auto object = cache->getObject(id);
                        if (!object || !claim(&side, id)) continue;
                        object->rename("r" + name, report);
                        calls << side.name << ": rename " << id << " to r" << name << "\n";
                    } else if (kind == 4) {
                        const bool ofObject = !documents.empty() && (containerMoved || pick(3) != 0);
                        const std::uint64_t id = ofObject ? documents[pick(documents.size())]
                                                          : containers[pick(containers.size())];
                        if (id == root || id == in || !claim(&side, id) || !claim(&side, in)) continue;
                        if (ofObject) {
                            const auto object = cache->getObject(id);
                            if (!object || object->parentId() == in) continue;
                            object->move(in, report);
                        } else {
                            const auto container = cache->getContainer(id);
                            // Never below itself: only into a container that is no child of
                            // a container, the seed's own or a direct child of it.
                            if (!container || container->parentId() == in ||
                                (in != root && cache->getContainer(in)->parentId() != root) ||
                                cache->getContainer(in)->parentId() == id) {
                                continue;
                            }
                            containerMoved = true;
                            container->move(in, report);
                        }
                        calls << side.name << ": move " << id << " to " << in << "\n";
                    } else if (kind == 5 && !documents.empty()) {
                        const std::uint64_t id = documents[pick(documents.size())];
                        const auto object = cache->getObject(id);
                        if (!object || !claim(&side, id)) continue;
                        object->remove(report);
                        calls << side.name << ": remove " << id << "\n";
                    } else if (kind == 6 && !documents.empty()) {
                        const std::uint64_t id = documents[pick(documents.size())];
                        const auto object = cache->getObject(id);
                        if (!object || !claim(&side, id)) continue;
                        object->updateKeyValues(report, {{"colour", {pick(2) == 0 ? "red" : "blue", true}}});
                        calls << side.name << ": key values of " << id << "\n";
                    } else {
                        continue;
                    }
                    reports.push_back(report);
                }
                for (const auto& report : reports) ASSERT_TRUE(report->waitFor(1));
                ASSERT_NO_FATAL_FAILURE(settle());
            }
            if (std::getenv("VT_CACHE_QUERY_TRACE") != nullptr) {
                std::cerr << "seed " << seed << ", burst " << burst << ":\n" << calls.str();
            }
            SCOPED_TRACE(calls.str());
            const std::vector<std::uint64_t> containers = containersBelow(root);
            for (int query = 0; query < kQueriesBetweenBursts; ++query) {
                Side& side = *sides[pick(2)];
                const std::uint64_t in = containers[pick(containers.size())];
                Asked asked;
                const std::size_t order = pick(3);
                if (order == 1) asked.filter.setItemOrder(VTN::FilterOrder::Title);
                if (order == 2) asked.filter.setItemOrder(VTN::FilterOrder::Updated);
                asked.filter.setAscending(pick(2) == 0);
                asked.filter.setContainerFirst(pick(2) == 0);
                asked.filter.setDataType(std::vector<std::int32_t>{12, 12, 4, 8}[pick(4)]);
                const char* texts[] = {"", "", "", "", "d", "+colour:\"red\"", "-colour:\"red\""};
                asked.filter.setQuery(texts[pick(7)]);
                asked.search = pick(10) == 0;
                if (asked.search) asked.filter.setQuery("red");
                const std::uint32_t counts[] = {1000, 1000, 1, 2, 3, 5};
                asked.filter.setCount(counts[pick(6)]);
                asked.filter.setOffset(asked.filter.getCount() == 1000 ? 0 : static_cast<std::uint32_t>(pick(6)));
                SCOPED_TRACE(side.name + ": " + asked.describe() + " of " + std::to_string(in));
                // Asked twice: the first answer may fill the cache, the second may come from it.
                for (int time = 0; time < 2; ++time) {
                    const std::size_t before = service().requests().size();
                    const Answer cached = ask(side, in, asked, false);
                    drainRequests();
                    cachedAnswers += service().requests().size() == before ? 1 : 0;
                    const Answer fromService = ask(side, in, asked, true);
                    const bool byUpdate = asked.filter.getItemOrder() == VTN::FilterOrder::Updated;
                    EXPECT_TRUE(agree(cached, fromService, byUpdate))
                        << "cache:   " << printed(cached) << "\nservice: " << printed(fromService);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
    // The plain listings are still the cache's to answer (a seed or two may draw none).
    if (seeds.count() >= 3) {
        EXPECT_GT(cachedAnswers, 0u);
    }
    if (std::getenv("VT_CACHE_QUERY_TRACE") != nullptr) {
        std::cerr << cachedAnswers << " answers from the cache\n";
    }
    other.session.reset();
}

}  // namespace cached_query_differential
