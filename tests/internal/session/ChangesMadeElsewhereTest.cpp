#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentStore.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "model/DocumentEntry.h"
#include "push/PushMessages.h"
#include "support/AwaitedQueryEvents.h"
#include "support/AwaitedUpload.h"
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

    // When this session's cache is cleared while its request waits: never, before another
    // client's change is pushed, or after it.
    enum class Clearing { None, BeforeThePush, AfterThePush };
    static constexpr std::pair<Clearing, const char*> kClearings[] = {
        {Clearing::None, "the cache kept"},
        {Clearing::BeforeThePush, "the cache cleared before the push"},
        {Clearing::AfterThePush, "the cache cleared after the push"},
    };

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
    // A move may name the document anew: its client knew it by another name.
    void moveElsewhere(std::uint64_t id, std::uint64_t folderId,
                       const std::optional<std::string>& name = std::nullopt) {
        using Record = vt::testing::StorageModel::DocumentRecord;
        model().editDocument(
            id,
            [folderId, &name](Record& document) {
                document.folderId = folderId;
                if (name) document.fields.name = *name;
                return true;
            },
            [&](const Record& stored) {
                return PushMessages::documentChange("addEntry", true, kAnotherClient, id, folderId,
                                                    stored.fields.name);
            });
    }

    void removeElsewhere(std::uint64_t id) {
        using Record = vt::testing::StorageModel::DocumentRecord;
        model().editDocument(
            id,
            [](Record& document) {
                document.remove = true;
                return false;
            },
            [](const Record& stored) {
                return vt::testing::DocumentEntry::change("removeEntry", false, kAnotherClient, stored);
            });
    }

    // Another client's save of the document's key values, made at the service now and pushed
    // as the service tells of a change of data: naming no client.
    void saveKeyValuesElsewhere(std::uint64_t id, const vt::testing::StorageModel::Metadata& values) {
        using Record = vt::testing::StorageModel::DocumentRecord;
        model().editDocument(
            id,
            [&values](Record& document) {
                document.fields.metadata = values;
                return true;
            },
            [](const Record& stored) {
                return vt::testing::DocumentEntry::change("replaceEntry", false, "", stored);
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
    // A listing of the container that asks the service whatever the cache holds; its answer
    // is merged into the cache.
    void listPastTheCache(std::uint64_t containerId) { listPastTheCache(mine(), containerId); }
    static void listPastTheCache(VTN::VantrelInternal& session, std::uint64_t containerId) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        VTN::Filter bypassing;
        bypassing.setByPassCache(true);
        session.query(containerId, bypassing, events);
        ASSERT_TRUE(events->waitFor(1));
    }
    // This session's cached listing of the container shows what the service holds there: its
    // containers and documents, by id and name, and as many in its total; and each document
    // it lists holds the key values the service holds.
    void expectListedAsStored(std::uint64_t containerId) {
        SCOPED_TRACE("listing of " + std::to_string(containerId));
        std::map<std::uint64_t, std::string> stored;
        std::map<std::uint64_t, vt::testing::StorageModel::Metadata> storedKeyValues;
        for (const auto& child : model().children(containerId)) stored[child.id] = child.name;
        for (const auto& document : model().documentsIn(containerId)) {
            stored[document.id] = document.fields.name;
            storedKeyValues[document.id] = document.fields.metadata;
        }
        const auto listed = listing(mine(), containerId);
        ASSERT_NE(listed, nullptr);
        std::map<std::uint64_t, std::string> shown;
        for (const auto& item : listed->getItemsSnapshot()) {
            shown[item->id()] = item->name();
            const auto listedDocument = std::dynamic_pointer_cast<VTN::ObjectInternal>(item);
            if (listedDocument != nullptr && storedKeyValues.count(item->id()) != 0) {
                EXPECT_EQ(listedDocument->keyValues(), storedKeyValues[item->id()]) << item->id();
            }
        }
        EXPECT_EQ(shown, stored);
        EXPECT_EQ(listed->totalCount(), stored.size());
    }
    static std::shared_ptr<VTN::ObjectInternal> object(VTN::VantrelInternal& session,
                                                       std::uint64_t id) {
        return session.sharedDirectoryCache()->getObject(id);
    }

    // What the service tells is held back from the ports until tellHeldNews, so that this
    // session's answers come before the changes made meanwhile are told; then it is told, in
    // the order the service made it, and what the service tells from then on goes at once.
    void holdNews() {
        model().announceChangesTo([this](const std::string& message) {
            std::lock_guard<std::mutex> lock(heldNewsMutex_);
            heldNews_.push_back(message);
        });
    }
    void tellHeldNews() {
        vt::testing::PushPorts* const toAll = &ports();
        model().announceChangesTo([toAll](const std::string& message) { toAll->pushToAll({message}); });
        std::vector<std::string> held;
        {
            std::lock_guard<std::mutex> lock(heldNewsMutex_);
            held.swap(heldNews_);
        }
        for (const std::string& message : held) ports().pushToAll({message});
    }

    // Each case's container ("theirs for" its `what`) and a box beside it in the home
    // container, made before this session lists its home.
    template <typename Cases>
    std::vector<std::pair<std::uint64_t, std::uint64_t>> containersBesideBoxes(const Cases& cases) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> made;
        for (const auto& c : cases) {
            made.emplace_back(model().addContainer(homeId(), std::string("theirs for ") + c.what),
                              model().addContainer(homeId(), std::string("box for ") + c.what));
        }
        listing(mine(), homeId());
        return made;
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

    std::mutex heldNewsMutex_;
    std::vector<std::string> heldNews_;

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

    // This session saves key values of the document, which the service refuses once
    // `meanwhile` has run while the save waited there.
    std::shared_ptr<CountingItemEvents> refusedSaveWhile(
        const std::shared_ptr<VTN::ObjectInternal>& document, const std::function<void()>& meanwhile) {
        const RequestMatch save = RequestMatch::soap("saveMetadata");
        service().failWith(save, {404, vt::testing::soapFault(404, "Document not found", "refused", "")}, 1);
        return heldWhileTheOtherChanges(
            save, [&](const auto& reported) { document->updateKeyValues(reported, {{"colour", {"red", true}}}); },
            meanwhile);
    }

    // This session makes `refused`, a request that waits at the service (held there by
    // `match`) and is refused, and makes `next` while it waits. Returns the two reports, both in.
    using Send = std::function<void(const std::shared_ptr<CountingItemEvents>&)>;
    std::pair<std::shared_ptr<CountingItemEvents>, std::shared_ptr<CountingItemEvents>>
    whileARefusedRequestWaits(const RequestMatch& match, const Send& refused, const Send& next) {
        auto held = service().hold(match);
        auto refusedReport = report();
        refused(refusedReport);
        EXPECT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto nextReport = report();
        next(nextReport);
        held->release();
        EXPECT_TRUE(refusedReport->waitFor(1));
        EXPECT_TRUE(nextReport->waitFor(1));
        return {refusedReport, nextReport};
    }
    // This session moves `item` into the container `into`, and the move waits at the service
    // while another client removes `into` there, told before the move comes back. Returns the
    // move's report, in once every port has handed on what followed.
    std::shared_ptr<CountingItemEvents> moveWhileTheDestinationIsRemovedElsewhere(
        VTN::ItemInternal& item, std::uint64_t into) {
        auto* const container = dynamic_cast<VTN::ContainerInternal*>(&item);
        auto held = service().hold(RequestMatch::soap(container != nullptr ? "moveFolder" : "moveDocument"));
        auto reported = report();
        if (container != nullptr) {
            container->move(into, reported);
        } else {
            dynamic_cast<VTN::ObjectInternal&>(item).move(into, reported);
        }
        EXPECT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        EXPECT_TRUE(model().removeContainer(into, kAnotherClient));
        settle();
        testing::internal::CaptureStdout();
        held->release();
        EXPECT_TRUE(reported->waitFor(1));
        testing::internal::GetCapturedStdout();
        settle();
        return reported;
    }

    // The same, the refused request a rename of the document onto "taken.txt", which another
    // document holds.
    std::pair<std::shared_ptr<CountingItemEvents>, std::shared_ptr<CountingItemEvents>>
    whileARefusedRenameWaits(const std::shared_ptr<VTN::ObjectInternal>& document, const Send& next) {
        return whileARefusedRequestWaits(
            RequestMatch::soap("renameDocument"),
            [&](const auto& reported) { document->rename("taken.txt", reported); }, next);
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

// This session's rename waits at the service while its cache is cleared and another client
// changes the item there, pushed into the new cache, which did not hold the item. The item
// the push cached is named as the service holds it once the rename is answered, a container
// as a document: by this session's name, taken last, or by the other's when a move made
// meanwhile had the rename refused.
TEST_F(ChangesMadeElsewhereTest, ARenameWaitingAcrossAClearingKeepsItsNameOverAnotherClientsChange) {
    struct Case {
        const char* what;
        bool container;
        bool moved;    // the other client moves the item into the box
        bool renamed;  // the other client names it anew
    } cases[] = {
        {"a container renamed elsewhere", true, false, true},
        {"a container moved elsewhere", true, true, false},
        {"a document moved elsewhere", false, true, false},
        {"a document moved and renamed elsewhere", false, true, true},
        {"a document renamed elsewhere", false, false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++round);
        const std::string suffix = c.container ? "" : ".txt";
        const std::uint64_t box = model().addContainer(homeId(), "box " + tag);
        const std::uint64_t id = c.container ? model().addContainer(homeId(), "item " + tag)
                                             : model().addDocument(homeId(), {"item " + tag + suffix});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        const auto item = mine().sharedDirectoryCache()->getItem(id);
        ASSERT_NE(item, nullptr);
        const std::string mineName = "mine " + tag + suffix;
        const auto reported = heldWhileTheOtherChanges(
            RequestMatch::soap(c.container ? "modifyFolder" : "renameDocument", mineName),
            [&](const auto& renamed) {
                if (c.container) {
                    std::dynamic_pointer_cast<VTN::ContainerInternal>(item)->rename(mineName, renamed);
                } else {
                    std::dynamic_pointer_cast<VTN::ObjectInternal>(item)->rename(mineName, renamed);
                }
            },
            [&] {
                ASSERT_TRUE(mine().clearCache());
                const std::string theirs = "theirs " + tag + suffix;
                if (c.container && c.moved) {
                    ASSERT_TRUE(model().moveContainer(id, box, kAnotherClient));
                } else if (c.container) {
                    ASSERT_TRUE(model().renameContainer(id, theirs, kAnotherClient));
                } else if (c.moved) {
                    moveElsewhere(id, box, c.renamed ? std::optional<std::string>(theirs) : std::nullopt);
                } else {
                    renameElsewhere(id, theirs);
                }
            });
        ASSERT_EQ(reported->count(), 1u);
        // The service's rename names the item where it was: one moved meanwhile is refused.
        if (c.moved) {
            EXPECT_TRUE(failed(*reported)) << reported->log.only();
        }
        const std::string storedName =
            c.container ? model().container(id)->name : model().document(id)->name;
        EXPECT_EQ(storedName == mineName, !c.moved) << storedName;
        if (const auto cached = mine().sharedDirectoryCache()->getItem(id)) {
            EXPECT_EQ(cached->name(), storedName);
        }
        expectListedAsStored(c.moved ? box : homeId());
    }
}

// A listing of a container is read at the service; then this session renames or moves an item
// listed there and clears its cache while that request waits at the service; another client may
// rename the item meanwhile, pushed into the new cache, and the service takes this session's
// change last. The listing, answered into the new cache before the change's answer or after
// it, shows the item as the service holds it, and so does the cache's own copy of it.
TEST_F(ChangesMadeElsewhereTest, AListingReadBeforeAChangeWaitingAcrossAClearingShowsTheChange) {
    enum class Change { Rename, RenameOverAnotherClients, Move };
    struct Case {
        const char* what;
        bool container;
        Change change;
        bool listingFirst;  // the listing is answered before the change
    };
    std::vector<Case> cases;
    for (const bool container : {true, false}) {
        for (const auto& [change, changeName] :
             {std::pair{Change::Rename, "renamed"},
              std::pair{Change::RenameOverAnotherClients, "renamed over another client's rename"},
              std::pair{Change::Move, "moved"}}) {
            for (const bool listingFirst : {true, false}) {
                cases.push_back({changeName, container, change, listingFirst});
            }
        }
    }
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.container ? "a container " : "a document ") + c.what +
                     (c.listingFirst ? ", the listing answered first" : ", the change answered first"));
        const std::string tag = std::to_string(++round);
        const std::string suffix = c.container ? "" : ".txt";
        const std::uint64_t here = model().addContainer(homeId(), "here " + tag);
        const std::uint64_t there = model().addContainer(homeId(), "there " + tag);
        const std::uint64_t id = c.container ? model().addContainer(here, "item " + tag)
                                             : model().addDocument(here, {"item " + tag + suffix});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(here));
        const auto item = mine().sharedDirectoryCache()->getItem(id);
        ASSERT_NE(item, nullptr);

        auto listingHeld = service().holdAnswer(
            RequestMatch::soap("queryFolder", "<folder id='" + std::to_string(here) + "'/>"));
        auto answered = std::make_shared<AwaitedQueryEvents>();
        mine().query(here, VTN::Filter(), answered);
        ASSERT_TRUE(listingHeld->waitForHeld(1, Latch::kGenerousTimeout));

        const std::string mineName = "mine " + tag + suffix;
        const bool moving = c.change == Change::Move;
        auto changeHeld = service().hold(
            moving ? RequestMatch::soap(c.container ? "moveFolder" : "moveDocument")
                   : RequestMatch::soap(c.container ? "modifyFolder" : "renameDocument", mineName));
        const auto changed = report();
        if (c.container) {
            const auto container = std::dynamic_pointer_cast<VTN::ContainerInternal>(item);
            moving ? container->move(there, changed) : container->rename(mineName, changed);
        } else {
            const auto object = std::dynamic_pointer_cast<VTN::ObjectInternal>(item);
            moving ? object->move(there, changed) : object->rename(mineName, changed);
        }
        ASSERT_TRUE(changeHeld->waitForHeld(1, Latch::kGenerousTimeout));
        ASSERT_TRUE(mine().clearCache());
        if (c.change == Change::RenameOverAnotherClients) {
            const std::string theirs = "theirs " + tag + suffix;
            if (c.container) {
                ASSERT_TRUE(model().renameContainer(id, theirs, kAnotherClient));
            } else {
                renameElsewhere(id, theirs);
            }
        }
        ASSERT_NO_FATAL_FAILURE(settle());

        const auto answerTheListing = [&] {
            listingHeld->release();
            ASSERT_TRUE(answered->waitFor(1));
            ASSERT_NO_FATAL_FAILURE(settle());
        };
        if (c.listingFirst) {
            ASSERT_NO_FATAL_FAILURE(answerTheListing());
        }
        changeHeld->release();
        // Carried out; the report may say the cache let the item go before the answer came.
        ASSERT_TRUE(changed->waitFor(1));
        ASSERT_NO_FATAL_FAILURE(settle());
        if (!c.listingFirst) {
            ASSERT_NO_FATAL_FAILURE(answerTheListing());
        }

        const std::string storedName = c.container ? model().container(id)->name : model().document(id)->name;
        const std::uint64_t storedIn =
            c.container ? model().container(id)->parentId : model().document(id)->folderId;
        EXPECT_EQ(storedName, moving ? "item " + tag + suffix : mineName);
        EXPECT_EQ(storedIn, moving ? there : here);
        if (const auto cached = mine().sharedDirectoryCache()->getItem(id)) {
            EXPECT_EQ(cached->name(), storedName);
            EXPECT_EQ(cached->parentId(), storedIn);
        }
        expectListedAsStored(here);
        expectListedAsStored(there);
    }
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
// refused, and the document stays where the other put it. So also when this session moves it
// into a container it removed and a request before the move is refused meanwhile: the cache
// lets the document go with that container then, and caches it anew where the other's move,
// told after that, put it.
TEST_F(ChangesMadeElsewhereTest, AMoveRefusedAfterTheOthersMoveLeavesTheItemWhereTheOtherPutIt) {
    for (const bool intoRemoved : {false, true}) {
        SCOPED_TRACE(intoRemoved ? "moved into a container this session removed" : "moved into a container");
        const std::string tag = intoRemoved ? " (removed)" : "";
        const std::uint64_t from = model().addContainer(homeId(), "from" + tag);
        const std::uint64_t mineTo = model().addContainer(homeId(), "one" + tag);
        const std::uint64_t theirsTo = model().addContainer(homeId(), "two" + tag);
        const std::uint64_t id = model().addDocument(from, {"x.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        const auto home = listing(mine(), from);
        const auto two = listing(mine(), theirsTo);
        ASSERT_NE(home, nullptr);
        ASSERT_NE(two, nullptr);
        const auto handle = object(mine(), id);
        ASSERT_NE(handle, nullptr);
        const RequestMatch move = RequestMatch::soap("moveDocument", "<dstFolder id='" + std::to_string(mineTo) + "'");
        std::shared_ptr<CountingItemEvents> moved;
        if (!intoRemoved) {
            moved = heldWhileTheOtherChanges(
                move, [&](const auto& reported) { handle->move(mineTo, reported); },
                [&] { moveElsewhere(id, theirsTo); });
        } else {
            const auto removal = report();
            const auto removed = mine().sharedDirectoryCache()->getContainerInternal(mineTo);
            ASSERT_NE(removed, nullptr);
            removed->remove(removal);
            ASSERT_TRUE(removal->waitFor(1));
            ASSERT_FALSE(failed(*removal)) << removal->log.only();
            // A save the move waits behind, refused once the other's move is made; told only
            // after that refusal.
            const RequestMatch save = RequestMatch::soap("saveMetadata");
            service().failWith(save, {404, vt::testing::soapFault(404, "Document not found", "refused", "")}, 1);
            auto saveHeld = service().hold(save);
            auto moveHeld = service().hold(move);
            const auto saved = report();
            handle->updateKeyValues(saved, {{"colour", {"red", true}}});
            ASSERT_TRUE(saveHeld->waitForHeld(1, Latch::kGenerousTimeout));
            moved = report();
            handle->move(mineTo, moved);
            holdNews();
            moveElsewhere(id, theirsTo);
            testing::internal::CaptureStdout();
            saveHeld->release();
            ASSERT_TRUE(saved->waitFor(1));
            EXPECT_TRUE(failed(*saved)) << saved->log.only();
            tellHeldNews();
            ASSERT_NO_FATAL_FAILURE(settle());
            ASSERT_TRUE(moveHeld->waitForHeld(1, Latch::kGenerousTimeout));
            moveHeld->release();
            ASSERT_TRUE(moved->waitFor(1));
            testing::internal::GetCapturedStdout();
            ASSERT_NO_FATAL_FAILURE(settle());
            service().clearScripts();
        }

        EXPECT_TRUE(failed(*moved)) << moved->log.only();
        EXPECT_EQ(model().document(id)->folderId, theirsTo);
        ASSERT_NE(object(mine(), id), nullptr);
        EXPECT_EQ(object(mine(), id)->parentId(), theirsTo);
        EXPECT_FALSE(home->containsItem(id));
        EXPECT_TRUE(two->containsItem(id));
    }
}

// This session moves the item and its move is answered; then another client moves it on, and
// the service tells both moves, in that order, after the answer or while it is on its way.
// The later move wins in the cache and in every listing, a container's as a document's.
TEST_F(ChangesMadeElsewhereTest, AnotherClientsMoveAfterAnAnsweredOwnMoveWins) {
    int round = 0;
    for (const bool container : {true, false}) {
        for (const bool toldAfterTheAnswer : {true, false}) {
            SCOPED_TRACE(container ? "a container" : "a document");
            SCOPED_TRACE(toldAfterTheAnswer ? "told after the answer" : "told as it comes");
            const std::string tag = std::to_string(++round);
            const std::uint64_t mineTo = model().addContainer(homeId(), "mine " + tag);
            const std::uint64_t theirsTo = model().addContainer(homeId(), "theirs " + tag);
            const std::uint64_t id = container ? model().addContainer(homeId(), "x " + tag)
                                               : model().addDocument(homeId(), {"x " + tag + ".txt"});
            ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
            const auto mineListing = listing(mine(), mineTo);
            const auto theirsListing = listing(mine(), theirsTo);
            const auto item = mine().sharedDirectoryCache()->getItem(id);
            ASSERT_NE(item, nullptr);

            if (toldAfterTheAnswer) {
                holdNews();
            }
            const auto moved = report();
            if (container) {
                std::dynamic_pointer_cast<VTN::ContainerInternal>(item)->move(mineTo, moved);
            } else {
                std::dynamic_pointer_cast<VTN::ObjectInternal>(item)->move(mineTo, moved);
            }
            ASSERT_TRUE(moved->waitFor(1));
            ASSERT_FALSE(failed(*moved)) << moved->log.only();
            if (container) {
                ASSERT_TRUE(model().moveContainer(id, theirsTo, kAnotherClient));
            } else {
                moveElsewhere(id, theirsTo);
            }
            if (toldAfterTheAnswer) {
                tellHeldNews();
            }
            ASSERT_NO_FATAL_FAILURE(settle());

            const auto cached = mine().sharedDirectoryCache()->getItem(id);
            ASSERT_NE(cached, nullptr);
            EXPECT_EQ(cached->parentId(), theirsTo);
            EXPECT_FALSE(mineListing->containsItem(id));
            EXPECT_TRUE(theirsListing->containsItem(id));
            expectListedAsStored(mineTo);
            expectListedAsStored(theirsTo);
        }
    }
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

// This session moves a document into a container that another client removes before the move
// reaches the service, whether or not this session's own removal of that container follows the
// move: the move is refused (and so is the removal), and the document is listed where it was.
TEST_F(ChangesMadeElsewhereTest, AMoveIntoAContainerRemovedMeanwhileListsTheItemWhereItWas) {
    for (const bool removedHereToo : {false, true}) {
        SCOPED_TRACE(removedHereToo ? "this session removes the container after the move" : "moved alone");
        const std::string suffix = removedHereToo ? "2" : "1";
        const std::uint64_t here = model().addContainer(homeId(), "here" + suffix);
        const std::uint64_t there = model().addContainer(homeId(), "there" + suffix);
        const std::uint64_t id = model().addDocument(here, {"x.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        const auto staying = listing(mine(), here);
        listing(mine(), there);
        const auto removal = report();
        const auto moved = heldWhileTheOtherChanges(
            RequestMatch::soap("moveDocument"),
            [&](const auto& reported) {
                object(mine(), id)->move(there, reported);
                if (removedHereToo) mine().sharedDirectoryCache()->getContainerInternal(there)->remove(removal);
            },
            [&] { ASSERT_TRUE(model().removeContainer(there, kAnotherClient)); });

        EXPECT_TRUE(failed(*moved)) << moved->log.only();
        if (removedHereToo) {
            ASSERT_TRUE(removal->waitFor(1));
            EXPECT_TRUE(failed(*removal)) << removal->log.only();
        }
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(staying->containsItem(id));
        EXPECT_EQ(staying->totalCount(), 1u);
        ASSERT_NE(object(mine(), id), nullptr);
        EXPECT_EQ(object(mine(), id)->parentId(), here);
    }
}

// This session saves key values of a document while another client renames it, and a listing
// asked meanwhile is answered before the save is carried out. The service takes the name the
// save carries, and so does the cache, whatever the listing said.
TEST_F(ChangesMadeElsewhereTest, TheNameASaveCarriesStandsOverAListingAnsweredBeforeIt) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    listing(mine(), homeId());
    const auto document = object(mine(), id);
    const auto saved = heldWhileTheOtherChanges(
        RequestMatch::soap("saveMetadata"),
        [&](const auto& reported) { document->updateKeyValues(reported, {{"colour", {"red", true}}}); },
        [&] {
            renameElsewhere(id, "theirs.txt");
            ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        });

    EXPECT_FALSE(failed(*saved)) << saved->log.only();
    EXPECT_EQ(model().document(id)->name, "x.txt");
    EXPECT_EQ(document->name(), "x.txt");
}

// A save refused after a listing answered meanwhile told of another client's new name: the
// save never changed the name here, so its refusal leaves the listing's.
TEST_F(ChangesMadeElsewhereTest, ARefusedSaveLeavesTheNameAListingBroughtMeanwhile) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    listing(mine(), homeId());
    const auto document = object(mine(), id);
    const auto saved = refusedSaveWhile(document, [&] {
        model().editDocument(id, [](vt::testing::StorageModel::DocumentRecord& stored) {
            stored.fields.name = "theirs.txt";
            return true;
        });
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        ASSERT_EQ(document->name(), "theirs.txt");
    });

    EXPECT_TRUE(failed(*saved)) << saved->log.only();
    EXPECT_EQ(document->name(), "theirs.txt");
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

// A listing asked for past the cache is answered by the service before another client saves
// the document's key values, and the save's push reaches this session before that answer: the
// cache keeps the saved key values, as the service does, not the listing's older ones.
TEST_F(ChangesMadeElsewhereTest, KeyValuesSavedElsewhereStandOverAListingAnsweredBeforeTheSave) {
    using Record = vt::testing::StorageModel::DocumentRecord;
    const vt::testing::StorageModel::Metadata before{{"colour", {"red", true}}};
    const vt::testing::StorageModel::Metadata saved{{"colour", {"red", true}}, {"size", {"4", false}}};
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt", "text/plain", 0, before});
    listing(mine(), homeId());

    // Held, the listing is answered with what the service held before the save: the save is
    // pushed meanwhile and carried out at the service only once the answer has gone.
    auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(homeId()) + "/"));
    auto events = std::make_shared<AwaitedQueryEvents>();
    VTN::Filter bypassing;
    bypassing.setByPassCache(true);
    mine().query(homeId(), bypassing, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    Record pushed{id, homeId(), {"x.txt", "text/plain", 0, saved}};
    ports().pushToAll({vt::testing::DocumentEntry::change("replaceEntry", false, "", pushed)});
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_EQ(object(mine(), id)->keyValues(), saved);
    held->release();
    ASSERT_TRUE(events->waitFor(1));
    model().editDocument(id, [&saved](Record& document) {
        document.fields.metadata = saved;
        return true;
    });

    std::optional<vt::testing::StorageModel::Metadata> atTheService;
    for (const Record& document : model().documentsIn(homeId())) {
        if (document.id == id) atTheService = document.fields.metadata;
    }
    ASSERT_TRUE(atTheService.has_value());
    EXPECT_EQ(object(mine(), id)->keyValues(), *atTheService);
}

// Another client saves the document's key values while this session's save waits at the
// service, which carries out this session's last: the cache shows this session's key values
// throughout, the other's push coming between its edit and its answer included.
TEST_F(ChangesMadeElsewhereTest, KeyValuesSavedElsewhereWhileASaveWaitsLeaveTheSessionsOwn) {
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt"});
    listing(mine(), homeId());
    const auto document = object(mine(), id);
    const VTN::Object::KeyValues mineSaved{{"colour", {"red", true}}};
    const auto saved = heldWhileTheOtherChanges(
        RequestMatch::soap("saveMetadata"),
        [&](const auto& reported) { document->updateKeyValues(reported, mineSaved); },
        [&] {
            saveKeyValuesElsewhere(id, {{"colour", {"blue", true}}});
            ASSERT_NO_FATAL_FAILURE(settle());
            EXPECT_EQ(document->keyValues(), mineSaved);
        });

    EXPECT_FALSE(failed(*saved)) << saved->log.only();
    EXPECT_EQ(document->keyValues(), mineSaved);
}

// This session's save of the document's key values waits at the service while another client
// saves the document's key values, which are pushed; then the service refuses this session's
// save. The service holds the other client's key values, and so does the cache: what a query
// past the cache finds.
TEST_F(ChangesMadeElsewhereTest, ARefusedSaveLeavesTheKeyValuesAnotherClientSavedMeanwhile) {
    using Record = vt::testing::StorageModel::DocumentRecord;
    const VTN::Object::KeyValues before{{"colour", {"blue", true}}};
    const VTN::Object::KeyValues theirs{{"colour", {"green", true}}, {"size", {"4", false}}};
    const std::uint64_t id = model().addDocument(homeId(), {"x.txt", "text/plain", 0, before});
    listing(mine(), homeId());
    const auto document = object(mine(), id);
    const auto saved = refusedSaveWhile(document, [&] { saveKeyValuesElsewhere(id, theirs); });

    EXPECT_TRUE(failed(*saved)) << saved->log.only();
    EXPECT_EQ(model().document(id)->name, "x.txt");
    EXPECT_EQ(document->keyValues(), theirs);
    std::optional<vt::testing::StorageModel::Metadata> atTheService;
    for (const Record& stored : model().documentsIn(homeId())) {
        if (stored.id == id) atTheService = stored.fields.metadata;
    }
    ASSERT_TRUE(atTheService.has_value());
    EXPECT_EQ(document->keyValues(), *atTheService);
    ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
    EXPECT_EQ(document->keyValues(), *atTheService);
}

// Two changes of one field of a document, the second made while the first waits at the
// service, which refuses both; another client's change of that field may come between. The
// first refusal leaves the second's edit shown; the second's puts back what the service holds,
// not what the first asked for (which the second's snapshot shows): the cache, the service and
// a listing past the cache agree.
TEST_F(ChangesMadeElsewhereTest, TwoRefusedChangesInARowLeaveWhatTheServiceHolds) {
    using Record = vt::testing::StorageModel::DocumentRecord;
    using Document = std::shared_ptr<VTN::ObjectInternal>;
    using Report = std::shared_ptr<CountingItemEvents>;
    struct Folders {
        std::uint64_t here, first, second, theirs;
    };
    struct Field {
        const char* name;
        const char* action;
        std::function<void(const Document&, bool second, const Folders&, const Report&)> change;
        std::function<void(std::uint64_t id, const Folders&)> elsewhere;  // made and pushed
        std::function<std::string(const VTN::ObjectInternal&)> shown;
        std::function<std::string(const Record&)> held;
    };
    const auto printed = [](const auto& keyValues) {
        std::string text;
        for (const auto& [key, value] : keyValues) text += key + "=" + value.first + ";";
        return text;
    };
    const Field fields[] = {
        {"key values", "saveMetadata",
         [](const Document& d, bool second, const Folders&, const Report& r) {
             d->updateKeyValues(r, {{"colour", {second ? "yellow" : "red", true}}});
         },
         [this](std::uint64_t id, const Folders&) {
             saveKeyValuesElsewhere(id, {{"colour", {"green", true}}});
         },
         [&](const VTN::ObjectInternal& o) { return printed(o.keyValues()); },
         [&](const Record& r) { return printed(r.fields.metadata); }},
        {"name", "renameDocument",
         [](const Document& d, bool second, const Folders&, const Report& r) {
             d->rename(second ? "second.txt" : "first.txt", r);
         },
         [this](std::uint64_t id, const Folders&) { renameElsewhere(id, "theirs.txt"); },
         [](const VTN::ObjectInternal& o) { return o.name(); },
         [](const Record& r) { return r.fields.name; }},
        {"place", "moveDocument",
         [](const Document& d, bool second, const Folders& f, const Report& r) {
             d->move(second ? f.second : f.first, r);
         },
         [this](std::uint64_t id, const Folders& f) { moveElsewhere(id, f.theirs); },
         [](const VTN::ObjectInternal& o) { return std::to_string(o.parentId()); },
         [](const Record& r) { return std::to_string(r.folderId); }},
    };
    enum class Elsewhere { Never, WhileTheFirstWaits, WhileTheSecondWaits };
    const std::pair<Elsewhere, const char*> whens[] = {
        {Elsewhere::Never, "no other client"},
        {Elsewhere::WhileTheFirstWaits, "another client's change while the first waits"},
        {Elsewhere::WhileTheSecondWaits, "another client's change while the second waits"},
    };
    const auto stored = [this](std::uint64_t id) {
        const auto found = model().document(id);
        EXPECT_TRUE(found.has_value());
        for (const Record& record : model().documentsIn(found ? found->folderId : 0)) {
            if (record.id == id) return record;
        }
        return Record{};
    };
    int round = 0;
    for (const Field& field : fields) {
        for (const auto& [when, whenName] : whens) {
            SCOPED_TRACE(std::string(field.name) + ", " + whenName);
            Folders folders{};
            folders.here = model().addContainer(homeId(), "twice" + std::to_string(++round));
            folders.first = model().addContainer(folders.here, "first");
            folders.second = model().addContainer(folders.here, "second");
            folders.theirs = model().addContainer(folders.here, "theirs");
            const std::uint64_t id = model().addDocument(
                folders.here, {"x.txt", "text/plain", 0, {{"colour", {"blue", true}}}});
            listing(mine(), folders.here);
            const Document document = object(mine(), id);
            ASSERT_NE(document, nullptr);

            const RequestMatch match = RequestMatch::soap(field.action);
            service().failWith(match, {404, vt::testing::soapFault(404, "Not found", "refused", "")}, 2);
            auto firstHeld = service().hold(match);
            const Report first = report();
            field.change(document, false, folders, first);
            ASSERT_TRUE(firstHeld->waitForHeld(1, Latch::kGenerousTimeout));
            const Report second = report();
            field.change(document, true, folders, second);
            if (when == Elsewhere::WhileTheFirstWaits) {
                field.elsewhere(id, folders);
                ASSERT_NO_FATAL_FAILURE(settle());
            }
            std::shared_ptr<vt::testing::HeldRequests> secondHeld;
            if (when == Elsewhere::WhileTheSecondWaits) secondHeld = service().hold(match);
            firstHeld->release();
            ASSERT_TRUE(first->waitFor(1));
            if (secondHeld != nullptr) {
                ASSERT_TRUE(secondHeld->waitForHeld(1, Latch::kGenerousTimeout));
                field.elsewhere(id, folders);
                ASSERT_NO_FATAL_FAILURE(settle());
                secondHeld->release();
            }
            ASSERT_TRUE(second->waitFor(1));
            ASSERT_NO_FATAL_FAILURE(settle());

            EXPECT_TRUE(failed(*first)) << first->log.only();
            EXPECT_TRUE(failed(*second)) << second->log.only();
            const Record atTheService = stored(id);
            EXPECT_EQ(field.shown(*document), field.held(atTheService));
            ASSERT_NO_FATAL_FAILURE(listPastTheCache(atTheService.folderId));
            EXPECT_EQ(field.shown(*document), field.held(atTheService)) << "after a listing past the cache";
            EXPECT_EQ(object(mine(), id), document);
        }
    }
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

// A listing of a container inside another, held at the service while another client's
// removal of the outer one is pushed: the cache lets go of what the outer container held. The
// listing's answer, read by the service before the removal (the held answer lists what it
// held), brings none of it back.
TEST_F(ChangesMadeElsewhereTest, AListingAskedForBeforeAnotherClientRemovedTheContainerAboveCachesNothingOfIt) {
    const std::uint64_t outer = model().addContainer(homeId(), "outer");
    const std::uint64_t inner = model().addContainer(outer, "inner");
    const std::uint64_t deeper = model().addContainer(inner, "deeper");
    const std::uint64_t inside = model().addDocument(inner, {"d.txt"});
    listing(mine(), homeId());
    listing(mine(), outer);

    auto held = service().hold(
        RequestMatch::rest("GET", "/v1/folders/" + std::to_string(inner) + "/"));
    auto events = std::make_shared<AwaitedQueryEvents>();
    VTN::Filter bypassing;
    bypassing.setByPassCache(true);
    mine().query(inner, bypassing, events);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    ports().pushToAll({PushMessages::folderChange("removeFolder", false, kAnotherClient, outer,
                                                  homeId(), "outer")});
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_FALSE(mine().sharedDirectoryCache()->containerInCache(inner));
    held->release();
    ASSERT_TRUE(events->waitFor(1));

    const auto cache = mine().sharedDirectoryCache();
    for (const std::uint64_t id : {outer, inner, deeper, inside}) {
        EXPECT_EQ(cache->getItem(id), nullptr) << id;
    }
}

// A first listing of a container, read by the service before another client removed an item
// in it or moved one into it, whose change is pushed before the listing is answered: the cache
// held nothing of the item (the container it came from was never listed), and the listing
// shows it as the service holds it now: a removed one neither cached nor listed, one moved in
// cached there and listed, a document as a container.
TEST_F(ChangesMadeElsewhereTest, AFirstListingReadBeforeAnotherClientsChangeShowsTheChange) {
    struct Case {
        const char* name;
        bool container;
        bool movedIn;  // else removed
    };
    const Case cases[] = {{"a document removed", false, false},
                          {"a container removed", true, false},
                          {"a document moved in", false, true},
                          {"a container moved in", true, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(++round);
        const std::uint64_t place = model().addContainer(homeId(), "first" + suffix);
        // Where the item lies when the service reads `place`: the change comes after.
        const std::uint64_t lies = c.movedIn ? model().addContainer(homeId(), "from" + suffix) : place;
        const std::uint64_t id =
            c.container ? model().addContainer(lies, "item") : model().addDocument(lies, {"item"});
        auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(place) + "/"));
        auto answered = std::make_shared<AwaitedQueryEvents>();
        mine().query(place, VTN::Filter(), answered);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        const char* action = c.container ? (c.movedIn ? "addFolder" : "removeFolder")
                                         : (c.movedIn ? "addEntry" : "removeEntry");
        ports().pushToAll({c.container
                               ? PushMessages::folderChange(action, c.movedIn, kAnotherClient, id, place, "item")
                               : PushMessages::documentChange(action, c.movedIn, kAnotherClient, id, place, "item")});
        ASSERT_NO_FATAL_FAILURE(settle());
        held->release();
        ASSERT_TRUE(answered->waitFor(1));

        const auto cached = mine().sharedDirectoryCache()->getItem(id);
        EXPECT_EQ(cached != nullptr, c.movedIn);
        if (cached != nullptr) EXPECT_EQ(cached->parentId(), place);
        EXPECT_EQ(answered->lastResult()->containsItem(id), c.movedIn);
        EXPECT_EQ(answered->lastResult()->totalCount(), c.movedIn ? 1u : 0u);
    }
}

// A first listing of a container is read by the service, and its answer held, while another
// client (a second session) adds, moves (maybe naming it anew), renames or removes an item
// there, a document or a container, or saves a document's key values, and the change is pushed;
// this session's cache is cleared while the listing is out, before the push or after it (or not
// at all). The answer, merged into whichever cache is in place, shows the container, and the one
// an item left it for, as the service holds them once every change is told.
TEST_F(ChangesMadeElsewhereTest, AListingAnsweredAcrossAClearingShowsWhatAnotherClientChangedMeanwhile) {
    using Reported = std::shared_ptr<CountingItemEvents>;
    // Where the item lies before the other client's change: nowhere (the change makes it),
    // in the listed container, or in another.
    enum class Lies { Nowhere, Here, Elsewhere };
    struct Places {
        std::uint64_t here = 0;
        std::uint64_t elsewhere = 0;
    };
    using Item = VTN::ItemInternal;
    using Object = VTN::ObjectInternal;
    using Container = VTN::ContainerInternal;
    struct Kind {
        const char* name;
        bool container;
        Lies lies;
        // The other client's change, through its own handle of the item (of the listed
        // container, for an item it makes).
        std::function<void(Item&, const Places&, const Reported&)> change;
        // Or one made at the service and pushed as the service tells it, where no handle
        // makes that change: given the item's id.
        std::function<void(std::uint64_t, const Places&)> pushed = {};
    };
    const Kind kinds[] = {
        {"a document made", false, Lies::Nowhere,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Container&>(i).createObject("new.txt", r, {}); }},
        {"a container made", true, Lies::Nowhere,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Container&>(i).create("new", r); }},
        {"a document moved in", false, Lies::Elsewhere,
         [](Item& i, const Places& p, const Reported& r) { dynamic_cast<Object&>(i).move(p.here, r); }},
        {"a container moved in", true, Lies::Elsewhere,
         [](Item& i, const Places& p, const Reported& r) { dynamic_cast<Container&>(i).move(p.here, r); }},
        {"a document moved out", false, Lies::Here,
         [](Item& i, const Places& p, const Reported& r) { dynamic_cast<Object&>(i).move(p.elsewhere, r); }},
        {"a container moved out", true, Lies::Here,
         [](Item& i, const Places& p, const Reported& r) { dynamic_cast<Container&>(i).move(p.elsewhere, r); }},
        {"a document renamed", false, Lies::Here,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Object&>(i).rename("renamed.txt", r); }},
        {"a container renamed", true, Lies::Here,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Container&>(i).rename("renamed", r); }},
        {"a document moved out under a new name", false, Lies::Here, nullptr,
         [this](std::uint64_t id, const Places& p) { moveElsewhere(id, p.elsewhere, "renamed.txt"); }},
        {"a document's key values saved", false, Lies::Here,
         [](Item& i, const Places&, const Reported& r) {
             dynamic_cast<Object&>(i).updateKeyValues(r, {{"colour", {"green", true}}});
         }},
        {"a document removed", false, Lies::Here,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Object&>(i).remove(r); }},
        {"a container removed", true, Lies::Here,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Container&>(i).remove(r); }},
    };
    const auto other = logInAgain();
    auto& theirs = dynamic_cast<VTN::VantrelInternal&>(*other);
    for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
        ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout)) << port;
    }
    int round = 0;
    for (const auto& [clearing, clearingName] : kClearings) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE(clearingName);
            const std::string tag = std::to_string(++round);
            Places places;
            places.here = model().addContainer(homeId(), "here " + tag);
            places.elsewhere = model().addContainer(homeId(), "elsewhere " + tag);
            model().addDocument(places.here, {"stays.txt"});
            std::uint64_t id = 0;
            if (kind.lies != Lies::Nowhere) {
                const std::uint64_t in = kind.lies == Lies::Here ? places.here : places.elsewhere;
                id = kind.container ? model().addContainer(in, "item") : model().addDocument(in, {"item.txt"});
            }
            ASSERT_NO_FATAL_FAILURE(settle());
            for (const std::uint64_t listed : {homeId(), places.here, places.elsewhere}) {
                ASSERT_NO_FATAL_FAILURE(listPastTheCache(theirs, listed));
            }

            // The service reads the container at once; the answer of the listing's last step,
            // its documents, waits.
            auto held = service().holdAnswer(RequestMatch::soap(
                "queryFolder", "<folder id='" + std::to_string(places.here) + "'/>"));
            auto answered = std::make_shared<AwaitedQueryEvents>();
            mine().query(places.here, VTN::Filter(), answered);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            if (clearing == Clearing::BeforeThePush) {
                ASSERT_TRUE(mine().clearCache());
            }
            if (kind.change) {
                const auto theirCache = theirs.sharedDirectoryCache();
                const std::shared_ptr<Item> handle =
                    kind.lies == Lies::Nowhere ? std::shared_ptr<Item>(theirCache->getContainerInternal(places.here))
                    : kind.container           ? std::shared_ptr<Item>(theirCache->getContainerInternal(id))
                                               : std::shared_ptr<Item>(theirCache->getObjectInternal(id));
                ASSERT_NE(handle, nullptr);
                const auto changed = report();
                kind.change(*handle, places, changed);
                ASSERT_TRUE(changed->waitFor(1));
                ASSERT_FALSE(failed(*changed)) << changed->log.only();
            } else {
                kind.pushed(id, places);
            }
            ASSERT_NO_FATAL_FAILURE(settle());
            if (clearing == Clearing::AfterThePush) {
                ASSERT_TRUE(mine().clearCache());
            }
            held->release();
            ASSERT_TRUE(answered->waitFor(1));
            ASSERT_NO_FATAL_FAILURE(settle());
            // The cache's own copy of the item, which a listing of where it lies would show
            // (read before the listings below ask the service again), is named as the service
            // names it.
            const auto cached = id == 0 ? nullptr : mine().sharedDirectoryCache()->getItem(id);
            if (cached != nullptr) {
                std::optional<std::string> stored;
                for (const std::uint64_t in : {places.here, places.elsewhere}) {
                    for (const auto& child : model().children(in)) {
                        if (child.id == id) stored = child.name;
                    }
                    for (const auto& document : model().documentsIn(in)) {
                        if (document.id == id) stored = document.fields.name;
                    }
                }
                if (stored) EXPECT_EQ(cached->name(), *stored);
            }
            expectListedAsStored(places.here);
            expectListedAsStored(places.elsewhere);
        }
    }
}

