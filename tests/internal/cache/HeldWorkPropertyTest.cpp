#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/session/AccountInternal.h"
#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ItemInternal.h"
#include "internal/model/APIEventProtocol.h"
#include "internal/model/Object.h"
#include "internal/items/ObjectInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/model/Group.h"
#include "internal/model/PublishManager.h"
#include "internal/model/ShareManager.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "internal/session/VantrelInternal.h"
#include "operations/OperationHandler.h"
#include "content/ContentStore.h"
#include "model/DocumentEndpoints.h"
#include "model/StorageModel.h"
#include "model/ShareEndpoints.h"
#include "model/WebShareEndpoints.h"
#include "support/AwaitedAPIEvents.h"
#include "support/AwaitedQueryEvents.h"
#include "support/BookkeepingDrained.h"
#include "support/CallLog.h"
#include "support/CountingItemEvents.h"
#include "support/Latch.h"
#include "support/GroupSessionFixture.h"
#include "support/LoggedInSessionFixture.h"
#include "support/RecordingGroupDelegate.h"
#include "support/RecordingShareDelegate.h"
#include "support/RecordingWebShareDelegates.h"
#include "support/SeedRange.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;

// One item the test made: its handle (the cached object, which takes the server's id in place
// once the service confirms it), and where the test's own model has it.
struct Made {
    std::shared_ptr<VTN::Item> handle;
    bool container = false;
    std::string name;
    std::size_t parent = 0;  // index of its container; 0 is the seed's own container
    bool exists = false;     // the service made it and it was not removed since
    bool thisRound = false;  // its creation is still to be answered
};

// One request of a round and what its success changes in the test's model.
struct Awaited {
    std::string what;
    std::shared_ptr<CountingItemEvents> events;
    const char* success;  // the report a success makes
    std::function<void()> apply;
};

// Runs `fn` on the item as the container or the object it is.
template <class Fn>
void onItem(const Made& made, Fn&& fn) {
    if (made.container) {
        fn(*std::dynamic_pointer_cast<VTN::Container>(made.handle));
    } else {
        fn(*std::dynamic_pointer_cast<VTN::Object>(made.handle));
    }
}

// An item as both sides hold it: id, whether a container, name, parent id.
using TreeEntry = std::tuple<std::uint64_t, bool, std::string, std::uint64_t>;

// The seeds each property test runs: `plain` of them in a plain build, two under a sanitizer,
// unless VT_HELD_WORK_SEEDS sets how many (a long run, say 200); VT_HELD_WORK_FIRST_SEED sets
// the first, to replay the seed a failure named.
vt::testing::SeedRange seedsOf(std::uint32_t plain) { return {"VT_HELD_WORK", plain, 2}; }

// A creation the test needs to go on: an empty handle ends the test with the creation's
// report, instead of a crash on its first use.
std::shared_ptr<VTN::Item> requireMade(std::shared_ptr<VTN::Item> handle, const std::string& name,
                                       const CountingItemEvents& events) {
    if (handle == nullptr) {
        throw std::runtime_error("creation of " + name + " handed back no item; its report: " +
                                 (events.log.size() == 0 ? std::string("none")
                                                         : events.log.calls().front()));
    }
    return handle;
}

class HeldWorkPropertyTest : public LoggedInSessionTest {
protected:
    void SetUp() override {
        LoggedInSessionTest::SetUp();
        documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    }

    // Every container and document below `top` in the service's tree, removed ones left out.
    std::set<TreeEntry> serviceTree(std::uint64_t top) {
        std::set<TreeEntry> tree;
        std::vector<std::uint64_t> open{top};
        while (!open.empty()) {
            const std::uint64_t folder = open.back();
            open.pop_back();
            for (const auto& child : model().children(folder)) {
                if (!child.deleted) {
                    tree.emplace(child.id, true, child.name, folder);
                    open.push_back(child.id);
                }
            }
            for (const auto& document : model().documentsIn(folder)) {
                tree.emplace(document.id, false, document.fields.name, folder);
            }
        }
        return tree;
    }

private:
    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
};

