#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "support/RecordingQueryDelegates.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/Object.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/Vantrel.h"

namespace local_edits {

using vt::testing::RequestMatch;
using Recorder = std::shared_ptr<RecordingItemDelegate>;

const std::chrono::milliseconds kGenerous = vt::testing::generousWait();

Recorder recorder() { return std::make_shared<RecordingItemDelegate>(); }

RequestMatch uploads() {
    RequestMatch match;
    match.method = "POST";
    match.path = "/v1/documents/";
    match.pathIsPrefix = true;
    return match;
}

// The session's own edits against the answers that cross them: a creation's confirmation, a
// listing asked for before the edit, a refusal. Whatever the order of the answers, the cached
// item and the cached listing end as the service holds them.
class LocalEditsTest : public PublicItemsTest {
protected:
    // Home's listing as the cache holds it (loaded the first time).
    vtr::QueryResult cachedHome() { return home().query().getQueryResult(); }

    std::vector<vtr::Item> listedInHome() { return cachedHome().getItemsSnapshot(); }

    // The names home's cached listing holds, sorted.
    std::vector<std::string> namesInHome() {
        std::vector<std::string> names;
        for (const vtr::Item& item : listedInHome()) names.push_back(item.name());
        std::sort(names.begin(), names.end());
        return names;
    }

    vtr::KeyValues listedKeyValues(std::uint64_t id) {
        for (const vtr::Item& item : listedInHome()) {
            if (item.id() == id) return vtr::Vantrel::castObject(item).keyValues();
        }
        ADD_FAILURE() << "home's listing holds no item " << id;
        return {};
    }

    vtr::KeyValues storedKeyValues(std::uint64_t id) {
        for (const auto& record : model().documentsIn(homeId())) {
            if (record.id == id) return record.fields.metadata;
        }
        ADD_FAILURE() << "the service holds no document " << id << " in home";
        return {};
    }

    // A query of home that bypasses the cache, whose answer the service holds until `held`
    // is released; returns once the service holds it.
    std::shared_ptr<QueryReports> heldBypassingQuery(
        std::shared_ptr<vt::testing::HeldRequests>& held, vtr::Filter filter = {}) {
        held = service().hold(RequestMatch::soap("queryFolder"));
        auto reports = std::make_shared<QueryReports>();
        filter.setByPassCache(true);
        home().query(filter, std::make_shared<RecordingQueryDelegate>(reports, "q"));
        EXPECT_TRUE(held->waitForHeld(1, kGenerous));
        return reports;
    }

    // How a listing that bypasses the cache crosses a local edit of an item it lists.
    enum class Crossing {
        AskedBeforeTheEdit,        // asked for first, answered once the edit was made
        ReadBeforeTheEditArrived,  // asked for after the edit, read before the edit arrived
    };

