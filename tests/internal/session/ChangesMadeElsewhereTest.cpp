#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "push/PushMessages.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CountingItemEvents.h"
#include "support/Latch.h"
#include "support/PushedChangesFixture.h"

// This session and another client change the same document at once. The service carries out
// their changes in some order and tells every port of each change in that order; the
// session's cache must end up showing what the service holds, whichever of its own answers
// and the other's pushed changes comes first. The service's hold decides the order here: a
// request held at the service is carried out after what the other client does meanwhile
// (the other client's change is made in the service's storage and pushed as the service
// pushes any change).
namespace changes_made_elsewhere {

using vt::testing::PushMessages;
using vt::testing::RequestMatch;

class ChangesMadeElsewhereTest : public PushedChangesTest {
protected:
    static constexpr const char* kAnotherClient = "another client";

    VTN::VantrelInternal& mine() { return hub(); }

    // Another client's change of the document, made at the service now and pushed.
    void renameElsewhere(std::uint64_t id, const std::string& name) {
        using Record = vt::testing::StorageModel::DocumentRecord;
        model().editDocument(
            id,
            [&name](Record& document) {
                document.fields.name = name;
                return true;
            },
            [&](const Record& stored) {
                return PushMessages::documentChange("replaceEntry", false, kAnotherClient, id,
                                                    stored.folderId, name);
            });
    }
    void moveElsewhere(std::uint64_t id, std::uint64_t folderId) {
        using Record = vt::testing::StorageModel::DocumentRecord;
        model().editDocument(
            id,
            [folderId](Record& document) {
                document.folderId = folderId;
                return true;
            },
            [&](const Record& stored) {
                return PushMessages::documentChange("addEntry", true, kAnotherClient, id, folderId,
                                                    stored.fields.name);
            });
    }

    // The session's cached listing of the container.
    static std::shared_ptr<VTN::QueryResult> listing(VTN::VantrelInternal& session,
                                                     std::uint64_t containerId) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        session.query(containerId, VTN::Filter(), events);
        EXPECT_TRUE(events->waitFor(1));
        return events->lastResult();
    }
    static std::shared_ptr<VTN::ObjectInternal> object(VTN::VantrelInternal& session,
                                                       std::uint64_t id) {
        return session.sharedDirectoryCache()->getObject(id);
    }

    // Every port has handed its sessions every change made so far.
    void settle() {
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
    }

    static std::shared_ptr<CountingItemEvents> report() {
        return std::make_shared<CountingItemEvents>();
    }
    static bool failed(const CountingItemEvents& events) {
        return events.log.only().rfind("onItemError", 0) == 0;
    }

    // This session's request, made by `send`, is held at the service while another client's
    // change, `meanwhile`, is made there and pushed; then it goes on, and its report is
    // returned once every port has handed on what followed.
    std::shared_ptr<CountingItemEvents> heldWhileTheOtherChanges(
        const RequestMatch& match,
        const std::function<void(const std::shared_ptr<CountingItemEvents>&)>& send,
        const std::function<void()>& meanwhile) {
        auto held = service().hold(match);
        auto reported = report();
        send(reported);
        EXPECT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        meanwhile();
        settle();
        held->release();
        EXPECT_TRUE(reported->waitFor(1));
        settle();
        return reported;
    }

    // This session renames the document onto "taken.txt", which another document holds, and
    // makes `next` while that rename waits at the service, which then refuses it. Returns the
    // rename's report and next's, both in.
    std::pair<std::shared_ptr<CountingItemEvents>, std::shared_ptr<CountingItemEvents>>
    whileARefusedRenameWaits(
        const std::shared_ptr<VTN::ObjectInternal>& document,
        const std::function<void(const std::shared_ptr<CountingItemEvents>&)>& next) {
        auto held = service().hold(RequestMatch::soap("renameDocument"));
        auto renamed = report();
        document->rename("taken.txt", renamed);
        EXPECT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto nextReport = report();
        next(nextReport);
        held->release();
        EXPECT_TRUE(renamed->waitFor(1));
        EXPECT_TRUE(nextReport->waitFor(1));
        return {renamed, nextReport};
    }
};