// Random work on a tree of confirmed items and items still under temporary ids: creations
// (some of which the service refuses), renames, moves and removals of items whose creation
// may still be out, queries, and cleared caches, each round's requests racing their
// confirmations. Seeded, so that a failing run names the seed that replays its steps. In the
// end every request reported once, nothing is held, no temporary id reached the service (the
// local service fails the process on one), and the service's tree is the one the reports
// describe, which the cache holds too: the same items, names and parents, by server id.
TEST_F(HeldWorkPropertyTest, RandomWorkLeavesTheServicesTreeAsTheCacheHoldsIt) {
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    const Reply refusal{500, vt::testing::soapFault(500, "Server Error", "refused", "")};
    const vt::testing::SeedRange seeds = seedsOf(5);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        std::vector<Made> made(1);
        {
            auto events = std::make_shared<CountingItemEvents>();
            made[0] = {root->create("seed" + std::to_string(seed), events), true, "seed", 0, true};
            ASSERT_TRUE(events->waitFor(1));
            ASSERT_NE(made[0].handle, nullptr) << events->log.calls().front();
            ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(made[0].handle->id()));
        }
        int named = 0;
        for (int round = 0; round < 4; ++round) {
            std::set<std::size_t> changed;  // renamed, moved or removed in this round
            std::set<std::size_t> parents;  // a parent or destination in this round
            // Listed in this round: a listing answer made before a change of an item in it
            // and arriving after would show the item as it was (a race of every cached
            // listing, held work or not), so nothing in it changes in the same round.
            std::set<std::size_t> listed;
            std::set<std::size_t> moveDestinations;
            std::vector<Awaited> awaited;
            std::vector<std::shared_ptr<AwaitedQueryEvents>> queries;
            const auto pick = [&](const std::function<bool(std::size_t)>& fits) -> std::size_t {
                std::vector<std::size_t> fitting;
                for (std::size_t i = 0; i < made.size(); ++i) {
                    if ((made[i].exists || made[i].thisRound) && fits(i)) fitting.push_back(i);
                }
                return fitting.empty() ? made.size() : fitting[random() % fitting.size()];
            };
            const auto aContainer = [&] {
                return pick([&](std::size_t i) { return made[i].container && !changed.count(i); });
            };
            const auto aTarget = [&](bool objectsOnly) {
                return pick([&](std::size_t i) {
                    return i != 0 && !changed.count(i) && !parents.count(i) &&
                           !listed.count(made[i].parent) &&
                           (!objectsOnly || !made[i].container);
                });
            };
            for (int step = 0; step < 10; ++step) {
                const int kind = static_cast<int>(random() % 8);
                if (kind <= 2) {  // a creation, one in four refused by the service
                    const std::size_t parent = aContainer();
                    if (parent == made.size()) continue;
                    const bool container = kind != 2;
                    const bool refused = random() % 4 == 0;
                    const std::string name = std::string(refused ? "refused" : "made") +
                                             std::to_string(seed) + "-" + std::to_string(++named) +
                                             (container ? "" : ".txt");
                    if (refused) {
                        service().failWith(
                            RequestMatch::soap(container ? "newFolder" : "createDocument", name),
                            refusal, 1);
                    }
                    auto events = std::make_shared<CountingItemEvents>();
                    auto* in = dynamic_cast<VTN::ContainerInternal*>(made[parent].handle.get());
                    ASSERT_NE(in, nullptr);
                    std::shared_ptr<VTN::Item> handle =
                        container ? std::shared_ptr<VTN::Item>(in->create(name, events))
                                  : std::shared_ptr<VTN::Item>(in->createObject(name, events, {}));
                    // The parent's creation may have failed just now: the creation is then
                    // refused at once, its one report made before the call returned.
                    ASSERT_TRUE(handle || events->count() == 1) << name;
                    if (!handle) continue;
                    parents.insert(parent);
                    const std::size_t index = made.size();
                    made.push_back({handle, container, name, parent, false, true});
                    awaited.push_back({"create " + name + " in " + made[parent].name, events,
                                       container ? "onContainerAdded" : "onObjectAdded",
                                       [&made, index] { made[index].exists = true; }});
                } else if (kind == 3) {  // a rename
                    const std::size_t target = aTarget(false);
                    if (target == made.size()) continue;
                    const std::string name = "renamed" + std::to_string(seed) + "-" +
                                             std::to_string(++named) +
                                             (made[target].container ? "" : ".txt");
                    auto events = std::make_shared<CountingItemEvents>();
                    onItem(made[target], [&](auto& item) { item.rename(name, events); });
                    changed.insert(target);
                    awaited.push_back({"rename " + made[target].name + " to " + name, events,
                                       made[target].container ? "onContainerRenamed"
                                                              : "onObjectRenamed",
                                       [&made, target, name] { made[target].name = name; }});
                } else if (kind == 4) {  // a document moves
                    const std::size_t target = aTarget(true);
                    if (target == made.size()) continue;
                    changed.insert(target);
                    const std::size_t to = pick([&](std::size_t i) {
                        return made[i].container && !changed.count(i) && !listed.count(i) &&
                               i != made[target].parent;
                    });
                    if (to == made.size()) continue;
                    auto events = std::make_shared<CountingItemEvents>();
                    onItem(made[target],
                           [&](auto& item) { item.move(made[to].handle->id(), events); });
                    parents.insert(to);
                    moveDestinations.insert(to);
                    awaited.push_back({"move " + made[target].name + " to " + made[to].name,
                                       events, "onObjectMoved",
                                       [&made, target, to] { made[target].parent = to; }});
                } else if (kind == 5) {  // a removal
                    const std::size_t target = aTarget(false);
                    if (target == made.size()) continue;
                    auto events = std::make_shared<CountingItemEvents>();
                    onItem(made[target], [&](auto& item) { item.remove(events); });
                    changed.insert(target);
                    awaited.push_back({"remove " + made[target].name, events,
                                       made[target].container ? "onContainerRemoved"
                                                              : "onObjectRemoved",
                                       [&made, target] { made[target].exists = false; }});
                } else if (kind == 6) {  // a query, held while its container is temporary
                    const std::size_t of = pick([&](std::size_t i) {
                        if (!made[i].container || changed.count(i) || moveDestinations.count(i)) {
                            return false;
                        }
                        for (std::size_t child = 1; child < made.size(); ++child) {
                            if (made[child].parent == i && changed.count(child)) return false;
                        }
                        return true;
                    });
                    if (of == made.size()) continue;
                    listed.insert(of);
                    auto events = std::make_shared<AwaitedQueryEvents>();
                    hub().query(made[of].handle->id(), events);
                    queries.push_back(events);
                } else {
                    ASSERT_TRUE(session()->clearCache());
                }
            }
            for (const Awaited& a : awaited) {
                ASSERT_TRUE(a.events->waitFor(1))
                    << a.what << " never reported; held: " << hub().queuedOperations().size();
            }
            for (const auto& q : queries) {
                ASSERT_TRUE(q->waitFor(1)) << "a query never reported";
            }
            settle();
            EXPECT_TRUE(hub().queuedOperations().empty());
            for (const Awaited& a : awaited) {
                ASSERT_EQ(a.events->count(), 1u) << a.what << ": " << a.events->log.calls().back();
                const std::string report = a.events->log.calls().front();
                // A change the service made for an object a cleared cache let go in the
                // meantime is reported as that.
                if (report.rfind(a.success, 0) == 0 ||
                    report.find("was changed by the service") != std::string::npos) {
                    a.apply();
                } else {
                    EXPECT_EQ(report.rfind("onItemError(", 0), 0u) << a.what << ": " << report;
                }
            }
            for (const auto& q : queries) {
                EXPECT_EQ(q->log.size(), 1u);
            }
            for (Made& m : made) {
                m.thisRound = false;
            }
        }

        // The tree the reports describe, by server id.
        std::set<TreeEntry> reported;
        for (std::size_t i = 1; i < made.size(); ++i) {
            bool reachable = made[i].exists;
            for (std::size_t up = made[i].parent; reachable && up != 0; up = made[up].parent) {
                reachable = made[up].exists;
            }
            if (!reachable) continue;
            const std::uint64_t id = made[i].handle->id();
            EXPECT_FALSE(VTN::ItemInternal::isTemporaryId(id)) << made[i].name;
            reported.emplace(id, made[i].container, made[i].name,
                             made[made[i].parent].handle->id());
        }
        EXPECT_EQ(serviceTree(made[0].handle->id()), reported);
        // The cache holds what it still holds as the service does, and no temporary id.
        for (const TreeEntry& entry : reported) {
            const auto cached = cache()->getItem(std::get<0>(entry));
            if (cached == nullptr) continue;  // cleared since, and not loaded again
            EXPECT_EQ(cached->name(), std::get<2>(entry));
            EXPECT_EQ(cached->parentId(), std::get<3>(entry)) << cached->name();
        }
        for (const Made& m : made) {
            if (!m.exists) {
                EXPECT_EQ(cache()->getItem(m.handle->id()), nullptr) << m.name;
            }
        }
        EXPECT_TRUE(cache()->temporaryItems().empty());
        expectBookkeepingDrained(hub(), OwnChanges::NeverComeBack);
    }
}


// --- Related requests back to back ------------------------------------------------------
//
// Sequences an application issues without waiting, each naming the same items: a creation in
// a container and the container's removal, a move out of a container and its removal, ten
// renames and ten key-value saves of one item, a listing of a container or of one inside it
// (one or two levels down) and the container's removal or move, a share and a publication of a
// container and its removal, an upload into a container (or into one being made in it), the
// new object's rename and the container's removal, a download of an object and its rename or
// removal or its container's removal or move, shares, access lists and publications of an item
// being made and its rename and removal, and raw requests among them. The service answers
// every request after a random wait, so that the session's operations really overlap. Every
// request must report its success once, with its item, nothing stays held, no more than four
// requests are ever out at once, a listing's requests reach the service before the removal or
// move of a container above it made later, and the service's tree and the cache are the tree
// the requests make when applied in the order they were made.

// One item of a related-work round, as the requests made in call order leave it.
struct Modelled {
    std::shared_ptr<VTN::Item> handle;
    bool container = false;
    std::string name;
    std::uint64_t parentId = 0;  // a server id
    bool removed = false;
    std::string keyValue{};      // the value of key "round" the last save gave it
};

template <class Fn>
void onItem(const Modelled& modelled, Fn&& fn) {
    if (modelled.container) {
        fn(*std::dynamic_pointer_cast<VTN::Container>(modelled.handle));
    } else {
        fn(*std::dynamic_pointer_cast<VTN::Object>(modelled.handle));
    }
}

// A request of a round and the report its success makes.
struct Issued {
    std::string what;
    std::shared_ptr<CountingItemEvents> events;
    std::string success;
};

// A request of another kind (a share, a publication, a transfer, a raw request) and how its one
// report is read.
struct IssuedElsewhere {
    std::string what;
    std::function<bool()> arrived;
    std::function<std::size_t()> count;
    std::function<std::string()> first;
    std::string success;
    // Texts its success report must hold (its item, the content it brought), asked for once
    // the round is over; none when unset.
    std::function<std::vector<std::string>()> carries{};
};

// The one report of an upload or a download: "onObjectUploaded(<id/parentId/name>)",
// "onObjectDownloaded(<id/parentId/name>,<content>)" or the failure with its status and texts.
class TransferReport : public VTN::TransferUploadEventProtocol,
                       public VTN::TransferDownloadEventProtocol {
public:
    CallLog log;
    Latch answered;

    void onObjectUploaded(std::shared_ptr<VTN::Object> object) override {
        log.add("onObjectUploaded", CountingItemEvents::describe(object));
        answered.countDown();
    }
    void onObjectUploadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                              std::uint32_t code, std::string reason,
                              std::string message) override {
        log.add("onObjectUploadFailed", name, id, parentId, code, reason, message);
        answered.countDown();
    }
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, unsigned char* data,
                            std::uint64_t length) override {
        std::unique_ptr<unsigned char[]> owned(data);
        log.add("onObjectDownloaded", CountingItemEvents::describe(object),
                std::string(reinterpret_cast<const char*>(owned.get()), length));
        answered.countDown();
    }
    void onObjectDownloadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                                std::uint32_t code, std::string reason,
                                std::string message) override {
        log.add("onObjectDownloadFailed", name, id, parentId, code, reason, message);
        answered.countDown();
    }
};

// The content an upload of a round gives `name`, which a download must bring back.
std::string contentOf(const std::string& name) { return "the content of " + name; }