    // Renames, a key-value save and a move, each crossed by a listing of home: once the edit
    // has succeeded, the item, the cached listing and a later save show the edit, as the
    // service does.
    void expectEachEditOutlivesACrossingListing(Crossing crossing) {
        const vtr::KeyValues colour = {{"colour", {"red", true}}};
        model().addContainer(homeId(), "c1");
        model().addContainer(homeId(), "box");
        store().put(homeId(), "a.txt", "a");
        store().put(homeId(), "k.txt", "k");
        store().put(homeId(), "m.txt", "m");
        vtr::Container c1 = containerInHome("c1");
        vtr::Container box = containerInHome("box");
        vtr::Object a = objectInHome("a.txt");
        vtr::Object k = objectInHome("k.txt");
        vtr::Object m = objectInHome("m.txt");
        const std::uint64_t boxId = box.id();
        struct Case {
            const char* what;
            RequestMatch edit;
            std::function<void(Recorder)> make;
            std::function<void()> check;
        };
        const Case cases[] = {
            {"container renamed", RequestMatch::soap("modifyFolder"),
             [&](Recorder d) { c1.rename("rc27", d); },
             [&] {
                 EXPECT_EQ(c1.name(), "rc27");
                 EXPECT_EQ(model().container(c1.id())->name, "rc27");
             }},
            {"object renamed", RequestMatch::soap("renameDocument"),
             [&](Recorder d) { a.rename("b.txt", d); },
             [&] {
                 EXPECT_EQ(a.name(), "b.txt");
                 EXPECT_EQ(model().document(a.id())->name, "b.txt");
             }},
            {"key values saved", RequestMatch::soap("saveMetadata"),
             [&](Recorder d) { k.updateKeyValues(colour, d); },
             [&] {
                 EXPECT_EQ(k.keyValues(), colour);
                 EXPECT_EQ(listedKeyValues(k.id()), colour);
                 EXPECT_EQ(storedKeyValues(k.id()), colour);
             }},
            {"object moved away", RequestMatch::soap("moveDocument"),
             [&](Recorder d) { m.move(boxId, d); },
             [&] {
                 EXPECT_EQ(m.parentId(), boxId);
                 EXPECT_FALSE(cachedHome().containsItem(m.id())) << "listed again in home";
                 EXPECT_EQ(model().document(m.id())->folderId, boxId);
             }},
        };
        cachedHome();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto d = recorder();
            std::shared_ptr<vt::testing::HeldRequests> edit;
            std::shared_ptr<QueryReports> reports;
            if (crossing == Crossing::AskedBeforeTheEdit) {
                std::shared_ptr<vt::testing::HeldRequests> listing;
                reports = heldBypassingQuery(listing);
                // The edit reaches the service only after the listing's answer is written.
                edit = service().hold(c.edit);
                c.make(d);
                listing->release();
            } else {
                edit = service().hold(c.edit);
                c.make(d);
                ASSERT_TRUE(edit->waitForHeld(1, kGenerous));
                reports = std::make_shared<QueryReports>();
                vtr::Filter bypassing;
                bypassing.setByPassCache(true);
                home().query(bypassing, std::make_shared<RecordingQueryDelegate>(reports, "q"));
            }
            ASSERT_TRUE(reports->waitFor(1));
            edit->release();
            ASSERT_TRUE(d->waitFor());
            EXPECT_EQ(d->last().rfind("success(", 0), 0u) << d->last();
            c.check();
        }
        // The listing holds the edited names.
        EXPECT_EQ(namesInHome(), (std::vector<std::string>{"b.txt", "box", "k.txt", "rc27"}));
        // A save of the renamed object names the object as the service does.
        a.updateKeyValues(colour);
        EXPECT_EQ(model().document(a.id())->name, "b.txt");
    }
};

// Key values saved while the object's creation is out: the creation's answer predates them,
// so the object, the save's report and the listing keep them, as the service does.
TEST_F(LocalEditsTest, KeyValuesSavedBeforeTheCreationIsConfirmedStay) {
    const vtr::KeyValues colour = {{"colour", {"red", true}}};
    const vtr::KeyValues shape = {{"shape", {"round", false}}};
    struct Case {
        const char* what;
        RequestMatch creation;
        std::function<vtr::Object(Recorder)> create;
        vtr::KeyValues atCreation;
    };
    const Case cases[] = {
        {"created bare", RequestMatch::soap("createDocument"),
         [&](Recorder d) { return home().createObject("bare.txt", d); }, {}},
        {"created with key values", RequestMatch::soap("createDocument"),
         [&](Recorder d) { return home().createObject("shaped.txt", shape, d); }, shape},
        {"uploaded", uploads(),
         [&](Recorder d) { return home().upload("up.txt", 4, "data", d); }, {}},
    };
    cachedHome();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto held = service().hold(c.creation);
        auto made = recorder();
        auto saved = recorder();
        vtr::Object object = c.create(made);
        object.updateKeyValues(colour, saved);
        ASSERT_TRUE(held->waitForHeld(1, kGenerous));
        held->release();
        ASSERT_TRUE(made->waitFor());
        ASSERT_TRUE(saved->waitFor());
        ASSERT_EQ(saved->last(), "success(" + object.name() + ")");

        vtr::KeyValues expected = c.atCreation;
        expected.insert(colour.begin(), colour.end());
        EXPECT_EQ(storedKeyValues(object.id()), expected);
        EXPECT_EQ(object.keyValues(), expected);
        EXPECT_EQ(saved->lastObject().keyValues(), expected);
        EXPECT_EQ(listedKeyValues(object.id()), expected);
    }
}

