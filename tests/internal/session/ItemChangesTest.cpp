#include "internal/session/ItemChanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "internal/session/AccountInternal.h"
#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/model/ItemDataEventProtocol.h"
#include "internal/model/PublishManager.h"
#include "internal/model/ShareManager.h"
#include "internal/session/CacheRefusal.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/CurrentCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/queries/FilterInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/VantrelFactory.h"
#include "internal/session/VantrelInternal.h"
#include "Network/AnswerArrival.h"
#include "operations/OperationHandler.h"
#include "records/ItemType.h"
#include "model/DocumentEndpoints.h"
#include "model/EndpointXml.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CountingItemEvents.h"
#include "support/RecordingGroupDelegate.h"
#include "support/RecordingInternalDelegates.h"
#include "support/RecordingQueryEvents.h"
#include "support/RecordingShareDelegate.h"
#include "support/RecordingWebShareDelegates.h"
#include "support/LoggedInSessionFixture.h"
#include "support/Latch.h"
#include "support/WaitBounds.h"

namespace {

using vt::testing::EndpointXml;
using vt::testing::RequestMatch;

// A logged-in session whose service also answers document requests, with helpers that put
// server items into the cache the way a loaded listing would.
class ItemChangesTest : public LoggedInSessionTest {
protected:
    void SetUp() override {
        LoggedInSessionTest::SetUp();
        documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    }

    std::shared_ptr<VTN::ContainerInternal> root() {
        return std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    }

    // A container the server has, cached with its server id.
    std::shared_ptr<VTN::ContainerInternal> serverContainer(std::uint64_t parentId,
                                                            const std::string& name) {
        NIMB::Folder folder(name);
        folder.id = model().addContainer(parentId, name);
        folder.parentId = parentId;
        cache()->addFolder(folder, false);
        auto cached = cache()->getContainerInternal(folder.id);
        cached->idLoaded(true);
        return cached;
    }

    // A document the server has, cached with its server id and listed in `listing`.
    std::shared_ptr<VTN::ObjectInternal> serverObject(std::uint64_t folderId,
                                                      const std::string& name) {
        NIMB::Document document(name);
        document.id = model().addDocument(folderId, {name});
        document.folderId = folderId;
        cache()->addDocument(document, false);
        auto cached = cache()->getObjectInternal(document.id);
        cached->idLoaded(true);
        return cached;
    }

    // A container or a document the server has, cached with its server id.
    std::shared_ptr<VTN::ItemInternal> serverItem(bool container, std::uint64_t parentId,
                                                  const std::string& name) {
        if (container) return serverContainer(parentId, name);
        return serverObject(parentId, name);
    }

    // The cache's listing of a container, made as a query would and filled with `items`,
    // whose total then is their number.
    std::shared_ptr<VTN::QueryResultInternal> listing(
        std::uint64_t containerId, const std::vector<std::shared_ptr<VTN::Item>>& items) {
        VTN::FilterInternal filter;
        filter.setDataId(containerId);
        std::shared_ptr<VTN::QueryResult> result;
        cache()->get(filter, result);
        auto internal = std::dynamic_pointer_cast<VTN::QueryResultInternal>(result);
        for (const auto& item : items) {
            internal->addItem(item, true);
        }
        return internal;
    }

    std::size_t sent(const std::string& action) {
        return service().requestCount(RequestMatch::soap(action));
    }

    // A removal of each kind, carried out or refused.
    struct RemovalCase {
        const char* what;
        bool container;
        bool refused;
    };
    static constexpr RemovalCase kRemovalCases[] = {
        {"a container, carried out", true, false},
        {"an object, carried out", false, false},
        {"a container, refused", true, true},
        {"an object, refused", false, true},
    };

    // This session removes `removed`, and the service answers the removal (or, `refused`,
    // refuses it) while the cache is being cleared: after the clearing has carried the records
    // of removals still out over into the new cache, and before that cache is in place.
    // Returns the removal's report, in.
    std::shared_ptr<CountingItemEvents> removeAnsweredWhileTheCacheIsCleared(
        const std::shared_ptr<VTN::ItemInternal>& removed, bool refused) {
        const auto container = std::dynamic_pointer_cast<VTN::ContainerInternal>(removed);
        const RequestMatch removal = RequestMatch::soap(
            container ? "deleteFolder" : "deleteDocument", std::to_string(removed->id()));
        if (refused) {
            service().failWith(removal, EndpointXml::fault(409, "Conflict", "refused"), 1);
        }
        auto held = service().hold(removal);
        auto events = std::make_shared<CountingItemEvents>();
        if (container) {
            container->remove(events);
        } else {
            std::dynamic_pointer_cast<VTN::ObjectInternal>(removed)->remove(events);
        }
        EXPECT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        EXPECT_EQ(cache()->footprint().removing, 1u);
        answerWhileTheCacheIsCleared(*held, *events);
        EXPECT_EQ(events->log.only().rfind("onItemError(", 0) == 0, refused) << events->log.only();
        return events;
    }

    // The request `held` holds at the service is answered while the cache is being cleared,
    // after the clearing has carried its records and items over and before the new cache is
    // in place; its one report, to `events`, is in.
    void answerWhileTheCacheIsCleared(vt::testing::HeldRequests& held, CountingItemEvents& events) {
        hub().currentCache().setBeforeReplace([&] {
            held.release();
            EXPECT_TRUE(events.waitFor(1));
        });
        EXPECT_TRUE(session()->clearCache());
        hub().currentCache().setBeforeReplace(nullptr);
        EXPECT_EQ(events.count(), 1u);
    }

    // A change a caller makes through a container or an object, as the tables of refused
    // changes below make it.
    using ItemChange = std::function<void(VTN::ItemInternal&, std::uint64_t destination,
                                          std::shared_ptr<VTN::ItemEventProtocol>)>;
    static ItemChange moveInto() {
        return [](VTN::ItemInternal& i, std::uint64_t to, auto d) {
            if (auto* container = dynamic_cast<VTN::ContainerInternal*>(&i)) {
                container->move(to, d);
            } else {
                dynamic_cast<VTN::ObjectInternal&>(i).move(to, d);
            }
        };
    }
    static ItemChange renameTo(const std::string& name) {
        return [name](VTN::ItemInternal& i, std::uint64_t, auto d) {
            if (auto* container = dynamic_cast<VTN::ContainerInternal*>(&i)) {
                container->rename(name, d);
            } else {
                dynamic_cast<VTN::ObjectInternal&>(i).rename(name, d);
            }
        };
    }
    static ItemChange removal() {
        return [](VTN::ItemInternal& i, std::uint64_t, auto d) {
            if (auto* container = dynamic_cast<VTN::ContainerInternal*>(&i)) {
                container->remove(d);
            } else {
                dynamic_cast<VTN::ObjectInternal&>(i).remove(d);
            }
        };
    }
    static ItemChange keyValuesSaved() {
        return [](VTN::ItemInternal& i, std::uint64_t, auto d) {
            dynamic_cast<VTN::ObjectInternal&>(i).updateKeyValues(d, {{"colour", {"red", true}}});
        };
    }
    // A row of the tables of refused changes: the change, and the action the service refuses.
    struct RefusedChange {
        const char* what;
        const char* action;
        bool container;
        ItemChange change;
    };

    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
};

std::string item(std::uint64_t id, std::uint64_t parentId, const std::string& name) {
    return std::to_string(id) + "/" + std::to_string(parentId) + "/" + name;
}

// An object is cached with a temporary id at once, and confirmed under the server's id with
// its one report; removing it takes it out of the cache and off the server, with one report.
TEST_F(ItemChangesTest, AnObjectIsCreatedAndRemovedEndToEnd) {
    // Held at the service, so that what the call leaves can be seen before the answer comes.
    auto held = service().hold(RequestMatch::soap("createDocument", "a.txt"));
    auto created = std::make_shared<CountingItemEvents>();
    auto object = root()->createObject("a.txt", created, {{"colour", {"red", true}}});
    ASSERT_NE(object, nullptr);
    const std::uint64_t temporaryId = object->id();
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_FALSE(object->idLoaded());
    EXPECT_EQ(cache()->getObject(temporaryId), object);
    held->release();

    ASSERT_TRUE(created->waitFor(1));
    const auto stored = model().documentsIn(homeId());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].fields.name, "a.txt");
    EXPECT_EQ(stored[0].fields.metadata.at("colour").first, "red");
    EXPECT_EQ(created->log.only(),
              "onObjectAdded(\"" + item(stored[0].id, homeId(), "a.txt") + "\")");
    EXPECT_EQ(created->lastItem(), object) << "the caller's object is the one confirmed";
    EXPECT_TRUE(object->idLoaded());
    EXPECT_EQ(cache()->getObject(stored[0].id), object);
    EXPECT_EQ(cache()->getObject(temporaryId), nullptr);

    auto removed = std::make_shared<CountingItemEvents>();
    object->remove(removed);
    ASSERT_TRUE(removed->waitFor(1));
    EXPECT_EQ(removed->log.only(),
              "onObjectRemoved(" + std::to_string(stored[0].id) + ",\"a.txt\")");
    EXPECT_EQ(cache()->getObject(stored[0].id), nullptr);
    EXPECT_TRUE(model().documentsIn(homeId()).empty());
    EXPECT_EQ(created->count(), 1u);
}

// A refused creation takes the object out of the cache again; a creation that found an
// object of that name already cached leaves that object where it is (it is the server's).
TEST_F(ItemChangesTest, AFailedCreationLeavesTheCacheAsItWas) {
    const auto existing = serverObject(homeId(), "taken.txt");
    struct Case {
        const char* what;
        const char* name;
        bool findsTheExistingObject;
    } cases[] = {
        {"a new name", "fresh.txt", false},
        {"the name of a cached object", "taken.txt", true},
    };
    service().failWith(RequestMatch::soap("createDocument"),
                       EndpointXml::fault(409, "Conflict", "refused"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto events = std::make_shared<CountingItemEvents>();
        auto object = root()->createObject(c.name, events, {});
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object == existing, c.findsTheExistingObject);
        const std::string before = CountingItemEvents::describe(object);
        ASSERT_TRUE(events->waitFor(1));
        EXPECT_EQ(events->log.only().rfind("onItemError(\"" + before + "\",4,409,", 0), 0u)
            << events->log.only();
        EXPECT_EQ(cache()->getObject(object->id()) == object, c.findsTheExistingObject);
    }
    EXPECT_EQ(cache()->getObject(existing->id()), existing);
}

// A creation inside a container the cache does not hold: when the container has a server id
// (a handle kept across a cleared cache, say) the request needs nothing of the cache and goes,
// and its answer is its one report; when the id is temporary nothing could ever release it,
// so the queue answers it at once as it answers any request awaiting an id no creation of this
// session stands behind: not sent, and not left in the cache.
TEST_F(ItemChangesTest, ACreationInAnUncachedContainerGoesOnlyWhenTheContainerHasAServerId) {
    const struct Case {
        const char* what;
        std::uint64_t id;
        bool sent;
    } cases[] = {
        {"server id", 987654, true},
        {"temporary id", VTN::ItemInternal::nextId(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(c.id);
        auto stranger = std::make_shared<VTN::ContainerInternal>(&hub());
        stranger->id(c.id);
        stranger->name("elsewhere");
        stranger->type(VTN::ItemType::Container);
        stranger->idLoaded(!VTN::ItemInternal::isTemporaryId(c.id));
        const std::size_t sentBefore = sent("createDocument") + sent("newFolder");

        auto objectEvents = std::make_shared<CountingItemEvents>();
        const auto object = stranger->createObject("x.txt", objectEvents, {});
        auto containerEvents = std::make_shared<CountingItemEvents>();
        const auto container = stranger->create("inner", containerEvents);
        ASSERT_TRUE(objectEvents->waitFor(1));
        ASSERT_TRUE(containerEvents->waitFor(1));
        settle();
        EXPECT_EQ(objectEvents->count(), 1u);
        EXPECT_EQ(containerEvents->count(), 1u);
        EXPECT_EQ(sent("createDocument") + sent("newFolder") - sentBefore, c.sent ? 2u : 0u);
        EXPECT_EQ(objectEvents->log.calls().at(0).find("onItemError("), 0u);
        EXPECT_EQ(containerEvents->log.calls().at(0).find("onItemError("), 0u);
        EXPECT_TRUE(cache()->getChildren(c.id).empty());
        EXPECT_TRUE(hub().queuedOperations().empty());
        if (c.sent) {
            continue;
        }
        // The queue's own refusal of work it could never send, as for every other request.
        for (const auto& events : {objectEvents, containerEvents}) {
            EXPECT_NE(events->log.calls().at(0).find(
                          ",0,\"Queue Purge\",\"Dependant item failed, clearing Document operation\")"),
                      std::string::npos)
                << events->log.calls().at(0);
        }
        ASSERT_NE(object, nullptr);
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(cache()->getObject(object->id()), nullptr);
        EXPECT_EQ(cache()->getContainer(container->id()), nullptr);
    }
}

// A request's record made from a snapshot taken as its object's creation was confirmed, and
// stored just after the confirmation re-keyed the records, still names the temporary id. Its
// answer, success or refusal, is about the object under its server id all the same.
TEST_F(ItemChangesTest, AnAnswerWhoseRecordStillNamesAConfirmedTemporaryIdFindsItsObject) {
    auto created = std::make_shared<CountingItemEvents>();
    auto object = root()->createObject("made.txt", created, {});
    ASSERT_NE(object, nullptr);
    // The snapshot and the record, as the rename call makes them before the confirmation.
    const auto snapshot = std::make_shared<VTN::ObjectInternal>(*object, nullptr);
    ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(snapshot->id()));
    ASSERT_TRUE(created->waitFor(1));
    ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(object->id()));

    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "success" : "refusal");
        const std::uint64_t operationId = NIMB::OperationHandler::createId();
        VTN::Change change(snapshot->parentId(), operationId, VTN::Change::kRename,
                           VTN::Change::kPending,
                           std::make_shared<VTN::ObjectInternal>(*snapshot, nullptr));
        auto renamed = std::make_shared<CountingItemEvents>();
        change.itemDelegate = renamed;
        hub().changeManager().addChange(operationId, change);
        if (succeeds) {
            hub().onDocumentRenamed(operationId, 0);
        } else {
            testing::internal::CaptureStdout();
            hub().onItemError(operationId, 4, VTN::Change::kRename, 3, 409, "Document exists", "taken");
            testing::internal::GetCapturedStdout();
        }
        ASSERT_TRUE(renamed->waitFor(1));
        const std::string expected = succeeds ? "onObjectRenamed(" : "onItemError(";
        EXPECT_EQ(renamed->log.only().rfind(expected + "\"" + std::to_string(object->id()) + "/", 0),
                  0u)
            << renamed->log.only();
        EXPECT_EQ(cache()->getObject(object->id()), object);
    }
}