class RelatedWorkRounds {
public:
    // `cache` gives the session's current cache; `top` is the container the rounds work in.
    RelatedWorkRounds(std::function<std::shared_ptr<VTN::DirectoryCache>()> cache,
                      const vt::testing::StorageModel& model, std::uint64_t top)
        : cache_(std::move(cache)), model_(model), top_(top) {}

    // A container or an object made in `parentId` and confirmed before this returns.
    std::size_t made(std::uint64_t parentId, bool container, const std::string& name) {
        auto* in = dynamic_cast<VTN::ContainerInternal*>(handleOf(parentId).get());
        EXPECT_NE(in, nullptr) << name;
        auto events = std::make_shared<CountingItemEvents>();
        if (in == nullptr) throw std::runtime_error("no container to make " + name + " in");
        std::shared_ptr<VTN::Item> handle = requireMade(
            container ? std::shared_ptr<VTN::Item>(in->create(name, events))
                      : std::shared_ptr<VTN::Item>(in->createObject(name, events, {})),
            name, *events);
        EXPECT_TRUE(events->waitFor(1)) << name;
        EXPECT_EQ(events->log.calls().front().rfind(container ? "onContainerAdded" : "onObjectAdded", 0), 0u)
            << events->log.calls().front();
        items_.push_back({handle, container, name, parentId});
        return items_.size() - 1;
    }

    // Makes `item` in `in` now, its report awaited with the round.
    void create(std::size_t in, bool container, const std::string& name) {
        auto events = std::make_shared<CountingItemEvents>();
        auto* parent = dynamic_cast<VTN::ContainerInternal*>(items_[in].handle.get());
        std::shared_ptr<VTN::Item> handle = requireMade(
            container ? std::shared_ptr<VTN::Item>(parent->create(name, events))
                      : std::shared_ptr<VTN::Item>(parent->createObject(name, events, {})),
            name, *events);
        // Its server id is known only once the creation is confirmed; the handle takes it.
        items_.push_back({handle, container, name, 0});
        pendingParents_.emplace_back(items_.size() - 1, in);
        issued_.push_back({"create " + name, events, container ? "onContainerAdded" : "onObjectAdded"});
    }
    void remove(std::size_t item) {
        followsListings(item, "deleteFolder", "<childFolder id='");
        auto events = std::make_shared<CountingItemEvents>();
        onItem(items_[item], [&](auto& i) { i.remove(events); });
        items_[item].removed = true;
        issued_.push_back({"remove " + items_[item].name, events,
                           items_[item].container ? "onContainerRemoved" : "onObjectRemoved"});
    }
    void move(std::size_t item, std::size_t to) {
        followsListings(item, "moveFolder", "<srcChildFolder id='");
        auto events = std::make_shared<CountingItemEvents>();
        onItem(items_[item], [&](auto& i) { i.move(items_[to].handle->id(), events); });
        items_[item].parentId = items_[to].handle->id();
        issued_.push_back({"move " + items_[item].name + " to " + items_[to].name, events,
                           items_[item].container ? "onContainerMoved" : "onObjectMoved"});
    }
    void rename(std::size_t item, const std::string& name) {
        auto events = std::make_shared<CountingItemEvents>();
        onItem(items_[item], [&](auto& i) { i.rename(name, events); });
        issued_.push_back({"rename " + items_[item].name + " to " + name, events,
                           items_[item].container ? "onContainerRenamed" : "onObjectRenamed"});
        items_[item].name = name;
    }
    // A share, access list, publication or raw request made now; its success is awaited with
    // the round.
    void alsoIssued(IssuedElsewhere issued) { elsewhere_.push_back(std::move(issued)); }
    // An object uploaded into `in` now, its content from memory; its report is awaited with
    // the round and carries the new object under its server id.
    std::size_t upload(std::size_t in, const std::string& name) {
        auto content = std::make_shared<std::string>(contentOf(name));
        auto report = std::make_shared<TransferReport>();
        auto* parent = dynamic_cast<VTN::ContainerInternal*>(items_[in].handle.get());
        std::shared_ptr<VTN::Item> handle = parent->upload(
            name, content->size(),
            reinterpret_cast<unsigned char*>(const_cast<char*>(content->data())), report);
        if (handle == nullptr) throw std::runtime_error("the upload of " + name + " gave no object");
        items_.push_back({handle, false, name, 0});
        pendingParents_.emplace_back(items_.size() - 1, in);
        // The content stays while the upload may read it: until the round has its report.
        elsewhere_.push_back({"upload " + name + " into " + items_[in].name,
                              [report, content] { return report->answered.wait(); },
                              [report] { return report->log.size(); },
                              [report] { return report->log.calls().front(); },
                              "onObjectUploaded",
                              [handle] {
                                  return std::vector<std::string>{
                                      "(\"" + std::to_string(handle->id()) + "/"};
                              }});
        return items_.size() - 1;
    }
    // An object uploaded into `in` and confirmed before this returns.
    std::size_t uploaded(std::size_t in, const std::string& name) {
        const std::size_t item = upload(in, name);
        awaitRound();
        return item;
    }
    // Downloads `item` into memory now; its report is awaited with the round and carries the
    // object and the content its upload gave it.
    void download(std::size_t item) {
        auto report = std::make_shared<TransferReport>();
        std::dynamic_pointer_cast<VTN::Object>(items_[item].handle)->download(1u << 20, report);
        const std::uint64_t id = items_[item].handle->id();
        const std::string content = contentOf(items_[item].name);
        elsewhere_.push_back({"download " + items_[item].name,
                              [report] { return report->answered.wait(); },
                              [report] { return report->log.size(); },
                              [report] { return report->log.calls().front(); },
                              "onObjectDownloaded",
                              [id, content] {
                                  return std::vector<std::string>{
                                      "(\"" + std::to_string(id) + "/", ",\"" + content + "\")"};
                              }});
    }
    // Lists the container `item` now; its answer is awaited with the round.
    void list(std::size_t item, VTN::VantrelInternal& hub) {
        listings_.push_back(item);
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub.query(items_[item].handle->id(), events);
        listed_.push_back({"list " + items_[item].name, events});
    }
    void save(std::size_t item, const std::string& value) {
        auto events = std::make_shared<CountingItemEvents>();
        std::dynamic_pointer_cast<VTN::Object>(items_[item].handle)
            ->updateKeyValues(events, {{"round", {value, false}}});
        items_[item].keyValue = value;
        issued_.push_back({"save " + value + " on " + items_[item].name, events, "onMetadataAdded"});
    }

    // Every request of the round reported its success once.
    void awaitRound() {
        for (const Issued& i : issued_) {
            ASSERT_TRUE(i.events->waitFor(1)) << i.what << " never reported";
        }
        NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
        for (const Issued& i : issued_) {
            EXPECT_EQ(i.events->count(), 1u) << i.what;
            const std::string report = i.events->log.calls().front();
            EXPECT_EQ(report.rfind(i.success + "(", 0), 0u) << i.what << ": " << report;
            // A success report carries its item.
            EXPECT_EQ(report.find("\"empty\""), std::string::npos) << i.what << ": " << report;
        }
        issued_.clear();
        // A listing made before its container's removal or move, or an ancestor's, is answered
        // with what the container held.
        for (const auto& [what, events] : listed_) {
            ASSERT_TRUE(events->waitFor(1)) << what << " never reported";
            EXPECT_EQ(events->log.size(), 1u) << what;
            const std::string report = events->log.calls().front();
            EXPECT_EQ(report.rfind("onQueryLoaded(", 0), 0u) << what << ": " << report;
        }
        listed_.clear();
        for (const IssuedElsewhere& i : elsewhere_) {
            ASSERT_TRUE(i.arrived()) << i.what << " never reported";
            EXPECT_EQ(i.count(), 1u) << i.what;
            const std::string report = i.first();
            EXPECT_EQ(report.rfind(i.success + "(", 0), 0u) << i.what << ": " << report;
            if (i.carries) {
                for (const std::string& text : i.carries()) {
                    EXPECT_NE(report.find(text), std::string::npos)
                        << i.what << ": " << report << " lacks " << text;
                }
            }
        }
        elsewhere_.clear();
        for (const auto& [item, in] : pendingParents_) {
            items_[item].parentId = items_[in].handle->id();
        }
        pendingParents_.clear();
        listings_.clear();
    }

