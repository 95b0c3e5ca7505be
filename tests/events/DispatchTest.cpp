/*
 * Exercises how the event manager turns an action word, a moving flag and a client id into calls
 * on the delegates registered for a user. Recording delegates turn each call into a text line,
 * which the cases compare with the expected lines. The later cases use latches and a second thread
 * to fix the moment at which a delegate is added, removed or destroyed during a call, and the last
 * ones check what delegates hear when the manager ends. Delegates are registered by raw pointer,
 * so each must be removed before it is destroyed or must outlive the manager.
 */
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "events/RemoteEventManager.h"
#include "support/Latch.h"
#include "support/RecordingRemoteEvents.h"

namespace {

using NIMB::RemoteEvent;
using NIMB::RemoteEventManager;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kUser = 7;

// The three ids differ so that a mix-up shows in the recorded line: FolderAdded(99,12,7) is the
// folder's id, its parent and its owner.
std::shared_ptr<NIMB::Folder> folder() {
    auto record = std::make_shared<NIMB::Folder>("Reports");
    record->id = 99;
    record->parentId = 12;
    record->ownerId = kUser;
    return record;
}

std::shared_ptr<NIMB::Document> document() {
    auto record = std::make_shared<NIMB::Document>("a.txt");
    record->id = 501;
    record->folderId = 12;
    record->ownerId = kUser;
    return record;
}

// Sets only what these cases vary. The folder or document is handed to the send call separately,
// so the event's own item stays unset.
RemoteEvent event(const std::string& action, bool moving, const std::string& client) {
    RemoteEvent e;
    e.action = action;
    e.moving = moving;
    e.client = client;
    return e;
}

struct EventCase {
    const char* name;
    std::string action;
    bool moving;
    std::string client;
    // An empty list means that the delegate must not be called at all.
    Lines expected;
};

// The moving flag turns an add or a removal into its move counterpart, so a folder move is told as
// two calls. A replacement while moving and an unknown word give none, and neither does an event
// whose client id equals the delegate's own.
TEST(Dispatch, FolderEvents) {
    const EventCase cases[] = {
        {"Added", "addFolder", false, "", {"FolderAdded(99,12,7)"}},
        {"Removed", "removeFolder", false, "", {"FolderRemoved(99,12,7)"}},
        {"Renamed", "replaceFolder", false, "", {"FolderRenamed(99,12,7)"}},
        {"MoveRemove", "removeFolder", true, "", {"FolderMoveRemove(99,12,7)"}},
        {"MoveAdd", "addFolder", true, "theirs", {"FolderMoveAdd(99,12,7)"}},
        {"ReplaceWhileMoving", "replaceFolder", true, "", {}},
        {"UnknownWord", "renameFolder", false, "", {}},
        {"OwnClientLeftOut", "addFolder", false, "ours", {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteEventManager manager;
        RecordingRemoteEvents delegate("ours");
        manager.addItemDelegate(kUser, &delegate);
        manager.sendFolderEvent(folder(), kUser, event(c.action, c.moving, c.client));
        EXPECT_EQ(delegate.calls(), c.expected);
        // The delegate is declared after the manager and so is destroyed first. An entry left
        // behind would be called through a dangling pointer when the manager ends.
        manager.removeItemDelegates(&delegate);
    }
}

// Here the client id also selects the call: replaceEntry with an empty one is a metadata update,
// with another client's a rename. Unlike a folder, a moved document is told once, on the add; the
// removal half gives no call.
TEST(Dispatch, DocumentEvents) {
    const EventCase cases[] = {
        {"MetaDataWithoutClient", "replaceEntry", false, "", {"DocumentMetaDataUpdate(501,12,7)"}},
        {"RenameWithAnotherClient", "replaceEntry", false, "theirs", {"DocumentRenamed(501,12,7)"}},
        {"Added", "addEntry", false, "theirs", {"DocumentAdded(501,12,7)"}},
        {"Removed", "removeEntry", false, "", {"DocumentRemoved(501,12,7)"}},
        {"Moved", "addEntry", true, "", {"DocumentMoved(501,12,7)"}},
        {"RemoveWhileMoving", "removeEntry", true, "", {}},
        {"ReplaceWhileMoving", "replaceEntry", true, "theirs", {}},
        {"UnknownWord", "renameEntry", false, "", {}},
        {"OwnClientLeftOut", "replaceEntry", false, "ours", {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteEventManager manager;
        RecordingRemoteEvents delegate("ours");
        manager.addItemDelegate(kUser, &delegate);
        manager.sendDocumentEvent(document(), kUser, event(c.action, c.moving, c.client));
        EXPECT_EQ(delegate.calls(), c.expected);
        manager.removeItemDelegates(&delegate);
    }
}

// Who receives an event: the client ids are compared byte for byte (two empty ones are
// equal), an entry registered twice is called twice, and a delegate of another user of the
// process receives nothing.
TEST(Dispatch, ChoosesTheDelegates) {
    RemoteEventManager manager;
    RecordingRemoteEvents anonymous("");
    RecordingRemoteEvents ours("ours");
    RecordingRemoteEvents twice("twice");
    RecordingRemoteEvents otherUser("other");
    manager.addItemDelegate(kUser, &anonymous);
    manager.addItemDelegate(kUser, &ours);
    manager.addItemDelegate(kUser, &twice);
    manager.addItemDelegate(kUser + 1, &otherUser);
    manager.addItemDelegate(kUser, &twice);

    // The empty client id matches the anonymous delegate, which is left out here; the next event
    // leaves out "ours" instead. So each of these two hears one event, while the delegate
    // registered twice hears both events twice.
    manager.sendDocumentEvent(document(), kUser, event("addEntry", false, ""));
    manager.sendDocumentEvent(document(), kUser, event("removeEntry", false, "ours"));

    EXPECT_EQ(anonymous.calls(), Lines{"DocumentRemoved(501,12,7)"});
    EXPECT_EQ(ours.calls(), Lines{"DocumentAdded(501,12,7)"});
    EXPECT_EQ(twice.calls(), (Lines{"DocumentAdded(501,12,7)", "DocumentAdded(501,12,7)",
                                    "DocumentRemoved(501,12,7)", "DocumentRemoved(501,12,7)"}));
    EXPECT_TRUE(otherUser.calls().empty());
    for (auto* delegate : {&anonymous, &ours, &twice, &otherUser}) manager.removeItemDelegates(delegate);
}

// These methods take no event, so there is no action to map and no client id to leave anyone out
// by; only the user id selects. Each case sets one of the two member pointers and leaves the other
// null.
TEST(Dispatch, DirectDeliveriesGoToTheUsersDelegates) {
    using FolderDelivery = void (RemoteEventManager::*)(std::shared_ptr<NIMB::Folder>, std::uint64_t);
    using DocumentDelivery = void (RemoteEventManager::*)(std::shared_ptr<NIMB::Document>, std::uint64_t);
    struct Case {
        const char* expected;
        FolderDelivery toFolder;
        DocumentDelivery toDocument;
    };
    const Case cases[] = {
        {"FolderAdded(99,12,7)", &RemoteEventManager::onFolderAdded, nullptr},
        {"FolderRemoved(99,12,7)", &RemoteEventManager::onFolderRemoved, nullptr},
        {"FolderMoveRemove(99,12,7)", &RemoteEventManager::onFolderMoveRemove, nullptr},
        {"FolderMoveAdd(99,12,7)", &RemoteEventManager::onFolderMoveAdd, nullptr},
        {"FolderRenamed(99,12,7)", &RemoteEventManager::onFolderRenamed, nullptr},
        {"DocumentMoved(501,12,7)", nullptr, &RemoteEventManager::onDocumentMoved},
        {"DocumentRenamed(501,12,7)", nullptr, &RemoteEventManager::onDocumentRenamed},
        {"DocumentRemoved(501,12,7)", nullptr, &RemoteEventManager::onDocumentRemoved},
        {"DocumentAdded(501,12,7)", nullptr, &RemoteEventManager::onDocumentAdded},
        {"DocumentMetaDataUpdate(501,12,7)", nullptr, &RemoteEventManager::onDocumentMetaDataUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        RemoteEventManager manager;
        RecordingRemoteEvents ours("ours");
        RecordingRemoteEvents otherUser("ours");
        manager.addItemDelegate(kUser, &ours);
        manager.addItemDelegate(kUser + 1, &otherUser);
        if (c.toFolder != nullptr) (manager.*c.toFolder)(folder(), kUser);
        if (c.toDocument != nullptr) (manager.*c.toDocument)(document(), kUser);
        EXPECT_EQ(ours.calls(), Lines{c.expected});
        EXPECT_TRUE(otherUser.calls().empty());
        manager.removeItemDelegates(&ours);
        manager.removeItemDelegates(&otherUser);
    }
}

// A direct delivery calls with no lock held, so its delegate may use the manager.
TEST(Dispatch, DelegateMayRegisterDuringADirectDelivery) {
    RemoteEventManager manager;
    RecordingRemoteEvents late;
    RecordingRemoteEvents delegate;
    // Runs on both deliveries, so the late delegate ends up with two entries, yet it hears one
    // call: a delivery reaches only the entries present when it began. The first misses it, and
    // the second finds the entry made during the first.
    delegate.setDuringCall([&](const std::string&) { manager.addItemDelegate(kUser, &late); });
    manager.addItemDelegate(kUser, &delegate);

    manager.onDocumentAdded(document(), kUser);
    manager.onDocumentAdded(document(), kUser);

    EXPECT_EQ(late.calls(), Lines{"DocumentAdded(501,12,7)"});
    manager.removeItemDelegates(&delegate);
    manager.removeItemDelegates(&late);
}

// A delegate removed and destroyed while a listener is dispatching the same event to an
// earlier delegate is never reached (under ASan a call would be a use after free).
TEST(Dispatch, RemovedDelegateIsSkippedByARunningDispatch) {
    RemoteEventManager manager;
    RecordingRemoteEvents first;
    auto second = std::make_unique<RecordingRemoteEvents>();
    Latch inFirst;
    Latch removed;
    // Holds the dispatch inside the first delegate until the second has been removed and
    // destroyed, so the dispatch comes to the second entry only after that.
    first.setDuringCall([&](const std::string&) {
        inFirst.countDown();
        removed.wait();
    });
    manager.addItemDelegate(kUser, &first);
    manager.addItemDelegate(kUser, second.get());

    std::thread listener([&] { manager.sendDocumentEvent(document(), kUser, event("addEntry", false, "")); });
    ASSERT_TRUE(inFirst.wait());
    // Can return while the dispatch is still running, because the call in progress is on the other
    // delegate.
    manager.removeItemDelegates(second.get());
    second.reset();
    removed.countDown();
    listener.join();

    EXPECT_EQ(first.calls(), Lines{"DocumentAdded(501,12,7)"});
    manager.removeItemDelegates(&first);
}

// Removal waits for a call that another thread is making on the delegate, so the delegate
// can be destroyed as soon as removal returns.
TEST(Dispatch, RemovalWaitsForACallOnAnotherThread) {
    RemoteEventManager manager;
    auto delegate = std::make_unique<RecordingRemoteEvents>();
    Latch inCall;
    Latch release;
    delegate->setDuringCall([&](const std::string&) {
        inCall.countDown();
        release.wait();
    });
    manager.addItemDelegate(kUser, delegate.get());
    std::thread listener([&] { manager.sendDocumentEvent(document(), kUser, event("addEntry", false, "")); });
    ASSERT_TRUE(inCall.wait());

    // Runs on a thread of its own because it blocks until the held call is over. The delegate is
    // destroyed there, straight after removal returns, which is the moment under test.
    auto removal = std::async(std::launch::async, [&] {
        manager.removeItemDelegates(delegate.get());
        delegate.reset();
    });
    // Not a measurement: the removal has no way to finish while the call is held.
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.countDown();
    // Returns once the delegate is destroyed, so the pointer can be read here without a race.
    removal.get();
    listener.join();
    EXPECT_EQ(delegate, nullptr);
}

// A delegate removing itself from inside its own call does not wait for itself.
TEST(Dispatch, DelegateMayRemoveItselfDuringACall) {
    RemoteEventManager manager;
    RecordingRemoteEvents delegate;
    RecordingRemoteEvents after;
    // One removal takes out both entries, so the running dispatch skips the second and goes on to
    // the delegate after it.
    delegate.setDuringCall([&](const std::string&) { manager.removeItemDelegates(&delegate); });
    manager.addItemDelegate(kUser, &delegate);
    manager.addItemDelegate(kUser, &delegate);
    manager.addItemDelegate(kUser, &after);

    manager.sendFolderEvent(folder(), kUser, event("addFolder", false, ""));

    EXPECT_EQ(delegate.calls(), Lines{"FolderAdded(99,12,7)"}) << "its second entry went with the first";
    EXPECT_EQ(after.calls(), Lines{"FolderAdded(99,12,7)"});
    manager.removeItemDelegates(&after);
}

// Entries are told, not delegates: the one registered under two users hears the end twice. The
// delegates are declared outside the inner block because the manager calls them as it is
// destroyed.
TEST(ManagerEnd, TellsEveryEntryOnce) {
    RecordingRemoteEvents twice;
    RecordingRemoteEvents once;
    RecordingRemoteEvents removed;
    {
        RemoteEventManager manager;
        manager.addItemDelegate(kUser, &twice);
        manager.addItemDelegate(kUser + 1, &once);
        manager.addItemDelegate(kUser + 1, &twice);
        manager.addItemDelegate(kUser, &removed);
        manager.removeItemDelegates(&removed);
    }
    EXPECT_EQ(twice.calls(), (Lines{"EventManagerExit()", "EventManagerExit()"}));
    EXPECT_EQ(once.calls(), Lines{"EventManagerExit()"});
    EXPECT_TRUE(removed.calls().empty());
}

// The end calls with no lock held: a session that removes itself when told does not
// deadlock with it, and is told only once.
TEST(ManagerEnd, DelegateMayRemoveItselfWhenTold) {
    RecordingRemoteEvents delegate;
    {
        RemoteEventManager manager;
        // Called while the manager is being destroyed, so removal must still work then. The first
        // call takes out both entries, which leaves one line instead of two.
        delegate.setDuringCall([&](const std::string&) { manager.removeItemDelegates(&delegate); });
        manager.addItemDelegate(kUser, &delegate);
        manager.addItemDelegate(kUser, &delegate);
    }
    EXPECT_EQ(delegate.calls(), Lines{"EventManagerExit()"});
}

}  // namespace