// The line every failed item request writes, then nothing more for an answer nobody waits
// for (its operation id has no record).
TEST_F(ItemChangesTest, AFailureWritesItsLineAndAnAnswerWithoutARecordIsDropped) {
    testing::internal::CaptureStdout();
    hub().onItemError(42, 4, 0, 3, 404, "Not Found", "gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nVTN::VantrelInternal::onItemError 1.1 operationId: 42, reason: Not Found, "
              "message: gone\n");

    const std::size_t items = cache()->itemsSize();
    NIMB::Document document("ghost");
    document.id = 77;
    hub().onFolderAdded(43, 0, 77);
    hub().onDocumentAdded(44, 0, document);
    hub().onFolderRemoved(45, 0);
    EXPECT_EQ(cache()->itemsSize(), items);
    EXPECT_EQ(cache()->getObject(77), nullptr);
}

// A confirmation without the server's id is a failure: the item leaves the cache as for any
// refused creation and nothing is re-keyed to 0.
TEST_F(ItemChangesTest, AConfirmationCarryingIdZeroIsAFailure) {
    struct Case {
        const char* what;
        bool folder;
    } cases[] = {{"a folder", true}, {"a document", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<VTN::ItemInternal> local;
        std::shared_ptr<VTN::Item> snapshot;
        if (c.folder) {
            auto container = std::make_shared<VTN::ContainerInternal>(&hub());
            container->type(VTN::ItemType::Container);
            local = container;
        } else {
            auto object = std::make_shared<VTN::ObjectInternal>(&hub());
            object->type(VTN::ItemType::Object);
            local = object;
        }
        local->id(VTN::ItemInternal::nextId());
        local->parentId(homeId());
        local->name("pending");
        cache()->cacheItemPtr(std::dynamic_pointer_cast<VTN::Item>(local));
        if (c.folder) {
            snapshot = std::make_shared<VTN::ContainerInternal>(
                dynamic_cast<VTN::Container&>(*local), nullptr);
        } else {
            snapshot = std::make_shared<VTN::ObjectInternal>(dynamic_cast<VTN::Object&>(*local),
                                                             nullptr);
        }
        auto events = std::make_shared<CountingItemEvents>();
        VTN::Change change(homeId(), 9001, VTN::Change::kCreate, VTN::Change::kPending,
                           snapshot);
        change.itemDelegate = events;
        change.makesItsItem = true;  // as a creation's record says
        hub().changeManager().addChange(9001, change);

        testing::internal::CaptureStdout();
        if (c.folder) {
            hub().onFolderAdded(9001, 0, 0);
        } else {
            NIMB::Document document("pending");
            hub().onDocumentAdded(9001, 0, document);
        }
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(events->count(), 1u);
        EXPECT_EQ(events->log.only().find("onItemError("), 0u) << events->log.only();
        EXPECT_NE(events->log.only().find(",500,\"Server Error\","), std::string::npos);
        EXPECT_EQ(cache()->getItem(local->id()), nullptr);
        EXPECT_EQ(cache()->getItem(0), nullptr);
    }
}

// The container named as the root may not be moved, removed, renamed or restored: one
// refusal each, nothing recorded or sent, an empty result. An object is no container: no
// result and no report.
TEST_F(ItemChangesTest, TheRootIsRefusedItsChangesAndAnObjectIsNoContainer) {
    struct Case {
        std::uint32_t code;
        const char* message;
        std::uint32_t refusal;
    } cases[] = {{VTN::Change::kMove, "Move not allowed!", 1},
                 {VTN::Change::kRemove, "Remove not allowed!", 2},
                 {VTN::Change::kRename, "Rename not allowed!", 3},
                 {VTN::Change::kRestore, "Restore not allowed!", 4}};
    const auto home = root();
    settle();  // what the log-in and earlier steps sent is not counted
    const std::size_t requests = service().requestCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto events = std::make_shared<CountingItemEvents>();
        EXPECT_EQ(hub().changeItem(*home, *home, c.code, events), nullptr);
        EXPECT_EQ(events->log.only(), "onItemError(\"" + item(homeId(), home->parentId(),
                                                                "rootContainer") +
                                          "\",8," + std::to_string(c.refusal) +
                                          ",\"Error\",\"" + c.message + "\")");
        EXPECT_EQ(events->lastItem(), home);
    }
    auto object = serverObject(homeId(), "plain.txt");
    auto events = std::make_shared<CountingItemEvents>();
    EXPECT_EQ(hub().changeItem(*object, *home, VTN::Change::kRename, events), nullptr);
    EXPECT_EQ(events->count(), 0u);
    EXPECT_EQ(service().requestCount(), requests);
}

// A container through its whole life, each step with one report and the server's state.
TEST_F(ItemChangesTest, AContainerIsCreatedRenamedMovedRemovedAndRestoredEndToEnd) {
    const auto destination = serverContainer(homeId(), "destination");
    auto events = std::make_shared<CountingItemEvents>();
    auto container = root()->create("box", events);
    ASSERT_NE(container, nullptr);
    EXPECT_FALSE(container->idLoaded());
    ASSERT_TRUE(events->waitFor(1));
    const auto children = model().children(homeId());
    const auto box = std::find_if(children.begin(), children.end(),
                                  [](const auto& view) { return view.name == "box"; });
    ASSERT_NE(box, children.end());
    const std::uint64_t id = box->id;
    EXPECT_EQ(events->log.calls().at(0), "onContainerAdded(\"" + item(id, homeId(), "box") + "\")");
    EXPECT_EQ(cache()->getContainer(id), container);
    EXPECT_TRUE(container->idLoaded());

    auto internal = std::dynamic_pointer_cast<VTN::ContainerInternal>(container);
    internal->rename("crate", events);
    ASSERT_TRUE(events->waitFor(2));
    EXPECT_EQ(events->log.calls().at(1), "onContainerRenamed(\"" + item(id, homeId(), "crate") + "\")");
    EXPECT_EQ(model().container(id)->name, "crate");

    internal->move(destination->id(), events);
    ASSERT_TRUE(events->waitFor(3));
    EXPECT_EQ(events->log.calls().at(2),
              "onContainerMoved(\"" + item(id, destination->id(), "crate") + "\")");
    EXPECT_EQ(model().container(id)->parentId, destination->id());

    internal->remove(events);
    ASSERT_TRUE(events->waitFor(4));
    EXPECT_EQ(events->log.calls().at(3), "onContainerRemoved(" + std::to_string(id) + ",\"crate\")");
    EXPECT_TRUE(model().container(id)->deleted);
    EXPECT_EQ(cache()->getContainer(id), nullptr);

    internal->restore(events);
    ASSERT_TRUE(events->waitFor(5));
    EXPECT_EQ(events->log.calls().at(4), "onContainerRestored(\"empty\")");
    EXPECT_FALSE(model().container(id)->deleted);
    EXPECT_EQ(events->count(), 5u);
}

// The answer to a creation may land before the call that made it returns: the call still
// hands back the new item, which carries its server id by then.
TEST_F(ItemChangesTest, ACreationAnsweredBeforeItsCallReturnsHandsBackItsItem) {
    for (const bool container : {true, false}) {
        SCOPED_TRACE(container ? "container" : "object");
        auto events = std::make_shared<CountingItemEvents>();
        hub().queuedOperations().setHandedOverHook([&] { events->waitFor(1); });
        const std::string name = container ? "answered first" : "answered first.txt";
        const std::shared_ptr<VTN::Item> made =
            container ? std::shared_ptr<VTN::Item>(root()->create(name, events))
                      : std::shared_ptr<VTN::Item>(root()->createObject(name, events, {}));
        hub().queuedOperations().setHandedOverHook(nullptr);
        ASSERT_TRUE(events->waitFor(1));
        EXPECT_EQ(events->log.calls().front().rfind(container ? "onContainerAdded("
                                                              : "onObjectAdded(", 0),
                  0u)
            << events->log.calls().front();
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(VTN::ItemInternal::isTemporaryId(made->id()));
        EXPECT_EQ(cache()->getItem(made->id()).get(), made.get());
    }
}

// A handle the cache let go when it was cleared misses the confirmations that come after:
// moved into a container still being created, it keeps that container's temporary id. Used
// again, it goes back into the cache under the server id the service gave that container.
TEST_F(ItemChangesTest, AHandleBackInTheCacheCarriesTheServerIdsConfirmedWhileItWasOut) {
    for (const bool container : {true, false}) {
        SCOPED_TRACE(container ? "container" : "object");
        const std::string suffix = container ? "" : ".txt";
        const std::shared_ptr<VTN::ItemInternal> moved =
            container ? std::shared_ptr<VTN::ItemInternal>(serverContainer(homeId(), "out" + suffix))
                      : std::shared_ptr<VTN::ItemInternal>(serverObject(homeId(), "out" + suffix));
        const std::string newName = container ? "new home" : "new home of an object";
        auto held = service().hold(RequestMatch::soap("newFolder", newName));
        auto created = std::make_shared<CountingItemEvents>();
        const auto destination = root()->create(newName, created);
        ASSERT_NE(destination, nullptr);
        const std::uint64_t temporaryId = destination->id();
        ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(temporaryId));
        auto movedEvents = std::make_shared<CountingItemEvents>();
        if (container) {
            std::dynamic_pointer_cast<VTN::ContainerInternal>(moved)->move(temporaryId, movedEvents);
        } else {
            std::dynamic_pointer_cast<VTN::ObjectInternal>(moved)->move(temporaryId, movedEvents);
        }
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        ASSERT_TRUE(session()->clearCache());
        held->release();
        ASSERT_TRUE(created->waitFor(1));
        ASSERT_TRUE(movedEvents->waitFor(1));
        const std::uint64_t serverId = destination->id();
        ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(serverId));

        auto renamed = std::make_shared<CountingItemEvents>();
        const std::string renamedTo = "renamed" + suffix;
        if (container) {
            std::dynamic_pointer_cast<VTN::ContainerInternal>(moved)->rename(renamedTo, renamed);
        } else {
            std::dynamic_pointer_cast<VTN::ObjectInternal>(moved)->rename(renamedTo, renamed);
        }
        ASSERT_TRUE(renamed->waitFor(1));
        EXPECT_EQ(renamed->log.only().rfind(container ? "onContainerRenamed(" : "onObjectRenamed(", 0),
                  0u)
            << renamed->log.only();
        const auto cached = cache()->getItem(moved->id());
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->parentId(), serverId);
        EXPECT_EQ(cached->name(), renamedTo);
    }
}

// The service answers a creation while the cache is being cleared: after the clearing has
// carried the new item, still under its temporary id, over into the new cache, and before that
// cache is in place. The new cache holds the item as the answer left it: confirmed, under its
// server id; refused, not at all. Nothing stays under a temporary id.
TEST_F(ItemChangesTest, ACreationAnsweredWhileTheCacheIsClearedLeavesTheNewCacheAsTheAnswerSays) {
    struct Case {
        const char* what;
        bool container;
        bool refused;
    } cases[] = {
        {"a container, confirmed", true, false},
        {"an object, confirmed", false, false},
        {"a container, refused", true, true},
        {"an object, refused", false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "made" + std::to_string(++round) + (c.container ? "" : ".txt");
        const RequestMatch creation =
            RequestMatch::soap(c.container ? "newFolder" : "createDocument", name);
        if (c.refused) {
            service().failWith(creation, EndpointXml::fault(409, "Conflict", "refused"), 1);
        }
        auto held = service().hold(creation);
        auto events = std::make_shared<CountingItemEvents>();
        const std::shared_ptr<VTN::Item> made =
            c.container ? std::shared_ptr<VTN::Item>(root()->create(name, events))
                        : std::shared_ptr<VTN::Item>(root()->createObject(name, events, {}));
        ASSERT_NE(made, nullptr);
        const std::uint64_t temporaryId = made->id();
        ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(temporaryId));
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

        ASSERT_NO_FATAL_FAILURE(answerWhileTheCacheIsCleared(*held, *events));
        ASSERT_EQ(events->count(), 1u);
        const std::string report = events->log.only();
        if (c.refused) {
            EXPECT_EQ(report.rfind("onItemError(", 0), 0u) << report;
            EXPECT_EQ(cache()->getItem(made->id()), nullptr);
        } else {
            EXPECT_EQ(report.rfind(c.container ? "onContainerAdded(" : "onObjectAdded(", 0), 0u)
                << report;
            ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(made->id()));
            EXPECT_EQ(cache()->getItem(made->id()).get(), made.get());
        }
        EXPECT_EQ(cache()->getItem(temporaryId), nullptr);
        EXPECT_TRUE(cache()->temporaryItems().empty());
    }
}