    // A listing made before the removal or move of its container, or of one above it, reached
    // the service with all its requests before that change did: `requests` is what the
    // service received since the round's first request. A listing the cache answered sent
    // nothing and is passed over.
    void expectListingsReachedTheServiceFirst(
        const std::vector<vt::testing::RecordedRequest>& requests) {
        for (const ListingThenChange& pair : listingsThenChanges_) {
            const std::string listed = std::to_string(pair.listed);
            const std::string folderPath = "/v1/folders/" + listed;
            std::ptrdiff_t lastOfListing = -1;
            std::ptrdiff_t change = -1;
            for (std::size_t at = 0; at < requests.size(); ++at) {
                const auto& request = requests[at];
                const bool listingGet =
                    request.uri.rfind(folderPath, 0) == 0 &&
                    (request.uri.size() == folderPath.size() ||
                     !std::isdigit(static_cast<unsigned char>(request.uri[folderPath.size()])));
                if (listingGet || (request.soapAction() == "queryFolder" &&
                                   request.body.find("<folder id='" + listed + "'/>") !=
                                       std::string::npos)) {
                    lastOfListing = static_cast<std::ptrdiff_t>(at);
                }
                if (change < 0 && request.soapAction() == pair.action &&
                    request.body.find(pair.change) != std::string::npos) {
                    change = static_cast<std::ptrdiff_t>(at);
                }
            }
            if (lastOfListing >= 0) {
                EXPECT_GE(change, 0) << pair.what << ": the change never reached the service";
                EXPECT_LT(lastOfListing, change) << pair.what;
            }
        }
        listingsThenChanges_.clear();
    }

    // The service's tree below the top, the cache's view of it and the model all agree.
    void expectTheSameTree(const std::set<TreeEntry>& serviceTree) {
        std::set<TreeEntry> modelled;
        for (const Modelled& m : items_) {
            if (reachable(m)) {
                modelled.emplace(m.handle->id(), m.container, m.name, m.parentId);
            }
        }
        EXPECT_EQ(serviceTree, modelled);
        for (const Modelled& m : items_) {
            const std::uint64_t id = m.handle->id();
            EXPECT_FALSE(VTN::ItemInternal::isTemporaryId(id)) << m.name;
            const auto cached = cache_()->getItem(id);
            if (m.removed) {
                EXPECT_EQ(cached, nullptr) << m.name;
                continue;
            }
            if (!reachable(m) || cached == nullptr) continue;
            EXPECT_EQ(cached->name(), m.name);
            EXPECT_EQ(cached->parentId(), m.parentId) << m.name;
            if (!m.keyValue.empty()) {
                const auto document = model_.documentsIn(m.parentId);
                const auto stored = std::find_if(document.begin(), document.end(),
                                                 [&](const auto& d) { return d.id == id; });
                ASSERT_NE(stored, document.end()) << m.name;
                EXPECT_EQ(stored->fields.metadata.count("round"), 1u) << m.name;
                if (stored->fields.metadata.count("round") == 1) {
                    EXPECT_EQ(stored->fields.metadata.at("round").first, m.keyValue) << m.name;
                }
            }
        }
    }

    std::shared_ptr<VTN::Item> handleOf(std::uint64_t id) {
        for (const Modelled& m : items_) {
            if (m.handle->id() == id) return m.handle;
        }
        return cache_()->getItem(id);
    }
    Modelled& operator[](std::size_t index) { return items_[index]; }
    std::size_t size() const { return items_.size(); }

private:
    // Notes that the removal or move of the container `item` about to be made follows each
    // listing of this round of it or of a container inside it; the change's request is the
    // `action` whose `element` names the container.
    void followsListings(std::size_t item, const std::string& action, const std::string& element) {
        if (!items_[item].container) return;
        const std::uint64_t id = items_[item].handle->id();
        for (const std::size_t listed : listings_) {
            for (std::uint64_t up = items_[listed].handle->id(); up != top_ && up != 0;) {
                if (up == id) {
                    listingsThenChanges_.push_back(
                        {items_[listed].handle->id(), action, element + std::to_string(id) + "'",
                         "list " + items_[listed].name + ", then change " + items_[item].name});
                    break;
                }
                const auto found = std::find_if(items_.begin(), items_.end(), [&](const Modelled& m) {
                    return m.handle->id() == up;
                });
                up = found == items_.end() ? 0 : found->parentId;
            }
        }
    }

    bool reachable(const Modelled& m) const {
        if (m.removed) return false;
        for (std::uint64_t up = m.parentId; up != top_;) {
            const auto parent = std::find_if(items_.begin(), items_.end(), [&](const Modelled& p) {
                return p.handle->id() == up;
            });
            if (parent == items_.end() || parent->removed) return false;
            up = parent->parentId;
        }
        return true;
    }

    std::function<std::shared_ptr<VTN::DirectoryCache>()> cache_;
    const vt::testing::StorageModel& model_;
    std::uint64_t top_;
    std::vector<Modelled> items_;
    std::vector<Issued> issued_;
    std::vector<std::pair<std::string, std::shared_ptr<AwaitedQueryEvents>>> listed_;
    std::vector<IssuedElsewhere> elsewhere_;
    std::vector<std::pair<std::size_t, std::size_t>> pendingParents_;  // made item, its container
    struct ListingThenChange {
        std::uint64_t listed;  // the listed container
        std::string action;    // the later change's request
        std::string change;    // and what in its body names the changed container
        std::string what;
    };
    std::vector<std::size_t> listings_;  // the containers listed in this round
    std::vector<ListingThenChange> listingsThenChanges_;
};