// Another client moves a document into a container, and this session makes a document there
// under its name, by a creation or an upload: the service replaces the moved one (an upload
// keeps its id), and the answer places it where it went. Whether the move's push comes before the
// answer or after it, the document leaves the listings of the container the cache held it in,
// and the listings of both containers show what the service holds.
TEST_F(ChangesMadeElsewhereTest, ADocumentReplacedWhereAnotherClientMovedItLeavesTheContainerItCameFrom) {
    using Made = std::function<std::string()>;  // waits for the answer and returns it
    static const std::string content = "made over a moved document";
    struct Case {
        const char* name;
        std::function<Made(VTN::ContainerInternal&, const std::string& name)> make;
    };
    const Case makings[] = {
        {"a creation",
         [this](VTN::ContainerInternal& in, const std::string& name) -> Made {
             const auto made = report();
             in.createObject(name, made, {});
             return [made] {
                 EXPECT_TRUE(made->waitFor(1));
                 return made->log.only();
             };
         }},
        {"an upload",
         [](VTN::ContainerInternal& in, const std::string& name) -> Made {
             auto uploaded = std::make_shared<AwaitedUpload>();
             in.upload(name, content.size(),
                       reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), uploaded);
             return [uploaded] {
                 EXPECT_TRUE(uploaded->answered.wait());
                 return uploaded->log.only();
             };
         }},
    };
    const std::pair<bool, const char*> orders[] = {
        {true, "the move pushed before the call"},
        {false, "the move pushed after the answer"},
    };
    vt::testing::ContentStore::attach(service(), model().shared_from_this())->followModel();
    int round = 0;
    for (const auto& [pushedFirst, order] : orders) {
        for (const Case& making : makings) {
            SCOPED_TRACE(making.name);
            SCOPED_TRACE(order);
            const std::string tag = std::to_string(++round);
            const std::uint64_t from = model().addContainer(homeId(), "from " + tag);
            const std::uint64_t to = model().addContainer(homeId(), "to " + tag);
            const std::uint64_t id = model().addDocument(from, {"moved.txt"});
            model().addDocument(from, {"stays.txt"});
            ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
            listing(mine(), from);
            listing(mine(), to);
            const auto into = mine().sharedDirectoryCache()->getContainerInternal(to);
            ASSERT_NE(into, nullptr);

            if (pushedFirst) {
                moveElsewhere(id, to);
                ASSERT_NO_FATAL_FAILURE(settle());
            } else {
                // Made at the service now; told once the answer is in.
                model().editDocument(id, [to](vt::testing::StorageModel::DocumentRecord& document) {
                    document.folderId = to;
                    return true;
                });
            }
            const std::string answer = making.make(*into, "moved.txt")();
            EXPECT_TRUE(answer.rfind("onObjectAdded", 0) == 0 || answer.rfind("onObjectUploaded", 0) == 0)
                << answer;
            if (!pushedFirst) {
                ports().pushToAll({PushMessages::documentChange("addEntry", true, kAnotherClient, id, to,
                                                                "moved.txt")});
            }
            ASSERT_NO_FATAL_FAILURE(settle());

            expectListedAsStored(from);
            expectListedAsStored(to);
        }
    }
}