// A listing asked for before a local edit and answered after it shows the item as it was: the
// edit stays, in the item and in the cached listing, and a later save sends the edited name.
TEST_F(LocalEditsTest, AListingAskedForBeforeAnEditDoesNotUndoIt) {
    expectEachEditOutlivesACrossingListing(Crossing::AskedBeforeTheEdit);
}

// A rename onto a sibling's name is refused; a listing answered while it was out leaves both
// objects listed, whichever of the two it lists.
TEST_F(LocalEditsTest, ARefusedRenameOntoASiblingsNameLeavesBothListed) {
    store().put(homeId(), "a.txt", "a");
    store().put(homeId(), "b.txt", "b");
    store().put(homeId(), "c.txt", "c");
    vtr::Object a = objectInHome("a.txt");
    vtr::Object c = objectInHome("c.txt");
    struct Case {
        const char* what;
        vtr::Object renamed;
        std::string name;
        std::uint32_t listedOffset;  // the one item the crossing listing answers with
    };
    const Case cases[] = {
        {"listed before the sibling, the sibling answered", a, "a.txt", 1},
        {"listed after the sibling, itself answered", c, "c.txt", 2},
    };
    const std::vector<std::string> all = {"a.txt", "b.txt", "c.txt"};
    ASSERT_EQ(namesInHome(), all);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        vtr::Object renamed = k.renamed;
        std::shared_ptr<vt::testing::HeldRequests> listing;
        vtr::Filter page;
        page.setOffset(k.listedOffset);
        page.setCount(1);
        auto reports = heldBypassingQuery(listing, page);
        auto rename = service().hold(RequestMatch::soap("renameDocument"));
        auto d = recorder();
        renamed.rename("b.txt", d);
        listing->release();
        ASSERT_TRUE(reports->waitFor(1));
        rename->release();
        ASSERT_TRUE(d->waitFor());
        EXPECT_EQ(d->last(), "error(409,\"Document exists\",\"A document named b.txt exists\")");
        EXPECT_EQ(renamed.name(), k.name);
        EXPECT_EQ(namesInHome(), all);
    }
}

// A rename waits behind an earlier rename of the same item, which the service refuses: the
// refusal puts back no name the later rename has replaced, and the later name is what the
// item, its report, the listing and the service show.
TEST_F(LocalEditsTest, ARefusalLeavesTheRenameMadeAfterIt) {
    model().addContainer(homeId(), "c1");
    store().put(homeId(), "a.txt", "a");
    vtr::Container c1 = containerInHome("c1");
    vtr::Object a = objectInHome("a.txt");
    const vt::testing::Reply refused{403, vt::testing::soapFault(403, "Forbidden", "not yours", "")};
    struct Case {
        const char* what;
        const char* action;
        std::function<void(const std::string&, Recorder)> rename;
        std::function<std::string()> cachedName;
        std::function<std::string()> storedName;
    };
    const Case cases[] = {
        {"container", "modifyFolder", [&](const std::string& n, Recorder d) { c1.rename(n, d); },
         [&] { return c1.name(); }, [&] { return model().container(c1.id())->name; }},
        {"object", "renameDocument", [&](const std::string& n, Recorder d) { a.rename(n, d); },
         [&] { return a.name(); }, [&] { return model().document(a.id())->name; }},
    };
    cachedHome();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RequestMatch first = RequestMatch::soap(c.action, "refused-name");
        service().failWith(first, refused, 1);
        auto held = service().hold(first);
        auto refusal = recorder();
        c.rename("refused-name", refusal);
        ASSERT_TRUE(held->waitForHeld(1, kGenerous));
        const std::string name = std::string(c.what) + "-later";
        auto later = recorder();
        c.rename(name, later);
        held->release();
        ASSERT_TRUE(refusal->waitFor());
        ASSERT_TRUE(later->waitFor());
        EXPECT_EQ(refusal->last(), "error(403,\"not yours\",\"\")");
        EXPECT_EQ(later->last(), "success(" + name + ")");
        EXPECT_EQ(c.storedName(), name);
        EXPECT_EQ(c.cachedName(), name);
        const std::vector<std::string> names = namesInHome();
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
    }
}