// Rounds of related sequences, each issued without waiting and several in one round, against
// a service that answers after random waits. Seeded: a failure names the seed that replays
// the steps (the service's waits, not the threads, follow the seed).
TEST_F(HeldWorkPropertyTest, RelatedRequestsApplyInCallOrder) {
    const auto shares = vt::testing::ShareEndpoints::attach(service(), model().shared_from_this());
    const auto webShares =
        vt::testing::WebShareEndpoints::attach(service(), model().shared_from_this());
    const auto contents = vt::testing::ContentStore::attach(service(), model().shared_from_this());
    // What a raw request asks for: a reading the service answers alike every time.
    service().onRequest(RequestMatch::rest("GET", "/v1/related/probe"),
                        Reply{200, "<probe>as ever</probe>"});
    const std::uint64_t bob = model().addUser(kTenant, "bob", "pw");
    VTN::ShareManager& sharing = *hub().shareManager();
    VTN::PublishManager& publishing = *hub().publishManager();
    const NIMB::AclMap bobReads = {{bob, {1, NIMB::AclScope::User}}};
    // A share, access list or publication of the item `index` of the rounds, made now under
    // the id it shows (a temporary one while its creation is out) and awaited with the round.
    enum class Collaboration { Share, WriteAccess, ReadAccess, Publish };
    const auto collaborate = [&](RelatedWorkRounds& rounds, std::size_t index, Collaboration kind) {
        const Modelled& item = rounds[index];
        const std::uint64_t id = item.handle->id();
        const std::uint64_t parentId = item.handle->parentId();
        const std::string of = " of " + item.name;
        if (kind == Collaboration::Publish) {
            auto published = std::make_shared<RecordingPublishEvents>();
            publishing.publish(id, 1, 3, "", "", published);
            rounds.alsoIssued({"publication" + of, [published] { return published->reported.wait(); },
                               [published] { return published->log.size(); },
                               [published] { return published->log.calls().front(); },
                               "onItemsPublished"});
            return;
        }
        auto events = std::make_shared<RecordingShareDelegate>();
        std::string what;
        std::string success;
        if (kind == Collaboration::Share) {
            sharing.createShare(bob, "", id, events);
            what = "share";
            success = item.container ? "onContainerShared" : "onObjectShared";
        } else if (kind == Collaboration::WriteAccess) {
            sharing.setACL(bobReads, "", item.name, id, parentId, item.container ? 8 : 4, events);
            what = "access list written";
            success = item.container ? "onContainerACLAdded" : "onObjectACLAdded";
        } else {
            sharing.getACL(id, parentId, events, false);
            what = "access list read";
            success = item.container ? "onContainerAclLoaded" : "onObjectAclLoaded";
        }
        rounds.alsoIssued({what + of, [events] { return events->waitForReports(1); },
                           [events] { return events->log.size(); },
                           [events] { return events->log.calls().front(); }, success});
    };
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    const vt::testing::SeedRange seeds = seedsOf(4);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        service().delayAtRandom(seed, std::chrono::milliseconds(12));
        auto topEvents = std::make_shared<CountingItemEvents>();
        const auto top = root->create("related" + std::to_string(seed), topEvents);
        ASSERT_TRUE(topEvents->waitFor(1));
        ASSERT_NE(top, nullptr) << "the seed's container: " << topEvents->log.calls().front();
        RelatedWorkRounds rounds([this] { return cache(); }, model(), top->id());
        int named = 0;
        const auto name = [&](const char* what, bool container) {
            return std::string(what) + std::to_string(seed) + "-" + std::to_string(++named) +
                   (container ? "" : ".txt");
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // The items each sequence works on, confirmed before the round's requests go.
            struct Sequence {
                int kind;
                bool container;
                std::size_t a = 0, b = 0, c = 0, to = 0;
            };
            std::vector<Sequence> sequences;
            for (int i = 0; i < 3; ++i) {
                Sequence q{static_cast<int>(random() % 8), random() % 2 == 0};
                if (q.kind >= 3 && q.kind <= 6) q.container = true;
                q.a = rounds.made(top->id(), q.kind != 2 || q.container, name("a", q.kind != 2 || q.container));
                if (q.kind == 1 || q.kind == 3) {
                    q.b = rounds.made(rounds[q.a].handle->id(), q.container, name("b", q.container));
                }
                if (q.kind == 3) {
                    q.c = rounds.made(rounds[q.b].handle->id(), true, name("c", true));
                }
                if (q.kind == 6) {
                    q.b = rounds.uploaded(q.a, name("d", false));
                }
                if (q.kind == 1 || q.kind == 3 || q.kind == 6) {
                    q.to = rounds.made(top->id(), true, name("to", true));
                }
                sequences.push_back(q);
            }
            if (HasFatalFailure()) return;
            const std::size_t roundStart = service().requestCount();
            for (const Sequence& q : sequences) {
                // Now and then a raw request among them, which names no item and waits for
                // nothing: it only shares the limit of requests out at once.
                if (random() % 3 == 0) {
                    auto answer = std::make_shared<AwaitedAPIEvents>();
                    hub().restRequest("/v1/related/probe", 1, "text/xml", answer);
                    rounds.alsoIssued({"raw request", [answer] { return answer->answered.wait(); },
                                       [answer] { return answer->log.size(); },
                                       [answer] { return answer->log.calls().front(); },
                                       "onAPIRequest",
                                       [] { return std::vector<std::string>{"as ever"}; }});
                }
                switch (q.kind) {
                case 0:  // a creation in A, then A's removal
                    rounds.create(q.a, q.container, name("in", q.container));
                    rounds.remove(q.a);
                    break;
                case 1:  // B moves out of A, then A's removal
                    rounds.move(q.b, q.to);
                    rounds.remove(q.a);
                    break;
                case 4:  // a share and a publication of A, then A's removal
                    collaborate(rounds, q.a, Collaboration::Share);
                    collaborate(rounds, q.a, Collaboration::Publish);
                    rounds.remove(q.a);
                    break;
                case 7: {  // some of a share, an access list written or read and a publication
                           // of an item being made in A; then, one time in two, its rename,
                           // and one time in two its removal
                    rounds.create(q.a, q.container, name("n", q.container));
                    const std::size_t item = rounds.size() - 1;
                    for (const Collaboration kind :
                         {Collaboration::Share, Collaboration::WriteAccess,
                          Collaboration::ReadAccess, Collaboration::Publish}) {
                        if (random() % 2 == 0) collaborate(rounds, item, kind);
                    }
                    if (random() % 2 == 0) rounds.rename(item, name("nr", q.container));
                    if (random() % 2 == 0) rounds.remove(item);
                    break;
                }
                case 3:  // a listing of A, of B inside it or of C inside B, then A's
                         // removal or move
                    rounds.list(random() % 3 == 0 ? q.a : random() % 2 == 0 ? q.b : q.c, hub());
                    if (random() % 2 == 0) {
                        rounds.remove(q.a);
                    } else {
                        rounds.move(q.a, q.to);
                    }
                    break;
                case 5: {  // an upload into A, or into a container being made in A; now
                           // and then the new object's rename; then, one time in two, A's
                           // removal
                    std::size_t into = q.a;
                    if (random() % 2 == 0) {
                        rounds.create(q.a, true, name("c", true));
                        into = rounds.size() - 1;
                    }
                    const std::size_t object = rounds.upload(into, name("u", false));
                    if (random() % 2 == 0) rounds.rename(object, name("ur", false));
                    if (random() % 2 == 0) rounds.remove(q.a);
                    break;
                }
                case 6:  // a download of B in A, then B's rename or removal, or A's removal or
                         // move
                    rounds.download(q.b);
                    switch (random() % 4) {
                    case 0:
                        rounds.rename(q.b, name("dr", false));
                        break;
                    case 1:
                        rounds.remove(q.b);
                        break;
                    case 2:
                        rounds.remove(q.a);
                        break;
                    default:
                        rounds.move(q.a, q.to);
                        break;
                    }
                    break;
                default:  // ten renames and, for an object, ten saves, interleaved;
                          // then, one time in three, the item's removal
                    for (int saves = 0, renames = 0; renames < 10 || (!q.container && saves < 10);) {
                        const bool rename =
                            q.container || saves == 10 || (renames < 10 && random() % 2 == 0);
                        if (rename) {
                            rounds.rename(q.a, name("r", q.container));
                            ++renames;
                        } else {
                            rounds.save(q.a, "v" + std::to_string(++saves));
                        }
                    }
                    if (random() % 3 == 0) rounds.remove(q.a);
                    break;
                }
            }
            rounds.awaitRound();
            if (HasFatalFailure()) return;
            EXPECT_TRUE(hub().queuedOperations().empty());
            std::vector<vt::testing::RecordedRequest> requests = service().requests();
            requests.erase(requests.begin(),
                           requests.begin() + static_cast<std::ptrdiff_t>(roundStart));
            rounds.expectListingsReachedTheServiceFirst(requests);
        }
        service().delayAtRandom(seed, std::chrono::milliseconds(0));
        // A listing's two requests count as one: never more than four out at once.
        EXPECT_LE(service().maxInFlight(), 4u);
        rounds.expectTheSameTree(serviceTree(top->id()));
        EXPECT_TRUE(cache()->temporaryItems().empty());
        expectBookkeepingDrained(hub(), OwnChanges::NeverComeBack);
    }
}

// --- Work about failed creations, and collaboration requests about items being created ---
//
// Each round creates containers and objects (one in three refused by the service, and those
// made inside a refused container fail with it), and races their confirmations with shares,
// access-list reads and writes and publications of them. Then it works on the items whose
// creation failed in earlier rounds: renames, moves, removals, moves into them, creations in
// them and queries of them. Every request reports once; a request about a failed creation
// fails, and one about an item the service made succeeds; nothing is left held; no temporary
// id reaches the service (the local service fails the process on one); and the service's tree
// below the seed's container is the one the reports describe, which the cache holds too.

// One item a failure round made, as the reports describe it.
struct Created {
    enum State { Pending, Exists, Failed };
    std::shared_ptr<VTN::Item> handle;
    bool container = false;
    std::size_t parent = 0;  // index of its container; 0 is the seed's own container
    State state = Pending;
    std::shared_ptr<CountingItemEvents> events;  // of its creation
    std::set<std::string> asked;  // the collaboration requests made about it, one of each
};

// One request of a failure round: how to wait for its report, and what that report was.
struct Ending {
    std::string what;
    std::function<bool()> arrived;
    std::function<std::size_t()> count;
    std::function<std::string()> first;
    std::size_t item = 0;  // the item it is about: its creation decides how it must end
    bool alwaysFails = false;
};

bool isFailureReport(const std::string& report) {
    for (const char* failure : {"onItemError(", "onLoadError(", "onShareError(", "onACLError(",
                                "onPublishError("}) {
        if (report.rfind(failure, 0) == 0) {
            return true;
        }
    }
    return false;
}

template <class Events>
Ending itemEnding(std::string what, const std::shared_ptr<Events>& events, std::size_t item,
                  bool alwaysFails) {
    return {std::move(what), [events] { return events->waitFor(1); },
            [events] { return events->log.size(); },
            [events] { return events->log.calls().front(); }, item, alwaysFails};
}

