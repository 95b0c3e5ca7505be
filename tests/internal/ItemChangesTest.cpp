#include "internal/ItemChanges.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/AccountInternal.h"
#include "internal/Change.h"
#include "internal/ChangeManager.h"
#include "internal/ContainerInternal.h"
#include "internal/DirectoryCache.h"
#include "internal/FilterInternal.h"
#include "internal/ObjectInternal.h"
#include "internal/QueryResultInternal.h"
#include "internal/QueuedOperationsManager.h"
#include "internal/VantrelInternal.h"
#include "model/DocumentEndpoints.h"
#include "model/EndpointXml.h"
#include "support/CountingItemEvents.h"
#include "support/LoggedInSessionFixture.h"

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

    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
};

std::string item(std::uint64_t id, std::uint64_t parentId, const std::string& name) {
    return std::to_string(id) + "/" + std::to_string(parentId) + "/" + name;
}

// An object is cached with a temporary id at once, and confirmed under the server's id with
// its one report; removing it takes it out of the cache and off the server, with one report.
TEST_F(ItemChangesTest, AnObjectIsCreatedAndRemovedEndToEnd) {
    auto created = std::make_shared<CountingItemEvents>();
    auto object = root()->createObject("a.txt", created, {{"colour", {"red", true}}});
    ASSERT_NE(object, nullptr);
    const std::uint64_t temporaryId = object->id();
    EXPECT_FALSE(object->idLoaded());
    EXPECT_EQ(cache()->getObject(temporaryId), object);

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

// A creation inside a container the cache does not hold (a handle kept across a cleared
// cache, say) can never be released: it is answered at once, not sent and not cached.
TEST_F(ItemChangesTest, ACreationInAnUncachedContainerIsAnsweredAtOnceAndNotSent) {
    auto stranger = std::make_shared<VTN::ContainerInternal>(&hub());
    stranger->id(987654);
    stranger->name("elsewhere");
    stranger->type(VTN::ItemType::Container);
    stranger->idLoaded(true);

    auto objectEvents = std::make_shared<CountingItemEvents>();
    EXPECT_EQ(stranger->createObject("x.txt", objectEvents, {}), nullptr);
    EXPECT_EQ(objectEvents->count(), 1u);
    EXPECT_EQ(objectEvents->log.calls().at(0).find("onItemError("), 0u);
    EXPECT_NE(objectEvents->log.calls().at(0).find("/987654/x.txt\",4,999,\"Item not in cache\",\"...\")"),
              std::string::npos)
        << objectEvents->log.calls().at(0);

    auto containerEvents = std::make_shared<CountingItemEvents>();
    EXPECT_EQ(stranger->create("inner", containerEvents), nullptr);
    EXPECT_EQ(containerEvents->count(), 1u);
    EXPECT_NE(containerEvents->log.calls().at(0).find("/987654/inner\",8,999,\"Item not in cache\",\"...\")"),
              std::string::npos)
        << containerEvents->log.calls().at(0);

    EXPECT_EQ(sent("createDocument") + sent("newFolder"), 0u);
    EXPECT_TRUE(cache()->getChildren(987654).empty());
    EXPECT_TRUE(hub().queuedOperations().empty());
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

}  // namespace