// The service answers a removal while the cache is being cleared: after the clearing has
// carried the records of removals still out over into the new cache, and before that cache is
// in place. Carried out or refused, that removal is out no more in the new cache either: it
// neither holds the item out of listings nor keeps a record that nothing will end.
TEST_F(ItemChangesTest, ARemovalAnsweredWhileTheCacheIsClearedIsOutNoMoreInTheNewCache) {
    int round = 0;
    for (const RemovalCase& c : kRemovalCases) {
        SCOPED_TRACE(c.what);
        const std::string name = "gone" + std::to_string(++round) + (c.container ? "" : ".txt");
        const auto removed = serverItem(c.container, homeId(), name);
        ASSERT_NO_FATAL_FAILURE(removeAnsweredWhileTheCacheIsCleared(removed, c.refused));
        EXPECT_EQ(cache()->footprint().removing, 0u);
        EXPECT_FALSE(cache()->removalOut(removed->id()));
    }
}

// A listing of a container is read by the service before this session removes an item there,
// and the removal is answered while the cache is being cleared, before the new cache is in
// place; the listing's answer lands in the new cache. It lists the item only if the removal
// was refused, as the service holds it, and so does the listing asked again.
TEST_F(ItemChangesTest, AListingReadBeforeARemovalAnsweredWhileTheCacheIsClearedListsAsTheServiceHolds) {
    int round = 0;
    for (const RemovalCase& c : kRemovalCases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++round);
        const auto into = serverContainer(homeId(), "around " + tag);
        const auto removed = serverItem(c.container, into->id(), "gone" + tag + (c.container ? "" : ".txt"));
        auto listed = service().holdAnswer(
            RequestMatch::rest("GET", "/v1/folders/" + std::to_string(into->id()) + "/"));
        auto answered = std::make_shared<AwaitedQueryEvents>();
        hub().query(into->id(), VTN::Filter(), answered);
        ASSERT_TRUE(listed->waitForHeld(1, Latch::kGenerousTimeout));
        ASSERT_NO_FATAL_FAILURE(removeAnsweredWhileTheCacheIsCleared(removed, c.refused));
        listed->release();
        ASSERT_TRUE(answered->waitFor(1));

        EXPECT_EQ(answered->lastResult()->containsItem(removed->id()), c.refused);
        EXPECT_EQ(answered->lastResult()->totalCount(), c.refused ? 1u : 0u);
        auto again = std::make_shared<AwaitedQueryEvents>();
        hub().query(into->id(), VTN::Filter(), again);
        ASSERT_TRUE(again->waitFor(1));
        EXPECT_EQ(again->lastResult()->containsItem(removed->id()), c.refused);
        EXPECT_EQ(again->lastResult()->totalCount(), c.refused ? 1u : 0u);
        EXPECT_EQ(cache()->footprint().removing, 0u);
        service().clearScripts();
    }
}

// A first listing of a container is read by the service before this session's change brings
// an item there (a move or a creation), and the cache is cleared while the listing's answer is
// out, the change answered before the clearing or after it. The answer lands in the new cache,
// which lists the item there as the service holds it, and so does its listing asked again.
TEST_F(ItemChangesTest, AListingReadBeforeAChangeAndAnsweredAcrossAClearingListsTheItem) {
    using Change = std::function<std::shared_ptr<VTN::Item>(
        const std::shared_ptr<VTN::ContainerInternal>& into, std::shared_ptr<VTN::ItemEventProtocol>)>;
    const Change moveObject = [this](const auto& into, auto d) {
        const auto moved = serverObject(homeId(), "moved.txt");
        moved->move(into->id(), d);
        return std::shared_ptr<VTN::Item>(moved);
    };
    const Change moveContainer = [this](const auto& into, auto d) {
        const auto moved = serverContainer(homeId(), "moved");
        moved->move(into->id(), d);
        return std::shared_ptr<VTN::Item>(moved);
    };
    const Change createObject = [](const auto& into, auto d) {
        return std::shared_ptr<VTN::Item>(into->createObject("made.txt", d, {}));
    };
    const Change createContainer = [](const auto& into, auto d) {
        return std::shared_ptr<VTN::Item>(into->create("made", d));
    };
    struct Case {
        const char* what;
        const char* action;
        Change change;
    } cases[] = {
        {"an object moved in", "moveDocument", moveObject},
        {"a container moved in", "moveFolder", moveContainer},
        {"an object made", "createDocument", createObject},
        {"a container made", "newFolder", createContainer},
    };
    int round = 0;
    for (const Case& c : cases) {
        for (const bool answeredBeforeTheClearing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (answeredBeforeTheClearing ? ", answered before the clearing"
                                                    : ", answered after the clearing"));
            const auto into = serverContainer(homeId(), "into" + std::to_string(++round));
            auto listed = service().holdAnswer(
                RequestMatch::rest("GET", "/v1/folders/" + std::to_string(into->id()) + "/"));
            auto answered = std::make_shared<AwaitedQueryEvents>();
            hub().query(into->id(), VTN::Filter(), answered);
            ASSERT_TRUE(listed->waitForHeld(1, Latch::kGenerousTimeout));

            auto changeHeld = service().hold(RequestMatch::soap(c.action));
            auto events = std::make_shared<CountingItemEvents>();
            const std::shared_ptr<VTN::Item> item = c.change(into, events);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(changeHeld->waitForHeld(1, Latch::kGenerousTimeout));
            if (answeredBeforeTheClearing) {
                changeHeld->release();
                ASSERT_TRUE(events->waitFor(1));
                ASSERT_TRUE(session()->clearCache());
            } else {
                ASSERT_TRUE(session()->clearCache());
                changeHeld->release();
                ASSERT_TRUE(events->waitFor(1));
            }
            ASSERT_EQ(events->log.only().find("Error"), std::string::npos) << events->log.only();
            listed->release();
            ASSERT_TRUE(answered->waitFor(1));

            const std::uint64_t id = item->id();
            ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(id));
            const bool atTheService = model().document(id).has_value()
                                          ? model().document(id)->folderId == into->id()
                                          : model().container(id)->parentId == into->id();
            ASSERT_TRUE(atTheService);
            EXPECT_TRUE(answered->lastResult()->containsItem(id));
            EXPECT_EQ(answered->lastResult()->totalCount(), 1u);
            const auto cached = cache()->getItem(id);
            ASSERT_NE(cached, nullptr);
            EXPECT_EQ(cached->parentId(), into->id());
            auto again = std::make_shared<AwaitedQueryEvents>();
            hub().query(into->id(), VTN::Filter(), again);
            ASSERT_TRUE(again->waitFor(1));
            EXPECT_TRUE(again->lastResult()->containsItem(id));
            EXPECT_EQ(again->lastResult()->totalCount(), 1u);
            service().clearScripts();
        }
    }
}

// A first listing of a container is read by the service before this session renames an item
// there or saves its key values, and the cache is cleared while the change waits: the change
// is answered into a cache that no longer holds the item (its report says so), then the
// listing. The listing shows the item as the service holds it, and so does the listing asked
// again. (This session hears no pushed changes: the answer is all it learns.)
TEST_F(ItemChangesTest, AListingReadBeforeAChangeAnsweredAfterAClearingShowsTheChange) {
    using Change = std::function<void(VTN::ItemInternal&, std::shared_ptr<VTN::ItemEventProtocol>)>;
    struct Case {
        const char* what;
        bool container;
        const char* action;
        Change change;
        const char* stored;  // the item's name and key values at the service afterwards
    } cases[] = {
        {"an object renamed", false, "renameDocument",
         [](VTN::ItemInternal& i, auto d) { dynamic_cast<VTN::ObjectInternal&>(i).rename("renamed.txt", d); },
         "renamed.txt"},
        {"a container renamed", true, "modifyFolder",
         [](VTN::ItemInternal& i, auto d) { dynamic_cast<VTN::ContainerInternal&>(i).rename("renamed", d); },
         "renamed"},
        {"an object's key values saved", false, "saveMetadata",
         [](VTN::ItemInternal& i, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).updateKeyValues(d, {{"colour", {"red", true}}});
         },
         "item.txt/colour=red"},
    };
    // What a listing shows of an item, as the service's model would.
    const auto shown = [](const VTN::Item& item) {
        std::string fields = item.name();
        if (const auto* object = dynamic_cast<const VTN::ObjectInternal*>(&item)) {
            for (const auto& [key, value] : object->keyValues()) fields += "/" + key + "=" + value.first;
        }
        return fields;
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto into = serverContainer(homeId(), "into " + std::to_string(++round));
        const auto item = serverItem(c.container, into->id(), c.container ? "item" : "item.txt");
        // The step of the listing that reads the item, read before the change.
        auto listed = service().holdAnswer(
            c.container ? RequestMatch::rest("GET", "/v1/folders/" + std::to_string(into->id()) + "/")
                        : RequestMatch::soap("queryFolder", "<folder id='" + std::to_string(into->id()) + "'/>"));
        auto answered = std::make_shared<AwaitedQueryEvents>();
        hub().query(into->id(), VTN::Filter(), answered);
        ASSERT_TRUE(listed->waitForHeld(1, Latch::kGenerousTimeout));

        auto changeHeld = service().hold(RequestMatch::soap(c.action));
        auto events = std::make_shared<CountingItemEvents>();
        c.change(*item, events);
        ASSERT_TRUE(changeHeld->waitForHeld(1, Latch::kGenerousTimeout));
        ASSERT_TRUE(session()->clearCache());
        changeHeld->release();
        ASSERT_TRUE(events->waitFor(1));
        listed->release();
        ASSERT_TRUE(answered->waitFor(1));

        std::string stored;
        if (c.container) {
            stored = model().container(item->id())->name;
        } else {
            stored = model().document(item->id())->name;
            for (const auto& document : model().documentsIn(into->id())) {
                for (const auto& [key, value] : document.fields.metadata) stored += "/" + key + "=" + value.first;
            }
        }
        ASSERT_EQ(stored, c.stored);
        const auto first = answered->lastResult()->getItemsSnapshot();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(shown(*first.front()), stored);
        auto again = std::make_shared<AwaitedQueryEvents>();
        hub().query(into->id(), VTN::Filter(), again);
        ASSERT_TRUE(again->waitFor(1));
        const auto items = again->lastResult()->getItemsSnapshot();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(shown(*items.front()), stored);
        service().clearScripts();
    }
}

// A refused move, rename or removal returns the cache to where it was: the item's fields,
// the listings it is in and their totals, and no record of the refusal once no request made
// while it was out is left.
TEST_F(ItemChangesTest, EveryRefusedChangeIsUndoneInTheCache) {
    const RefusedChange cases[] = {
        {"object move", "moveDocument", false, moveInto()},
        {"object rename", "renameDocument", false, renameTo("renamed")},
        {"object removal", "deleteDocument", false, removal()},
        {"container move", "moveFolder", true, moveInto()},
        {"container rename", "modifyFolder", true, renameTo("renamed")},
        {"container removal", "deleteFolder", true, removal()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The session's own requests of its start (its publications' listing, say) answered
        // first: the refused change is then the only request out, and nothing made before it
        // keeps its record.
        ASSERT_TRUE(vt::testing::eventually([&] {
            return hub().changeManager().oldestOut()->builtAt() == VTN::OldestRequestOut::kNone;
        }));
        const auto source = serverContainer(homeId(), std::string("source of ") + c.what);
        const auto destination = serverContainer(homeId(), std::string("target of ") + c.what);
        const std::shared_ptr<VTN::ItemInternal> changed = serverItem(c.container, source->id(), "item");
        const auto sourceListing = listing(source->id(), {std::dynamic_pointer_cast<VTN::Item>(changed)});
        const auto destinationListing = listing(destination->id(), {});
        service().failWith(RequestMatch::soap(c.action),
                           EndpointXml::fault(403, "Forbidden", "not yours"), 1);

        auto events = std::make_shared<CountingItemEvents>();
        testing::internal::CaptureStdout();
        c.change(*changed, destination->id(), events);
        ASSERT_TRUE(events->waitFor(1));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(events->log.only().rfind("onItemError(", 0), 0u) << events->log.only();
        EXPECT_NE(events->log.only().find(",403,"), std::string::npos) << events->log.only();

        EXPECT_EQ(cache()->getItem(changed->id()), changed);
        EXPECT_EQ(changed->parentId(), source->id());
        EXPECT_EQ(changed->name(), "item");
        EXPECT_TRUE(sourceListing->containsItem(changed->id()));
        EXPECT_EQ(sourceListing->totalCount(), 1u);
        EXPECT_FALSE(destinationListing->containsItem(changed->id()));
        EXPECT_EQ(destinationListing->totalCount(), 0u);
        // No request built while the change was out is still out: nothing is kept to follow
        // the refusal.
        const VTN::DirectoryCache::Footprint kept = cache()->footprint();
        EXPECT_EQ(kept.refusedMoves + kept.refusedRenames, 0u);
    }
}