// This session makes a container, a document or an upload in a container, and the service
// carries it out; before its answer arrives, another client's removal of that container, or of
// the one above it, is pushed. The service made the item before it removed the container, and
// took it away with the container: the answer tells the caller of the item the service made,
// and brings none of it back into the cache.
TEST_F(ChangesMadeElsewhereTest, ACreationAnsweredAfterItsContainersRemovalCachesNothing) {
    using Made = std::function<std::string()>;  // waits for the one report and gives it
    struct Case {
        const char* name;
        RequestMatch request;
        std::function<Made(const std::shared_ptr<VTN::ContainerInternal>&)> make;
        const char* reported;
        bool removesTheOneAbove;  // else the container made in
    };
    static const std::string content = "made before the removal";
    const auto itemReport = [](const std::shared_ptr<CountingItemEvents>& events) -> Made {
        return [events] {
            EXPECT_TRUE(events->waitFor(1));
            return events->log.only();
        };
    };
    const auto document = [&](const std::shared_ptr<VTN::ContainerInternal>& in) {
        auto made = report();
        in->createObject("new.txt", made, {});
        return itemReport(made);
    };
    const auto container = [&](const std::shared_ptr<VTN::ContainerInternal>& in) {
        auto made = report();
        mine().createContainer(in->id(), "new", made);
        return itemReport(made);
    };
    const auto upload = [](const std::shared_ptr<VTN::ContainerInternal>& in) -> Made {
        auto uploaded = std::make_shared<AwaitedUpload>();
        in->upload("new.txt", content.size(),
                   reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), uploaded);
        return [uploaded] {
            EXPECT_TRUE(uploaded->answered.wait());
            return uploaded->log.only();
        };
    };
    RequestMatch anyUpload = RequestMatch::rest("POST", "/v1/documents/");
    anyUpload.pathIsPrefix = true;
    const Case cases[] = {
        {"a document", RequestMatch::soap("createDocument"), document, "onObjectAdded", false},
        {"a document, the container above removed", RequestMatch::soap("createDocument"),
         document, "onObjectAdded", true},
        {"a container", RequestMatch::soap("newFolder"), container, "onContainerAdded", false},
        {"a container, the container above removed", RequestMatch::soap("newFolder"), container,
         "onContainerAdded", true},
        {"an upload", anyUpload, upload, "onObjectUploaded", false},
        {"an upload, the container above removed", anyUpload, upload, "onObjectUploaded", true},
    };
    vt::testing::ContentStore::attach(service(), model().shared_from_this());
    const auto cache = [&] { return mine().sharedDirectoryCache(); };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outerName = "outer" + std::to_string(++round);
        const std::uint64_t outer = model().addContainer(homeId(), outerName);
        const std::uint64_t in = model().addContainer(outer, "in");
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), outer);
        listing(mine(), in);
        const auto cachedIn = cache()->getContainer(in);
        ASSERT_NE(cachedIn, nullptr);

        auto held = service().hold(c.request);
        const Made made = c.make(cachedIn);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        ports().pushToAll({c.removesTheOneAbove
                               ? PushMessages::folderChange("removeFolder", false, kAnotherClient,
                                                            outer, homeId(), outerName)
                               : PushMessages::folderChange("removeFolder", false, kAnotherClient,
                                                            in, outer, "in")});
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_FALSE(cache()->containerInCache(in));
        held->release();
        const std::string answer = made();
        ASSERT_NO_FATAL_FAILURE(settle());

        EXPECT_EQ(answer.rfind(c.reported, 0), 0u) << answer;
        std::vector<std::uint64_t> madeIds;
        for (const auto& stored : model().documentsIn(in)) madeIds.push_back(stored.id);
        for (const auto& stored : model().children(in)) madeIds.push_back(stored.id);
        ASSERT_EQ(madeIds.size(), 1u);
        EXPECT_EQ(cache()->getItem(madeIds.front()), nullptr);
        EXPECT_TRUE(cache()->temporaryItems().empty());
        EXPECT_TRUE(cache()->getChildren(in).empty());
    }
}