Ending shareEnding(std::string what, const std::shared_ptr<RecordingShareDelegate>& events,
                   std::size_t item) {
    return {std::move(what), [events] { return events->waitForReports(1); },
            [events] { return events->log.size(); },
            [events] { return events->log.calls().front(); }, item, false};
}

Ending publishEnding(std::string what, const std::shared_ptr<RecordingPublishEvents>& events,
                     std::size_t item) {
    return {std::move(what), [events] { return events->reported.wait(); },
            [events] { return events->log.size(); },
            [events] { return events->log.calls().front(); }, item, false};
}

TEST_F(HeldWorkPropertyTest, WorkAboutFailedOrPendingCreationsEndsOnceAndSendsNoTemporaryId) {
    const auto shares = vt::testing::ShareEndpoints::attach(service(), model().shared_from_this());
    const auto webShares =
        vt::testing::WebShareEndpoints::attach(service(), model().shared_from_this());
    const std::uint64_t bob = model().addUser(kTenant, "bob", "pw");
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    VTN::ShareManager& sharing = *hub().shareManager();
    VTN::PublishManager& publishing = *hub().publishManager();
    const Reply refusal{409, vt::testing::soapFault(409, "Conflict", "refused", "")};
    const NIMB::AclMap bobReads = {{bob, {1, NIMB::AclScope::User}}};
    // Failure lines go to standard output; they are not what this test looks at.
    testing::internal::CaptureStdout();
    const vt::testing::SeedRange seeds = seedsOf(5);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        std::vector<Created> items(1);
        {
            auto events = std::make_shared<CountingItemEvents>();
            items[0].handle = root->create("failures" + std::to_string(seed), events);
            items[0].container = true;
            ASSERT_TRUE(events->waitFor(1));
            ASSERT_NE(items[0].handle, nullptr) << events->log.calls().front();
            items[0].state = Created::Exists;
        }
        int named = 0;
        // A random index of an item that fits; items.size() when none does.
        const auto pick = [&](const std::function<bool(std::size_t, const Created&)>& fits) {
            std::vector<std::size_t> fitting;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (fits(i, items[i])) fitting.push_back(i);
            }
            return fitting.empty() ? items.size() : fitting[random() % fitting.size()];
        };
        for (int round = 0; round < 3; ++round) {
            std::vector<Ending> endings;
            const std::size_t firstOfRound = items.size();
            // Creations, each racing the collaboration requests about it.
            for (int step = 0; step < 8; ++step) {
                const bool creates = step < 2 || random() % 2 == 0;
                if (creates) {
                    const std::size_t parent = pick([](std::size_t, const Created& c) {
                        return c.container && c.state != Created::Failed;
                    });
                    const bool container = random() % 2 == 0;
                    const bool refused = random() % 3 == 0;
                    const std::string name = std::string(refused ? "refused" : "made") +
                                             std::to_string(seed) + "-" +
                                             std::to_string(++named) + (container ? "" : ".txt");
                    if (refused) {
                        service().failWith(
                            RequestMatch::soap(container ? "newFolder" : "createDocument", name),
                            refusal, 1);
                    }
                    auto* in = dynamic_cast<VTN::ContainerInternal*>(items[parent].handle.get());
                    ASSERT_NE(in, nullptr);
                    Created made;
                    made.events = std::make_shared<CountingItemEvents>();
                    made.handle = container ? std::shared_ptr<VTN::Item>(in->create(name, made.events))
                                            : std::shared_ptr<VTN::Item>(
                                                  in->createObject(name, made.events, {}));
                    // Its parent's creation may have failed just now: refused at once, with
                    // its one report made before the call returned.
                    ASSERT_TRUE(made.handle || made.events->count() == 1) << name;
                    if (!made.handle) continue;
                    made.container = container;
                    made.parent = parent;
                    items.push_back(std::move(made));
                    continue;
                }
                const std::size_t about = pick([&](std::size_t i, const Created& c) {
                    return i >= firstOfRound && c.asked.size() < 4;
                });
                if (about == items.size()) continue;
                Created& item = items[about];
                static const char* const kinds[] = {"share", "read acl", "write acl", "publish"};
                std::string kind = kinds[random() % 4];
                if (!item.asked.insert(kind).second) continue;
                const std::uint64_t id = item.handle->id();
                const std::uint64_t parentId = item.handle->parentId();
                const std::string what = kind + " " + item.handle->name();
                if (kind == "publish") {
                    auto events = std::make_shared<RecordingPublishEvents>();
                    publishing.publish(id, 1, 3, "", "", events);
                    endings.push_back(publishEnding(what, events, about));
                    continue;
                }
                auto events = std::make_shared<RecordingShareDelegate>();
                if (kind == "share") {
                    sharing.createShare(bob, "", id, events);
                } else if (kind == "read acl") {
                    sharing.getACL(id, parentId, events, false);
                } else {
                    sharing.setACL(bobReads, "", item.handle->name(), id, parentId,
                                   item.container ? 8 : 4, events);
                }
                endings.push_back(shareEnding(what, events, about));
            }
            for (std::size_t i = firstOfRound; i < items.size(); ++i) {
                ASSERT_TRUE(items[i].events->waitFor(1))
                    << "creation of " << items[i].handle->name() << " never reported";
                const std::string report = items[i].events->log.calls().front();
                items[i].state = isFailureReport(report) ? Created::Failed : Created::Exists;
            }

            // Work about the items whose creation failed in this round or before.
            for (int step = 0; step < 6; ++step) {
                const std::size_t failed =
                    pick([](std::size_t, const Created& c) { return c.state == Created::Failed; });
                if (failed == items.size()) break;
                Created& item = items[failed];
                const std::uint64_t id = item.handle->id();
                const std::string name = item.handle->name();
                auto events = std::make_shared<CountingItemEvents>();
                const auto itemCall = [&](auto&& call) {
                    if (item.container) {
                        call(*std::dynamic_pointer_cast<VTN::Container>(item.handle));
                    } else {
                        call(*std::dynamic_pointer_cast<VTN::Object>(item.handle));
                    }
                };
                const std::uint64_t seedId = items[0].handle->id();
                switch (random() % (item.container ? 6 : 3)) {
                case 0:
                    itemCall([&](auto& it) { it.rename("again" + std::to_string(++named), events); });
                    endings.push_back(itemEnding("rename failed " + name, events, failed, true));
                    break;
                case 1:
                    itemCall([&](auto& it) { it.move(seedId, events); });
                    endings.push_back(itemEnding("move failed " + name, events, failed, true));
                    break;
                case 2:
                    itemCall([&](auto& it) { it.remove(events); });
                    endings.push_back(itemEnding("remove failed " + name, events, failed, true));
                    break;
                case 3: {
                    auto* in = dynamic_cast<VTN::ContainerInternal*>(item.handle.get());
                    in->create("inside" + std::to_string(++named), events);
                    endings.push_back(itemEnding("create in failed " + name, events, failed, true));
                    break;
                }
                case 4: {
                    auto listed = std::make_shared<AwaitedQueryEvents>();
                    hub().query(id, listed);
                    endings.push_back(itemEnding("query failed " + name, listed, failed, true));
                    break;
                }
                default: {
                    // An object the service made moves into the failed container, and stays.
                    const std::size_t object = pick([](std::size_t, const Created& c) {
                        return !c.container && c.state == Created::Exists;
                    });
                    if (object == items.size()) break;
                    auto* moved = dynamic_cast<VTN::ObjectInternal*>(items[object].handle.get());
                    moved->move(id, events);
                    endings.push_back(itemEnding("move into failed " + name, events, failed, true));
                    break;
                }
                }
            }

            for (const Ending& ending : endings) {
                ASSERT_TRUE(ending.arrived()) << ending.what << " never reported; held: "
                                              << hub().queuedOperations().size();
            }
            settle();
            EXPECT_TRUE(hub().queuedOperations().empty());
            for (const Ending& ending : endings) {
                ASSERT_EQ(ending.count(), 1u) << ending.what;
                const std::string report = ending.first();
                const bool mustFail =
                    ending.alwaysFails || items[ending.item].state == Created::Failed;
                EXPECT_EQ(isFailureReport(report), mustFail) << ending.what << ": " << report;
            }
        }

        // The tree the reports describe, by server id.
        std::set<TreeEntry> reported;
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (items[i].state != Created::Exists) continue;
            const std::uint64_t id = items[i].handle->id();
            EXPECT_FALSE(VTN::ItemInternal::isTemporaryId(id)) << items[i].handle->name();
            reported.emplace(id, items[i].container, items[i].handle->name(),
                             items[items[i].parent].handle->id());
        }
        EXPECT_EQ(serviceTree(items[0].handle->id()), reported);
        for (const TreeEntry& entry : reported) {
            const auto cached = cache()->getItem(std::get<0>(entry));
            ASSERT_NE(cached, nullptr) << std::get<2>(entry);
            EXPECT_EQ(cached->name(), std::get<2>(entry));
            EXPECT_EQ(cached->parentId(), std::get<3>(entry)) << cached->name();
        }
        for (const Created& item : items) {
            if (item.state == Created::Failed) {
                EXPECT_EQ(cache()->getItem(item.handle->id()), nullptr) << item.handle->name();
            }
        }
        EXPECT_TRUE(cache()->temporaryItems().empty());
        expectBookkeepingDrained(hub(), OwnChanges::NeverComeBack);
    }
    testing::internal::GetCapturedStdout();
}