// A handle the cache no longer holds (kept across a clearing) is the caller's item all the
// same: a refused change through it puts back on it what a refusal puts back on a cached item,
// whether the cache took it back for the request or not (its removal went first). The cache
// is left without it either way.
TEST_F(ItemChangesTest, ARefusedChangeThroughAHandleTheCacheDoesNotHoldIsUndoneOnTheHandle) {
    const RefusedChange cases[] = {
        {"object rename", "renameDocument", false, renameTo("refused.txt")},
        {"container rename", "modifyFolder", true, renameTo("refused")},
        {"object move", "moveDocument", false, moveInto()},
        {"container move", "moveFolder", true, moveInto()},
        {"object key values", "saveMetadata", false, keyValuesSaved()},
    };
    const auto fields = [](const VTN::ItemInternal& item) {
        std::string shown = item.name() + "/" + std::to_string(item.parentId());
        if (const auto* object = dynamic_cast<const VTN::ObjectInternal*>(&item)) {
            for (const auto& [key, value] : object->keyValues()) {
                shown += "/" + key + "=" + value.first;
            }
        }
        return shown;
    };
    int round = 0;
    for (const auto& c : cases) {
        for (const bool removedFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (removedFirst ? ", its removal refused first" : ""));
            const std::string tag = std::to_string(++round);
            const auto source = serverContainer(homeId(), "source " + tag);
            const auto destination = serverContainer(homeId(), "target " + tag);
            const std::shared_ptr<VTN::ItemInternal> handle =
                serverItem(c.container, source->id(), c.container ? "item" : "item.txt");
            const std::string before = fields(*handle);
            const char* const removalAction = c.container ? "deleteFolder" : "deleteDocument";
            // Out while the cache is cleared and the change is made, a removal keeps the
            // handle out of the new cache; refused, it leaves the item at the service.
            auto held = service().hold(RequestMatch::soap(removalAction));
            auto removed = std::make_shared<CountingItemEvents>();
            if (removedFirst) {
                removal()(*handle, 0, removed);
                ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
                service().failWith(RequestMatch::soap(removalAction),
                                   EndpointXml::fault(403, "Forbidden", "kept"), 1);
            }
            ASSERT_TRUE(session()->clearCache());
            // Listed in the new cache: a move shows the item there until its refusal.
            const auto destinationListing = listing(destination->id(), {});
            service().failWith(RequestMatch::soap(c.action),
                               EndpointXml::fault(403, "Forbidden", "not yours"), 1);
            auto events = std::make_shared<CountingItemEvents>();
            testing::internal::CaptureStdout();
            c.change(*handle, destination->id(), events);
            held->release();
            if (removedFirst) {
                ASSERT_TRUE(removed->waitFor(1));
            }
            ASSERT_TRUE(events->waitFor(1));
            testing::internal::GetCapturedStdout();
            EXPECT_NE(events->log.only().find(",403,"), std::string::npos) << events->log.only();

            EXPECT_EQ(fields(*handle), before);
            const auto cached = cache()->getItem(handle->id());
            if (cached != nullptr) {
                EXPECT_EQ(fields(*cached), before);
            }
            EXPECT_FALSE(destinationListing->containsItem(handle->id()));
            EXPECT_EQ(destinationListing->totalCount(), 0u);
            service().clearScripts();
        }
    }
}

// A removal refused once a clearing let its item go (its handle is kept out of the new cache
// while the removal is out) ends its record all the same: the item, still the service's, is
// listed again, and the session keeps nothing of the removal.
TEST_F(ItemChangesTest, ARemovalRefusedWhileTheCacheDoesNotHoldItsItemLeavesItListedAgain) {
    for (const bool container : {false, true}) {
        SCOPED_TRACE(container ? "container" : "object");
        const auto source = serverContainer(homeId(), container ? "source c" : "source o");
        const auto handle = serverItem(container, source->id(), container ? "item" : "item.txt");
        const char* const removalAction = container ? "deleteFolder" : "deleteDocument";
        auto held = service().hold(RequestMatch::soap(removalAction));
        auto removed = std::make_shared<CountingItemEvents>();
        removal()(*handle, 0, removed);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        service().failWith(RequestMatch::soap(removalAction),
                           EndpointXml::fault(403, "Forbidden", "kept"), 1);
        ASSERT_TRUE(session()->clearCache());
        testing::internal::CaptureStdout();
        held->release();
        ASSERT_TRUE(removed->waitFor(1));
        testing::internal::GetCapturedStdout();
        EXPECT_NE(removed->log.only().find(",403,"), std::string::npos) << removed->log.only();
        EXPECT_EQ(hub().bookkeepingCounts().at("cache.removing"), 0u);
        auto listed = std::make_shared<AwaitedQueryEvents>();
        hub().query(source->id(), VTN::Filter(), listed);
        ASSERT_TRUE(listed->waitFor(1));
        ASSERT_NE(listed->lastResult(), nullptr);
        EXPECT_TRUE(listed->lastResult()->containsItem(handle->id()));
        service().clearScripts();
    }
}

// A move or a key-value save names its item by its container and its name. Made while the
// item's removal is out, it does not go once the service has removed the item: the name may
// be another item's by then (a document made anew under it would be moved or saved). It is
// answered as about an item the cache no longer holds, and the service never sees it.
TEST_F(ItemChangesTest, ARequestNamingARemovedItemByNameNeverGoes) {
    using Change = std::function<void(VTN::ItemInternal&, std::uint64_t destination,
                                      std::shared_ptr<VTN::ItemEventProtocol>)>;
    struct Case {
        const char* what;
        bool container;
        const char* removal;
        const char* action;
        Change change;
    } cases[] = {
        {"object move", false, "deleteDocument", "moveDocument",
         [](VTN::ItemInternal& i, std::uint64_t to, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).move(to, d);
         }},
        {"object key values", false, "deleteDocument", "saveMetadata",
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).updateKeyValues(d, {{"colour", {"red", true}}});
         }},
        {"container move", true, "deleteFolder", "moveFolder",
         [](VTN::ItemInternal& i, std::uint64_t to, auto d) {
             dynamic_cast<VTN::ContainerInternal&>(i).move(to, d);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = serverContainer(homeId(), std::string("source of ") + c.what);
        const auto destination = serverContainer(homeId(), std::string("target of ") + c.what);
        const std::shared_ptr<VTN::ItemInternal> changed = serverItem(c.container, source->id(), "item");
        const std::size_t sentBefore = service().requestCount(RequestMatch::soap(c.action));
        auto held = service().hold(RequestMatch::soap(c.removal));
        auto removed = std::make_shared<CountingItemEvents>();
        if (c.container) {
            dynamic_cast<VTN::ContainerInternal&>(*changed).remove(removed);
        } else {
            dynamic_cast<VTN::ObjectInternal&>(*changed).remove(removed);
        }
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto events = std::make_shared<CountingItemEvents>();
        testing::internal::CaptureStdout();
        c.change(*changed, destination->id(), events);
        held->release();
        const bool answered = removed->waitFor(1) && events->waitFor(1);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);

        EXPECT_EQ(removed->log.only().rfind(c.container ? "onContainerRemoved(" : "onObjectRemoved(", 0),
                  0u)
            << removed->log.only();
        EXPECT_NE(events->log.only().find(",999,\"Item not in cache\""), std::string::npos)
            << events->log.only();
        EXPECT_NE(events->log.only().find("was removed from the service before the request could go"),
                  std::string::npos)
            << events->log.only();
        EXPECT_EQ(service().requestCount(RequestMatch::soap(c.action)), sentBefore);
    }
}

// A document's move names the document by its container and its name, and the service moves
// whichever document has that name there. When another client has renamed or removed the
// document unheard, and the session then learns that another document holds the name there
// (its creation under the name made a new document, its move took another document in under
// it), the move does not go: it would take that other document. It is answered as about an
// item the cache no longer holds, and the service never sees it.
TEST_F(ItemChangesTest, AMoveDoesNotGoOnceAnotherDocumentHoldsItsDocumentsName) {
    struct Case {
        const char* what;
        // What another client did to the document at the service, unheard by the session.
        std::function<bool(vt::testing::StorageModel::DocumentRecord&)> elsewhere;
        // How the session comes to hold another document of the name in the container: the
        // id of that document.
        std::function<std::uint64_t(std::uint64_t source)> takeTheName;
    } cases[] = {
        {"a document made anew under its name",
         [](auto& document) {
             document.remove = true;
             return false;
         },
         [this](std::uint64_t source) {
             auto made = std::make_shared<CountingItemEvents>();
             cache()->getContainer(source)->createObject("a.txt", made, {});
             EXPECT_TRUE(made->waitFor(1));
             EXPECT_EQ(made->log.only().rfind("onObjectAdded(", 0), 0u) << made->log.only();
             return made->lastItem() != nullptr ? made->lastItem()->id() : 0;
         }},
        {"another document moved in under its name",
         [](auto& document) {
             document.fields.name = "renamed elsewhere.txt";
             return true;
         },
         [this](std::uint64_t source) {
             const auto aside = serverContainer(homeId(), "aside");
             const auto other = serverObject(aside->id(), "a.txt");
             auto moved = std::make_shared<CountingItemEvents>();
             other->move(source, moved);
             EXPECT_TRUE(moved->waitFor(1));
             EXPECT_EQ(moved->log.only().rfind("onObjectMoved(", 0), 0u) << moved->log.only();
             return other->id();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = serverContainer(homeId(), std::string("source of ") + c.what);
        const auto target = serverContainer(homeId(), std::string("target of ") + c.what);
        const auto document = serverObject(source->id(), "a.txt");
        model().editDocument(document->id(), c.elsewhere);
        const std::uint64_t taker = c.takeTheName(source->id());
        ASSERT_NE(taker, 0u);
        ASSERT_NE(taker, document->id());
        const std::size_t movesBefore = sent("moveDocument");

        auto events = std::make_shared<CountingItemEvents>();
        testing::internal::CaptureStdout();
        document->move(target->id(), events);
        const bool answered = events->waitFor(1);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);

        EXPECT_NE(events->log.only().find(",999,\"Item not in cache\""), std::string::npos)
            << events->log.only();
        EXPECT_NE(events->log.only().find("lost its name in its container to another document"),
                  std::string::npos)
            << events->log.only();
        EXPECT_EQ(sent("moveDocument"), movesBefore);
        ASSERT_TRUE(model().document(taker).has_value());
        EXPECT_EQ(model().document(taker)->folderId, source->id());
        EXPECT_TRUE(model().documentsIn(target->id()).empty());
    }
}

// A document the cache shows under the name only through a request of this session still out
// holds no name at the service yet: a rename onto the name made after the move reaches the
// service after it, and the move goes.
TEST_F(ItemChangesTest, AMoveGoesWhileItsDocumentsNameIsTakenOnlyByALaterRequest) {
    const auto source = serverContainer(homeId(), "source");
    const auto target = serverContainer(homeId(), "target");
    const auto moved = serverObject(source->id(), "a.txt");
    const auto renamed = serverObject(source->id(), "c.txt");
    // A save of the moved document, held at the service, keeps the move (which follows it)
    // from going until the rename is out too.
    auto held = service().hold(RequestMatch::soap("saveMetadata"));
    auto saved = std::make_shared<CountingItemEvents>();
    moved->updateKeyValues(saved, {{"colour", {"red", true}}});
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto movedEvents = std::make_shared<CountingItemEvents>();
    moved->move(target->id(), movedEvents);
    auto renamedEvents = std::make_shared<CountingItemEvents>();
    renamed->rename("a.txt", renamedEvents);
    held->release();

    ASSERT_TRUE(saved->waitFor(1));
    ASSERT_TRUE(movedEvents->waitFor(1));
    ASSERT_TRUE(renamedEvents->waitFor(1));
    EXPECT_EQ(movedEvents->log.only(),
              "onObjectMoved(\"" + item(moved->id(), target->id(), "a.txt") + "\")");
    EXPECT_EQ(renamedEvents->log.only(),
              "onObjectRenamed(\"" + item(renamed->id(), source->id(), "a.txt") + "\")");
    EXPECT_EQ(model().document(moved->id())->folderId, target->id());
    EXPECT_EQ(model().document(renamed->id())->folderId, source->id());
    EXPECT_EQ(model().document(renamed->id())->name, "a.txt");
}

// A change made before its container's removal and answered after that removal was asked
// (the removal waits for it) is no change made while the removal was out: the removal's
// answer takes the item out of the cache with the container, whatever kind the change was.
TEST_F(ItemChangesTest, AChangeAnsweredAfterItsContainersRemovalWasAskedGoesWithIt) {
    using Change = std::function<void(VTN::ItemInternal&, std::uint64_t removed,
                                      std::shared_ptr<VTN::ItemEventProtocol>)>;
    struct Case {
        const char* what;
        bool container;
        bool movedIn;  // the change moves the item into the removed container
        const char* action;
        Change change;
    } cases[] = {
        {"object moved in", false, true, "moveDocument",
         [](VTN::ItemInternal& i, std::uint64_t to, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).move(to, d);
         }},
        {"object renamed", false, false, "renameDocument",
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).rename("renamed", d);
         }},
        {"object key values", false, false, "saveMetadata",
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).updateKeyValues(d, {{"colour", {"red", true}}});
         }},
        {"container moved in", true, true, "moveFolder",
         [](VTN::ItemInternal& i, std::uint64_t to, auto d) {
             dynamic_cast<VTN::ContainerInternal&>(i).move(to, d);
         }},
        {"container renamed", true, false, "modifyFolder",
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ContainerInternal&>(i).rename("renamed", d);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto removed = serverContainer(homeId(), std::string("removed, ") + c.what);
        const auto source = serverContainer(homeId(), std::string("source, ") + c.what);
        const std::shared_ptr<VTN::ItemInternal> changed =
            serverItem(c.container, c.movedIn ? source->id() : removed->id(), "item");
        auto held = service().hold(RequestMatch::soap(c.action));
        auto events = std::make_shared<CountingItemEvents>();
        c.change(*changed, removed->id(), events);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto removal = std::make_shared<CountingItemEvents>();
        removed->remove(removal);
        held->release();
        ASSERT_TRUE(events->waitFor(1) && removal->waitFor(1))
            << events->log.size() << " " << removal->log.size();

        EXPECT_EQ(events->log.only().find("Error"), std::string::npos) << events->log.only();
        EXPECT_EQ(removal->log.only().rfind("onContainerRemoved(", 0), 0u) << removal->log.only();
        EXPECT_EQ(cache()->getContainer(removed->id()), nullptr);
        EXPECT_EQ(cache()->getItem(changed->id()), nullptr);
        EXPECT_NE(cache()->getContainer(source->id()), nullptr);
    }
}