// An object made under the name of a document the cache holds, which another client has
// renamed meanwhile (its push not yet come): the service makes a new document, and the one the
// cache held keeps its id. The creation handed the caller the held object, which stood for the
// new one: key values saved through it while the creation was out go to the new document, not
// to the renamed one (which the save would also have given the creation's name back).
TEST_F(ChangesMadeElsewhereTest, AnObjectMadeUnderANameAnotherClientFreedIsANewOne) {
    const std::uint64_t id = model().addDocument(homeId(), {"da.txt"});
    const auto home = listing(mine(), homeId());
    const auto held = object(mine(), id);
    model().editDocument(id, [](vt::testing::StorageModel::DocumentRecord& document) {
        document.fields.name = "other.txt";
        return true;
    });
    auto creation = service().hold(RequestMatch::soap("createDocument"));
    const auto made = report();
    const auto handed =
        mine().sharedDirectoryCache()->getContainer(homeId())->createObject("da.txt", made, {});
    ASSERT_TRUE(creation->waitForHeld(1, Latch::kGenerousTimeout));
    const auto saved = report();
    handed->updateKeyValues(saved, {{"colour", {"red", true}}});
    creation->release();
    ASSERT_TRUE(made->waitFor(1));
    ASSERT_TRUE(saved->waitFor(1));

    ASSERT_FALSE(failed(*made)) << made->log.only();
    ASSERT_FALSE(failed(*saved)) << saved->log.only();
    ASSERT_EQ(model().documentsIn(homeId()).size(), 2u);
    EXPECT_EQ(held->id(), id);
    EXPECT_EQ(object(mine(), id), held);
    EXPECT_EQ(held->keyValues().count("colour"), 0u);
    std::uint64_t newId = 0;
    for (const auto& document : model().documentsIn(homeId())) {
        if (document.id != id) {
            newId = document.id;
            EXPECT_EQ(document.fields.name, "da.txt");
            EXPECT_EQ(document.fields.metadata.count("colour"), 1u);
        } else {
            EXPECT_EQ(document.fields.name, "other.txt");
            EXPECT_EQ(document.fields.metadata.count("colour"), 0u);
        }
    }
    ASSERT_NE(object(mine(), newId), nullptr);
    EXPECT_EQ(object(mine(), newId)->keyValues().count("colour"), 1u);
    EXPECT_NE(saved->log.only().find(std::to_string(newId) + "/"), std::string::npos)
        << saved->log.only();
    EXPECT_TRUE(home->containsItem(id));
    EXPECT_TRUE(home->containsItem(newId));
}

// An upload under the name of a document the cache holds takes that document's place in the
// cached listings at the call. Another client renames the document while the upload waits at
// the service, which then makes a new document under the freed name: the renamed one is still
// the service's and comes back to the listings, whether the rename's push comes before the
// upload's answer or after it. Each listing then lists what a fresh session's does, in the
// same order and with the same total.
TEST_F(ChangesMadeElsewhereTest, AnUploadUnderANameAnotherClientFreedListsBothDocuments) {
    struct Case {
        const char* name;
        bool pushedBeforeTheAnswer;
    };
    const Case cases[] = {
        {"the rename told while the upload waits", true},
        {"the rename told after the upload's answer", false},
    };
    vt::testing::ContentStore::attach(service(), model().shared_from_this())->followModel();
    static const std::string content = "uploaded under a taken name";
    using Listed = std::vector<std::pair<std::uint64_t, std::string>>;
    const auto listed = [](const std::shared_ptr<VTN::QueryResult>& result) {
        Listed items;
        for (const auto& item : result->getItemsSnapshot()) items.emplace_back(item->id(), item->name());
        return items;
    };
    // Its first listing of each container is the service's.
    const auto fresh = logInAgain();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t in = model().addContainer(homeId(), "in" + std::to_string(++round));
        model().addDocument(in, {"a.txt"});
        const std::uint64_t id = model().addDocument(in, {"da.txt"});
        model().addDocument(in, {"zz.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        const auto cached = listing(mine(), in);
        const auto container = mine().sharedDirectoryCache()->getContainer(in);
        ASSERT_NE(container, nullptr);

        RequestMatch anyUpload = RequestMatch::rest("POST", "/v1/documents/");
        anyUpload.pathIsPrefix = true;
        auto held = service().hold(anyUpload);
        auto uploaded = std::make_shared<AwaitedUpload>();
        container->upload("da.txt", content.size(),
                          reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), uploaded);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        if (c.pushedBeforeTheAnswer) {
            renameElsewhere(id, "other.txt");
        } else {
            model().editDocument(id, [](vt::testing::StorageModel::DocumentRecord& document) {
                document.fields.name = "other.txt";
                return true;
            });
        }
        ASSERT_NO_FATAL_FAILURE(settle());
        held->release();
        ASSERT_TRUE(uploaded->answered.wait());
        ASSERT_EQ(uploaded->log.only().rfind("onObjectUploaded", 0), 0u) << uploaded->log.only();
        if (!c.pushedBeforeTheAnswer) {
            ports().pushToAll({PushMessages::documentChange("replaceEntry", false, kAnotherClient,
                                                            id, in, "other.txt")});
        }
        ASSERT_NO_FATAL_FAILURE(settle());

        ASSERT_EQ(model().documentsIn(in).size(), 4u);
        const auto expected = listing(dynamic_cast<VTN::VantrelInternal&>(*fresh), in);
        ASSERT_EQ(expected->totalCount(), 4u);
        // Read again, as a caller does: the cache answers, its listing in order.
        const auto again = listing(mine(), in);
        EXPECT_EQ(again, cached);
        EXPECT_EQ(listed(again), listed(expected));
        EXPECT_EQ(again->totalCount(), expected->totalCount());
        EXPECT_EQ(object(mine(), id)->name(), "other.txt");
    }
}

// A request about a document made while this session's rename or move of it waits at the
// service, which refuses that one. The request names the document as the refusal left it: it
// reaches this document where the service holds it, and gives it no name or place the
// service refused. Before, a save gave the document the refused name (two documents of one
// name), a move moved the document holding that name, and a rename, removal or save made
// behind a refused move was refused too ("No document ... in" the refused folder).
TEST_F(ChangesMadeElsewhereTest, WorkBehindARefusedChangeNamesTheDocumentAsTheServiceHoldsIt) {
    using Document = std::shared_ptr<VTN::ObjectInternal>;
    using Report = std::shared_ptr<CountingItemEvents>;
    struct Folders {
        std::uint64_t here, box, full;
    };
    struct Expected {
        bool exists;
        const char* name;
        bool inBox;
        bool red;
    };
    struct Case {
        const char* name;
        bool refusedIsAMove;  // else a rename onto a name another document holds
        std::function<void(const Document&, const Folders&, const Report&)> next;
        Expected after;
    };
    const auto save = [](const Document& d, const Folders&, const Report& r) {
        d->updateKeyValues(r, {{"colour", {"red", true}}});
    };
    const auto rename = [](const Document& d, const Folders&, const Report& r) { d->rename("new.txt", r); };
    const auto remove = [](const Document& d, const Folders&, const Report& r) { d->remove(r); };
    const auto move = [](const Document& d, const Folders& f, const Report& r) { d->move(f.box, r); };
    const Case cases[] = {
        {"a save behind a refused rename", false, save, {true, "x.txt", false, true}},
        {"a move behind a refused rename", false, move, {true, "x.txt", true, false}},
        {"a save behind a refused move", true, save, {true, "x.txt", false, true}},
        {"a rename behind a refused move", true, rename, {true, "new.txt", false, false}},
        {"a removal behind a refused move", true, remove, {false, "", false, false}},
        {"a move behind a refused move", true, move, {true, "x.txt", true, false}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders{};
        folders.here = model().addContainer(homeId(), "case" + std::to_string(++round));
        folders.box = model().addContainer(folders.here, "box");
        folders.full = model().addContainer(folders.here, "full");
        const std::uint64_t id = model().addDocument(folders.here, {"x.txt"});
        const std::uint64_t holder = model().addDocument(folders.here, {"taken.txt"});
        const std::uint64_t namesake = model().addDocument(folders.full, {"x.txt"});
        listing(mine(), folders.here);
        const Document document = object(mine(), id);
        ASSERT_NE(document, nullptr);
        const auto next = [&](const Report& reported) { c.next(document, folders, reported); };
        const auto [refused, answered] =
            c.refusedIsAMove
                ? whileARefusedRequestWaits(
                      RequestMatch::soap("moveDocument"),
                      [&](const Report& reported) { document->move(folders.full, reported); }, next)
                : whileARefusedRenameWaits(document, next);
        ASSERT_NO_FATAL_FAILURE(settle());

        EXPECT_TRUE(failed(*refused)) << refused->log.only();
        EXPECT_FALSE(failed(*answered)) << answered->log.only();
        EXPECT_EQ(model().document(holder)->name, "taken.txt");
        EXPECT_EQ(model().document(holder)->folderId, folders.here);
        EXPECT_EQ(model().document(namesake)->folderId, folders.full);
        const auto held = model().document(id);
        ASSERT_EQ(held.has_value(), c.after.exists);
        if (!held) {
            EXPECT_EQ(object(mine(), id), nullptr);
            continue;
        }
        const std::uint64_t folder = c.after.inBox ? folders.box : folders.here;
        EXPECT_EQ(held->name, c.after.name);
        EXPECT_EQ(held->folderId, folder);
        bool red = false;
        for (const auto& stored : model().documentsIn(folder)) {
            if (stored.id == id) red = stored.fields.metadata.count("colour") != 0;
        }
        EXPECT_EQ(red, c.after.red);
        EXPECT_EQ(document->name(), c.after.name);
        EXPECT_EQ(document->parentId(), folder);
    }
}

// A container's move carries the container's name, which the service takes. Made while a
// rename of the container waited at the service, which refuses it, the move sends the name the
// container kept, not the refused one.
TEST_F(ChangesMadeElsewhereTest, AContainersMoveBehindARefusedRenameKeepsItsName) {
    const std::uint64_t id = model().addContainer(homeId(), "c");
    const std::uint64_t box = model().addContainer(homeId(), "box");
    listing(mine(), homeId());
    const auto container = mine().sharedDirectoryCache()->getContainer(id);
    ASSERT_NE(container, nullptr);
    const RequestMatch rename = RequestMatch::soap("modifyFolder");
    service().failWith(rename, {409, vt::testing::soapFault(409, "Conflict", "refused", "")}, 1);
    const auto [renamed, moved] = whileARefusedRequestWaits(
        rename, [&](const auto& reported) { container->rename("refused", reported); },
        [&](const auto& reported) { container->move(box, reported); });
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_TRUE(failed(*renamed)) << renamed->log.only();
    EXPECT_FALSE(failed(*moved)) << moved->log.only();
    EXPECT_EQ(model().container(id)->name, "c");
    EXPECT_EQ(model().container(id)->parentId, box);
    EXPECT_EQ(container->name(), "c");
    EXPECT_EQ(container->parentId(), box);
}


// Another client removes a container and restores it; this session then renames or moves it,
// and its answer comes before the ports tell of the removal and the restore (the ports tell
// this session's change after them, as the service made them). The restore is told with the
// container as the other client left it, which the session's later change replaced: the
// session's name and place stand, in the cache and in the listings it keeps.
TEST_F(ChangesMadeElsewhereTest, AChangeAnsweredBeforeAnotherClientsRemovalAndRestoreAreToldStands) {
    struct Case {
        const char* what;
        std::function<void(VTN::ContainerInternal&, std::uint64_t box,
                           const std::shared_ptr<CountingItemEvents>&)>
            change;
        std::string name;       // the container's name once all is told ("" : as made) ...
        bool inBox;             // ... and whether it lies in `box`
    };
    const std::vector<Case> cases = {
        {"a rename", [](auto& c, std::uint64_t, const auto& r) { c.rename("mine", r); }, "mine", false},
        {"a move", [](auto& c, std::uint64_t box, const auto& r) { c.move(box, r); }, "", true},
    };
    const auto made = containersBesideBoxes(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto [id, box] = made[i];
        listing(mine(), box);
        const auto container = mine().sharedDirectoryCache()->getContainer(id);
        ASSERT_NE(container, nullptr);

        // The ports hold back what the service tells until this session's change is answered.
        holdNews();
        ASSERT_TRUE(model().removeContainer(id, kAnotherClient));
        ASSERT_TRUE(model().restoreContainer(id, kAnotherClient));
        const auto reported = report();
        c.change(*container, box, reported);
        ASSERT_TRUE(reported->waitFor(1));
        EXPECT_FALSE(failed(*reported)) << reported->log.only();
        tellHeldNews();
        ASSERT_NO_FATAL_FAILURE(settle());

        const std::string name = c.name.empty() ? std::string("theirs for ") + c.what : c.name;
        ASSERT_EQ(model().container(id)->name, name);
        ASSERT_EQ(model().container(id)->parentId, c.inBox ? box : homeId());
        const auto cached = mine().sharedDirectoryCache()->getContainer(id);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->name(), name);
        EXPECT_EQ(cached->parentId(), c.inBox ? box : homeId());
        const auto home = listing(mine(), homeId());
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->containsItem(id), !c.inBox);
        EXPECT_EQ(listing(mine(), box)->containsItem(id), c.inBox);
        EXPECT_EQ(mine().bookkeepingCounts().at("cache.ownRequestsAwaited"), 0u);
    }
}

// This session renames or moves a container, then removes it, both answered before the ports
// tell either: the removal's answer takes the container out of the cache while its change is
// still to come back. The ports then tell that change, and another client restores the
// container and moves it home. The change came back while the container was out of the
// cache; the restored container waits for nothing, so the other client's later move is its
// place, as at the service.
TEST_F(ChangesMadeElsewhereTest, AChangeToldWhileItsContainerWasRemovedHereIsNotAwaitedAfterARestore) {
    struct Case {
        const char* what;
        std::function<void(VTN::ContainerInternal&, std::uint64_t box,
                           const std::shared_ptr<CountingItemEvents>&)>
            change;
    };
    const Case cases[] = {
        {"renamed", [](auto& c, std::uint64_t, const auto& r) { c.rename("mine", r); }},
        {"moved", [](auto& c, std::uint64_t box, const auto& r) { c.move(box, r); }},
    };
    const auto made = containersBesideBoxes(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto [id, box] = made[i];
        listing(mine(), box);
        const auto container = mine().sharedDirectoryCache()->getContainerInternal(id);
        ASSERT_NE(container, nullptr);

        holdNews();
        const auto changed = report();
        c.change(*container, box, changed);
        ASSERT_TRUE(changed->waitFor(1));
        ASSERT_FALSE(failed(*changed)) << changed->log.only();
        const auto removed = report();
        container->remove(removed);
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_FALSE(failed(*removed)) << removed->log.only();
        tellHeldNews();
        ASSERT_NO_FATAL_FAILURE(settle());

        ASSERT_TRUE(model().restoreContainer(id, kAnotherClient));
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_TRUE(model().moveContainer(id, homeId(), kAnotherClient));
        ASSERT_NO_FATAL_FAILURE(settle());

        const auto cached = mine().sharedDirectoryCache()->getContainer(id);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->parentId(), homeId());
        EXPECT_EQ(cached->name(), model().container(id)->name);
        EXPECT_EQ(mine().bookkeepingCounts().at("cache.ownRequestsAwaited"), 0u);
    }
}