// Work on an object whose removal is still out: the removal goes first, the later call meets
// an object the service no longer has and is answered as that without being sent (the name it
// would send may be another object's by then). No listing keeps the object, and a listing's
// total counts only what it lists.
TEST_F(LocalEditsTest, AnObjectWhoseRemovalIsOutLeavesEveryListing) {
    model().addContainer(homeId(), "box");
    store().put(homeId(), "a.txt", "a");
    vtr::Container box = containerInHome("box");
    vtr::Object a = objectInHome("a.txt");
    vtr::QueryResult boxListing = box.query().getQueryResult();
    cachedHome();
    auto removal = service().hold(RequestMatch::soap("deleteDocument"));
    auto removed = recorder();
    a.remove(removed);
    ASSERT_TRUE(removal->waitForHeld(1, kGenerous));
    auto moved = recorder();
    a.move(box.id(), moved);
    removal->release();
    ASSERT_TRUE(removed->waitFor());
    ASSERT_TRUE(moved->waitFor());
    EXPECT_EQ(removed->last(), "success(" + std::to_string(a.id()) + ",a.txt)");
    EXPECT_EQ(moved->last().rfind("error(999,", 0), 0u) << moved->last();
    EXPECT_EQ(service().requestCount(RequestMatch::soap("moveDocument")), 0u);
    EXPECT_FALSE(boxListing.containsItem(a.id()));
    EXPECT_EQ(boxListing.totalCount(), 0u);
    EXPECT_EQ(namesInHome(), (std::vector<std::string>{"box"}));
    EXPECT_EQ(cachedHome().totalCount(), 1u);
}

// An object made under the name of one whose removal is still out is a new object: the
// removal reports the old one, the creation the new one, which the listing holds.
TEST_F(LocalEditsTest, AnObjectMadeUnderTheNameOfOneBeingRemovedIsNew) {
    store().put(homeId(), "a.txt", "a");
    vtr::Object a = objectInHome("a.txt");
    const std::uint64_t oldId = a.id();
    cachedHome();
    auto removal = service().hold(RequestMatch::soap("deleteDocument"));
    auto removed = recorder();
    a.remove(removed);
    ASSERT_TRUE(removal->waitForHeld(1, kGenerous));
    auto made = recorder();
    vtr::Object object = home().createObject("a.txt", made);
    removal->release();
    ASSERT_TRUE(removed->waitFor());
    ASSERT_TRUE(made->waitFor());
    EXPECT_EQ(removed->last(), "success(" + std::to_string(oldId) + ",a.txt)");
    ASSERT_EQ(made->last(), "success(a.txt)");
    const std::uint64_t newId = made->lastObject().id();
    EXPECT_NE(newId, oldId);
    EXPECT_EQ(object.id(), newId);
    ASSERT_EQ(model().documentsIn(homeId()).size(), 1u);
    EXPECT_EQ(model().documentsIn(homeId()).front().id, newId);
    EXPECT_TRUE(cachedHome().containsItem(newId));
    EXPECT_FALSE(cachedHome().containsItem(oldId));
    EXPECT_EQ(cachedHome().totalCount(), 1u);
}