// A change asked for after its container's removal goes after that removal, and the service
// refuses it: the item, kept in the cache through the removal for that answer, goes with the
// container once the refusal is in, whatever kind the change was.
TEST_F(ItemChangesTest, AChangeMadeAfterItsContainersRemovalLeavesNothingCachedOnceRefused) {
    using Change = std::function<void(VTN::ItemInternal&, std::uint64_t elsewhere,
                                      std::shared_ptr<VTN::ItemEventProtocol>)>;
    struct Case {
        const char* what;
        bool container;
        Change change;
    } cases[] = {
        {"object renamed", false,
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).rename("renamed", d);
         }},
        {"object key values", false,
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).updateKeyValues(d, {{"colour", {"red", true}}});
         }},
        {"object moved out", false,
         [](VTN::ItemInternal& i, std::uint64_t to, auto d) {
             dynamic_cast<VTN::ObjectInternal&>(i).move(to, d);
         }},
        {"container renamed", true,
         [](VTN::ItemInternal& i, std::uint64_t, auto d) {
             dynamic_cast<VTN::ContainerInternal&>(i).rename("renamed", d);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto removed = serverContainer(homeId(), std::string("removed, ") + c.what);
        const auto elsewhere = serverContainer(homeId(), std::string("elsewhere, ") + c.what);
        const std::shared_ptr<VTN::ItemInternal> changed =
            serverItem(c.container, removed->id(), "item");
        auto removal = std::make_shared<CountingItemEvents>();
        removed->remove(removal);
        auto events = std::make_shared<CountingItemEvents>();
        testing::internal::CaptureStdout();
        c.change(*changed, elsewhere->id(), events);
        const bool answered = removal->waitFor(1) && events->waitFor(1);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);

        EXPECT_EQ(removal->log.only().rfind("onContainerRemoved(", 0), 0u) << removal->log.only();
        EXPECT_NE(events->log.only().find(",404,"), std::string::npos) << events->log.only();
        EXPECT_EQ(cache()->getItem(changed->id()), nullptr);
        EXPECT_EQ(cache()->getContainer(removed->id()), nullptr);
    }
}

// A restore the service refuses leaves the cache as it was: the removed container, which the
// restore brought back at once, is neither cached nor listed again.
TEST_F(ItemChangesTest, ARefusedRestoreLeavesTheCacheAsItWas) {
    const auto gone = serverContainer(homeId(), "gone");
    const auto homeListing = listing(homeId(), {std::dynamic_pointer_cast<VTN::Item>(gone)});
    auto events = std::make_shared<CountingItemEvents>();
    gone->remove(events);
    ASSERT_TRUE(events->waitFor(1));
    ASSERT_EQ(cache()->getContainer(gone->id()), nullptr);
    const std::uint64_t totalBefore = homeListing->totalCount();

    service().failWith(RequestMatch::rest("POST", "/v1/folders/" + std::to_string(homeId()) +
                                                      "/" + std::to_string(gone->id())),
                       EndpointXml::fault(403, "Forbidden", "not yours"), 1);
    testing::internal::CaptureStdout();
    gone->restore(events);
    ASSERT_TRUE(events->waitFor(2));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(events->log.calls().at(1).rfind("onItemError(", 0), 0u) << events->log.calls().at(1);
    EXPECT_EQ(cache()->getContainer(gone->id()), nullptr);
    EXPECT_FALSE(homeListing->containsItem(gone->id()));
    EXPECT_EQ(homeListing->totalCount(), totalBefore);
}

// A restore asked for while this session's removal of the container is still out follows the
// removal, and the service holds the container again: the removal's answer takes it out of
// the cache, and the restore's success brings it back, cached and listed. So it does when the
// removal was asked for twice before the restore: the second is refused, since the service
// had removed the container already, and is out no longer.
TEST_F(ItemChangesTest, ARestoreMadeWhileTheRemovalIsOutLeavesTheContainerListed) {
    for (const int removals : {1, 2}) {
        SCOPED_TRACE(std::to_string(removals) + " removals");
        const auto gone = serverContainer(homeId(), "back" + std::to_string(removals));
        const auto homeListing = listing(homeId(), {std::dynamic_pointer_cast<VTN::Item>(gone)});
        const std::uint64_t totalBefore = homeListing->totalCount();
        auto held = service().hold(RequestMatch::soap("deleteFolder"));
        auto removed = std::make_shared<CountingItemEvents>();
        gone->remove(removed);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto removedAgain = std::make_shared<CountingItemEvents>();
        if (removals == 2) gone->remove(removedAgain);
        auto restored = std::make_shared<CountingItemEvents>();
        gone->restore(restored);
        held->release();
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_TRUE(restored->waitFor(1));
        EXPECT_EQ(removed->log.only().rfind("onContainerRemoved(", 0), 0u) << removed->log.only();
        if (removals == 2) {
            ASSERT_TRUE(removedAgain->waitFor(1));
            EXPECT_EQ(removedAgain->log.only().rfind("onItemError(", 0), 0u) << removedAgain->log.only();
        }
        EXPECT_EQ(restored->log.only().rfind("onContainerRestored(", 0), 0u) << restored->log.only();

        ASSERT_TRUE(model().container(gone->id()).has_value());
        ASSERT_FALSE(model().container(gone->id())->deleted);
        EXPECT_NE(cache()->getContainer(gone->id()), nullptr);
        EXPECT_TRUE(homeListing->containsItem(gone->id()));
        EXPECT_EQ(homeListing->totalCount(), totalBefore);
        service().clearScripts();
    }
}

// A restore brings its container back where it lay, as a creation or a move brings an item
// there: once it is answered, a load read from then on lists the container, and the cache
// keeps no arrival of it.
TEST_F(ItemChangesTest, ARestoresArrivalEndsWithItsAnswer) {
    // The log-in's last requests (its push ports' registration) may still be out. An arrival
    // answered while an older request is out is kept until the session's next record or merge,
    // as that request's answer might have crossed it: the restore goes once they are answered,
    // so that nothing but its own answer decides.
    ASSERT_TRUE(vt::testing::eventually(
        [&] { return hub().bookkeepingCounts().at("changes.records") == 0; }))
        << "the log-in's requests were never answered";
    for (const bool removalOut : {false, true}) {
        SCOPED_TRACE(removalOut ? "asked while the removal was out" : "asked after the removal");
        const auto gone = serverContainer(homeId(), removalOut ? "back while out" : "back after");
        auto held = service().hold(RequestMatch::soap("deleteFolder"));
        if (!removalOut) held->release();
        auto removed = std::make_shared<CountingItemEvents>();
        gone->remove(removed);
        if (removalOut) {
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        } else {
            ASSERT_TRUE(removed->waitFor(1));
        }
        auto restored = std::make_shared<CountingItemEvents>();
        gone->restore(restored);
        held->release();
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_TRUE(restored->waitFor(1));
        EXPECT_EQ(restored->log.only().rfind("onContainerRestored(", 0), 0u) << restored->log.only();
        EXPECT_NE(cache()->getContainer(gone->id()), nullptr);
        EXPECT_EQ(hub().bookkeepingCounts().at("cache.arrivals"), 0u);
        service().clearScripts();
    }
}

// A container is removed, restored and removed again, all asked before the first removal is
// answered; the second removal waits at the service. The first removal's answer ends its own
// record alone: while the second is out, the restore's success lists the container nowhere
// (the cache shows the second removal). A restore asked after the second removal too brings
// the container back once everything is answered, as the service holds it.
TEST_F(ItemChangesTest, TwoRemovalsOfOneContainerOutAtOnceEachEndOnlyTheirOwnRecord) {
    struct Case {
        const char* name;
        bool restoredAgain;
    };
    const Case cases[] = {
        {"removed again last", false},
        {"restored again after the second removal", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gone = serverContainer(homeId(), "twice" + std::to_string(++round));
        const auto homeListing = listing(homeId(), {std::dynamic_pointer_cast<VTN::Item>(gone)});
        const std::uint64_t totalBefore = homeListing->totalCount();

        auto firstHeld = service().hold(RequestMatch::soap("deleteFolder"));
        auto removed = std::make_shared<CountingItemEvents>();
        gone->remove(removed);
        ASSERT_TRUE(firstHeld->waitForHeld(1, Latch::kGenerousTimeout));
        auto restored = std::make_shared<CountingItemEvents>();
        gone->restore(restored);
        auto removedAgain = std::make_shared<CountingItemEvents>();
        gone->remove(removedAgain);
        auto restoredAgain = std::make_shared<CountingItemEvents>();
        if (c.restoredAgain) {
            gone->restore(restoredAgain);
        }
        // Taken by the second removal alone: the first is parked behind the first hold already.
        auto secondHeld = service().hold(RequestMatch::soap("deleteFolder"));
        firstHeld->release();
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_TRUE(restored->waitFor(1));
        ASSERT_TRUE(secondHeld->waitForHeld(1, Latch::kGenerousTimeout));
        EXPECT_EQ(removed->log.only().rfind("onContainerRemoved(", 0), 0u) << removed->log.only();
        EXPECT_EQ(restored->log.only().rfind("onContainerRestored(", 0), 0u) << restored->log.only();
        if (!c.restoredAgain) {
            EXPECT_FALSE(homeListing->containsItem(gone->id())) << "listed while its removal is out";
            EXPECT_EQ(homeListing->totalCount(), totalBefore - 1);
        }

        secondHeld->release();
        ASSERT_TRUE(removedAgain->waitFor(1));
        EXPECT_EQ(removedAgain->log.only().rfind("onContainerRemoved(", 0), 0u)
            << removedAgain->log.only();
        if (c.restoredAgain) {
            ASSERT_TRUE(restoredAgain->waitFor(1));
            EXPECT_EQ(restoredAgain->log.only().rfind("onContainerRestored(", 0), 0u)
                << restoredAgain->log.only();
        }
        const auto held = model().container(gone->id());
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->deleted, !c.restoredAgain);
        EXPECT_EQ(cache()->getContainer(gone->id()) != nullptr, c.restoredAgain);
        EXPECT_EQ(homeListing->containsItem(gone->id()), c.restoredAgain);
        EXPECT_EQ(homeListing->totalCount(), c.restoredAgain ? totalBefore : totalBefore - 1);
    }
}

// A container is removed, an item moved into it, the container restored and removed again,
// all while the first removal waits at the service. The move reaches the service after the
// first removal and is refused: the item stays where it was, cached and listed there, though
// the second removal was asked after the move (the first removal's answer is about what was
// in the container when the first was asked).
TEST_F(ItemChangesTest, AMoveIntoAContainerRemovedTwiceOverIsRefusedAndTheItemStays) {
    int round = 0;
    for (const bool container : {true, false}) {
        SCOPED_TRACE(container ? "a container moved in" : "an object moved in");
        ++round;
        const auto gone = serverContainer(homeId(), "gone" + std::to_string(round));
        const auto kept = serverItem(container, homeId(), container ? "kept" : "kept.txt");
        const auto homeListing = listing(homeId(), {std::dynamic_pointer_cast<VTN::Item>(gone),
                                                    std::dynamic_pointer_cast<VTN::Item>(kept)});
        const std::uint64_t totalBefore = homeListing->totalCount();

        auto held = service().hold(RequestMatch::soap("deleteFolder"));
        auto removed = std::make_shared<CountingItemEvents>();
        gone->remove(removed);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto moved = std::make_shared<CountingItemEvents>();
        if (container) {
            std::dynamic_pointer_cast<VTN::ContainerInternal>(kept)->move(gone->id(), moved);
        } else {
            std::dynamic_pointer_cast<VTN::ObjectInternal>(kept)->move(gone->id(), moved);
        }
        auto restored = std::make_shared<CountingItemEvents>();
        gone->restore(restored);
        auto removedAgain = std::make_shared<CountingItemEvents>();
        gone->remove(removedAgain);
        held->release();
        for (const auto& report : {removed, moved, restored, removedAgain}) {
            ASSERT_TRUE(report->waitFor(1));
        }
        EXPECT_EQ(removed->log.only().rfind("onContainerRemoved(", 0), 0u) << removed->log.only();
        EXPECT_EQ(moved->log.only().rfind("onItemError(", 0), 0u) << moved->log.only();
        EXPECT_EQ(restored->log.only().rfind("onContainerRestored(", 0), 0u) << restored->log.only();
        EXPECT_EQ(removedAgain->log.only().rfind("onContainerRemoved(", 0), 0u)
            << removedAgain->log.only();

        const std::uint64_t atTheService = container ? model().container(kept->id())->parentId
                                                     : model().document(kept->id())->folderId;
        ASSERT_EQ(atTheService, homeId());
        const auto cached = cache()->getItem(kept->id());
        ASSERT_NE(cached, nullptr) << "the refused move's item left the cache";
        EXPECT_EQ(cached->parentId(), homeId());
        EXPECT_TRUE(homeListing->containsItem(kept->id()));
        EXPECT_FALSE(homeListing->containsItem(gone->id()));
        EXPECT_EQ(homeListing->totalCount(), totalBefore - 1);
    }
}