// A container this session reached by its id alone: it listed the container and the one
// inside it, but never the container above, so the cache holds what lies inside and both
// listings, not the container itself. Another session, or this one, removes or moves it; the
// other session's change reaches this one as a push, maybe while a listing past the cache,
// read by the service before the change, waits to be answered. The cache then holds what the
// service holds: nothing of a removed container (the listing answered after the removal brings
// none of it back), and what a moved one holds where it now lies, listed there alone.
TEST_F(ChangesMadeElsewhereTest, AContainerReachedByItsIdAloneLeavesTheCacheAsTheServiceHoldsIt) {
    struct Tree {
        std::uint64_t place, box, outer, inner, inOuter, inInner;
    };
    using Holds = std::map<std::uint64_t, std::uint64_t>;  // item -> the container it lies in
    using Change = std::function<void(const Tree&)>;
    // One process runs both sessions' requests in one order, in which another session's change
    // waits for this one's listing: a change told while that listing waits at the service is
    // pushed to this session as the service would push it, and made there once the listing
    // is answered.
    struct Told {
        std::function<std::vector<std::string>(const Tree&)> messages;
        std::function<void(const Tree&, Holds&)> madeIn;  // what the service holds after it
    };
    struct Case {
        const char* name;
        Change change;
        std::uint64_t Tree::*listedMeanwhile;  // the container a listing lists, or none
        Told told;
    };
    const std::uint64_t myPorts = ports().lastPort();
    const std::shared_ptr<VTN::Vantrel> theirs = logInAgain();
    for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
        ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));
    }
    auto& other = dynamic_cast<VTN::VantrelInternal&>(*theirs);
    const auto theirChange = [&other](const std::function<void(VTN::ContainerInternal&, const Tree&,
                                                                 const std::shared_ptr<CountingItemEvents>&)>& change) {
        return [&other, change](const Tree& tree) {
            const auto container = other.sharedDirectoryCache()->getContainer(tree.outer);
            ASSERT_NE(container, nullptr);
            auto changed = report();
            change(*container, tree, changed);
            ASSERT_TRUE(changed->waitFor(1));
            EXPECT_FALSE(failed(*changed)) << changed->log.only();
        };
    };
    const Change removedByTheOther =
        theirChange([](VTN::ContainerInternal& c, const Tree&, const auto& r) { c.remove(r); });
    const Change movedByTheOther =
        theirChange([](VTN::ContainerInternal& c, const Tree& t, const auto& r) { c.move(t.box, r); });
    const Change removedByThisOne = [&](const Tree& tree) {
        // A handle made from the container's record, as a caller who knows its id makes one.
        NIMB::Folder record;
        record.id = tree.outer;
        record.parentId = tree.place;
        record.name = "outer";
        const auto handle = mine().sharedDirectoryCache()->getContainer(record);
        handle->idLoaded(true);
        auto removed = report();
        handle->remove(removed);
        ASSERT_TRUE(removed->waitFor(1));
        EXPECT_FALSE(failed(*removed)) << removed->log.only();
    };
    const Told removal{
        [](const Tree& t) {
            return std::vector<std::string>{
                PushMessages::folderChange("removeFolder", false, kAnotherClient, t.outer, t.place, "outer")};
        },
        [](const Tree& t, Holds& holds) {
            for (const std::uint64_t id : {t.outer, t.inner, t.inOuter, t.inInner}) holds.erase(id);
        }};
    const Told move{
        [](const Tree& t) {
            return std::vector<std::string>{
                PushMessages::folderChange("removeFolder", true, kAnotherClient, t.outer, t.place, "outer"),
                PushMessages::folderChange("addFolder", true, kAnotherClient, t.outer, t.box, "outer")};
        },
        [](const Tree& t, Holds& holds) { holds[t.outer] = t.box; }};
    const Case cases[] = {
        {"removed by another session", removedByTheOther, nullptr, {}},
        {"removed by another session while a listing inside it waits", removedByTheOther,
         &Tree::inner, removal},
        {"removed by this session", removedByThisOne, nullptr, {}},
        {"moved by another session", movedByTheOther, nullptr, {}},
        {"moved by another session while a listing of the place it leaves waits", movedByTheOther,
         &Tree::place, move},
        {"moved by another session while a listing inside it waits", movedByTheOther,
         &Tree::inner, move},
    };

    const auto serviceHolds = [this](const Tree& tree) {
        Holds holds;
        std::vector<std::uint64_t> open{tree.place};
        while (!open.empty()) {
            const std::uint64_t id = open.back();
            open.pop_back();
            for (const auto& child : model().children(id)) {
                holds[child.id] = id;
                open.push_back(child.id);
            }
            for (const auto& document : model().documentsIn(id)) holds[document.id] = id;
        }
        return holds;
    };
    // Each item of the tree is cached where the service holds it, or not at all; each listing
    // the cache keeps of a container lists what the service holds there and counts it.
    const auto expectTheCacheHolds = [this](const Tree& tree, const Holds& holds) {
        const auto cache = mine().sharedDirectoryCache();
        for (const std::uint64_t id : {tree.outer, tree.inner, tree.inOuter, tree.inInner}) {
            const auto cached = cache->getItem(id);
            const auto at = holds.find(id);
            if (at == holds.end()) {
                EXPECT_EQ(cached, nullptr) << id << " is no longer the service's";
            } else if (cached != nullptr) {
                EXPECT_EQ(cached->parentId(), at->second) << id;
            }
        }
        for (const std::uint64_t container : {tree.place, tree.box, tree.outer, tree.inner}) {
            const auto kept = cache->getDirectory(container);
            if (kept == nullptr) continue;
            std::set<std::uint64_t> listed;
            for (const auto& item : kept->getItemsSnapshot()) listed.insert(item->id());
            std::set<std::uint64_t> held;
            for (const auto& [id, in] : holds) {
                if (in == container) held.insert(id);
            }
            EXPECT_EQ(listed, held) << "the cache's listing of " << container;
            EXPECT_EQ(kept->totalCount(), held.size()) << "the cache's listing of " << container;
        }
    };

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree{};
        tree.place = model().addContainer(homeId(), "reached" + std::to_string(++round));
        tree.box = model().addContainer(tree.place, "box");
        tree.outer = model().addContainer(tree.place, "outer");
        tree.inner = model().addContainer(tree.outer, "inner");
        tree.inOuter = model().addDocument(tree.outer, {"o.txt"});
        tree.inInner = model().addDocument(tree.inner, {"i.txt"});
        listing(mine(), tree.outer);
        listing(mine(), tree.inner);
        listing(other, tree.place);
        ASSERT_FALSE(mine().sharedDirectoryCache()->containerInCache(tree.outer));
        ASSERT_NE(mine().sharedDirectoryCache()->getItem(tree.inInner), nullptr);

        if (c.listedMeanwhile != nullptr) {
            const std::uint64_t listed = tree.*c.listedMeanwhile;
            auto held = service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(listed) + "/"));
            auto answered = std::make_shared<AwaitedQueryEvents>();
            VTN::Filter bypassing;
            bypassing.setByPassCache(true);
            mine().query(listed, bypassing, answered);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            for (std::uint64_t port = 1; port <= myPorts; ++port) ports().push(port, c.told.messages(tree));
            ASSERT_NO_FATAL_FAILURE(settle());
            held->release();
            ASSERT_TRUE(answered->waitFor(1));
            ASSERT_NO_FATAL_FAILURE(settle());
            Holds after = serviceHolds(tree);
            c.told.madeIn(tree, after);
            SCOPED_TRACE("once the listing is answered");
            expectTheCacheHolds(tree, after);
        }
        c.change(tree);
        ASSERT_NO_FATAL_FAILURE(settle());
        expectTheCacheHolds(tree, serviceHolds(tree));
    }
}

// A listing of a container is read by the service while it still holds it (the cache did not
// know yet where the container lies, so nothing waits for the listing); then another client's
// removal of the container above is pushed, and this session's restore of that one is refused.
// The service holds them removed: the listing's answer, arriving after the refusal, caches
// nothing of what they held, nor does the session's next listing of the container above.
TEST_F(ChangesMadeElsewhereTest, AListingAnsweredAfterARefusedRestoreCachesNothingOfTheRemovedContainer) {
    const std::uint64_t outer = model().addContainer(homeId(), "outer");
    const std::uint64_t inner = model().addContainer(outer, "inner");
    const std::uint64_t deeper = model().addContainer(inner, "deeper");
    const std::uint64_t inside = model().addDocument(inner, {"d.txt"});
    auto held = service().holdAnswer(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(inner) + "/"));
    auto answered = std::make_shared<AwaitedQueryEvents>();
    VTN::Filter bypassing;
    bypassing.setByPassCache(true);
    mine().query(inner, bypassing, answered);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    listing(mine(), homeId());
    listing(mine(), outer);
    const auto cache = [&] { return mine().sharedDirectoryCache(); };
    const auto removed = cache()->getContainerInternal(outer);
    ASSERT_NE(removed, nullptr);
    ASSERT_TRUE(cache()->containerInCache(inner));

    ports().pushToAll({PushMessages::folderChange("removeFolder", false, kAnotherClient, outer,
                                                  homeId(), "outer")});
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_FALSE(cache()->containerInCache(inner));
    service().failWith(RequestMatch::rest("POST", "/v1/folders/" + std::to_string(homeId()) + "/" +
                                                      std::to_string(outer)),
                       {403, vt::testing::soapFault(403, "Forbidden", "not restored", "")}, 1);
    auto restored = report();
    testing::internal::CaptureStdout();
    removed->restore(restored);
    const bool refused = restored->waitFor(1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(refused);
    ASSERT_TRUE(failed(*restored)) << restored->log.only();

    held->release();
    ASSERT_TRUE(answered->waitFor(1));
    ASSERT_NO_FATAL_FAILURE(settle());
    for (const std::uint64_t id : {outer, inner, deeper, inside}) {
        EXPECT_EQ(cache()->getItem(id), nullptr) << id;
    }
    EXPECT_FALSE(listing(mine(), homeId())->containsItem(outer));
}

