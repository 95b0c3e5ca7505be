/*
 * Checks what changes pushed by the service do to a session's directory cache, its listings and
 * its listeners. The first part calls the onRemote methods directly on a session with a small
 * prepared cache, a fresh one for each table row, and compares the listener's log before looking
 * at the cache. The second part logs in two sessions, lets one make changes and observes the
 * other. There a test must wait until both sessions poll their ports before it changes anything,
 * and until the ports have settled before it concludes that nothing more will come. Logged items
 * read as id/parent/name, so "20/10/a.txt" is object 20 in container 10.
 */
#include "internal/session/RemoteChanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "internal/session/AccountInternal.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/queries/FilterInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/session/VantrelFactory.h"
#include "internal/session/VantrelInternal.h"
#include "internal/model/Filter.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CountingItemEvents.h"
#include "support/PushedChangesFixture.h"

namespace {

// Sets just the three fields the rows vary; anything else in the record keeps its default, so a
// document pushed this way carries no key values unless a row adds them.
NIMB::Document document(std::uint64_t id, std::uint64_t folderId, const std::string& name) {
    NIMB::Document record(name);
    record.id = id;
    record.folderId = folderId;
    return record;
}

NIMB::Folder folder(std::uint64_t id, std::uint64_t parentId, const std::string& name) {
    NIMB::Folder record(name);
    record.id = id;
    record.parentId = parentId;
    return record;
}

// A session whose cache holds container 10 "docs" in 1 and object 20 "a.txt" in 10, each
// listed (and counted) in its parent's listing, with one listener.
struct Session {
    // The listings are fetched before the items exist and filled by hand, so each starts with a
    // known total of one: container 10 in root, object 20 in docs.
    Session() {
        hub().addListener(listener);
        root = listing(1);
        docs = listing(10);
        auto container = std::make_shared<VTN::ContainerInternal>(folder(10, 1, "docs"), &hub());
        container->idLoaded(true);
        cache()->cacheContainerPtr(container);
        root->addItem(container, true);
        auto object = std::make_shared<VTN::ObjectInternal>(document(20, 10, "a.txt"), &hub());
        object->idLoaded(true);
        // A value that the metadata row must find gone, which tells replacing the key values from
        // merging them.
        object->setKeyValues({{"old", {"value", true}}});
        cache()->cacheObjectPtr(object);
        docs->addItem(object, true);
    }

    VTN::VantrelInternal& hub() { return dynamic_cast<VTN::VantrelInternal&>(*session); }
    std::shared_ptr<VTN::DirectoryCache> cache() { return hub().sharedDirectoryCache(); }
    // The filter sets nothing but the container's id. The cast gives null if the cache hands back
    // another kind of result.
    std::shared_ptr<VTN::QueryResultInternal> listing(std::uint64_t containerId) {
        VTN::FilterInternal filter;
        filter.setDataId(containerId);
        std::shared_ptr<VTN::QueryResult> result;
        cache()->get(filter, result);
        return std::dynamic_pointer_cast<VTN::QueryResultInternal>(result);
    }