// A container removed and restored again is the service's once more, with what lay inside:
// a handle kept of what went with it is taken back as soon as the restore is asked for (the
// request follows the restore), and one of the container across a clearing of the cache like
// any other; their renames go through.
TEST_F(ItemChangesTest, ARestoredContainerIsTakenBackThroughAKeptHandle) {
    const auto gone = serverContainer(homeId(), "kept");
    const auto inside = serverObject(gone->id(), "inside.txt");
    listing(homeId(), {std::dynamic_pointer_cast<VTN::Item>(gone)});
    auto events = std::make_shared<CountingItemEvents>();
    gone->remove(events);
    ASSERT_TRUE(events->waitFor(1));
    ASSERT_EQ(cache()->getObject(inside->id()), nullptr);
    auto held = service().hold(RequestMatch::rest(
        "POST", "/v1/folders/" + std::to_string(homeId()) + "/" + std::to_string(gone->id())));
    gone->restore(events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto insideRenamed = std::make_shared<CountingItemEvents>();
    inside->rename("inside again.txt", insideRenamed);
    held->release();
    ASSERT_TRUE(events->waitFor(2));
    ASSERT_EQ(events->log.calls().at(1).rfind("onContainerRestored(", 0), 0u) << events->log.calls().at(1);
    ASSERT_TRUE(insideRenamed->waitFor(1));
    EXPECT_EQ(insideRenamed->log.only().rfind("onObjectRenamed(", 0), 0u) << insideRenamed->log.only();
    EXPECT_EQ(model().document(inside->id())->name, "inside again.txt");
    hub().clearCache();

    auto renamed = std::make_shared<CountingItemEvents>();
    gone->rename("kept again", renamed);
    ASSERT_TRUE(renamed->waitFor(1));
    EXPECT_EQ(renamed->log.only().rfind("onContainerRenamed(", 0), 0u) << renamed->log.only();
    EXPECT_EQ(model().container(gone->id())->name, "kept again");
    EXPECT_NE(cache()->getContainer(gone->id()), nullptr);
}

// A container is renamed while its removal waits at the service; the removal goes through,
// and the rename waits there in turn while the container is restored through the same handle.
// The service refuses the rename. The restore, made while the rename was out, carries the name
// the refusal left: the service and the cache name the restored container alike.
TEST_F(ItemChangesTest, ARestoreMadeWhileARefusedRenameWaitsCarriesTheNameTheRefusalLeft) {
    const auto gone = serverContainer(homeId(), "kept name");
    listing(homeId(), {std::dynamic_pointer_cast<VTN::Item>(gone)});
    auto removalHeld = service().hold(RequestMatch::soap("deleteFolder"));
    auto renameHeld = service().hold(RequestMatch::soap("modifyFolder"));
    auto removed = std::make_shared<CountingItemEvents>();
    gone->remove(removed);
    ASSERT_TRUE(removalHeld->waitForHeld(1, Latch::kGenerousTimeout));
    auto renamed = std::make_shared<CountingItemEvents>();
    gone->rename("refused name", renamed);
    removalHeld->release();
    ASSERT_TRUE(removed->waitFor(1));
    ASSERT_TRUE(renameHeld->waitForHeld(1, Latch::kGenerousTimeout));
    auto restored = std::make_shared<CountingItemEvents>();
    gone->restore(restored);
    testing::internal::CaptureStdout();
    renameHeld->release();
    const bool answered = renamed->waitFor(1) && restored->waitFor(1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    EXPECT_EQ(removed->log.only().rfind("onContainerRemoved(", 0), 0u) << removed->log.only();
    EXPECT_EQ(renamed->log.only().rfind("onItemError(", 0), 0u) << renamed->log.only();
    EXPECT_EQ(restored->log.only().rfind("onContainerRestored(", 0), 0u) << restored->log.only();

    ASSERT_TRUE(model().container(gone->id()).has_value());
    EXPECT_FALSE(model().container(gone->id())->deleted);
    EXPECT_EQ(model().container(gone->id())->name, "kept name");
    const auto cached = cache()->getContainer(gone->id());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->name(), "kept name");
}

// Only the account's own root is refused its changes: a container a caller named
// "rootContainer" is moved, renamed and removed like any other.
TEST_F(ItemChangesTest, AContainerNamedLikeTheRootIsChangedLikeAnyOther) {
    const auto destination = serverContainer(homeId(), "destination");
    struct Case {
        const char* report;
        std::function<void(VTN::ContainerInternal&, std::shared_ptr<VTN::ItemEventProtocol>)> change;
    } cases[] = {
        {"onContainerMoved(",
         [&](VTN::ContainerInternal& c, auto d) { c.move(destination->id(), d); }},
        {"onContainerRenamed(", [](VTN::ContainerInternal& c, auto d) { c.rename("plain", d); }},
        {"onContainerRemoved(", [](VTN::ContainerInternal& c, auto d) { c.remove(d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const auto named = serverContainer(homeId(), VTN::ContainerInternal::kRootName);
        auto events = std::make_shared<CountingItemEvents>();
        c.change(*named, events);
        ASSERT_TRUE(events->waitFor(1));
        EXPECT_EQ(events->log.only().rfind(c.report, 0), 0u) << events->log.only();
    }
    EXPECT_EQ(model().children(destination->id()).size(), 1u);
}

// P's creation is held at the service while a container A goes into P, a document and a
// container B into A. Released, each goes out in order with the server's ids, and P's
// caller hears of P only once what waited for it carries P's server id.
TEST_F(ItemChangesTest, CreationsInsideACreationGoOutWithServerIdsInOrder) {
    // What P's caller sees of A when it hears of P.
    // and how much of the work P's confirmation released was still held then.
    struct PEvents : CountingItemEvents {
        std::shared_ptr<VTN::Container> a;
        std::uint64_t aParentAtReport = 0;
        VTN::QueuedOperationsManager* queue = nullptr;
        std::size_t heldAtReport = 99;
        void onContainerAdded(std::shared_ptr<VTN::Container> c) override {
            aParentAtReport = a->parentId();
            heldAtReport = queue->size();
            CountingItemEvents::onContainerAdded(std::move(c));
        }
    };
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto pEvents = std::make_shared<PEvents>();
    pEvents->queue = &hub().queuedOperations();
    auto p = root()->create("P", pEvents);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto aEvents = std::make_shared<CountingItemEvents>();
    auto a = p->create("A", aEvents);
    pEvents->a = a;
    auto docEvents = std::make_shared<CountingItemEvents>();
    auto doc = a->createObject("inside.txt", docEvents, {});
    auto bEvents = std::make_shared<CountingItemEvents>();
    auto b = a->create("B", bEvents);
    EXPECT_EQ(hub().queuedOperations().size(), 3u);

    held->release();
    ASSERT_TRUE(pEvents->waitFor(1));
    ASSERT_TRUE(aEvents->waitFor(1));
    ASSERT_TRUE(docEvents->waitFor(1));
    ASSERT_TRUE(bEvents->waitFor(1));

    const auto pView = model().children(homeId());
    const auto pFound = std::find_if(pView.begin(), pView.end(),
                                     [](const auto& v) { return v.name == "P"; });
    ASSERT_NE(pFound, pView.end());
    const auto aView = model().children(pFound->id);
    ASSERT_EQ(aView.size(), 1u);
    EXPECT_EQ(aView[0].name, "A");
    const auto bView = model().children(aView[0].id);
    ASSERT_EQ(bView.size(), 1u);
    EXPECT_EQ(bView[0].name, "B");
    ASSERT_EQ(model().documentsIn(aView[0].id).size(), 1u);

    EXPECT_EQ(pEvents->log.only(), "onContainerAdded(\"" + item(pFound->id, homeId(), "P") + "\")");
    EXPECT_EQ(pEvents->aParentAtReport, pFound->id);
    // A's creation went out before P's caller heard of P; the rest waits for A.
    EXPECT_EQ(pEvents->heldAtReport, 2u);
    EXPECT_EQ(aEvents->log.only(), "onContainerAdded(\"" + item(aView[0].id, pFound->id, "A") + "\")");
    EXPECT_EQ(bEvents->log.only(), "onContainerAdded(\"" + item(bView[0].id, aView[0].id, "B") + "\")");
    EXPECT_EQ(doc->parentId(), aView[0].id);
    EXPECT_TRUE(doc->idLoaded());
    EXPECT_TRUE(hub().queuedOperations().empty());
}

// When P's creation fails, everything waiting inside it is purged with its own report, after
// P's caller has heard, and none of them stays cached or is sent.
TEST_F(ItemChangesTest, AFailedCreationPurgesWhatWaitedInsideIt) {
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto pEvents = std::make_shared<CountingItemEvents>();
    auto p = root()->create("P", pEvents);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto aEvents = std::make_shared<CountingItemEvents>();
    auto a = p->create("A", aEvents);
    auto docEvents = std::make_shared<CountingItemEvents>();
    auto doc = a->createObject("inside.txt", docEvents, {});
    auto bEvents = std::make_shared<CountingItemEvents>();
    auto b = a->create("B", bEvents);
    const std::string pBefore = CountingItemEvents::describe(p);
    const std::string aBefore = CountingItemEvents::describe(a);
    const std::string docBefore = CountingItemEvents::describe(doc);
    const std::string bBefore = CountingItemEvents::describe(b);

    service().failWith(RequestMatch::soap("newFolder"),
                       EndpointXml::fault(404, "Not Found", "gone"));
    testing::internal::CaptureStdout();
    held->release();
    ASSERT_TRUE(pEvents->waitFor(1));
    for (const auto& purged : {aEvents, docEvents, bEvents}) EXPECT_TRUE(purged->waitFor(1));
    testing::internal::GetCapturedStdout();

    const std::string purge = ",0,\"Queue Purge\",\"Dependant item failed, clearing Document operation\")";
    EXPECT_EQ(aEvents->log.only(), "onItemError(\"" + aBefore + "\",8" + purge);
    EXPECT_EQ(docEvents->log.only(), "onItemError(\"" + docBefore + "\",4" + purge);
    EXPECT_EQ(bEvents->log.only(), "onItemError(\"" + bBefore + "\",8" + purge);
    EXPECT_EQ(pEvents->log.only(),
              "onItemError(\"" + pBefore + "\",8,404,\"Not Found\",\"gone\")");
    for (const auto& gone : {p->id(), a->id(), doc->id(), b->id()}) {
        EXPECT_EQ(cache()->getItem(gone), nullptr);
    }
    EXPECT_EQ(sent("newFolder"), 1u);
    EXPECT_EQ(sent("createDocument"), 0u);
    EXPECT_TRUE(hub().queuedOperations().empty());
}

// Once a container's creation has failed, every later request that names it (a change of
// it, a move into it, a creation in it, a listing of it) is answered at once with one report
// and reaches neither the queue nor the service.
TEST_F(ItemChangesTest, RequestsNamingAFailedCreationAreAnsweredAtOnce) {
    const auto other = serverContainer(homeId(), "other");
    const auto document = serverObject(homeId(), "doc.txt");
    service().failWith(RequestMatch::soap("newFolder", "lost"),
                       EndpointXml::fault(409, "Conflict", "exists"));
    auto created = std::make_shared<CountingItemEvents>();
    testing::internal::CaptureStdout();
    const auto lost = root()->create("lost", created);
    ASSERT_TRUE(created->waitFor(1));
    ASSERT_EQ(created->log.only().rfind("onItemError(", 0), 0u) << created->log.only();
    const std::uint64_t lostId = lost->id();
    ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(lostId));

    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<VTN::ItemEventProtocol>)> request;
    };
    const Case cases[] = {
        {"rename of it", [&](auto events) { lost->rename("still lost", events); }},
        {"move of it", [&](auto events) { lost->move(other->id(), events); }},
        {"removal of it", [&](auto events) { lost->remove(events); }},
        {"container moved into it", [&](auto events) { other->move(lostId, events); }},
        {"object moved into it", [&](auto events) { document->move(lostId, events); }},
        {"container created in it", [&](auto events) { lost->create("inner", events); }},
        {"object created in it", [&](auto events) { lost->createObject("in.txt", events, {}); }},
        {"query of it", [&](auto events) { hub().query(lostId, events); }},
    };
    for (const Case& c : cases) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        auto items = std::make_shared<CountingItemEvents>();
        const bool query = std::string(c.name) == "query of it";
        if (query) {
            c.request(events);
            ASSERT_TRUE(events->waitFor(1)) << c.name;
            EXPECT_EQ(events->log.only().rfind("onLoadError(", 0), 0u) << events->log.only();
        } else {
            c.request(items);
            ASSERT_TRUE(items->waitFor(1)) << c.name;
            EXPECT_EQ(items->log.only().rfind("onItemError(", 0), 0u) << items->log.only();
        }
        EXPECT_TRUE(hub().queuedOperations().empty()) << c.name;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sent("newFolder"), 1u);
    EXPECT_EQ(sent("moveFolder") + sent("renameFolder") + sent("deleteFolder"), 0u);
    EXPECT_EQ(model().container(other->id())->parentId, homeId());
}