// --- Bursts on one item and on the items of one folder -------------------------------------
//
// Many rounds of the sequences an application fires without waiting at one object: ten
// renames and, in most rounds, ten key-value saves, interleaved; and at the objects of one
// folder at once: renames, removals and creations, names freed by a rename or removal taken by
// a later rename or creation. The service answers after random waits. The requests about one
// object must reach the service in call order, and the service, the cache and the calls
// applied in order must agree at the end of every round.
//
// Each round is one seed: VT_HELD_WORK_SEEDS=300 runs three hundred rounds of each.

// The requests that carry one of `marks` (a new name or a saved value, each unique), in the
// order the service received them, as those marks.
std::vector<std::string> arrivalOrder(const std::vector<vt::testing::RecordedRequest>& requests,
                                      const std::vector<std::string>& marks) {
    std::vector<std::string> order;
    for (const auto& request : requests) {
        for (const std::string& mark : marks) {
            if (request.body.find(mark) != std::string::npos) {
                order.push_back(mark);
            }
        }
    }
    return order;
}

TEST_F(HeldWorkPropertyTest, BurstsAtOneObjectReachTheServiceInCallOrder) {
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    auto topEvents = std::make_shared<CountingItemEvents>();
    const auto top = root->create("bursts", topEvents);
    ASSERT_TRUE(topEvents->waitFor(1));
    ASSERT_NE(top, nullptr) << topEvents->log.calls().front();
    RelatedWorkRounds rounds([this] { return cache(); }, model(), top->id());
    const std::size_t object = rounds.made(top->id(), false, "burst.txt");
    const vt::testing::SeedRange seeds = seedsOf(6);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        service().delayAtRandom(seed, std::chrono::milliseconds(1 + random() % 6));
        const bool saves = random() % 4 != 0;
        const std::size_t logged = service().requestCount();
        // Marks no other mark contains: a name or a value and its end.
        std::vector<std::string> called;
        for (int renamed = 0, saved = 0; renamed < 10 || (saves && saved < 10);) {
            if (!saves || saved == 10 || (renamed < 10 && random() % 2 == 0)) {
                const std::string name = "r" + std::to_string(seed) + "-" + std::to_string(++renamed) + ".txt";
                rounds.rename(object, name);
                called.push_back("<newName>" + name + "<");
            } else {
                const std::string value = "s" + std::to_string(seed) + "-" + std::to_string(++saved) + "-";
                rounds.save(object, value);
                called.push_back(value);
            }
        }
        rounds.awaitRound();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(hub().queuedOperations().empty());
        std::vector<vt::testing::RecordedRequest> requests = service().requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(logged));
        EXPECT_EQ(arrivalOrder(requests, called), called);
        rounds.expectTheSameTree(serviceTree(top->id()));
        expectBookkeepingDrained(hub(), OwnChanges::NeverComeBack);
    }
    service().delayAtRandom(0, std::chrono::milliseconds(0));
}

TEST_F(HeldWorkPropertyTest, BurstsAtTheObjectsOfOneFolderLeaveItAsTheCallsInOrder) {
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    const vt::testing::SeedRange seeds = seedsOf(6);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        service().delayAtRandom(seed, std::chrono::milliseconds(1 + random() % 6));
        auto topEvents = std::make_shared<CountingItemEvents>();
        const auto top = root->create("folder-burst" + std::to_string(seed), topEvents);
        ASSERT_TRUE(topEvents->waitFor(1));
        ASSERT_NE(top, nullptr) << topEvents->log.calls().front();
        RelatedWorkRounds rounds([this] { return cache(); }, model(), top->id());
        const std::size_t folder = rounds.made(top->id(), true, "in");
        const std::uint64_t folderId = rounds[folder].handle->id();
        // The live objects of the folder by index, and names they gave up, free to take.
        std::vector<std::size_t> live;
        for (int i = 0; i < 4; ++i) {
            live.push_back(rounds.made(folderId, false, "o" + std::to_string(i) + ".txt"));
        }
        std::vector<std::string> freed;
        int named = 0;
        // Now and then a name an earlier request gave up, so that a later rename or creation
        // in the folder takes what an earlier rename or removal freed.
        const auto nameToTake = [&] {
            if (!freed.empty() && random() % 2 == 0) {
                const std::size_t at = random() % freed.size();
                std::string name = freed[at];
                freed.erase(freed.begin() + static_cast<std::ptrdiff_t>(at));
                return name;
            }
            return "n" + std::to_string(seed) + "-" + std::to_string(++named) + ".txt";
        };
        for (int step = 0; step < 16; ++step) {
            const int kind = static_cast<int>(random() % 6);
            if (kind < 3 && !live.empty()) {
                const std::size_t item = live[random() % live.size()];
                const std::string name = nameToTake();
                freed.push_back(rounds[item].name);
                rounds.rename(item, name);
            } else if (kind == 3 && live.size() > 1) {
                const std::size_t at = random() % live.size();
                freed.push_back(rounds[live[at]].name);
                rounds.remove(live[at]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                rounds.create(folder, false, nameToTake());
                live.push_back(rounds.size() - 1);
            }
        }
        rounds.awaitRound();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(hub().queuedOperations().empty());
        rounds.expectTheSameTree(serviceTree(top->id()));
        EXPECT_TRUE(cache()->temporaryItems().empty());
        expectBookkeepingDrained(hub(), OwnChanges::NeverComeBack);
    }
    service().delayAtRandom(0, std::chrono::milliseconds(0));
}

// --- Group work mixed with item work -----------------------------------------------------
//
// Seeded rounds of group requests issued without waiting, about groups confirmed and groups
// still being made (below one another, some refused by the service), mixed with creations of
// containers in the groups' folders and listings of the groups: renames, removals (which take
// the groups below along), member and role listings, role creations. A request about a group
// whose creation failed, or one above it, fails, answered "Queue Purge" after the failed
// creation's own report; every other one succeeds (so none reached the service before a
// request it must follow: a role made in a group its removal took along would fail). Every
// request reports once; nothing stays held. In the end the service holds each group the
// reports leave, under its last name and below its parent, and none removed; the session
// shows the same groups, and lists them.
//
// VT_HELD_WORK_SEEDS and VT_HELD_WORK_FIRST_SEED choose the seeds, as above.

class HeldWorkGroupsPropertyTest : public GroupSessionTest {};

// One group of a seed, as the calls in order leave it.
struct ModelledGroup {
    std::shared_ptr<VTN::Group> handle;
    std::string name;
    int parent = -1;           // the seed's group it is below; -1 for the seed's own top
    bool refused = false;      // the service refuses its creation
    bool removed = false;      // removed, itself or with a group above
    const CallLog* creation = nullptr;  // its creation's report, when made in a round
};

// One call of a round about a group (or about the group list), and its one report.
struct GroupCall {
    std::string what;
    int group = -1;            // the group it is about; -1 for none
    const CallLog* log = nullptr;
    std::function<bool()> arrived;
    std::string success;       // the report a success makes
    std::function<void()> apply{};
    bool atOnce = false;       // refused at the call, before it returned
};