// Another client renames the document while this session's rename waits at the service:
// the service takes this session's name last, and its cache keeps it, though the other's
// rename reached it by push before its own answer.
TEST_F(ChangesMadeElsewhereTest, ARenameMadeAfterTheOthersAtTheServiceKeepsItsName) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    const auto home = listing(mine(), homeId());
    heldWhileTheOtherChanges(
        RequestMatch::soap("renameDocument", "mine.txt"),
        [&](const auto& renamed) { object(mine(), id)->rename("mine.txt", renamed); },
        [&] { renameElsewhere(id, "theirs.txt"); });

    EXPECT_EQ(model().document(id)->name, "mine.txt");
    EXPECT_EQ(object(mine(), id)->name(), "mine.txt");
    EXPECT_TRUE(home->containsItem(id));
}

// A second rename of this session is refused after its first went through: the document is
// named as the first left it, not as another client's rename that the first replaced.
TEST_F(ChangesMadeElsewhereTest, ARefusedRenameGoesBackToTheSessionsEarlierName) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    model().addDocument(homeId(), {"taken.txt"});
    listing(mine(), homeId());
    auto held = service().hold(RequestMatch::soap("renameDocument", "first.txt"));
    const auto first = report();
    object(mine(), id)->rename("first.txt", first);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    renameElsewhere(id, "theirs.txt");
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto second = report();
    object(mine(), id)->rename("taken.txt", second);
    held->release();
    ASSERT_TRUE(first->waitFor(1));
    ASSERT_TRUE(second->waitFor(1));
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_FALSE(failed(*first)) << first->log.only();
    EXPECT_TRUE(failed(*second)) << second->log.only();
    EXPECT_EQ(model().document(id)->name, "first.txt");
    EXPECT_EQ(object(mine(), id)->name(), "first.txt");
}

// Another client moves the document while this session's move of it waits: this one is
// refused, and the document stays where the other put it.
TEST_F(ChangesMadeElsewhereTest, AMoveRefusedAfterTheOthersMoveLeavesTheItemWhereTheOtherPutIt) {
    const std::uint64_t mineTo = model().addContainer(homeId(), "one");
    const std::uint64_t theirsTo = model().addContainer(homeId(), "two");
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    const auto home = listing(mine(), homeId());
    const auto two = listing(mine(), theirsTo);
    const auto moved = heldWhileTheOtherChanges(
        RequestMatch::soap("moveDocument", "<dstFolder id='" + std::to_string(mineTo) + "'"),
        [&](const auto& reported) { object(mine(), id)->move(mineTo, reported); },
        [&] { moveElsewhere(id, theirsTo); });

    EXPECT_TRUE(failed(*moved)) << moved->log.only();
    EXPECT_EQ(model().document(id)->folderId, theirsTo);
    EXPECT_EQ(object(mine(), id)->parentId(), theirsTo);
    EXPECT_FALSE(home->containsItem(id));
    EXPECT_TRUE(two->containsItem(id));
}

// Another client moves the document while this session's removal of it waits: the removal
// is refused, and the document is listed again where it now is, not where it was.
TEST_F(ChangesMadeElsewhereTest, ARemovalRefusedAfterTheOthersMoveListsTheItemWhereItIs) {
    const std::uint64_t box = model().addContainer(homeId(), "box");
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    const auto home = listing(mine(), homeId());
    const auto boxed = listing(mine(), box);
    const auto removed = heldWhileTheOtherChanges(
        RequestMatch::soap("deleteDocument"),
        [&](const auto& reported) { object(mine(), id)->remove(reported); },
        [&] { moveElsewhere(id, box); });

    EXPECT_TRUE(failed(*removed)) << removed->log.only();
    EXPECT_FALSE(home->containsItem(id));
    EXPECT_TRUE(boxed->containsItem(id));
    EXPECT_EQ(boxed->totalCount(), 1u);
}

// A save names the document as the session knew it when the save was made, here by a rename
// the service then refuses: the service takes that name from the save, so the refusal leaves
// the cache with it.
TEST_F(ChangesMadeElsewhereTest, ARenameRefusedBeforeASaveLeavesTheNameTheSaveSent) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    model().addDocument(homeId(), {"taken.txt"});
    listing(mine(), homeId());
    const auto document = object(mine(), id);
    const auto [renamed, saved] = whileARefusedRenameWaits(document, [&](const auto& reported) {
        document->updateKeyValues(reported, {{"colour", {"red", true}}});
    });

    EXPECT_TRUE(failed(*renamed)) << renamed->log.only();
    EXPECT_FALSE(failed(*saved)) << saved->log.only();
    EXPECT_EQ(model().document(id)->name, "taken.txt");
    EXPECT_EQ(document->name(), "taken.txt");
}