// A move into a container the server does not know yet waits for its id instead of
// naming the temporary one, a container's as an object's; the cache shows it at once.
TEST_F(ItemChangesTest, AMoveIntoAContainerStillBeingCreatedWaitsForItsId) {
    const auto container = serverContainer(homeId(), "moved");
    const auto object = serverObject(homeId(), "moved.txt");
    const auto home = listing(homeId(), {container, object});
    struct Case {
        const char* what;
        std::shared_ptr<VTN::ItemInternal> moved;
        std::function<void(std::uint64_t, std::shared_ptr<CountingItemEvents>)> move;
        const char* action;
        const char* report;
        // Whether the service holds the item in that container.
        std::function<bool(std::uint64_t)> atService;
    };
    const Case cases[] = {
        {"a container", container,
         [&](std::uint64_t to, auto events) { container->move(to, std::move(events)); },
         "moveFolder", "onContainerMoved(",
         [&](std::uint64_t to) { return model().container(container->id())->parentId == to; }},
        {"an object", object,
         [&](std::uint64_t to, auto events) { object->move(to, std::move(events)); },
         "moveDocument", "onObjectMoved(",
         [&](std::uint64_t to) {
             const auto in = model().documentsIn(to);
             return in.size() == 1 && in[0].id == object->id();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto held = service().hold(RequestMatch::soap("newFolder"));
        auto created = std::make_shared<CountingItemEvents>();
        auto target = root()->create(std::string("target for ") + c.what, created);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

        auto events = std::make_shared<CountingItemEvents>();
        c.move(target->id(), events);
        EXPECT_EQ(c.moved->parentId(), target->id());
        EXPECT_FALSE(home->containsItem(c.moved->id()));
        ASSERT_EQ(hub().queuedOperations().size(), 1u);
        // What lets the held request be released and rewritten once its ids are confirmed.
        EXPECT_EQ(hub().queuedOperations().front()->footprint().item, c.moved->id());
        EXPECT_EQ(sent(c.action), 0u);

        held->release();
        ASSERT_TRUE(events->waitFor(1));
        ASSERT_TRUE(created->waitFor(1));
        EXPECT_EQ(events->log.only().rfind(c.report, 0), 0u) << events->log.only();
        EXPECT_TRUE(c.atService(target->id()));
        EXPECT_TRUE(target->idLoaded());
    }
}

// A removal of an object whose creation is out waits for its server id, and the object
// leaves the listings at once while the cache keeps it for the answers to come.
TEST_F(ItemChangesTest, ARemovalOfAnObjectStillBeingCreatedWaitsForItsId) {
    const auto home = listing(homeId(), {});
    auto held = service().hold(RequestMatch::soap("createDocument"));
    auto created = std::make_shared<CountingItemEvents>();
    auto object = root()->createObject("b.txt", created, {});
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_TRUE(home->containsItem(object->id()));

    auto removed = std::make_shared<CountingItemEvents>();
    object->remove(removed);
    EXPECT_FALSE(home->containsItem(object->id()));
    EXPECT_NE(cache()->getObject(object->id()), nullptr);
    EXPECT_EQ(hub().queuedOperations().size(), 1u);
    EXPECT_EQ(sent("deleteDocument"), 0u);

    held->release();
    ASSERT_TRUE(created->waitFor(1));
    ASSERT_TRUE(removed->waitFor(1));
    EXPECT_EQ(removed->log.only().rfind("onObjectRemoved(", 0), 0u) << removed->log.only();
    EXPECT_TRUE(model().documentsIn(homeId()).empty());
}

// However many temporary ids the process has drawn, none equals a server id: a container made
// once the draws have reached a cached folder's server id is cached as itself, and what is
// created inside it goes into it on the service, not into that folder.
TEST_F(ItemChangesTest, ATemporaryIdNeverStandsForAServerFolder) {
    const auto folder = serverContainer(homeId(), "F");
    const std::uint64_t folderId = folder->id();
    // The next draw counts to the folder's id.
    while ((VTN::ItemInternal::nextId() & ~VTN::ItemInternal::kTemporaryIdMark) + 1 < folderId) {
    }
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto made = std::make_shared<CountingItemEvents>();
    auto fresh = root()->create("New", made);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh.get(), folder.get());
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto innerEvents = std::make_shared<CountingItemEvents>();
    fresh->create("Inner", innerEvents);

    held->release();
    ASSERT_TRUE(made->waitFor(1));
    ASSERT_TRUE(innerEvents->waitFor(1));
    EXPECT_EQ(folder->id(), folderId);
    EXPECT_EQ(cache()->getContainer(folderId), folder);
    EXPECT_TRUE(model().children(folderId).empty());
    const auto inNew = model().children(fresh->id());
    ASSERT_EQ(inNew.size(), 1u);
    EXPECT_EQ(inNew[0].name, "Inner");
}

// Saving key values and loading streams, each with its one report; the streams are stored
// in the object.
TEST_F(ItemChangesTest, KeyValuesAreSavedAndStreamsLoadedEndToEnd) {
    auto object = serverObject(homeId(), "notes.txt");
    documents_->addStream(object->id(), {"preview.png", "image/png", 512});
    auto events = std::make_shared<CountingItemEvents>();
    object->updateKeyValues(events, {{"topic", {"plans", true}}});
    ASSERT_TRUE(events->waitFor(1));
    EXPECT_EQ(events->log.calls().at(0),
              "onMetadataAdded(\"" + item(object->id(), homeId(), "notes.txt") + "\")");
    EXPECT_EQ(model().documentsIn(homeId()).at(0).fields.metadata.at("topic").first, "plans");

    object->getStreams(events);
    ASSERT_TRUE(events->waitFor(2));
    EXPECT_EQ(events->log.calls().at(1),
              "onStreamsLoaded(\"" + item(object->id(), homeId(), "notes.txt") + "\")");
    EXPECT_TRUE(object->getStreamsLoaded());
    ASSERT_EQ(object->streams().size(), 1u);
    EXPECT_EQ(object->streams().at(0).size, 512u);
    EXPECT_EQ(events->count(), 2u);
}

// An answer about an object the cache no longer holds still ends its request: one failure
// report each, where success could name no object.
TEST_F(ItemChangesTest, AnswersForAnObjectNoLongerCachedAreFailures) {
    struct Case {
        const char* what;
        std::uint32_t code;
        std::function<void(VTN::VantrelInternal&, std::uint64_t)> answer;
    } cases[] = {
        {"moved", VTN::Change::kMove, [](auto& hub, std::uint64_t id) { hub.onDocumentMoved(id); }},
        {"renamed", VTN::Change::kRename,
         [](auto& hub, std::uint64_t id) { hub.onDocumentRenamed(id, 0); }},
        {"streams", VTN::Change::kGetStreams,
         [](auto& hub, std::uint64_t id) { hub.onStreamsLoaded(id, {}); }},
        {"metadata", VTN::Change::kSaveMetadata,
         [](auto& hub, std::uint64_t id) {
             NIMB::Document unused;
             hub.onMetadataAdded(id, 0, unused);
         }},
    };
    std::uint64_t operationId = 7000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gone = std::make_shared<VTN::ObjectInternal>(nullptr);
        gone->id(555);
        gone->parentId(homeId());
        gone->name("gone.txt");
        gone->type(VTN::ItemType::Object);
        auto events = std::make_shared<CountingItemEvents>();
        VTN::Change change(homeId(), ++operationId, c.code, VTN::Change::kPending, gone);
        change.itemDelegate = events;
        hub().changeManager().addChange(operationId, change);
        c.answer(hub(), operationId);
        EXPECT_EQ(events->log.only(), "onItemError(\"" + item(555, homeId(), "gone.txt") +
                                          "\",4,999,\"Item not in cache\",\"Object \"gone.txt\" (id 555) "
                                          "was changed by the service, but left the session's cache before the answer came" +
                                          VTN::CacheRefusal::kAdvice + "\")");
    }
}

// A container that left the cache before its move or rename was answered is reported as that,
// never handed on empty: a success report carries its container.
TEST_F(ItemChangesTest, AnswersForAContainerNoLongerCachedAreFailures) {
    struct Case {
        const char* what;
        std::uint32_t code;
        std::function<void(VTN::VantrelInternal&, std::uint64_t)> answer;
    } cases[] = {
        {"moved", VTN::Change::kMove, [](auto& hub, std::uint64_t id) { hub.onFolderMoved(id, 0); }},
        {"renamed", VTN::Change::kRename,
         [](auto& hub, std::uint64_t id) { hub.onFolderRenamed(id, 0); }},
    };
    std::uint64_t operationId = 7100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gone = std::make_shared<VTN::ContainerInternal>(nullptr);
        gone->id(556);
        gone->parentId(homeId());
        gone->name("gone");
        gone->type(VTN::ItemType::Container);
        auto events = std::make_shared<CountingItemEvents>();
        VTN::Change change(homeId(), ++operationId, c.code, VTN::Change::kPending, gone);
        change.itemDelegate = events;
        hub().changeManager().addChange(operationId, change);
        c.answer(hub(), operationId);
        EXPECT_EQ(events->log.only(), "onItemError(\"" + item(556, homeId(), "gone") +
                                          "\",8,999,\"Item not in cache\",\"Container \"gone\" (id 556) "
                                          "was changed by the service, but left the session's cache before the answer came" +
                                          VTN::CacheRefusal::kAdvice + "\")");
    }
}

// What the operation scheduler hears on the thread of an answer while the session applies it:
// whether the answer was in the cache, and how many reports the caller had, when the
// operation stopped holding later work back.
class AnswerApplication {
public:
    explicit AnswerApplication(std::function<bool()> inCache, const CountingItemEvents& events)
        : inCache_(std::move(inCache)), events_(events),
          listening_(&AnswerApplication::heard, this) {}

    int announcements = 0;
    bool inCacheFirst = false;
    std::size_t reportsFirst = 0;

private:
    static void heard(void* context) noexcept {
        auto* self = static_cast<AnswerApplication*>(context);
        if (self->announcements++ == 0) {
            self->inCacheFirst = self->inCache_();
            self->reportsFirst = self->events_.count();
        }
    }

    std::function<bool()> inCache_;
    const CountingItemEvents& events_;
    NIMB::AnswerArrival::Listening listening_;
};

// An answer lets later work on its items go once the session has applied it, and before the
// caller's report runs (which may wait for that later work): a removal after the rename of
// the same container never overtakes the rename's confirmation.
TEST_F(ItemChangesTest, AnAnswerLetsLaterWorkGoOnceAppliedAndBeforeItsReport) {
    struct Case {
        const char* what;
        std::uint32_t code;
        bool container;
        std::function<void(VTN::VantrelInternal&, std::uint64_t operationId)> answer;
        // Whether the cache holds the answer, for the item `id`.
        std::function<bool(VTN::DirectoryCache&, std::uint64_t id)> applied;
    } cases[] = {
        {"container removal", VTN::Change::kRemove, true,
         [](auto& hub, std::uint64_t op) { hub.onFolderRemoved(op, 0); },
         [](auto& cache, std::uint64_t id) { return cache.getContainer(id) == nullptr; }},
        {"object removal", VTN::Change::kRemove, false,
         [](auto& hub, std::uint64_t op) { hub.onDocumentRemoved(op, 0); },
         [](auto& cache, std::uint64_t id) { return cache.getObject(id) == nullptr; }},
        {"container rename", VTN::Change::kRename, true,
         [](auto& hub, std::uint64_t op) { hub.onFolderRenamed(op, 0); },
         [](auto& cache, std::uint64_t id) { return cache.getContainer(id) != nullptr; }},
        {"object rename", VTN::Change::kRename, false,
         [](auto& hub, std::uint64_t op) { hub.onDocumentRenamed(op, 0); },
         [](auto& cache, std::uint64_t id) { return cache.getObject(id) != nullptr; }},
        {"refused container rename", VTN::Change::kRename, true,
         [](auto& hub, std::uint64_t op) {
             hub.onItemError(op, NIMB::ItemType::Folder, 6, 3, 403, "Forbidden", "not yours");
         },
         [](auto& cache, std::uint64_t id) { return cache.getContainer(id)->name() == "before"; }},
    };
    std::uint64_t operationId = 7200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<VTN::ItemInternal> changed;
        std::shared_ptr<VTN::ItemInternal> before;
        if (c.container) {
            changed = serverContainer(homeId(), std::string("item of ") + c.what);
            before = std::make_shared<VTN::ContainerInternal>(
                *std::dynamic_pointer_cast<VTN::ContainerInternal>(changed), nullptr);
        } else {
            changed = serverObject(homeId(), std::string("item of ") + c.what);
            before = std::make_shared<VTN::ObjectInternal>(
                *std::dynamic_pointer_cast<VTN::ObjectInternal>(changed), nullptr);
        }
        before->ItemInternal::name("before");
        const std::uint64_t id = changed->id();
        auto events = std::make_shared<CountingItemEvents>();
        VTN::Change change(homeId(), ++operationId, c.code, VTN::Change::kPending, before);
        change.itemDelegate = events;
        hub().changeManager().addChange(operationId, change);

        testing::internal::CaptureStdout();
        {
            AnswerApplication seen([&] { return c.applied(*cache(), id); }, *events);
            c.answer(hub(), operationId);
            EXPECT_GE(seen.announcements, 1);
            EXPECT_TRUE(seen.inCacheFirst);
            EXPECT_EQ(seen.reportsFirst, 0u);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(events->count(), 1u);
    }
}