// A container's first listing, asked for after this session moved or made an item there but
// read by the service before that change reached it, still lists the item: its answer
// predates the item's arrival.
TEST_F(LocalEditsTest, AListingReadBeforeAnArrivalStillListsIt) {
    model().addContainer(homeId(), "c1");
    store().put(homeId(), "m.txt", "m");
    vtr::Container c1 = containerInHome("c1");
    vtr::Object m = objectInHome("m.txt");
    struct Case {
        const char* what;
        const char* action;
        std::function<void(vtr::Container&, Recorder)> arrive;
        std::string name;
    };
    const Case cases[] = {
        {"object moved in", "moveDocument",
         [&](vtr::Container& to, Recorder d) { m.move(to.id(), d); }, "m.txt"},
        {"container moved in", "moveFolder",
         [&](vtr::Container& to, Recorder d) { c1.move(to.id(), d); }, "c1"},
        {"container made in", "newFolder",
         [&](vtr::Container& to, Recorder d) { to.createContainer("made", d); }, "made"},
        {"object made in", "createDocument",
         [&](vtr::Container& to, Recorder d) { to.createObject("made.txt", d); }, "made.txt"},
    };
    cachedHome();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model().addContainer(homeId(), "box" + std::to_string(++round));
        vtr::Container box = containerInHome("box" + std::to_string(round));
        auto arrival = service().hold(RequestMatch::soap(c.action));
        auto d = recorder();
        c.arrive(box, d);
        ASSERT_TRUE(arrival->waitForHeld(1, kGenerous));
        auto reports = std::make_shared<QueryReports>();
        box.query(vtr::Filter{}, std::make_shared<RecordingQueryDelegate>(reports, "q"));
        ASSERT_TRUE(reports->waitFor(1));
        arrival->release();
        ASSERT_TRUE(d->waitFor());
        ASSERT_EQ(d->last(), "success(" + c.name + ")");
        const vtr::QueryResult listed = box.query().getQueryResult();
        std::vector<std::string> names;
        for (const vtr::Item& item : listed.getItemsSnapshot()) names.push_back(item.name());
        EXPECT_EQ(names, std::vector<std::string>{c.name});
        EXPECT_EQ(listed.totalCount(), 1u);
    }
}

// A container's first listing, asked for before this session moved or removed one of its
// items and answered after: the answer lists and counts the item, the listing neither.
TEST_F(LocalEditsTest, AListingAnsweredAfterADepartureNeitherListsNorCountsIt) {
    model().addContainer(homeId(), "to");
    const std::uint64_t toId = containerInHome("to").id();
    const auto madeObject = [](vtr::Container& in) -> vtr::Item {
        auto d = recorder();
        vtr::Object made = in.createObject("leaves.txt", d);
        EXPECT_TRUE(d->waitFor());
        return made;
    };
    const auto madeContainer = [](vtr::Container& in) -> vtr::Item {
        auto d = recorder();
        vtr::Container made = in.createContainer("leaves", d);
        EXPECT_TRUE(d->waitFor());
        return made;
    };
    struct Case {
        const char* what;
        const char* action;
        std::function<vtr::Item(vtr::Container&)> make;
        std::function<void(vtr::Item&, Recorder)> depart;
    };
    const Case cases[] = {
        {"object moved out", "moveDocument", madeObject,
         [&](vtr::Item& i, Recorder d) { vtr::Vantrel::castObject(i).move(toId, d); }},
        {"object removed", "deleteDocument", madeObject,
         [&](vtr::Item& i, Recorder d) { vtr::Vantrel::castObject(i).remove(d); }},
        {"container moved out", "moveFolder", madeContainer,
         [&](vtr::Item& i, Recorder d) { vtr::Vantrel::castContainer(i).move(toId, d); }},
        {"container removed", "deleteFolder", madeContainer,
         [&](vtr::Item& i, Recorder d) { vtr::Vantrel::castContainer(i).remove(d); }},
    };
    cachedHome();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string boxName = "box" + std::to_string(++round);
        const std::uint64_t boxId = model().addContainer(homeId(), boxName);
        model().addContainer(boxId, "stays");
        vtr::Container box = containerInHome(boxName);
        // Made here, so that no listing of the box is needed to reach it.
        vtr::Item item = c.make(box);
        // The box's first listing, which the service reads before the edit reaches it.
        auto listing = service().hold(RequestMatch::soap("queryFolder"));
        auto reports = std::make_shared<QueryReports>();
        box.query(vtr::Filter{}, std::make_shared<RecordingQueryDelegate>(reports, "q"));
        ASSERT_TRUE(listing->waitForHeld(1, kGenerous));
        auto edit = service().hold(RequestMatch::soap(c.action));
        auto d = recorder();
        c.depart(item, d);
        listing->release();
        ASSERT_TRUE(reports->waitFor(1));
        edit->release();
        ASSERT_TRUE(d->waitFor());
        ASSERT_EQ(d->last().rfind("success(", 0), 0u) << d->last();
        const vtr::QueryResult listed = box.query().getQueryResult();
        std::vector<std::string> names;
        for (const vtr::Item& i : listed.getItemsSnapshot()) names.push_back(i.name());
        EXPECT_EQ(names, std::vector<std::string>{"stays"});
        EXPECT_EQ(listed.totalCount(), 1u);
    }
}