    // Members are initialised in this order before the constructor's body runs, so hub(), cache()
    // and the listener can be used from its first line.
    std::shared_ptr<VTN::Vantrel> session = VTN::VantrelFactory::getVantrel();
    std::shared_ptr<CountingItemEvents> listener = std::make_shared<CountingItemEvents>();
    std::shared_ptr<VTN::QueryResultInternal> root;
    std::shared_ptr<VTN::QueryResultInternal> docs;
};

// Every pushed change against the same cache: what the listener hears, and what the cache
// holds afterwards.
TEST(RemoteChangesTest, EachPushedChangeUpdatesTheCacheAndTellsTheListeners) {
    using Push = std::function<void(VTN::VantrelInternal&)>;
    using Check = std::function<void(Session&)>;
    // The push gets just the hub, as the service's side would use it, while the check gets the
    // whole session and can look at its listings too.
    struct Case {
        const char* what;
        Push push;
        const char* heard;  // the listener's one call, or "" for none
        Check check;
    } cases[] = {
        {"a cached document added (the cache had it from a listing) is refreshed and told",
         [](auto& hub) { hub.onRemoteDocumentAdded(document(20, 10, "fresh.txt")); },
         "onObjectAdded(\"20/10/fresh.txt\")",
         [](Session& s) { EXPECT_EQ(s.cache()->getObject(20)->name(), "fresh.txt"); }},
        {"a new document", [](auto& hub) { hub.onRemoteDocumentAdded(document(21, 10, "b.txt")); },
         "onObjectAdded(\"21/10/b.txt\")",
         [](Session& s) {
             // The new object comes with the service's id, so it counts as loaded at once, and it
             // joins the listing of container 10 because that listing is cached.
             EXPECT_TRUE(s.cache()->getObject(21)->idLoaded());
             EXPECT_TRUE(s.docs->containsItem(21));
         }},
        {"a new document in an uncached container",
         [](auto& hub) { hub.onRemoteDocumentAdded(document(22, 77, "c.txt")); },
         "onObjectAdded(\"22/77/c.txt\")",
         [](Session& s) { EXPECT_NE(s.cache()->getObject(22), nullptr); }},
        {"a document moved where the cache has it already",
         [](auto& hub) { hub.onRemoteDocumentMoved(document(20, 10, "a.txt")); },
         "onObjectMoved(\"20/10/a.txt\")",
         [](Session& s) { EXPECT_EQ(s.cache()->getObject(20)->oldParentId(), 0u); }},
        {"a document moved elsewhere",
         [](auto& hub) { hub.onRemoteDocumentMoved(document(20, 11, "a.txt")); },
         "onObjectMoved(\"20/11/a.txt\")",
         [](Session& s) { EXPECT_EQ(s.cache()->getObject(20)->oldParentId(), 10u); }},
        {"a document moved to a listed container: it moves between the listings",
         [](auto& hub) { hub.onRemoteDocumentMoved(document(20, 1, "a.txt")); },
         "onObjectMoved(\"20/1/a.txt\")",
         [](Session& s) {
             // Both totals follow the move: docs held object 20 alone and drops from 1 to 0, while
             // root held container 10 and rises from 1 to 2.
             EXPECT_FALSE(s.docs->containsItem(20));
             EXPECT_EQ(s.docs->totalCount(), 0u);
             EXPECT_TRUE(s.root->containsItem(20));
             EXPECT_EQ(s.root->totalCount(), 2u);
             // Removed later, it leaves no listing behind holding it.
             s.hub().onRemoteDocumentRemoved(document(20, 1, "a.txt"));
             EXPECT_FALSE(s.docs->containsItem(20));
             EXPECT_FALSE(s.root->containsItem(20));
             // Down from 2 to 1, which leaves container 10.
             EXPECT_EQ(s.root->totalCount(), 1u);
         }},
        {"an uncached document removed",
         [](auto& hub) { hub.onRemoteDocumentRemoved(document(99, 10, "x")); }, "",
         [](Session& s) { EXPECT_NE(s.cache()->getObject(20), nullptr); }},
        {"a cached document removed, reported with the record's name",
         [](auto& hub) { hub.onRemoteDocumentRemoved(document(20, 10, "as pushed")); },
         "onObjectRemoved(20,\"as pushed\")",
         [](Session& s) {
             // A document's removal is told under the name in the pushed record, "as pushed",
             // although the cache knew it as "a.txt". A folder's removal, further down, is told
             // under the cached name.
             EXPECT_EQ(s.cache()->getObject(20), nullptr);
             EXPECT_FALSE(s.docs->containsItem(20));
         }},
        {"a document renamed",
         [](auto& hub) { hub.onRemoteDocumentRenamed(document(20, 10, "renamed.txt")); },
         "onObjectRenamed(\"20/10/renamed.txt\")", [](Session&) {}},
        {"a document removed while a move made here is unanswered: no listing keeps it",
         [](auto& hub) {
             // The arguments are the item, its new container and its old one. After this the cache
             // has object 20 in container 1, while the record pushed next still names folder 10,
             // so taking it out of the record's folder alone would leave it in root's listing.
             hub.sharedDirectoryCache()->moveItem(20, 1, 10);
             hub.onRemoteDocumentRemoved(document(20, 10, "a.txt"));
         },
         "onObjectRemoved(20,\"a.txt\")",
         [](Session& s) {
             EXPECT_FALSE(s.root->containsItem(20));
             // Root ends where it began: the move added object 20 and the removal took it out
             // again, leaving container 10.
             EXPECT_EQ(s.root->totalCount(), 1u);
             EXPECT_EQ(s.cache()->getObject(20), nullptr);
         }},
        {"a folder removed while a move made here is unanswered: no listing keeps it",
         [](auto& hub) {
             // Container 30 is not part of the prepared cache, so its listing is fetched first;
             // that gives the move below a listing to put the folder in.
             VTN::FilterInternal listed;
             listed.setDataId(30);
             std::shared_ptr<VTN::QueryResult> made;
             hub.sharedDirectoryCache()->get(listed, made);
             // The folder now belongs to 30 in the cache, but the pushed record still gives its
             // parent as 1.
             hub.sharedDirectoryCache()->moveItem(10, 30, 1);
             hub.onRemoteFolderRemoved(folder(10, 1, "docs"));
         },
         "onContainerRemoved(10,\"docs\")",
         [](Session& s) {
             EXPECT_EQ(s.cache()->getContainer(10), nullptr);
             EXPECT_FALSE(s.listing(30)->containsItem(10));
             EXPECT_EQ(s.listing(30)->totalCount(), 0u);
         }},
        {"a document's metadata",
         [](auto& hub) {
             NIMB::Document record = document(20, 10, "a.txt");
             // The record carries this one key value and leaves out "old".
             record.addKeyValue("new", "value", true);
             hub.onRemoteDocumentMetaDataUpdate(record);
         },
         "",
         [](Session& s) {
             // The pushed set replaces the cached one, so a key missing from the record
             // disappears. Listeners are not told of it, hence the empty string in this row.
             const auto values = s.cache()->getObject(20)->keyValues();
             EXPECT_EQ(values.count("new"), 1u);
             EXPECT_EQ(values.count("old"), 0u);
         }},
        {"a cached folder added (the cache had it from a listing)",
         [](auto& hub) { hub.onRemoteFolderAdded(folder(10, 1, "other")); },
         "onContainerAdded(\"10/1/docs\")",
         [](Session& s) {
             // A folder the cache has already keeps its cached name when it is told as added, and
             // "docs" is also what the listener hears, not the pushed "other". A document in the
             // same situation takes the pushed name, as the first row shows.
             EXPECT_EQ(s.cache()->getContainer(10)->name(), "docs");
             // Still 1: the folder was in the listing before and must not be counted a second
             // time.
             EXPECT_EQ(s.root->totalCount(), 1u);
         }},
        {"a new folder", [](auto& hub) { hub.onRemoteFolderAdded(folder(12, 10, "new")); },
         "onContainerAdded(\"12/10/new\")",
         [](Session& s) { EXPECT_TRUE(s.cache()->getContainer(12)->idLoaded()); }},
        {"a folder removed, reported with the cached name",
         [](auto& hub) { hub.onRemoteFolderRemoved(folder(10, 1, "as pushed")); },
         "onContainerRemoved(10,\"docs\")",
         [](Session& s) {
             // The pushed record says "as pushed", yet the listener hears "docs".
             EXPECT_TRUE(s.cache()->getContainer(10) == nullptr);
             EXPECT_FALSE(s.root->containsItem(10));
         }},
        {"a folder renamed to the name the cache has already",
         [](auto& hub) { hub.onRemoteFolderRenamed(folder(10, 1, "docs")); },
         "onContainerRenamed(\"10/1/docs\")", [](Session&) {}},
        {"a folder renamed: in place, the listing's total kept",
         [](auto& hub) { hub.onRemoteFolderRenamed(folder(10, 1, "papers")); },
         "onContainerRenamed(\"10/1/papers\")",
         [](Session& s) {
             EXPECT_TRUE(s.root->containsItem(10));
             // A rename that took the folder out and put it back could change the count; the total
             // stays 1 throughout.
             EXPECT_EQ(s.root->totalCount(), 1u);
         }},
        {"an uncached folder renamed",
         [](auto& hub) { hub.onRemoteFolderRenamed(folder(13, 1, "seen now")); },
         "onContainerRenamed(\"13/1/seen now\")",
         [](Session& s) { EXPECT_TRUE(s.cache()->getContainer(13)->idLoaded()); }},
        {"a folder renamed elsewhere before this session's removal of it, told after the "
         "removal was answered: heard, and not brought back",
         [](auto& hub) {
             // Here the arguments are the container and then the item. The cache has to tell a
             // folder it removed from one it never had: the rename of unknown folder 13 in the row
             // above adds it, while the late rename of 10 must not.
             hub.sharedDirectoryCache()->removeItem(1, 10, true);
             hub.onRemoteFolderRenamed(folder(10, 1, "late"));
         },
         "onContainerRenamed(\"10/1/late\")",
         [](Session& s) {
             EXPECT_TRUE(s.cache()->getContainer(10) == nullptr);
             EXPECT_FALSE(s.root->containsItem(10));
             // Folder 10 was all that root listed, so a total of 1 here would mean that the late
             // rename had counted it again.
             EXPECT_EQ(s.root->totalCount(), 0u);
         }},
        {"an uncached folder moved in",
         [](auto& hub) { hub.onRemoteFolderMoveAdd(folder(14, 10, "arrived")); },
         "onContainerMoved(\"14/10/arrived\")",
         [](Session& s) { EXPECT_NE(s.cache()->getContainer(14), nullptr); }},
        {"a folder moved within its parent",
         [](auto& hub) { hub.onRemoteFolderMoveAdd(folder(10, 1, "docs")); },
         "onContainerMoved(\"10/1/docs\")",
         [](Session& s) { EXPECT_EQ(s.root->totalCount(), 1u); }},
        {"a folder moved elsewhere",
         [](auto& hub) { hub.onRemoteFolderMoveAdd(folder(10, 5, "docs")); },
         "onContainerMoved(\"10/5/docs\")",
         [](Session& s) {
             // The parent it came from is kept as its old parent, as for a moved document. No
             // listing of container 5 was prepared, so the check looks at the side it left.
             EXPECT_EQ(s.cache()->getContainer(10)->oldParentId(), 1u);
             EXPECT_FALSE(s.root->containsItem(10));
         }},
        {"the first half of a folder move",
         [](auto& hub) { hub.onRemoteFolderMoveRemove(folder(10, 1, "docs")); }, "",
         [](Session& s) { EXPECT_TRUE(s.root->containsItem(10)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each row, so that no push works on a cache another row has changed.
        Session session;
        // Taken before the push, so that the comparison below can show whether the change was made
        // in the same object or the object was replaced.
        const auto heldBefore = session.cache()->getContainer(10);
        c.push(session.hub());
        if (std::string(c.heard).empty()) {
            // The log is streamed into the message just when the check fails, which is when there
            // is a call to show.
            EXPECT_EQ(session.listener->count(), 0u) << session.listener->log.only();
        } else {
            EXPECT_EQ(session.listener->log.only(), c.heard);
        }
        // Rows that remove folder 10 get null here and skip the comparison.
        if (auto container = session.cache()->getContainer(10)) {
            EXPECT_EQ(container, heldBefore) << "the object callers hold stays the cached one";
        }
        // Comes after the listener's log is compared, because a check may push more: the row that
        // moves object 20 to container 1 removes it afterwards, which the listener would hear as a
        // second call.
        c.check(session);
    }
}

// Without listeners the cache is still brought up to date.
TEST(RemoteChangesTest, WithoutListenersTheCacheStillChanges) {
    Session session;
    // The constructor of Session registered this listener, so it is taken off again to leave the
    // session with none.
    session.hub().removeListener(session.listener);
    session.hub().onRemoteFolderAdded(folder(12, 10, "new"));
    session.hub().onRemoteDocumentRemoved(document(20, 10, "a.txt"));
    EXPECT_NE(session.cache()->getContainer(12), nullptr);
    EXPECT_EQ(session.cache()->getObject(20), nullptr);
}

// --- End to end: changes another client makes, pushed by the service --------------------

class PushedChangesEndToEndTest : public PushedChangesTest {
protected:
    // Goes through the account of the given session, so that what is created in the returned
    // container is a request of that session and not of the other.
    static std::shared_ptr<VTN::ContainerInternal> rootOf(const std::shared_ptr<VTN::Vantrel>& s) {
        auto account = std::dynamic_pointer_cast<VTN::AccountInternal>(s->account());
        return std::dynamic_pointer_cast<VTN::ContainerInternal>(account->rootContainer());
    }
    // Both sessions poll their ports, so no change can pass them by. Each session listens to
    // its root drive and to the drive of the tenant's group.
    void waitForBothListeners() {
        // Two ports for each of two sessions make four, so this has to be called after the second
        // log-in. A failed assertion leaves this helper but not the test that called it.
        ASSERT_EQ(ports().lastPort(), 4u);
        for (std::uint64_t port = 1; port <= 4; ++port) {
            ASSERT_TRUE(ports().waitForPolls(port, 1, Latch::kGenerousTimeout));
        }
    }
    // Every port has handed its client every change announced so far.
    void waitForPushesToSettle() {
        // Asks for the highest port in use and does not assume four.
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
    }
    // The object as that session's cache holds it once a listing of `containerId` has come.
    static std::shared_ptr<VTN::ObjectInternal> listedObject(const std::shared_ptr<VTN::Vantrel>& s,
                                                             std::uint64_t containerId, std::uint64_t id) {
        auto& hub = dynamic_cast<VTN::VantrelInternal&>(*s);
        auto events = std::make_shared<AwaitedQueryEvents>();
        // The listing brings the object into the cache, so the cache can be read only after the
        // answer has come.
        hub.query(containerId, VTN::Filter(), events);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value; callers check the pointer they get.
        EXPECT_TRUE(events->waitFor(1));
        return hub.sharedDirectoryCache()->getObject(id);
    }
    // A container of the server, cached in that session with its server id.
    static std::shared_ptr<VTN::ContainerInternal> cacheIn(const std::shared_ptr<VTN::Vantrel>& s,
                                                           const NIMB::Folder& record) {
        // Each session gets a container object of its own in its own cache, even for the same
        // record, so a change seen in one of them did not come through shared memory.
        auto& hub = dynamic_cast<VTN::VantrelInternal&>(*s);
        hub.sharedDirectoryCache()->addFolder(record, false);
        auto cached = hub.sharedDirectoryCache()->getContainerInternal(record.id);
        cached->idLoaded(true);
        return cached;
    }
};

// The other client's creations reach this session's listener with the item now cached here;
// this session's own creation, announced first, is passed over.
TEST_F(PushedChangesEndToEndTest, AnotherClientsChangesReachTheListenerAndOwnChangesDoNot) {
    auto listener = std::make_shared<CountingItemEvents>();
    hub().addListener(listener);
    auto other = logInAgain();
    waitForBothListeners();

    auto own = std::make_shared<CountingItemEvents>();
    rootOf(session())->create("mine", own);
    // The own creation is complete before the other client starts. If it were told to the
    // listener, "mine" would take the place of the first call checked below.
    ASSERT_TRUE(own->waitFor(1));

    auto theirs = std::make_shared<CountingItemEvents>();
    auto container = rootOf(other)->create("theirs", theirs);
    ASSERT_TRUE(theirs->waitFor(1));
    ASSERT_TRUE(listener->waitFor(1));
    // Read after the creation was answered, so that it is the service's id, the one the push
    // carries.
    const std::uint64_t id = container->id();
    EXPECT_EQ(listener->log.calls().at(0),
              "onContainerAdded(\"" + std::to_string(id) + "/" + std::to_string(homeId()) +
                  "/theirs\")");
    // Compares pointers: the listener is given the very object this session has cached.
    EXPECT_EQ(listener->lastItem(), cache()->getContainer(id));

    auto object = rootOf(other)->createObject("theirs.txt", theirs, {});
    // The same events object serves both creations, so its count runs on and the object's answer
    // is the second.
    ASSERT_TRUE(theirs->waitFor(2));
    ASSERT_TRUE(listener->waitFor(2));
    EXPECT_EQ(listener->log.calls().at(1),
              "onObjectAdded(\"" + std::to_string(object->id()) + "/" + std::to_string(homeId()) +
                  "/theirs.txt\")");
    // Two calls for the two foreign creations, and none for "mine".
    EXPECT_EQ(listener->count(), 2u);
    other.reset();
}

// Another client renames a container this session lists: the listener hears of it with the
// very container this session holds, and the listing still counts it once.
TEST_F(PushedChangesEndToEndTest, APushedRenameKeepsTheContainerAndTheListingsTotal) {
    NIMB::Folder record("F");
    record.id = model().addContainer(homeId(), "F");
    record.parentId = homeId();
    record.ownerId = userId();
    const auto held = cacheIn(session(), record);
    VTN::FilterInternal filter;
    filter.setDataId(homeId());
    std::shared_ptr<VTN::QueryResult> result;
    cache()->get(filter, result);
    auto listing = std::dynamic_pointer_cast<VTN::QueryResultInternal>(result);
    // Filled by hand rather than by a query, so the total is known to be 1 before the rename.
    listing->addItem(held, true);

    auto listener = std::make_shared<CountingItemEvents>();
    hub().addListener(listener);
    auto other = logInAgain();
    waitForBothListeners();
    auto renamed = std::make_shared<CountingItemEvents>();
    // Renames the other session's copy; the container held here can take the new name through the
    // push alone.
    cacheIn(other, record)->rename("G", renamed);
    ASSERT_TRUE(renamed->waitFor(1));

    ASSERT_TRUE(listener->waitFor(1));
    EXPECT_EQ(listener->log.only(), "onContainerRenamed(\"" + std::to_string(record.id) + "/" +
                                        std::to_string(homeId()) + "/G\")");
    // The same pointer as before the rename, so code that keeps the container sees the new name
    // without asking the cache again.
    EXPECT_EQ(listener->lastItem(), held);
    EXPECT_EQ(held->name(), "G");
    EXPECT_TRUE(listing->containsItem(record.id));
    EXPECT_EQ(listing->totalCount(), 1u);
    other.reset();
}

// Another client saves key values of a document this session holds: the service's push
// carries them into this session's cache.
TEST_F(PushedChangesEndToEndTest, KeyValuesAnotherClientSavesReachThisSessionsCache) {
    const std::uint64_t id = model().addDocument(homeId(), {"kv.txt"});
    auto other = logInAgain();
    waitForBothListeners();
    // Each session lists the drive for itself and ends up with its own object for the same
    // document, so the values can reach this one just through the push.
    const auto mine = listedObject(session(), homeId(), id);
    const auto theirs = listedObject(other, homeId(), id);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // One flag is true and the other false, so comparing the whole map also shows that each flag
    // arrives with its value.
    const VTN::Object::KeyValues saved{{"colour", {"red", true}}, {"size", {"9", false}}};
    auto report = std::make_shared<CountingItemEvents>();
    theirs->updateKeyValues(report, saved);
    ASSERT_TRUE(report->waitFor(1));
    // A metadata push makes no call to listeners, so there is none to wait for; the test waits for
    // the ports to hand over what was announced.
    waitForPushesToSettle();
    EXPECT_EQ(mine->keyValues(), saved);
    other.reset();
}

// Each change reaches this session on both of its ports (the service tells all four ports of
// the process, two per session), and one item changes twice in quick succession: the listener
// still hears each change once.
TEST_F(PushedChangesEndToEndTest, EachChangeOfAnotherClientIsHeardOnce) {
    auto listener = std::make_shared<CountingItemEvents>();
    hub().addListener(listener);
    auto other = logInAgain();
    waitForBothListeners();
    auto theirs = std::make_shared<CountingItemEvents>();
    const auto root = rootOf(other);
    // The calls follow one another without waiting for answers, so the renames are asked for while
    // the creation may still be unanswered.
    const auto object = root->createObject("x.txt", theirs, {});
    object->rename("y.txt", theirs);
    object->rename("z.txt", theirs);
    const auto destination = root->create("d", theirs);
    const auto moved = root->create("c", theirs);
    moved->move(destination->id(), theirs);
    const auto gone = root->createObject("gone.txt", theirs, {});
    gone->remove(theirs);
    // Three changes of x.txt, the creation of d and of c, one move, and the creation and removal
    // of gone.txt make eight answers.
    ASSERT_TRUE(theirs->waitFor(8));
    // A second report of a change could still be on its way when the last answer arrives. Settling
    // first makes sure it would be in the log that is compared.
    waitForPushesToSettle();

    const std::string home = std::to_string(homeId());
    const auto at = [](const std::shared_ptr<VTN::Item>& item, std::uint64_t parentId,
                       const std::string& name) {
        // Called after the waits above, so id() gives the ids the service assigned and the pushes
        // carried.
        return "(\"" + std::to_string(item->id()) + "/" + std::to_string(parentId) + "/" + name +
               "\")";
    };
    std::vector<std::string> heard = listener->log.calls();
    std::vector<std::string> expected = {
        "onObjectAdded" + at(object, homeId(), "x.txt"),
        "onObjectRenamed" + at(object, homeId(), "y.txt"),
        "onObjectRenamed" + at(object, homeId(), "z.txt"),
        "onContainerAdded" + at(destination, homeId(), "d"),
        "onContainerAdded" + at(moved, homeId(), "c"),
        "onContainerMoved" + at(moved, destination->id(), "c"),
        "onObjectAdded" + at(gone, homeId(), "gone.txt"),
        "onObjectRemoved(" + std::to_string(gone->id()) + ",\"gone.txt\")",
    };
    // The changes come over several ports, so their order is not part of the check. Sorting keeps
    // duplicates, so a change heard twice still makes the lists differ.
    std::sort(heard.begin(), heard.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected);
    other.reset();
}

}  // namespace