TEST_F(HeldWorkGroupsPropertyTest, GroupWorkEndsOnceInCallOrderAndLeavesTheServicesGroups) {
    const Reply refusal{404, vt::testing::soapFault(404, "Not Found", "refused", "")};
    VTN::GroupManagerInternal& m = manager();
    const vt::testing::SeedRange seeds = seedsOf(4);
    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        service().delayAtRandom(seed, std::chrono::milliseconds(1 + random() % 6));
        std::vector<ModelledGroup> groups;
        {
            auto made = std::make_shared<RecordingGroupDelegate>();
            const std::string name = "top" + std::to_string(seed);
            auto top = m.createGroup(name, "ann", walkersId(), made, 1, 1);
            ASSERT_TRUE(top);
            ASSERT_TRUE(made->waitForReports(1));
            ASSERT_EQ(made->log.only().rfind("onGroupAdded(", 0), 0u) << made->log.only();
            groups.push_back({top, name});
        }
        int named = 0;
        const auto fresh = [&](const char* what) {
            return std::string(what) + std::to_string(seed) + "-" + std::to_string(++named);
        };
        // Whether `g`'s creation, or one of a group above it, is refused.
        const auto doomed = [&](int g) {
            for (; g >= 0; g = groups[g].parent) {
                if (groups[g].refused) return true;
            }
            return false;
        };
        std::vector<std::shared_ptr<void>> keep;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<GroupCall> calls;
            const auto pickGroup = [&]() -> int {
                std::vector<int> live;
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    if (!groups[g].removed) live.push_back(static_cast<int>(g));
                }
                return live.empty() ? -1 : live[random() % live.size()];
            };
            const auto groupReport = [&](GroupCall& call) {
                auto d = std::make_shared<RecordingGroupDelegate>();
                keep.push_back(d);
                call.log = &d->log;
                call.arrived = [d] { return d->waitForReports(1); };
                return d;
            };
            for (int step = 0; step < 12; ++step) {
                const int g = pickGroup();
                if (g < 0) break;
                const int kind = static_cast<int>(random() % 9);
                GroupCall call;
                call.group = g;
                if (kind <= 1) {  // a group below g, one in four refused
                    const std::string name = fresh(random() % 4 == 0 ? "refused" : "made");
                    const bool refused = name.rfind("refused", 0) == 0;
                    if (refused) {
                        service().failWith(RequestMatch::soap("createGroup", name), refusal, 1);
                    }
                    auto d = groupReport(call);
                    auto made = groups[g].handle->createGroup(name, "ann", d, 1);
                    call.what = "create " + name + " below " + groups[g].name;
                    call.success = "onGroupAdded";
                    if (made == nullptr) {
                        // Refused at the call: its group above failed already.
                        ASSERT_EQ(d->reports(), 1u) << call.what;
                        call.group = g;
                    } else {
                        groups.push_back({made, name, g, refused, false, call.log});
                        call.group = static_cast<int>(groups.size()) - 1;
                    }
                } else if (kind == 2) {
                    const std::string name = fresh("renamed");
                    call.what = "rename " + groups[g].name + " to " + name;
                    call.success = "onGroupRenamed";
                    call.apply = [&groups, g, name] { groups[g].name = name; };
                    groups[g].handle->rename(name, groupReport(call));
                } else if (kind == 3) {
                    if (g == 0) continue;  // the seed's top group stays for the next rounds
                    call.what = "remove " + groups[g].name;
                    call.success = "onGroupRemoved";
                    groups[g].handle->remove(groupReport(call));
                    // Nothing more is asked of it, nor of a group below it, once its removal
                    // is asked for.
                    for (std::size_t below = 0; below < groups.size(); ++below) {
                        for (int up = static_cast<int>(below); up >= 0; up = groups[up].parent) {
                            if (up == g) groups[below].removed = true;
                        }
                    }
                } else if (kind == 4) {
                    call.what = "members of " + groups[g].name;
                    call.success = "onListMembers";
                    groups[g].handle->listMembers(groupReport(call));
                } else if (kind == 5) {
                    call.what = "roles of " + groups[g].name;
                    call.success = "onListRoles";
                    groups[g].handle->listRoles(groupReport(call));
                } else if (kind == 6) {
                    call.what = "role made in " + groups[g].name;
                    call.success = "onRoleCreated";
                    groups[g].handle->createRole(fresh("role"), groupReport(call));
                } else if (kind == 7) {  // a container in the group's folder
                    auto folder = std::dynamic_pointer_cast<VTN::ContainerInternal>(
                        groups[g].handle->groupContainer());
                    ASSERT_NE(folder, nullptr) << groups[g].name;
                    auto events = std::make_shared<CountingItemEvents>();
                    keep.push_back(events);
                    call.what = "container made in the folder of " + groups[g].name;
                    call.success = "onContainerAdded";
                    call.log = &events->log;
                    call.arrived = [events] { return events->waitFor(1); };
                    folder->create(fresh("in"), events);
                } else {
                    call.what = "the groups listed";
                    call.success = "onListGroups";
                    call.group = -1;
                    m.listGroups(groupReport(call));
                }
                call.atOnce = call.log->size() != 0;
                calls.push_back(std::move(call));
            }

            for (const GroupCall& call : calls) {
                ASSERT_TRUE(call.arrived())
                    << call.what << " never reported; held: " << hub().queuedOperations().size();
            }
            settle();
            EXPECT_TRUE(hub().queuedOperations().empty());
            std::ostringstream done;
            for (const GroupCall& call : calls) done << call.what << " -> " << call.log->only() << "\n";
            SCOPED_TRACE(done.str());
            for (const GroupCall& call : calls) {
                ASSERT_EQ(call.log->size(), 1u) << call.what;
                const std::string report = call.log->calls().front();
                const bool mustFail = call.group >= 0 && doomed(call.group);
                if (mustFail) {
                    EXPECT_TRUE(report.rfind("onGroupError(", 0) == 0 ||
                                report.rfind("onItemError(", 0) == 0)
                        << call.what << ": " << report;
                } else {
                    EXPECT_EQ(report.rfind(call.success, 0), 0u) << call.what << ": " << report;
                    if (call.apply) call.apply();
                }
                // A request a failed creation took down reports after that creation.
                for (int up = call.group; mustFail && !call.atOnce && up >= 0;
                     up = groups[up].parent) {
                    const CallLog* cause = groups[up].creation;
                    if (cause == nullptr || cause == call.log || !groups[up].refused) continue;
                    EXPECT_LT(cause->firstStamp(), call.log->firstStamp())
                        << call.what << " reported before the failed creation of "
                        << groups[up].name;
                }
            }
            for (ModelledGroup& group : groups) group.creation = nullptr;
        }

        // The service and the session hold the groups the reports leave.
        auto listed = std::make_shared<RecordingGroupDelegate>();
        m.listGroups(listed);
        ASSERT_TRUE(listed->waitForReports(1));
        std::set<std::uint64_t> listedIds;
        for (const auto& group : listed->groups()) listedIds.insert(group ? group->id() : 0);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const ModelledGroup& group = groups[g];
            const std::uint64_t id = group.handle->id();
            SCOPED_TRACE(group.name + " " + std::to_string(id));
            if (doomed(static_cast<int>(g))) {
                EXPECT_TRUE(VTN::ItemInternal::isTemporaryId(id));
                EXPECT_FALSE(m.cachedGroup(id));
                EXPECT_EQ(listedIds.count(id), 0u);
                continue;
            }
            ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(id));
            const auto atService = this->groups().group(id);
            if (group.removed) {
                EXPECT_FALSE(atService.has_value());
                EXPECT_FALSE(m.cachedGroup(id));
                EXPECT_EQ(listedIds.count(id), 0u);
                continue;
            }
            ASSERT_TRUE(atService.has_value());
            EXPECT_EQ(atService->name, group.name);
            EXPECT_EQ(group.handle->name(), group.name);
            EXPECT_EQ(atService->parentId,
                      group.parent < 0 ? walkersId() : groups[group.parent].handle->id());
            NIMB::Group cached;
            ASSERT_TRUE(m.cachedGroup(id, &cached));
            EXPECT_EQ(cached.name, group.name);
            EXPECT_EQ(listedIds.count(id), 1u);
        }
        if (HasFailure()) return;
        expectBookkeepingDrained(hub(), OwnChanges::NeverComeBack);
    }
    service().delayAtRandom(0, std::chrono::milliseconds(0));
}

}  // namespace