// A refused save leaves the key values the service holds, not the ones it asked for.
TEST_F(ChangesMadeElsewhereTest, ARefusedSavePutsTheKeyValuesBack) {
    const std::uint64_t box = model().addContainer(homeId(), "box");
    const std::uint64_t id =
        model().addDocument(homeId(), {"x.txt", "text/plain", 0, {{"colour", {"blue", true}}}});
    listing(mine(), homeId());
    // Moved behind the session's back: the save names the old folder and is refused.
    model().editDocument(id, [box](vt::testing::StorageModel::DocumentRecord& document) {
        document.folderId = box;
        return true;
    });
    const auto saved = report();
    const auto document = object(mine(), id);
    document->updateKeyValues(saved, {{"colour", {"red", true}}});
    ASSERT_TRUE(saved->waitFor(1));

    EXPECT_TRUE(failed(*saved)) << saved->log.only();
    const VTN::Object::KeyValues blue{{"colour", {"blue", true}}};
    EXPECT_EQ(document->keyValues(), blue);
}

// A change another client made reaches this session after this one's removal of the document
// was answered: the listener hears it all the same, once.
TEST_F(ChangesMadeElsewhereTest, AListenerHearsARenameOfADocumentTheCacheLetGo) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    listing(mine(), homeId());
    const auto removed = report();
    object(mine(), id)->remove(removed);
    ASSERT_TRUE(removed->waitFor(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto listener = std::make_shared<CountingItemEvents>();
    mine().addListener(listener);
    ports().pushToAll(
        {PushMessages::documentChange("replaceEntry", false, kAnotherClient, id, homeId(), "late.txt")});
    ASSERT_TRUE(listener->waitFor(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(listener->log.only(),
              "onObjectRenamed(\"" + std::to_string(id) + "/" + std::to_string(homeId()) + "/late.txt\")");
    EXPECT_EQ(object(mine(), id), nullptr);
}

// A move made while a rename of the same document is out names the document by the name
// that rename gave it. The service refuses the rename (another document holds the name): the
// move then moves this document, never the one that holds the name.
TEST_F(ChangesMadeElsewhereTest, AMoveBehindARefusedRenameMovesItsOwnDocument) {
    const std::uint64_t box = model().addContainer(homeId(), "box");
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    const std::uint64_t holder = model().addDocument(homeId(), {"taken.txt"});
    listing(mine(), homeId());
    const auto [renamed, moved] = whileARefusedRenameWaits(
        object(mine(), id), [&](const auto& reported) { object(mine(), id)->move(box, reported); });

    EXPECT_TRUE(failed(*renamed)) << renamed->log.only();
    EXPECT_EQ(model().document(holder)->folderId, homeId());
    EXPECT_EQ(model().document(id)->folderId, box) << moved->log.only();
    EXPECT_EQ(model().document(id)->name, "x.txt");
}

// An object made under the name of a document the cache holds, which another client has
// renamed meanwhile (its push not yet come): the service makes a new document, and the one the
// cache held keeps its id.
TEST_F(ChangesMadeElsewhereTest, AnObjectMadeUnderANameAnotherClientFreedIsANewOne) {
    const std::uint64_t id = model().addDocument(homeId(), {"da.txt"});
    const auto home = listing(mine(), homeId());
    const auto held = object(mine(), id);
    model().editDocument(id, [](vt::testing::StorageModel::DocumentRecord& document) {
        document.fields.name = "other.txt";
        return true;
    });
    const auto made = report();
    mine().sharedDirectoryCache()->getContainer(homeId())->createObject("da.txt", made, {});
    ASSERT_TRUE(made->waitFor(1));

    ASSERT_FALSE(failed(*made)) << made->log.only();
    ASSERT_EQ(model().documentsIn(homeId()).size(), 2u);
    EXPECT_EQ(held->id(), id);
    EXPECT_EQ(object(mine(), id), held);
    std::uint64_t newId = 0;
    for (const auto& document : model().documentsIn(homeId())) {
        if (document.id != id) newId = document.id;
    }
    EXPECT_NE(object(mine(), newId), nullptr);
    EXPECT_TRUE(home->containsItem(id));
    EXPECT_TRUE(home->containsItem(newId));
}

}  // namespace changes_made_elsewhere