// Another client moves a container into one this session then removes, told after the
// removal's answer or while the removal waits at the service: either way the service made the
// move first, so the moved container went with the removal, and what lies inside it too. A
// request about a document inside is refused; once this session restores the container, a
// listing of the moved one lists what the service holds there, not what the cache was left
// with.
TEST_F(ChangesMadeElsewhereTest, AContainerMovedIntoOneThisSessionRemovedGoesWithIt) {
    for (const bool toldWhileTheRemovalWaits : {false, true}) {
        SCOPED_TRACE(toldWhileTheRemovalWaits ? "told while the removal waits" : "told after its answer");
        const std::string tag = toldWhileTheRemovalWaits ? " 2" : " 1";
        const std::uint64_t box = model().addContainer(homeId(), "box" + tag);
        const std::uint64_t moved = model().addContainer(homeId(), "moved" + tag);
        const std::uint64_t inside = model().addDocument(moved, {"q.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), box);
        ASSERT_TRUE(listing(mine(), moved)->containsItem(inside));
        const auto cache = [&] { return mine().sharedDirectoryCache(); };
        const auto removed = cache()->getContainerInternal(box);
        const auto document = object(mine(), inside);
        ASSERT_NE(removed, nullptr);
        ASSERT_NE(document, nullptr);

        const auto removal = report();
        if (toldWhileTheRemovalWaits) {
            auto held = service().hold(RequestMatch::soap("deleteFolder"));
            removed->remove(removal);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            ASSERT_TRUE(model().moveContainer(moved, box, kAnotherClient));
            ASSERT_NO_FATAL_FAILURE(settle());
            held->release();
            ASSERT_TRUE(removal->waitFor(1));
        } else {
            holdNews();
            ASSERT_TRUE(model().moveContainer(moved, box, kAnotherClient));
            removed->remove(removal);
            ASSERT_TRUE(removal->waitFor(1));
            tellHeldNews();
        }
        ASSERT_FALSE(failed(*removal)) << removal->log.only();
        ASSERT_NO_FATAL_FAILURE(settle());

        const auto renamed = report();
        testing::internal::CaptureStdout();
        document->rename("mine.txt", renamed);
        const bool answered = renamed->waitFor(1);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        EXPECT_TRUE(failed(*renamed)) << renamed->log.only();

        const auto restored = report();
        removed->restore(restored);
        ASSERT_TRUE(restored->waitFor(1));
        ASSERT_FALSE(failed(*restored)) << restored->log.only();
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_EQ(model().container(moved)->parentId, box);
        EXPECT_TRUE(listing(mine(), box)->containsItem(moved));
        const auto listed = listing(mine(), moved);
        ASSERT_NE(listed, nullptr);
        EXPECT_TRUE(listed->containsItem(inside));
        EXPECT_EQ(listed->totalCount(), 1u);
    }
}

// A first listing of a container, held at the service while another client removes that
// container, or the one above it, and then restores it, both pushed. The service reads the
// listing after the restore and lists what the container holds: the session's listing and
// cache show it, and so does its next listing, as the service holds it. Read before the
// removal and answered once it is pushed, the answer lists nothing of the removed container;
// once it is restored, the session's next listing shows what the service holds there again.
TEST_F(ChangesMadeElsewhereTest, AListingReadAfterAnotherClientsRestoreListsWhatTheContainerHolds) {
    struct Case {
        const char* name;
        bool removesTheOneAbove;    // else the container listed
        bool readBeforeTheRemoval;  // and answered before the restore; else read after it
    };
    const Case cases[] = {{"the container listed", false, false},
                          {"the container above it", true, false},
                          {"the container listed, read before its removal", false, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t outer = model().addContainer(homeId(), "outer" + std::to_string(++round));
        const std::uint64_t inner = model().addContainer(outer, "inner");
        const std::uint64_t inside = model().addDocument(inner, {"d.txt"});
        listing(mine(), homeId());
        listing(mine(), outer);
        const std::uint64_t removed = c.removesTheOneAbove ? outer : inner;

        // Read before the removal: the documents' half of the listing is read at once, and its
        // answer waits.
        auto held = c.readBeforeTheRemoval
                        ? service().holdAnswer(RequestMatch::soap("queryFolder", "<folder id='" + std::to_string(inner) + "'/>"))
                        : service().hold(RequestMatch::rest("GET", "/v1/folders/" + std::to_string(inner) + "/"));
        auto answered = std::make_shared<AwaitedQueryEvents>();
        mine().query(inner, VTN::Filter(), answered);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        ASSERT_TRUE(model().removeContainer(removed, kAnotherClient));
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_FALSE(mine().sharedDirectoryCache()->containerInCache(inner));
        if (c.readBeforeTheRemoval) {
            held->release();
            ASSERT_TRUE(answered->waitFor(1));
        }
        ASSERT_TRUE(model().restoreContainer(removed, kAnotherClient));
        ASSERT_NO_FATAL_FAILURE(settle());
        if (!c.readBeforeTheRemoval) {
            held->release();
            ASSERT_TRUE(answered->waitFor(1));
            ASSERT_NE(answered->lastResult(), nullptr) << answered->log.only();
            EXPECT_TRUE(answered->lastResult()->containsItem(inside));
            EXPECT_EQ(answered->lastResult()->totalCount(), 1u);
            const auto cached = object(mine(), inside);
            ASSERT_NE(cached, nullptr);
            EXPECT_EQ(cached->parentId(), inner);
        }
        const auto again = listing(mine(), inner);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->containsItem(inside));
        EXPECT_EQ(again->totalCount(), 1u);
    }
}

// The cache let a document go with its container, which another client removed; the
// container is then restored, by that client or by this session, and another client removes
// the document. The session knew the document, so its listener hears the removal, although the
// cache has not held the document again since; so it does when the removal is told while this
// session's restore is out.
TEST_F(ChangesMadeElsewhereTest, AListenerHearsTheRemovalOfADocumentThatCameBackWithARestoredContainer) {
    enum class Restored { ByAnotherClient, Here, HereAnswerStillOut };
    struct Case {
        const char* name;
        Restored restored;
    };
    const Case cases[] = {{"restored by another client", Restored::ByAnotherClient},
                          {"restored by this session", Restored::Here},
                          {"told while this session's restore is out", Restored::HereAnswerStillOut}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t box = model().addContainer(homeId(), "box" + std::to_string(++round));
        const std::uint64_t inside = model().addDocument(box, {"d.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), box);
        const auto handle = mine().sharedDirectoryCache()->getContainerInternal(box);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(model().removeContainer(box, kAnotherClient));
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_EQ(object(mine(), inside), nullptr);
        const auto restored = report();
        std::shared_ptr<vt::testing::HeldRequests> held;
        if (c.restored == Restored::ByAnotherClient) {
            ASSERT_TRUE(model().restoreContainer(box, kAnotherClient));
        } else {
            if (c.restored == Restored::HereAnswerStillOut) {
                held = service().holdAnswer(RequestMatch::rest(
                    "POST", "/v1/folders/" + std::to_string(homeId()) + "/" + std::to_string(box)));
            }
            handle->restore(restored);
            if (held != nullptr) {
                ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            } else {
                ASSERT_TRUE(restored->waitFor(1));
                ASSERT_FALSE(failed(*restored)) << restored->log.only();
            }
        }
        ASSERT_NO_FATAL_FAILURE(settle());

        const auto listener = std::make_shared<CountingItemEvents>();
        mine().addListener(listener);
        ports().pushToAll({PushMessages::documentChange("removeEntry", false, kAnotherClient, inside, box, "d.txt")});
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(listener->log.only(), "onObjectRemoved(" + std::to_string(inside) + ",\"d.txt\")");
        mine().removeListener(listener);
        if (held != nullptr) {
            held->release();
            ASSERT_TRUE(restored->waitFor(1));
            ASSERT_FALSE(failed(*restored)) << restored->log.only();
        }
    }
}

// This session removes a container and, while the removal waits at the service, renames
// something inside it: a document in it, a container in it, or a container in it that holds
// a document. The service carries out the removal first and refuses the rename, and the cache
// lets the renamed item go with the removed container, with what lies inside it. Once the
// container is restored (by this session, or by another client and told), the service holds
// all of it again: a request through a handle kept of what went with it goes through.
TEST_F(ChangesMadeElsewhereTest, AHandleLetGoAfterItsContainersRemovalWorksOnceTheContainerIsRestored) {
    struct Case {
        const char* name;
        bool renamesAContainer;  // else the document, which lies in the removed container
        bool usesTheDocument;    // else the renamed item's handle
        bool restoredHere;       // else by another client
    };
    const Case cases[] = {
        {"a document, restored here", false, true, true},
        {"a container, restored here", true, false, true},
        {"a document in a renamed container, restored here", true, true, true},
        {"a document, restored by another client", false, true, false},
        {"a container, restored by another client", true, false, false},
        {"a document in a renamed container, restored by another client", true, true, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(++round);
        const std::uint64_t box = model().addContainer(homeId(), "box" + tag);
        const std::uint64_t inner = model().addContainer(box, "inner" + tag);
        const std::uint64_t document = model().addDocument(c.renamesAContainer ? inner : box, {"d.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), box);
        listing(mine(), inner);
        const auto cache = [&] { return mine().sharedDirectoryCache(); };
        const auto boxHandle = cache()->getContainerInternal(box);
        const auto renamedHandle = cache()->getItemInternal(c.renamesAContainer ? inner : document);
        const std::uint64_t used = c.usesTheDocument ? document : inner;
        const auto usedHandle = cache()->getItemInternal(used);
        ASSERT_NE(boxHandle, nullptr);
        ASSERT_NE(renamedHandle, nullptr);
        ASSERT_NE(usedHandle, nullptr);
        const auto rename = [](VTN::ItemInternal& item, const std::string& name,
                               const std::shared_ptr<CountingItemEvents>& reported) {
            if (auto* container = dynamic_cast<VTN::ContainerInternal*>(&item)) {
                container->rename(name, reported);
            } else {
                dynamic_cast<VTN::ObjectInternal&>(item).rename(name + ".txt", reported);
            }
        };

        auto removalHeld = service().hold(RequestMatch::soap("deleteFolder"));
        auto renameHeld = service().hold(RequestMatch::soap(c.renamesAContainer ? "modifyFolder" : "renameDocument"));
        const auto removed = report();
        boxHandle->remove(removed);
        ASSERT_TRUE(removalHeld->waitForHeld(1, Latch::kGenerousTimeout));
        const auto refused = report();
        rename(*renamedHandle, "refused", refused);
        removalHeld->release();
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_FALSE(failed(*removed)) << removed->log.only();
        ASSERT_TRUE(renameHeld->waitForHeld(1, Latch::kGenerousTimeout));
        testing::internal::CaptureStdout();
        renameHeld->release();
        const bool answered = refused->waitFor(1);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        ASSERT_TRUE(failed(*refused)) << refused->log.only();
        ASSERT_EQ(cache()->getItem(used), nullptr);

        if (c.restoredHere) {
            const auto restored = report();
            boxHandle->restore(restored);
            ASSERT_TRUE(restored->waitFor(1));
            ASSERT_FALSE(failed(*restored)) << restored->log.only();
        } else {
            ASSERT_TRUE(model().restoreContainer(box, kAnotherClient));
        }
        ASSERT_NO_FATAL_FAILURE(settle());

        const auto renamed = report();
        rename(*usedHandle, "again", renamed);
        ASSERT_TRUE(renamed->waitFor(1));
        EXPECT_FALSE(failed(*renamed)) << renamed->log.only();
        const std::string held = c.usesTheDocument ? model().document(document)->name : model().container(inner)->name;
        EXPECT_EQ(held, c.usesTheDocument ? "again.txt" : "again");
        EXPECT_EQ(usedHandle->name(), held);
    }
}

// This session restores a container it removed. The service carries the restore out, and
// before its answer arrives another client removes the container again, which is pushed. The
// service holds the container removed: the restore's success does not bring it back into the
// cache or the listing of its container.
TEST_F(ChangesMadeElsewhereTest, ARestoreAnsweredAfterAnotherClientRemovedItAgainLeavesItRemoved) {
    const std::uint64_t place = model().addContainer(homeId(), "place");
    const std::uint64_t restoredId = model().addContainer(place, "restored");
    const std::uint64_t inside = model().addDocument(restoredId, {"inside.txt"});
    const auto cache = [&] { return mine().sharedDirectoryCache(); };
    listing(mine(), homeId());
    const auto placeListing = listing(mine(), place);
    listing(mine(), restoredId);
    const auto handle = cache()->getContainerInternal(restoredId);
    ASSERT_NE(handle, nullptr);
    auto removal = report();
    handle->remove(removal);
    ASSERT_TRUE(removal->waitFor(1));
    ASSERT_FALSE(failed(*removal)) << removal->log.only();
    ASSERT_NO_FATAL_FAILURE(settle());

    auto answerHeld = service().holdAnswer(RequestMatch::rest(
        "POST", "/v1/folders/" + std::to_string(place) + "/" + std::to_string(restoredId)));
    auto restored = report();
    handle->restore(restored);
    ASSERT_TRUE(answerHeld->waitForHeld(1, Latch::kGenerousTimeout));
    ASSERT_FALSE(model().container(restoredId)->deleted);
    ASSERT_TRUE(model().removeContainer(restoredId, kAnotherClient));
    ASSERT_NO_FATAL_FAILURE(settle());
    answerHeld->release();
    ASSERT_TRUE(restored->waitFor(1));
    EXPECT_FALSE(failed(*restored)) << restored->log.only();
    ASSERT_NO_FATAL_FAILURE(settle());

    ASSERT_TRUE(model().container(restoredId)->deleted);
    EXPECT_EQ(cache()->getContainer(restoredId), nullptr);
    EXPECT_EQ(cache()->getItem(inside), nullptr);
    EXPECT_FALSE(placeListing->containsItem(restoredId));
    EXPECT_FALSE(listing(mine(), place)->containsItem(restoredId));
}

// This session restores a container it removed, back into the container it lay in, and another
// client removes that container while the restore's answer is out: before the service carries
// the restore out (the ports tell both before the answer comes, so the removal takes along the
// container the call cached, and the restore is told while the cache holds nothing of it), or
// after. Either way the restored container lies in a removed one, out of every listing's reach:
// the restore's success leaves it out of the cache, and no request of this session still waits
// on the ports once they have told everything.
TEST_F(ChangesMadeElsewhereTest, AContainerRestoredIntoOneAnotherClientRemovedStaysOutOfTheCache) {
    struct Case {
        const char* what;
        bool removedFirst;  // and told with the restore, before its answer; else removed after
    };
    const Case cases[] = {{"removed before the restore is carried out, both told before its answer", true},
                          {"removed after the restore is carried out, before its answer", false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++round);
        const std::uint64_t place = model().addContainer(homeId(), "place" + tag);
        const std::uint64_t restoredId = model().addContainer(place, "restored" + tag);
        const auto cache = [&] { return mine().sharedDirectoryCache(); };
        listing(mine(), homeId());
        // Kept, as a caller keeps what it shows: it holds on to the container the restore's
        // call cached there once the removal took that out of the cache.
        const auto placeListing = listing(mine(), place);
        const auto handle = cache()->getContainerInternal(restoredId);
        ASSERT_NE(handle, nullptr);
        const auto removal = report();
        handle->remove(removal);
        ASSERT_TRUE(removal->waitFor(1));
        ASSERT_FALSE(failed(*removal)) << removal->log.only();
        ASSERT_NO_FATAL_FAILURE(settle());

        if (c.removedFirst) {
            holdNews();
            ASSERT_TRUE(model().removeContainer(place, kAnotherClient));
        }
        const auto held = service().holdAnswer(RequestMatch::rest(
            "POST", "/v1/folders/" + std::to_string(place) + "/" + std::to_string(restoredId)));
        const auto restored = report();
        handle->restore(restored);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        if (c.removedFirst) {
            tellHeldNews();
        } else {
            ASSERT_TRUE(model().removeContainer(place, kAnotherClient));
        }
        ASSERT_NO_FATAL_FAILURE(settle());
        held->release();
        ASSERT_TRUE(restored->waitFor(1));
        EXPECT_FALSE(failed(*restored)) << restored->log.only();
        ASSERT_NO_FATAL_FAILURE(settle());

        EXPECT_EQ(cache()->getContainer(restoredId), nullptr);
        EXPECT_EQ(mine().bookkeepingCounts().at("cache.ownRequestsAwaited"), 0u);
        service().clearScripts();
    }
}

// This session removes a container and restores it under the name it has here, while another
// client renames it. A rename the service made before the restore (before the removal even)
// gives way to the restore's name, whether the ports tell it before the restore is asked or
// after; one made after the restore is the container's latest name. Either way the cache
// shows the name the service holds, and no request of this session waits on the ports once
// they have told everything, whether the restore's answer or the ports' news of it comes
// first.
TEST_F(ChangesMadeElsewhereTest, AContainersRestoreAndAnotherClientsRenameEndAsTheServiceOrderedThem) {
    enum class Rename { BeforeToldBeforeTheRestore, BeforeToldAfterTheRestore, AfterTheRestore };
    enum class Answer { AsItComes, AfterThePorts, BeforeThePorts };  // the restore's, against its news
    struct Case {
        const char* what;
        Rename rename;
        bool removalOut;  // the restore is asked while the removal waits at the service
        Answer answer = Answer::AsItComes;
    };
    const Case cases[] = {
        {"renamed before, told before the restore is asked", Rename::BeforeToldBeforeTheRestore, false},
        {"renamed before, told after the restore is asked", Rename::BeforeToldAfterTheRestore, false},
        {"renamed before, told after a restore asked while the removal is out",
         Rename::BeforeToldAfterTheRestore, true},
        {"renamed after the restore", Rename::AfterTheRestore, false},
        {"renamed after a restore asked while the removal is out", Rename::AfterTheRestore, true},
        {"renamed after a restore asked while the removal is out, answered once the ports told it",
         Rename::AfterTheRestore, true, Answer::AfterThePorts},
        {"renamed after a restore asked while the removal is out, answered before the ports tell it",
         Rename::AfterTheRestore, true, Answer::BeforeThePorts},
        {"renamed after the restore, answered once the ports told it", Rename::AfterTheRestore, false,
         Answer::AfterThePorts},
    };
    const auto made = containersBesideBoxes(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::uint64_t id = made[i].first;
        const std::string asMade = std::string("theirs for ") + c.what;
        const auto handle = mine().sharedDirectoryCache()->getContainerInternal(id);
        ASSERT_NE(handle, nullptr);

        if (c.rename != Rename::AfterTheRestore) {
            holdNews();
            ASSERT_TRUE(model().renameContainer(id, "renamed elsewhere", kAnotherClient));
        }
        auto removalHeld = service().hold(RequestMatch::soap("deleteFolder"));
        if (!c.removalOut) removalHeld->release();
        const auto removed = report();
        handle->remove(removed);
        if (c.removalOut) {
            ASSERT_TRUE(removalHeld->waitForHeld(1, Latch::kGenerousTimeout));
        } else {
            ASSERT_TRUE(removed->waitFor(1));
        }
        if (c.rename == Rename::BeforeToldBeforeTheRestore) {
            tellHeldNews();
            ASSERT_NO_FATAL_FAILURE(settle());
        }
        std::shared_ptr<vt::testing::HeldRequests> answerHeld;
        if (c.answer == Answer::AfterThePorts) {
            answerHeld = service().holdAnswer(RequestMatch::rest(
                "POST", "/v1/folders/" + std::to_string(homeId()) + "/" + std::to_string(id)));
        } else if (c.answer == Answer::BeforeThePorts) {
            holdNews();
        }
        const auto restored = report();
        handle->restore(restored);
        removalHeld->release();
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_FALSE(failed(*removed)) << removed->log.only();
        if (answerHeld != nullptr) {
            ASSERT_TRUE(answerHeld->waitForHeld(1, Latch::kGenerousTimeout));
            ASSERT_NO_FATAL_FAILURE(settle());
            answerHeld->release();
        }
        ASSERT_TRUE(restored->waitFor(1));
        ASSERT_FALSE(failed(*restored)) << restored->log.only();
        if (c.rename == Rename::BeforeToldAfterTheRestore || c.answer == Answer::BeforeThePorts) {
            tellHeldNews();
        }
        ASSERT_NO_FATAL_FAILURE(settle());
        if (c.rename == Rename::AfterTheRestore) {
            ASSERT_TRUE(model().renameContainer(id, "renamed elsewhere", kAnotherClient));
            ASSERT_NO_FATAL_FAILURE(settle());
        }

        const std::string name =
            c.rename == Rename::AfterTheRestore ? std::string("renamed elsewhere") : asMade;
        ASSERT_EQ(model().container(id)->name, name);
        const auto cached = mine().sharedDirectoryCache()->getContainer(id);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->name(), name);
        ASSERT_NO_FATAL_FAILURE(expectListedAsStored(homeId()));
        EXPECT_EQ(mine().bookkeepingCounts().at("cache.ownRequestsAwaited"), 0u);
        service().clearScripts();
    }
}

// This session removes a container, renames or moves it while the removal is out and restores
// it, the restore asked while the removal is out or once it is answered and the rename waits
// at the service (a move of a container whose removal is answered is refused before it goes).
// That change is refused (the container is removed by then), and the cache no longer holds
// the container when the refusal comes unless the restore brought it back first. The restore goes with the name and the place the refusal puts back,
// and the cache shows the container as the service holds it, whether the caller kept its
// handle or not, with the ports telling everything only once the restore is answered.
TEST_F(ChangesMadeElsewhereTest, ARestoreAfterARefusedChangeOfTheRemovedContainerShowsItAsTheServiceHoldsIt) {
    struct Case {
        const char* what;
        bool moved;                   // the refused change is a move into another container
        bool restoreWhileRemovalOut;  // else once the removal is answered, the change held
        bool handleKept;
    };
    const Case cases[] = {
        {"renamed, restored while the removal is out, the handle kept", false, true, true},
        {"renamed, restored while the removal is out, the handle dropped", false, true, false},
        {"renamed, restored while the rename is out, the handle kept", false, false, true},
        {"renamed, restored while the rename is out, the handle dropped", false, false, false},
        {"moved, restored while the removal is out, the handle kept", true, true, true},
        {"moved, restored while the removal is out, the handle dropped", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t place = model().addContainer(homeId(), c.what);
        const std::uint64_t elsewhere = model().addContainer(homeId(), std::string("elsewhere, ") + c.what);
        const std::uint64_t id = model().addContainer(place, "as made");
        listing(mine(), homeId());
        listing(mine(), place);
        listing(mine(), elsewhere);
        auto handle = mine().sharedDirectoryCache()->getContainerInternal(id);
        ASSERT_NE(handle, nullptr);
        holdNews();
        auto removalHeld = service().hold(RequestMatch::soap("deleteFolder"));
        auto changeHeld = service().hold(RequestMatch::soap(c.moved ? "moveFolder" : "modifyFolder"));
        const auto removed = report();
        handle->remove(removed);
        ASSERT_TRUE(removalHeld->waitForHeld(1, Latch::kGenerousTimeout));
        const auto changed = report();
        if (c.moved) {
            handle->move(elsewhere, changed);
        } else {
            handle->rename("refused name", changed);
        }
        if (!c.restoreWhileRemovalOut) {
            removalHeld->release();
            ASSERT_TRUE(removed->waitFor(1));
            ASSERT_TRUE(changeHeld->waitForHeld(1, Latch::kGenerousTimeout));
        }
        const auto restored = report();
        handle->restore(restored);
        if (!c.handleKept) handle.reset();
        removalHeld->release();
        changeHeld->release();
        ASSERT_TRUE(removed->waitFor(1));
        ASSERT_FALSE(failed(*removed)) << removed->log.only();
        ASSERT_TRUE(changed->waitFor(1));
        EXPECT_TRUE(failed(*changed)) << changed->log.only();
        ASSERT_TRUE(restored->waitFor(1));
        ASSERT_FALSE(failed(*restored)) << restored->log.only();
        tellHeldNews();
        ASSERT_NO_FATAL_FAILURE(settle());

        const auto stored = model().container(id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_FALSE(stored->deleted);
        EXPECT_EQ(stored->name, "as made");
        EXPECT_EQ(stored->parentId, place);
        const auto cached = mine().sharedDirectoryCache()->getContainer(id);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->name(), "as made");
        EXPECT_EQ(cached->parentId(), place);
        ASSERT_NO_FATAL_FAILURE(expectListedAsStored(place));
        ASSERT_NO_FATAL_FAILURE(expectListedAsStored(elsewhere));
        EXPECT_EQ(mine().bookkeepingCounts().at("cache.ownRequestsAwaited"), 0u);
        service().clearScripts();
    }
}

// This session moves an item into a container while another client removes that container,
// which the service does first: the removal is told before the move comes back on the ports,
// and the service refuses the move. The item stays where it was, cached and listed there, as
// the service holds it.
TEST_F(ChangesMadeElsewhereTest, AMoveIntoAContainerAnotherClientRemovedFirstLeavesTheItemWhereItWas) {
    for (const bool container : {false, true}) {
        SCOPED_TRACE(container ? "a container" : "a document");
        const std::string suffix = container ? " c" : " d";
        const std::uint64_t place = model().addContainer(homeId(), "place" + suffix);
        const std::uint64_t into = model().addContainer(place, "into");
        const std::uint64_t moved =
            container ? model().addContainer(place, "moved") : model().addDocument(place, {"moved.txt"});
        listing(mine(), homeId());
        const auto placeListing = listing(mine(), place);
        const auto item = mine().sharedDirectoryCache()->getItemInternal(moved);
        ASSERT_NE(item, nullptr);

        const auto reported = moveWhileTheDestinationIsRemovedElsewhere(*item, into);
        ASSERT_EQ(reported->count(), 1u);
        EXPECT_TRUE(failed(*reported)) << reported->log.only();

        const auto cached = mine().sharedDirectoryCache()->getItem(moved);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->parentId(), place);
        EXPECT_TRUE(placeListing->containsItem(moved));
        EXPECT_TRUE(listing(mine(), place)->containsItem(moved));
    }
}

// This session moves a container into another that the service removes first: another
// client's removal, told before the move comes back on the ports, or this session's own,
// asked for before the move. The cache keeps the moving container for the move's answer, and
// what lies inside it with it: the service refuses the move and holds the container where it
// was, with everything in it. What the session shows there (its listing, the handles of what
// lies inside, another client's change of one of them) is what the service holds.
TEST_F(ChangesMadeElsewhereTest, AContainerKeptForItsMoveKeepsWhatLiesInside) {
    for (const bool ownRemoval : {false, true}) {
        SCOPED_TRACE(ownRemoval ? "this session's removal" : "another client's removal");
        const std::uint64_t place =
            model().addContainer(homeId(), ownRemoval ? "place own" : "place other");
        const std::uint64_t into = model().addContainer(place, "into");
        const std::uint64_t moved = model().addContainer(place, "moved");
        const std::uint64_t inner = model().addDocument(moved, {"inner.txt"});
        const std::uint64_t below = model().addContainer(moved, "below");
        listing(mine(), homeId());
        listing(mine(), place);
        listing(mine(), moved);
        listing(mine(), below);
        const auto cache = mine().sharedDirectoryCache();
        const auto innerHandle = cache->getItemInternal(inner);
        const auto belowHandle = cache->getItemInternal(below);
        const auto movedHandle = cache->getContainerInternal(moved);
        ASSERT_NE(innerHandle, nullptr);
        ASSERT_NE(belowHandle, nullptr);
        ASSERT_NE(movedHandle, nullptr);

        std::shared_ptr<CountingItemEvents> reported;
        if (ownRemoval) {
            auto held = service().hold(RequestMatch::soap("deleteFolder"));
            auto removed = report();
            cache->getContainerInternal(into)->remove(removed);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            reported = report();
            testing::internal::CaptureStdout();
            movedHandle->move(into, reported);
            held->release();
            ASSERT_TRUE(removed->waitFor(1));
            const bool answered = reported->waitFor(1);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(answered);
            EXPECT_FALSE(failed(*removed)) << removed->log.only();
            ASSERT_NO_FATAL_FAILURE(settle());
        } else {
            reported = moveWhileTheDestinationIsRemovedElsewhere(*movedHandle, into);
            ASSERT_EQ(reported->count(), 1u);
        }
        EXPECT_TRUE(failed(*reported)) << reported->log.only();
        ASSERT_EQ(model().container(moved)->parentId, place);

        EXPECT_EQ(cache->getItem(moved).get(), movedHandle.get());
        EXPECT_EQ(movedHandle->parentId(), place);
        EXPECT_EQ(cache->getItem(inner).get(), innerHandle.get());
        EXPECT_EQ(cache->getItem(below).get(), belowHandle.get());
        EXPECT_FALSE(innerHandle->removedAtService());
        EXPECT_FALSE(belowHandle->removedAtService());
        const auto inside = listing(mine(), moved);
        EXPECT_TRUE(inside->containsItem(inner));
        EXPECT_TRUE(inside->containsItem(below));
        EXPECT_EQ(inside->totalCount(), 2u);
        renameElsewhere(inner, "renamed.txt");
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(innerHandle->name(), "renamed.txt");
        EXPECT_EQ(model().document(inner)->name, "renamed.txt");
    }
}

// Another client saves key values of the document before it has heard of a rename: its save
// names the document as before, and the service takes that name. The session takes it too,
// from the change of data told, unless a rename of its own made after that save at the
// service waits to come back (the service took the session's name last).
TEST_F(ChangesMadeElsewhereTest, ANameASaveElsewhereCarriesIsTakenUnlessARenameOfThisSessionCameAfter) {
    const auto saveElsewhereNamed = [this](std::uint64_t id, const std::string& name) {
        using Record = vt::testing::StorageModel::DocumentRecord;
        model().editDocument(
            id,
            [&name](Record& document) {
                document.fields.name = name;
                document.fields.metadata = {{"colour", {"green", true}}};
                return true;
            },
            [](const Record& stored) {
                return vt::testing::DocumentEntry::change("replaceEntry", false, "", stored);
            });
    };
    for (const bool renameWaits : {false, true}) {
        SCOPED_TRACE(renameWaits ? "this session's rename waits at the service" : "nothing waits");
        const std::string tag = renameWaits ? "w" : "n";
        const std::uint64_t in = model().addContainer(homeId(), "in " + tag);
        const std::uint64_t id = model().addDocument(in, {"x" + tag + ".txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), in);
        ASSERT_NE(object(mine(), id), nullptr);
        if (renameWaits) {
            heldWhileTheOtherChanges(
                RequestMatch::soap("renameDocument", "mine" + tag + ".txt"),
                [&](const auto& renamed) { object(mine(), id)->rename("mine" + tag + ".txt", renamed); },
                [&] { saveElsewhereNamed(id, "old" + tag + ".txt"); });
        } else {
            saveElsewhereNamed(id, "old" + tag + ".txt");
            ASSERT_NO_FATAL_FAILURE(settle());
        }
        const std::string held = model().document(id)->name;
        EXPECT_EQ(held, renameWaits ? "mine" + tag + ".txt" : "old" + tag + ".txt");
        EXPECT_EQ(object(mine(), id)->name(), held);
        EXPECT_EQ(object(mine(), id)->keyValues().count("colour"), 1u);
        EXPECT_TRUE(listing(mine(), in)->containsItem(id));
    }
}

// A handle the session held before its cache was cleared, used again (the cache takes it
// back), then moved by another client: a download through the handle names the document
// where the cache holds it, where the service finds it.
TEST_F(ChangesMadeElsewhereTest, ADownloadThroughAHandleKeptAcrossAClearingNamesWhereTheCacheHoldsIt) {
    struct Downloaded : VTN::TransferDownloadEventProtocol {
        Latch done;
        std::string outcome;
        void onObjectDownloaded(std::shared_ptr<VTN::Object>, unsigned char* data,
                                std::uint64_t) override {
            delete[] data;  // a download into memory hands its buffer over
            outcome = "downloaded";
            done.countDown();
        }
        void onObjectDownloadFailed(std::string, std::uint64_t, std::uint64_t parentId,
                                    std::uint32_t code, std::string, std::string) override {
            outcome = "failed " + std::to_string(code) + " in " + std::to_string(parentId);
            done.countDown();
        }
        void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    };
    vt::testing::ContentStore::attach(service(), model().shared_from_this())->followModel();
    const std::uint64_t away = model().addContainer(homeId(), "away");
    const std::uint64_t id = model().addDocument(homeId(), {"kept.txt"});
    listing(mine(), homeId());
    const auto handle = object(mine(), id);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(mine().clearCache());
    auto saved = report();
    handle->updateKeyValues(saved, {{"colour", {"red", true}}});
    ASSERT_TRUE(saved->waitFor(1));
    ASSERT_FALSE(failed(*saved)) << saved->log.only();
    moveElsewhere(id, away);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NE(object(mine(), id), nullptr);
    EXPECT_EQ(object(mine(), id)->parentId(), away);

    const auto downloaded = std::make_shared<Downloaded>();
    testing::internal::CaptureStdout();
    handle->download(1u << 20, downloaded);
    const bool answered = downloaded->done.wait();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    EXPECT_EQ(downloaded->outcome, "downloaded");
}

// A request about an item waits in this session's queue behind a rename of the item's
// container, held at the service, while another client moves the item elsewhere and the push
// reaches the session (the cache cleared before or after the push, or not). Released, the request names the
// container the service holds the item in, and goes through; the cache then shows the item
// where the service holds it. Every kind of request that names the item's container (or, for
// a move, the container it leaves).
TEST_F(ChangesMadeElsewhereTest, AQueuedRequestNamesTheContainerAnotherClientMovedItsItemInto) {
    using Item = VTN::ItemInternal;
    using Reported = std::shared_ptr<CountingItemEvents>;
    struct Places {
        std::uint64_t from = 0;   // where the item lay when the request was made
        std::uint64_t to = 0;     // where the other client moved it
        std::uint64_t later = 0;  // where a move of this session takes it
    };
    using Object = VTN::ObjectInternal;
    using Container = VTN::ContainerInternal;
    struct Kind {
        const char* name;
        bool container;
        std::function<void(Item&, const Places&, const Reported&)> send;
        const char* reported;
        // Where the service holds the item afterwards (none: removed) and under what name.
        std::uint64_t Places::*endsIn;
        const char* endName;
    };
    const Kind kinds[] = {
        {"an object's rename", false,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Object&>(i).rename("renamed.txt", r); },
         "onObjectRenamed", &Places::to, "renamed.txt"},
        {"an object's removal", false,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Object&>(i).remove(r); },
         "onObjectRemoved", nullptr, ""},
        {"an object's move", false,
         [](Item& i, const Places& p, const Reported& r) { dynamic_cast<Object&>(i).move(p.later, r); },
         "onObjectMoved", &Places::later, "item.txt"},
        {"an object's key-value save", false,
         [](Item& i, const Places&, const Reported& r) {
             dynamic_cast<Object&>(i).updateKeyValues(r, {{"colour", {"red", true}}});
         },
         "onMetadataAdded", &Places::to, "item.txt"},
        {"an object's stream listing", false,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Object&>(i).getStreams(r); },
         "onStreamsLoaded", &Places::to, "item.txt"},
        {"a container's rename", true,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Container&>(i).rename("renamed", r); },
         "onContainerRenamed", &Places::to, "renamed"},
        {"a container's removal", true,
         [](Item& i, const Places&, const Reported& r) { dynamic_cast<Container&>(i).remove(r); },
         "onContainerRemoved", nullptr, ""},
        {"a container's move", true,
         [](Item& i, const Places& p, const Reported& r) { dynamic_cast<Container&>(i).move(p.later, r); },
         "onContainerMoved", &Places::later, "item"},
    };
    int round = 0;
    for (const auto& [clearing, clearingName] : kClearings) {
        const bool cleared = clearing != Clearing::None;
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE(clearingName);
            const std::string tag = std::to_string(++round);
            Places places;
            places.from = model().addContainer(homeId(), "from " + tag);
            places.to = model().addContainer(homeId(), "to " + tag);
            places.later = model().addContainer(homeId(), "later " + tag);
            const std::uint64_t id = kind.container ? model().addContainer(places.from, "item")
                                                    : model().addDocument(places.from, {"item.txt"});
            ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
            listing(mine(), places.from);
            listing(mine(), places.to);
            listing(mine(), places.later);
            const auto cache = mine().sharedDirectoryCache();
            const std::shared_ptr<Item> item =
                kind.container ? std::shared_ptr<Item>(cache->getContainerInternal(id))
                               : std::shared_ptr<Item>(cache->getObjectInternal(id));
            ASSERT_NE(item, nullptr);
            ASSERT_NE(cache->getContainerInternal(places.from), nullptr);

            const std::string heldName = "held " + tag;
            auto held = service().hold(RequestMatch::soap("modifyFolder", heldName));
            const auto renamed = report();
            cache->getContainerInternal(places.from)->rename(heldName, renamed);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            const auto reported = report();
            kind.send(*item, places, reported);
            if (clearing == Clearing::BeforeThePush) {
                ASSERT_TRUE(mine().clearCache());
            }

            if (kind.container) {
                ASSERT_TRUE(model().moveContainer(id, places.to, kAnotherClient));
            } else {
                moveElsewhere(id, places.to);
            }
            ASSERT_NO_FATAL_FAILURE(settle());
            if (clearing == Clearing::AfterThePush) {
                ASSERT_TRUE(mine().clearCache());
            } else {
                ASSERT_NE(mine().sharedDirectoryCache()->getItem(id), nullptr);
            }
            EXPECT_EQ(reported->count(), 0u) << "the request went before the rename's answer";

            held->release();
            ASSERT_TRUE(renamed->waitFor(1));
            ASSERT_TRUE(reported->waitFor(1));
            // Across a clearing the rename is carried out all the same, but its container left
            // the cache, which its report says.
            if (!cleared) {
                EXPECT_FALSE(failed(*renamed)) << renamed->log.only();
            }
            EXPECT_EQ(reported->log.only().rfind(kind.reported, 0), 0u) << reported->log.only();
            ASSERT_NO_FATAL_FAILURE(settle());

            // The service, the cache and the cached listings agree on where the item is.
            std::optional<std::uint64_t> heldIn;
            std::string heldAs;
            if (kind.container) {
                const auto stored = model().container(id);
                if (stored && !stored->deleted) {
                    heldIn = stored->parentId;
                    heldAs = stored->name;
                }
            } else if (const auto stored = model().document(id)) {
                heldIn = stored->folderId;
                heldAs = stored->name;
            }
            if (kind.endsIn == nullptr) {
                EXPECT_FALSE(heldIn.has_value());
                EXPECT_EQ(mine().sharedDirectoryCache()->getItem(id), nullptr);
            } else {
                EXPECT_EQ(heldIn, places.*kind.endsIn);
                EXPECT_EQ(heldAs, kind.endName);
                const auto cached = mine().sharedDirectoryCache()->getItem(id);
                ASSERT_NE(cached, nullptr);
                EXPECT_EQ(cached->parentId(), places.*kind.endsIn);
                EXPECT_EQ(cached->name(), kind.endName);
            }
            for (const std::uint64_t place : {places.from, places.to, places.later}) {
                SCOPED_TRACE("listing of " + std::to_string(place));
                EXPECT_EQ(listing(mine(), place)->containsItem(id), heldIn == place);
            }
        }
    }
}

// The same for a document's move, which names the document by its name too: another client
// renames it while the move waits in the queue, and the move finds it by the name it has now.
TEST_F(ChangesMadeElsewhereTest, AQueuedMoveNamesTheDocumentAsAnotherClientRenamedIt) {
    const std::uint64_t from = model().addContainer(homeId(), "from");
    const std::uint64_t into = model().addContainer(homeId(), "into");
    const std::uint64_t id = model().addDocument(from, {"item.txt"});
    ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
    listing(mine(), from);
    listing(mine(), into);
    const auto cache = mine().sharedDirectoryCache();
    const auto document = cache->getObjectInternal(id);
    ASSERT_NE(document, nullptr);

    auto held = service().hold(RequestMatch::soap("modifyFolder", "held"));
    const auto renamed = report();
    cache->getContainerInternal(from)->rename("held", renamed);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    const auto moved = report();
    document->move(into, moved);
    renameElsewhere(id, "theirs.txt");
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(moved->count(), 0u) << "the move went before the rename's answer";
    held->release();
    ASSERT_TRUE(renamed->waitFor(1));
    ASSERT_TRUE(moved->waitFor(1));
    EXPECT_EQ(moved->log.only().rfind("onObjectMoved", 0), 0u) << moved->log.only();
    ASSERT_NO_FATAL_FAILURE(settle());

    ASSERT_TRUE(model().document(id).has_value());
    EXPECT_EQ(model().document(id)->folderId, into);
    EXPECT_EQ(model().document(id)->name, "theirs.txt");
    EXPECT_EQ(document->parentId(), into);
    EXPECT_EQ(document->name(), "theirs.txt");
    EXPECT_FALSE(listing(mine(), from)->containsItem(id));
    EXPECT_TRUE(listing(mine(), into)->containsItem(id));
}

// A handle to a document, held before the session's cache was cleared and used again after
// (the cache takes it back then), hears what the session hears of the document from then on:
// the cache holds that very handle, and another client's rename, move or change of data
// reaches it.
TEST_F(ChangesMadeElsewhereTest, ADocumentHandleKeptAcrossAClearingHearsLaterChanges) {
    struct Case {
        const char* name;
        std::function<void(std::uint64_t id, std::uint64_t away)> elsewhere;
        std::function<void(const VTN::ObjectInternal& handle, std::uint64_t away)> shows;
    };
    const Case cases[] = {
        {"renamed by another client",
         [this](std::uint64_t id, std::uint64_t) { renameElsewhere(id, "theirs.txt"); },
         [](const VTN::ObjectInternal& h, std::uint64_t) { EXPECT_EQ(h.name(), "theirs.txt"); }},
        {"moved by another client",
         [this](std::uint64_t id, std::uint64_t away) { moveElsewhere(id, away); },
         [](const VTN::ObjectInternal& h, std::uint64_t away) { EXPECT_EQ(h.parentId(), away); }},
        {"its data changed by another client",
         [this](std::uint64_t id, std::uint64_t) { saveKeyValuesElsewhere(id, {{"colour", {"green", true}}}); },
         [](const VTN::ObjectInternal& h, std::uint64_t) {
             const auto values = h.keyValues();
             ASSERT_EQ(values.count("colour"), 1u);
             EXPECT_EQ(values.at("colour").first, "green");
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(++round);
        const std::uint64_t in = model().addContainer(homeId(), "in " + tag);
        const std::uint64_t away = model().addContainer(homeId(), "away " + tag);
        const std::uint64_t id = model().addDocument(in, {"kept.txt"});
        listing(mine(), homeId());
        listing(mine(), in);
        const auto handle = object(mine(), id);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(mine().clearCache());
        auto listed = report();
        handle->getStreams(listed);
        ASSERT_TRUE(listed->waitFor(1));
        ASSERT_FALSE(failed(*listed)) << listed->log.only();
        EXPECT_EQ(object(mine(), id).get(), handle.get());

        c.elsewhere(id, away);
        ASSERT_NO_FATAL_FAILURE(settle());
        c.shows(*handle, away);
    }
}

// This session renames or moves a document through a handle; the cache is cleared after the
// answer and before the ports tell the change, so the cache holds no document to hear it. The
// handle, taken back into the cache later, waits for nothing the ports told meanwhile: another
// client's later rename or move reaches it (and the cache), as it reaches the service.
TEST_F(ChangesMadeElsewhereTest, AHandleWhoseOwnChangeWasToldWhileItWasOutOfTheCacheTakesLaterChanges) {
    struct Case {
        const char* what;
        std::function<void(VTN::ObjectInternal&, std::uint64_t away,
                           const std::shared_ptr<CountingItemEvents>&)>
            mine;
        std::function<void(std::uint64_t id, std::uint64_t further)> theirs;
        std::function<void(const VTN::ObjectInternal&, std::uint64_t further)> shows;
    };
    const Case cases[] = {
        {"renamed",
         [](auto& o, std::uint64_t, const auto& r) { o.rename("mine.txt", r); },
         [this](std::uint64_t id, std::uint64_t) { renameElsewhere(id, "theirs.txt"); },
         [](const VTN::ObjectInternal& h, std::uint64_t) { EXPECT_EQ(h.name(), "theirs.txt"); }},
        {"moved",
         [](auto& o, std::uint64_t away, const auto& r) { o.move(away, r); },
         [this](std::uint64_t id, std::uint64_t further) { moveElsewhere(id, further); },
         [](const VTN::ObjectInternal& h, std::uint64_t further) { EXPECT_EQ(h.parentId(), further); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++round);
        const std::uint64_t in = model().addContainer(homeId(), "in " + tag);
        const std::uint64_t away = model().addContainer(homeId(), "away " + tag);
        const std::uint64_t further = model().addContainer(homeId(), "further " + tag);
        const std::uint64_t id = model().addDocument(in, {"kept.txt"});
        listing(mine(), homeId());
        listing(mine(), in);
        const auto handle = object(mine(), id);
        ASSERT_NE(handle, nullptr);

        holdNews();
        const auto reported = report();
        c.mine(*handle, away, reported);
        ASSERT_TRUE(reported->waitFor(1));
        ASSERT_FALSE(failed(*reported)) << reported->log.only();
        ASSERT_TRUE(mine().clearCache());
        tellHeldNews();
        ASSERT_NO_FATAL_FAILURE(settle());

        auto listed = report();
        handle->getStreams(listed);
        ASSERT_TRUE(listed->waitFor(1));
        ASSERT_FALSE(failed(*listed)) << listed->log.only();
        ASSERT_EQ(object(mine(), id).get(), handle.get());

        c.theirs(id, further);
        ASSERT_NO_FATAL_FAILURE(settle());
        c.shows(*handle, further);
        EXPECT_EQ(mine().bookkeepingCounts().at("cache.ownRequestsAwaited"), 0u);
    }
}

// This session changes an item twice, the first request waiting at the service while another
// client removes the item there, told before either comes back: the service refuses the first
// and the second never goes (or is refused too). The cache let the item go with the pushed
// removal, so the refusals find no cached item; the item the requests waited on must still
// wait for neither, or a restore that brings it back would hold later changes of another
// client back for ever.
TEST_F(ChangesMadeElsewhereTest, RequestsRefusedAfterAnotherClientRemovedTheirItemAreAwaitedNoMore) {
    using Reported = std::shared_ptr<CountingItemEvents>;
    using Call = std::function<void(VTN::ItemInternal&, std::uint64_t away, const Reported&)>;
    const auto folder = [](VTN::ItemInternal& i) -> VTN::ContainerInternal& {
        return dynamic_cast<VTN::ContainerInternal&>(i);
    };
    const auto document = [](VTN::ItemInternal& i) -> VTN::ObjectInternal& {
        return dynamic_cast<VTN::ObjectInternal&>(i);
    };
    const Call renameContainer = [folder](auto& i, std::uint64_t, const Reported& r) { folder(i).rename("mine", r); };
    const Call moveContainer = [folder](auto& i, std::uint64_t away, const Reported& r) { folder(i).move(away, r); };
    const Call renameDocument = [document](auto& i, std::uint64_t, const Reported& r) { document(i).rename("mine.txt", r); };
    const Call moveDocument = [document](auto& i, std::uint64_t away, const Reported& r) { document(i).move(away, r); };
    const Call saveDocument = [document](auto& i, std::uint64_t, const Reported& r) {
        document(i).updateKeyValues(r, {{"colour", {"red", true}}});
    };
    struct Case {
        const char* what;
        bool container;
        const char* held;  // the first request's action at the service
        Call first;
        Call then;
    };
    const Case cases[] = {
        {"container renamed, then moved", true, "modifyFolder", renameContainer, moveContainer},
        {"container moved, then renamed", true, "moveFolder", moveContainer, renameContainer},
        {"document renamed, then moved", false, "renameDocument", renameDocument, moveDocument},
        {"document moved, then saved", false, "moveDocument", moveDocument, saveDocument},
        {"document saved, then renamed", false, "saveMetadata", saveDocument, renameDocument},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++round);
        const std::uint64_t in = model().addContainer(homeId(), "in " + tag);
        const std::uint64_t away = model().addContainer(homeId(), "away " + tag);
        const std::uint64_t id = c.container ? model().addContainer(in, "box " + tag)
                                             : model().addDocument(in, {"kept " + tag + ".txt"});
        listing(mine(), homeId());
        listing(mine(), in);
        const std::shared_ptr<VTN::ItemInternal> handle =
            c.container ? std::shared_ptr<VTN::ItemInternal>(cache()->getContainerInternal(id))
                        : std::shared_ptr<VTN::ItemInternal>(object(mine(), id));
        ASSERT_NE(handle, nullptr);

        auto held = service().hold(RequestMatch::soap(c.held));
        const auto first = report();
        c.first(*handle, away, first);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        const auto then = report();
        c.then(*handle, away, then);
        if (c.container) {
            ASSERT_TRUE(model().removeContainer(id, kAnotherClient));
        } else {
            removeElsewhere(id);
        }
        ASSERT_NO_FATAL_FAILURE(settle());
        testing::internal::CaptureStdout();
        held->release();
        ASSERT_TRUE(first->waitFor(1));
        ASSERT_TRUE(then->waitFor(1));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(failed(*first)) << first->log.only();
        EXPECT_TRUE(failed(*then)) << then->log.only();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(handle->ownRequestsAwaited(), 0u);
    }
}

// The service carries out this session's creation, upload, rename, move or removal, and then
// its answer is lost on the way: a front whose read timeout is shorter than the service takes
// answers 504, or the connection drops. The session reports a failure, as it can tell no
// better; but the service holds the change and tells it on the push ports, this session's
// among them, before the failure reaches the session or after: the session ends showing what
// the service holds, the new item listed in its container, the renamed or moved one where
// and as the service has it, the removed one neither listed nor cached.
TEST_F(ChangesMadeElsewhereTest, AChangeWhoseAnswerWasLostAfterTheServiceMadeItEndsAsTheServiceHoldsIt) {
    enum class Call { CreateContainer, CreateObject, Upload, RenameObject, MoveObject, RemoveContainer, RemoveObject, RestoreContainer,
                      CreateInRestoredContainer, MoveContainerOutOfRemoved, UploadOverObject,
                      RenameObjectWhileMoveWaits };
    struct Case {
        const char* what;
        Call call;
        bool dropped;  // else answered 504
    };
    const Case cases[] = {
        {"a container's creation answered 504", Call::CreateContainer, false},
        {"a container's creation whose connection dropped", Call::CreateContainer, true},
        {"an object's creation answered 504", Call::CreateObject, false},
        {"an object's creation whose connection dropped", Call::CreateObject, true},
        {"an upload answered 504", Call::Upload, false},
        {"an upload whose connection dropped", Call::Upload, true},
        {"an object's rename answered 504", Call::RenameObject, false},
        {"an object's rename whose connection dropped", Call::RenameObject, true},
        {"an object's move answered 504", Call::MoveObject, false},
        {"an object's move whose connection dropped", Call::MoveObject, true},
        {"a container's removal answered 504", Call::RemoveContainer, false},
        {"a container's removal whose connection dropped", Call::RemoveContainer, true},
        {"an object's removal answered 504", Call::RemoveObject, false},
        {"an object's removal whose connection dropped", Call::RemoveObject, true},
        {"a container's restore answered 504", Call::RestoreContainer, false},
        {"a container's restore whose connection dropped", Call::RestoreContainer, true},
        {"a container's creation inside a container restored since its removal, answered 504",
         Call::CreateInRestoredContainer, false},
        {"a container's creation inside a container restored since its removal, whose connection dropped",
         Call::CreateInRestoredContainer, true},
        // The container it left is removed by this session, answered, before the ports tell
        // the move.
        {"a container's move out of a container removed next, answered 504", Call::MoveContainerOutOfRemoved, false},
        {"a container's move out of a container removed next, whose connection dropped",
         Call::MoveContainerOutOfRemoved, true},
        {"an upload under a document's name answered 504", Call::UploadOverObject, false},
        {"an upload under a document's name whose connection dropped", Call::UploadOverObject, true},
        // A move of the document asked while the rename is out waits for its answer.
        {"an object's rename answered 504 while its move waits", Call::RenameObjectWhileMoveWaits, false},
        {"an object's rename whose connection dropped while its move waits", Call::RenameObjectWhileMoveWaits, true},
    };
    vt::testing::ContentStore::attach(service(), model().shared_from_this())->followModel();
    static const std::string content = "carried out, answer lost";
    int round = 0;
    for (const bool toldFirst : {false, true}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (toldFirst ? ", told on the ports before the failure" : ", told after the failure"));
        const std::uint64_t in = model().addContainer(homeId(), "lost" + std::to_string(++round));
        const std::uint64_t box = model().addContainer(in, "box");
        const std::uint64_t inner = model().addContainer(box, "inner");
        const std::uint64_t document = model().addDocument(in, {"da.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), in);
        listing(mine(), box);
        const auto cache = mine().sharedDirectoryCache();
        const auto container = cache->getContainer(in);
        ASSERT_NE(container, nullptr);
        std::shared_ptr<VTN::ContainerInternal> removedBox;
        if (c.call == Call::RestoreContainer || c.call == Call::CreateInRestoredContainer) {
            // Removed by this session, answered and told, before the restore; and restored
            // by it, answered, before the creation inside.
            removedBox = cache->getContainerInternal(box);
            ASSERT_NE(removedBox, nullptr);
            const auto removal = report();
            removedBox->remove(removal);
            ASSERT_TRUE(removal->waitFor(1));
            ASSERT_FALSE(failed(*removal)) << removal->log.only();
            ASSERT_NO_FATAL_FAILURE(settle());
        }
        std::shared_ptr<VTN::Container> restoredInner;
        if (c.call == Call::CreateInRestoredContainer) {
            const auto restore = report();
            removedBox->restore(restore);
            ASSERT_TRUE(restore->waitFor(1));
            ASSERT_FALSE(failed(*restore)) << restore->log.only();
            ASSERT_NO_FATAL_FAILURE(settle());
            listing(mine(), box);
            listing(mine(), inner);
            restoredInner = cache->getContainer(inner);
            ASSERT_NE(restoredInner, nullptr);
        }

        RequestMatch match;
        switch (c.call) {
        case Call::CreateContainer:
        case Call::CreateInRestoredContainer: match = RequestMatch::soap("newFolder"); break;
        case Call::CreateObject: match = RequestMatch::soap("createDocument"); break;
        case Call::Upload:
        case Call::UploadOverObject:
            match = RequestMatch::rest("POST", "/v1/documents/");
            match.pathIsPrefix = true;
            break;
        case Call::RenameObject:
        case Call::RenameObjectWhileMoveWaits: match = RequestMatch::soap("renameDocument"); break;
        case Call::MoveObject: match = RequestMatch::soap("moveDocument"); break;
        case Call::MoveContainerOutOfRemoved: match = RequestMatch::soap("moveFolder"); break;
        case Call::RemoveContainer: match = RequestMatch::soap("deleteFolder"); break;
        case Call::RemoveObject: match = RequestMatch::soap("deleteDocument"); break;
        case Call::RestoreContainer:
            match = RequestMatch::rest("POST", "/v1/folders/" + std::to_string(in) + "/" + std::to_string(box));
            break;
        }
        std::shared_ptr<vt::testing::HeldRequests> answer;
        if (toldFirst) {
            answer = service().holdAnswer(match);
        } else {
            holdNews();
        }
        if (c.dropped) {
            service().carryOutThenDrop(match, 1);
        } else {
            service().carryOutThenAnswer(match, vt::testing::Reply{504, "<html>Gateway Timeout</html>", "text/html"}, 1);
        }
        std::shared_ptr<AwaitedUpload> uploaded;
        std::shared_ptr<CountingItemEvents> made;
        std::shared_ptr<CountingItemEvents> waitingMove;
        if (c.call == Call::Upload || c.call == Call::UploadOverObject) {
            uploaded = std::make_shared<AwaitedUpload>();
            container->upload(c.call == Call::Upload ? "new.txt" : "da.txt", content.size(),
                              reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), uploaded);
        } else {
            made = report();
            switch (c.call) {
            case Call::CreateContainer: container->create("new", made); break;
            case Call::CreateObject: container->createObject("new.txt", made, {}); break;
            case Call::RenameObject: object(mine(), document)->rename("renamed.txt", made); break;
            case Call::RenameObjectWhileMoveWaits:
                object(mine(), document)->rename("renamed.txt", made);
                waitingMove = report();
                object(mine(), document)->move(box, waitingMove);
                break;
            case Call::MoveObject: object(mine(), document)->move(box, made); break;
            case Call::RemoveContainer: cache->getContainer(box)->remove(made); break;
            case Call::RemoveObject: object(mine(), document)->remove(made); break;
            case Call::RestoreContainer: removedBox->restore(made); break;
            case Call::CreateInRestoredContainer: restoredInner->create("new", made); break;
            case Call::MoveContainerOutOfRemoved: cache->getContainer(inner)->move(in, made); break;
            case Call::Upload:
            case Call::UploadOverObject: break;
            }
        }
        if (toldFirst) {
            // The change is the service's and on the ports before the session hears of the
            // failure.
            ASSERT_TRUE(answer->waitForHeld(1, Latch::kGenerousTimeout));
            ASSERT_NO_FATAL_FAILURE(settle());
            if (c.call == Call::CreateContainer || c.call == Call::CreateObject || c.call == Call::Upload ||
                c.call == Call::CreateInRestoredContainer) {
                // The item told is the one the creation made here: listed once, under either id.
                const auto listed = listing(mine(), c.call == Call::CreateInRestoredContainer ? inner : in);
                ASSERT_NE(listed, nullptr);
                std::size_t made = 0;
                for (const auto& item : listed->getItemsSnapshot()) {
                    made += item->name() == "new" || item->name() == "new.txt" ? 1 : 0;
                }
                EXPECT_EQ(made, 1u) << "while the answer is held";
            }
            answer->release();
        }
        if (uploaded != nullptr) {
            ASSERT_TRUE(uploaded->answered.wait());
            EXPECT_EQ(uploaded->log.only().rfind("onObjectUploadFailed", 0), 0u) << uploaded->log.only();
        } else {
            ASSERT_TRUE(made->waitFor(1));
            EXPECT_TRUE(failed(*made)) << made->log.only();
        }
        if (waitingMove != nullptr) {
            // Told after the failure, the rename counted as refused when the move went: the
            // move named the document as the refusal left it, and the service, which had
            // renamed it, may refuse it. Reported once either way; the listings end as stored.
            ASSERT_TRUE(waitingMove->waitFor(1));
            EXPECT_EQ(waitingMove->count(), 1u);
        }
        if (c.call == Call::MoveContainerOutOfRemoved) {
            const auto removal = report();
            cache->getContainer(box)->remove(removal);
            ASSERT_TRUE(removal->waitFor(1));
            ASSERT_FALSE(failed(*removal)) << removal->log.only();
        }
        if (!toldFirst) tellHeldNews();
        ASSERT_NO_FATAL_FAILURE(settle());
        service().clearScripts();

        const auto heldIn = [this](std::uint64_t containerId) {
            std::map<std::uint64_t, std::string> held;
            for (const auto& child : model().children(containerId)) held[child.id] = child.name;
            for (const auto& stored : model().documentsIn(containerId)) held[stored.id] = stored.fields.name;
            return held;
        };
        switch (c.call) {
        case Call::CreateContainer:
        case Call::CreateObject:
        case Call::Upload: EXPECT_EQ(heldIn(in).size(), 3u) << "the service made it"; break;
        case Call::RenameObject: EXPECT_EQ(heldIn(in)[document], "renamed.txt") << "the service made it"; break;
        case Call::MoveObject: EXPECT_EQ(heldIn(box).count(document), 1u) << "the service made it"; break;
        case Call::RemoveContainer:
        case Call::RemoveObject: EXPECT_EQ(heldIn(in).size(), 1u) << "the service made it"; break;
        case Call::RestoreContainer: EXPECT_EQ(heldIn(in).count(box), 1u) << "the service made it"; break;
        case Call::CreateInRestoredContainer: EXPECT_EQ(heldIn(inner).size(), 1u) << "the service made it"; break;
        case Call::MoveContainerOutOfRemoved: EXPECT_EQ(heldIn(in).count(inner), 1u) << "the service made it"; break;
        case Call::UploadOverObject: EXPECT_EQ(heldIn(in).size(), 2u) << "the service kept one document of that name"; break;
        case Call::RenameObjectWhileMoveWaits:
            EXPECT_EQ(heldIn(box).count(document) != 0 ? heldIn(box)[document] : heldIn(in)[document], "renamed.txt")
                << "the service made the rename";
            break;
        }
        ASSERT_NO_FATAL_FAILURE(expectListedAsStored(in));
        if (c.call == Call::RemoveContainer || c.call == Call::MoveContainerOutOfRemoved) {
            EXPECT_EQ(cache->getItem(box), nullptr);
        } else {
            ASSERT_NO_FATAL_FAILURE(expectListedAsStored(box));
        }
        if (c.call == Call::RemoveObject) {
            EXPECT_EQ(cache->getItem(document), nullptr);
        }
        if (c.call == Call::CreateInRestoredContainer) {
            ASSERT_NO_FATAL_FAILURE(expectListedAsStored(inner));
        }
    }
    }
}

// An upload under the name of a document the cache lists shows the new document in its place
// while it is out. Refused, or its connection dropped before the service stored anything, it
// leaves the document there as the service holds it: listed again, as it was.
TEST_F(ChangesMadeElsewhereTest, AFailedUploadUnderADocumentsNameListsThatDocumentAgain) {
    struct Case {
        const char* what;
        bool dropped;  // else refused with a 500
    };
    const Case cases[] = {{"refused", false}, {"dropped", true}};
    vt::testing::ContentStore::attach(service(), model().shared_from_this())->followModel();
    static const std::string content = "never stored";
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t in = model().addContainer(homeId(), "failed upload " + std::to_string(++round));
        model().addDocument(in, {"da.txt"});
        ASSERT_NO_FATAL_FAILURE(listPastTheCache(homeId()));
        listing(mine(), in);
        const auto container = mine().sharedDirectoryCache()->getContainer(in);
        ASSERT_NE(container, nullptr);
        const RequestMatch match = RequestMatch::rest("POST", "/v1/documents/" + std::to_string(in) + "/");
        if (c.dropped) {
            service().closeConnection(match, 1);
        } else {
            service().failWith(match, vt::testing::Reply{500, "<html>Internal Error</html>", "text/html"}, 1);
        }
        const auto uploaded = std::make_shared<AwaitedUpload>();
        container->upload("da.txt", content.size(),
                          reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), uploaded);
        ASSERT_TRUE(uploaded->answered.wait());
        EXPECT_EQ(uploaded->log.only().rfind("onObjectUploadFailed", 0), 0u) << uploaded->log.only();
        ASSERT_NO_FATAL_FAILURE(settle());
        service().clearScripts();
        ASSERT_NO_FATAL_FAILURE(expectListedAsStored(in));
    }
}

}  // namespace changes_made_elsewhere