// A listing asked for after a local edit, but read by the service before the edit reached it,
// shows the item as it was: once the edit succeeds, the item, the listing and a later save
// show the edit, as the service does.
TEST_F(LocalEditsTest, AListingReadBeforeAnEditReachedTheServiceDoesNotUndoIt) {
    expectEachEditOutlivesACrossingListing(Crossing::ReadBeforeTheEditArrived);
}

// A container moved into its own child is refused; a rename or removal of it made right after
// names the container it is still in, and succeeds.
TEST_F(LocalEditsTest, WorkAfterARefusedMoveNamesTheContainerTheItemIsIn) {
    struct Case {
        const char* what;
        std::function<void(vtr::Container&, Recorder)> next;
        std::function<void(std::uint64_t)> check;
    };
    const Case cases[] = {
        {"renamed", [](vtr::Container& c, Recorder d) { c.rename("renamed", d); },
         [&](std::uint64_t id) { EXPECT_EQ(model().container(id)->name, "renamed"); }},
        {"removed", [](vtr::Container& c, Recorder d) { c.remove(d); },
         [&](std::uint64_t id) {
             const auto stored = model().container(id);
             EXPECT_TRUE(!stored.has_value() || stored->deleted);
         }},
    };
    cachedHome();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "c" + std::to_string(++round);
        const std::uint64_t id = model().addContainer(homeId(), name);
        const std::uint64_t child = model().addContainer(id, "child");
        vtr::Container container = containerInHome(name);
        auto moved = recorder();
        auto next = recorder();
        container.move(child, moved);
        c.next(container, next);
        ASSERT_TRUE(moved->waitFor());
        ASSERT_TRUE(next->waitFor());
        EXPECT_EQ(moved->last().rfind("error(400,", 0), 0u) << moved->last();
        EXPECT_EQ(next->last().rfind("success(", 0), 0u) << next->last();
        c.check(id);
    }
    // A rename made before a move that succeeds names the container it was in when made.
    const std::uint64_t id = model().addContainer(homeId(), "before");
    const std::uint64_t to = model().addContainer(homeId(), "to");
    vtr::Container container = containerInHome("before");
    auto renamed = recorder();
    auto moved = recorder();
    container.rename("after", renamed);
    container.move(to, moved);
    ASSERT_TRUE(renamed->waitFor());
    ASSERT_TRUE(moved->waitFor());
    EXPECT_EQ(renamed->last().rfind("success(", 0), 0u) << renamed->last();
    EXPECT_EQ(moved->last().rfind("success(", 0), 0u) << moved->last();
    EXPECT_EQ(model().container(id)->name, "after");
    EXPECT_EQ(model().container(id)->parentId, to);
}

}  // namespace local_edits