// A container another user owns (shared with this one) is changed with this session's
// credentials: its owner has none here.
TEST_F(ItemChangesTest, AContainerOfAnotherOwnerIsChangedAsTheSessionsUser) {
    const auto shared = serverContainer(homeId(), "shared");
    shared->ownerId(userId() + 1000);
    auto events = std::make_shared<CountingItemEvents>();
    shared->rename("still shared", events);
    ASSERT_TRUE(events->waitFor(1));
    EXPECT_EQ(events->log.only(),
              "onContainerRenamed(\"" + item(shared->id(), homeId(), "still shared") + "\")");
    EXPECT_EQ(model().container(shared->id())->name, "still shared");
}

// --- Without the service ----------------------------------------------------------------

// The two item factories of the transfers cache a new object with a temporary id and send or
// record nothing; only the file form keeps the local path.
TEST(ItemChangesFactoriesTest, NewObjectsAreCachedWithTemporaryIdsAndNothingIsSent) {
    auto session = VTN::VantrelFactory::getVantrel();
    auto& hub = dynamic_cast<VTN::VantrelInternal&>(*session);
    const auto fromFile = hub.createObject(7, 100, "upload.bin", nullptr, "/tmp/upload.bin", 42);
    const auto bare = hub.createObjectTest(7, 100, "test.bin", 9);
    struct Case {
        const char* what;
        std::shared_ptr<VTN::Object> object;
        std::uint64_t length;
        const char* path;
    } cases[] = {{"from a file", fromFile, 42, "/tmp/upload.bin"}, {"bare", bare, 9, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.object, nullptr);
        EXPECT_FALSE(c.object->idLoaded());
        EXPECT_FALSE(c.object->dataLoaded());
        EXPECT_EQ(c.object->type(), VTN::ItemType::Object);
        EXPECT_EQ(c.object->ownerId(), 7u);
        EXPECT_EQ(c.object->parentId(), 100u);
        EXPECT_EQ(c.object->length(), c.length);
        EXPECT_EQ(c.object->path(), c.path);
        EXPECT_EQ(hub.sharedDirectoryCache()->getObject(c.object->id()), c.object);
    }
    EXPECT_NE(fromFile->id(), bare->id());
    EXPECT_TRUE(hub.changeManager().takeAllChanges().empty());
    EXPECT_TRUE(hub.queuedOperations().empty());
}

// The records an item becomes keep its fields and its share map, entry for entry.
TEST(ItemChangesFactoriesTest, ItemsBecomeRecordsWithTheirShares) {
    VTN::ContainerInternal container(nullptr);
    container.id(5);
    container.parentId(4);
    container.oldParentId(3);
    container.ownerId(2);
    container.name("Box");
    container.path("/local/box");
    container.created(10);
    container.updated(11);
    container.deleted(12);
    container.aclTag("tag");
    container.description("about");
    container.addShareId(70, 801, true);
    container.addShareId(70, 802, false);
    container.addShareId(71, 803, true);

    const NIMB::Folder folder = VTN::VantrelInternal::itemToFolder(&container);
    EXPECT_EQ(folder.itemType, NIMB::ItemType::Folder);
    EXPECT_EQ(folder.name, "Box");
    EXPECT_EQ(folder.id, 5u);
    EXPECT_EQ(folder.parentId, 4u);
    EXPECT_EQ(folder.oldParentId, 3u);
    EXPECT_EQ(folder.ownerId, 2u);
    EXPECT_EQ(folder.created, 10u);
    EXPECT_EQ(folder.updated, 11u);
    EXPECT_EQ(folder.deleted, 12u);
    EXPECT_EQ(folder.aclTag, "tag");
    EXPECT_EQ(folder.description, "about");

    const NIMB::Document document = VTN::VantrelInternal::itemToDocument(&container);
    EXPECT_EQ(document.itemType, NIMB::ItemType::Document);
    EXPECT_EQ(document.id, 5u);
    EXPECT_EQ(document.folderId, 4u);
    EXPECT_EQ(document.localPath, "/local/box");
    EXPECT_EQ(document.streamId, 0u);
    EXPECT_EQ(document.length, 0u);

    for (const auto& shares : {folder.shares, document.shares}) {
        ASSERT_EQ(shares.size(), 2u);
        ASSERT_EQ(shares.at(70).size(), 2u);
        EXPECT_EQ(shares.at(70)[0].id, 801u);
        EXPECT_TRUE(shares.at(70)[0].isUser);
        EXPECT_EQ(shares.at(70)[1].id, 802u);
        EXPECT_FALSE(shares.at(70)[1].isUser);
        EXPECT_EQ(shares.at(71).at(0).id, 803u);
    }
}

}  // namespace

// Every request refused before it could go, whatever the cause and the kind of request, ends
// the same way: one report, saying why in the words its cause always uses, its record taken
// (none left), nothing held and nothing sent. The root's refusals are its request row's; work
// that awaits an id no creation stands behind or whose creation failed is the queue's.
TEST_F(ItemChangesTest, ARequestRefusedBeforeItGoesHasOneReportInTheWordsOfItsCause) {
    const std::string purge =
        ",0,\"Queue Purge\",\"Dependant item failed, clearing Document operation\")";
    const auto stranger = std::make_shared<VTN::ContainerInternal>(&hub());
    stranger->id(VTN::ItemInternal::nextId());
    stranger->name("elsewhere");
    stranger->type(VTN::ItemType::Container);
    stranger->idLoaded(false);
    using Events = std::shared_ptr<CountingItemEvents>;
    const struct Case {
        const char* what;
        std::function<void(const Events&)> request;
        std::string report;  // the end of the one report
        std::size_t causeSent;  // what its cause sent
    } cases[] = {
        {"root moved", [&](const Events& e) { hub().changeItem(*root(), *root(), VTN::Change::kMove, e); },
         ",8,1,\"Error\",\"Move not allowed!\")", 0},
        {"root removed", [&](const Events& e) { hub().changeItem(*root(), *root(), VTN::Change::kRemove, e); },
         ",8,2,\"Error\",\"Remove not allowed!\")", 0},
        {"root renamed", [&](const Events& e) { root()->rename("home", e); },
         ",8,3,\"Error\",\"Rename not allowed!\")", 0},
        {"root restored", [&](const Events& e) { root()->restore(e); },
         ",8,4,\"Error\",\"Restore not allowed!\")", 0},
        {"another container given the root's name",
         [&](const Events& e) { serverContainer(homeId(), "plain")->rename("rootContainer", e); },
         ",8,3,\"Error\",\"Rename not allowed!\")", 0},
        {"container made in an unknown temporary container",
         [&](const Events& e) { stranger->create("inner", e); }, ",8" + purge, 0},
        {"object made in an unknown temporary container",
         [&](const Events& e) { stranger->createObject("x.txt", e, {}); }, ",4" + purge, 0},
        {"container moved into an unknown temporary container",
         [&](const Events& e) { serverContainer(homeId(), "moved")->move(stranger->id(), e); },
         ",8" + purge, 0},
        {"object made in a container whose creation failed",
         [&](const Events& e) {
             service().failWith(RequestMatch::soap("newFolder", "doomed"),
                                EndpointXml::fault(404, "Not Found", "gone"));
             auto creation = std::make_shared<CountingItemEvents>();
             auto doomed = root()->create("doomed", creation);
             ASSERT_NE(doomed, nullptr);
             doomed->createObject("y.txt", e, {});
             ASSERT_TRUE(creation->waitFor(1));
         },
         ",4" + purge, 1},
    };
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t requests = service().requestCount();
        auto events = std::make_shared<CountingItemEvents>();
        testing::internal::CaptureStdout();
        c.request(events);
        const bool answered = events->waitFor(1);
        settle();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        EXPECT_EQ(events->count(), 1u);
        const std::string report = events->log.calls().at(0);
        EXPECT_EQ(report.rfind("onItemError(", 0), 0u) << report;
        EXPECT_GE(report.size(), c.report.size());
        EXPECT_EQ(report.substr(report.size() - std::min(report.size(), c.report.size())), c.report)
            << report;
        EXPECT_EQ(hub().changeManager().bookkeepingCounts().at("records"), 0u);
        EXPECT_TRUE(hub().queuedOperations().empty());
        EXPECT_EQ(service().requestCount() - requests, c.causeSent);
    }
}

namespace {

// The address a document session reports, empty when none was granted.
class RecordingSessionAddress : public VTN::ItemDataEventProtocol {
public:
    CallLog log;
    void onItemDataLoaded(std::string address) override { log.add("onItemDataLoaded", address); }
};

}  // namespace

// A request of any kind refused before it could go ends as every request does: one report,
// in the words its cause uses for its kind, its record taken before that report (its delegate
// finds no record left and nothing held), and nothing sent. The causes: it names an id with
// the temporary mark that no creation of this session stands behind (the queue's refusal), or
// an item the session's cache does not hold.
TEST_F(ItemChangesTest, ARequestOfAnyKindRefusedBeforeItGoesIsAnsweredOnceAndSettled) {
    const auto container = std::make_shared<VTN::ContainerInternal>(&hub());
    container->id(VTN::ItemInternal::nextId());
    container->name("elsewhere");
    container->type(VTN::ItemType::Container);
    container->idLoaded(false);
    const auto object = std::make_shared<VTN::ObjectInternal>(&hub());
    object->id(VTN::ItemInternal::nextId());
    object->parentId(homeId());
    object->name("elsewhere.txt");
    object->idLoaded(false);
    const std::uint64_t group = VTN::ItemInternal::nextId();
    const char* const unknown = "an id no creation stands behind";
    const char* const notHeld = "an item the cache does not hold";
    const std::string purged =
        "0,\"Queue Purge\",\"Dependant item failed, clearing Document operation\")";
    const std::string queryPurged = "0,\"Queue Purge\",\"Dependant item failed, clearing query\")";
    const std::string notCached =
        ",400,\"Client Error\",\"Either the object/container doesn't exist or the cache has "
        "been cleared!\")";
    using Watch = std::function<void(CallLog&)>;
    const struct Case {
        const char* kind;
        const char* cause;
        // Makes the request with a delegate whose log `watch` is given first; returns it.
        std::function<std::shared_ptr<void>(const Watch&)> request;
        std::string report;  // the end of its one report
    } cases[] = {
        {"items", unknown,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingInternalItemEvents>();
             watch(d->log);
             container->create("inner", d);
             return d;
         },
         ",8," + purged},
        {"queries", unknown,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingQueryEvents>();
             watch(d->log);
             hub().query(container->id(), d);
             return d;
         },
         "onLoadError(" + queryPurged},
        {"access lists (a listing)", unknown,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingQueryEvents>();
             watch(d->log);
             hub().queryACL(container->id(), d);
             return d;
         },
         "onLoadError(" + queryPurged},
        {"shares", notHeld,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingShareDelegate>();
             watch(d->log);
             hub().shareManager()->createShare(77, "hello", container->id(), d);
             return d;
         },
         "onShareError(2" + notCached},
        {"access lists", notHeld,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingShareDelegate>();
             watch(d->log);
             hub().shareManager()->getACL(container->id(), homeId(), d, false);
             return d;
         },
         "onACLError(2" + notCached},
        {"web shares", notHeld,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingPublishEvents>();
             watch(d->log);
             hub().publishManager()->publish(container->id(), 1, 1, "", "", d);
             return d;
         },
         "onPublishError(8" + notCached},
        {"transfers", notHeld,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingDownloadEvents>();
             watch(d->log);
             hub().downloadObject(*object, std::nullopt, d, 0, 0);
             return d;
         },
         ",999,\"Item not in cache\",\"Object \"elsewhere.txt\" (id " +
             std::to_string(object->id()) +
             ") is not in the session's cache: it cannot be downloaded (the session's cache was "
             "cleared or no longer holds it: query its container again for a current handle)\")"},
        {"document sessions", unknown,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingSessionAddress>();
             watch(d->log);
             hub().getDocumentSession(0, container->id(), object->id(), d);
             return d;
         },
         "onItemDataLoaded(\"\")"},
        {"groups", unknown,
         [&](const Watch& watch) {
             auto d = std::make_shared<RecordingGroupDelegate>();
             watch(d->log);
             dynamic_cast<VTN::GroupManagerInternal&>(*session()->groupManager())
                 .listMembers(group, d);
             return d;
         },
         "onGroupError(" + purged},
    };
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ", " + c.cause);
        const std::size_t requests = service().requestCount();
        std::size_t recordsInside = 99;
        bool heldInside = true;
        CallLog* log = nullptr;
        testing::internal::CaptureStdout();  // the hub writes the purge it reports
        const std::shared_ptr<void> delegate = c.request([&](CallLog& l) {
            log = &l;
            l.observe([&] {
                recordsInside = hub().changeManager().bookkeepingCounts().at("records");
                heldInside = !hub().queuedOperations().empty();
            });
        });
        ASSERT_NE(log, nullptr);
        const bool reported = vt::testing::eventually([&] { return log->size() >= 1; });
        settle();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(reported);
        ASSERT_EQ(log->size(), 1u) << log->only();
        const std::string report = log->calls().at(0);
        EXPECT_GE(report.size(), c.report.size());
        EXPECT_EQ(report.substr(report.size() - std::min(report.size(), c.report.size())), c.report)
            << report;
        EXPECT_EQ(recordsInside, 0u) << "its record was taken before it reported";
        EXPECT_FALSE(heldInside);
        EXPECT_EQ(hub().changeManager().bookkeepingCounts().at("records"), 0u);
        EXPECT_EQ(service().requestCount(), requests) << "nothing was sent";
        log->observe(nullptr);
    }
}
