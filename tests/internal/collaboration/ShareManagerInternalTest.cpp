/*
 * Drives a session's share manager against a local service and checks what reaches the caller's
 * delegate, the cached items and the service's request log. A test puts items in the cache or
 * creates them, makes calls with a recording delegate, waits for a number of reports and compares
 * the recorded text. Races are made repeatable by holding an action at the service before the call
 * that sends it, changing the cache or the session meanwhile, and then releasing the answer. Tests
 * that loop over cases stay in one session, so they compare request counts before and after rather
 * than totals. The item kind matters throughout: folders and documents are reported through
 * differently named callbacks, and access-list writes take 8 for a folder and 4 for a document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/queries/QueryResult.h"
#include "internal/collaboration/ShareManagerInternal.h"
#include "internal/model/PublishManager.h"
#include "internal/session/VantrelInternal.h"
#include "model/DocumentEndpoints.h"
#include "model/WebShareEndpoints.h"
#include "support/CountingItemEvents.h"
#include "support/RecordingShareDelegate.h"
#include "support/RecordingWebShareDelegates.h"
#include "support/SharingSessionFixture.h"

using vt::testing::RequestMatch;

namespace {

// A single entry: key 7, permission 1, user scope. The recording delegate writes it as {7:1/1},
// and that text is spelled out in the expected reports below, so a change here must be made there
// too.
const NIMB::AclMap kBobReads = {{7, {1, NIMB::AclScope::User}}};

// Recorded reports show text arguments in double quotes, so expected strings are built the same
// way. Nothing is escaped, which suits texts that hold no quotes themselves.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The names of the share and access-list actions the service saw, in order.
std::vector<std::string> shareActions(const vt::testing::LocalService& service) {
    // Works as a filter: creations, folder queries and other traffic are left out, so a test can
    // count share requests while items are being created. An action missing from this list would
    // go uncounted, and the checks that nothing was sent would not notice it.
    static const std::vector<std::string> actions = {
        "createShare",  "deleteShare",    "listMyShares", "listAvailableShares",
        "getFolderACL", "getDocumentACL", "setFolderACL", "setDocumentACL"};
    std::vector<std::string> seen;
    for (const auto& request : service.requests()) {
        for (const auto& action : actions) {
            // The whole action must be equal, and the names in the list differ from one another,
            // so a request adds at most one entry to the result.
            if (request.soapAction() == action) {
                seen.push_back(action);
            }
        }
    }
    return seen;
}

class ShareManagerInternalTest : public SharingSessionTest {
protected:
    // The reports of the items a test created, kept until the session ends.
    std::vector<std::shared_ptr<CountingItemEvents>> created_;
};

// --- Shares ----------------------------------------------------------------------------

TEST_F(ShareManagerInternalTest, SharingAndUnsharingReportByTypeAndKeepTheShareOnTheItem) {
    struct Case {
        const char* name;
        bool folder;
        const char* shared;
        const char* unshared;
    };
    const Case cases[] = {
        {"folder", true, "onContainerShared", "onContainerUnShared"},
        {"document", false, "onObjectShared", "onObjectUnShared"},
    };
    // Both kinds run in the same session with a new item and a new delegate each, so the second
    // round starts with whatever the first left at the service.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = c.folder ? cachedFolder(homeId(), "Shared folder")
                                   : cachedDocument(homeId(), "shared.txt");
        auto delegate = std::make_shared<RecordingShareDelegate>();
        sessionManager().createShare(bobId(), "for bob", item->id(), delegate);
        ASSERT_TRUE(delegate->waitForReports(1));
        const auto owned = shares().shares();
        ASSERT_FALSE(owned.empty());
        // The service picks the share's id, so the test reads it back from the service's own list.
        // Taking the last entry relies on that list keeping new shares at its end.
        const std::uint64_t shareId = owned.back().id;
        EXPECT_EQ(delegate->log.only(), std::string(c.shared) + "(" + std::to_string(shareId) + ")");
        // The creation's answer must also have been noted on the item, as a mapping from the
        // share's id to the user it was made for.
        EXPECT_EQ(item->getUserFromShareId(shareId), bobId());

        sessionManager().deleteShare(shareId, item->id(), delegate);
        // The delegate is the one used for the creation, so the count of two includes that first
        // report; the removal adds one more.
        ASSERT_TRUE(delegate->waitForReports(2));
        // A removal is reported with a text where the creation was reported with the share's id,
        // which is why the expected string is quoted here and a bare number above.
        EXPECT_EQ(delegate->log.calls().back(),
                  std::string(c.unshared) + "(" + quoted("Share") + ")");
        EXPECT_EQ(item->getShareIds().count(shareId), 0u);
    }
}

TEST_F(ShareManagerInternalTest, AShareAnsweredAfterTheCacheWasClearedStillReports) {
    const auto folder = cachedFolder(homeId(), "Shared folder");
    auto held = service().hold(RequestMatch::soap("createShare"));
    auto delegate = std::make_shared<RecordingShareDelegate>();
    sessionManager().createShare(bobId(), "", folder->id(), delegate);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // Cleared after the request has reached the service and before its answer is let go, so the
    // answer cannot rely on finding the folder in the cache.
    hub().clearCache();
    held->release();
    ASSERT_TRUE(delegate->waitForReports(1));
    const std::uint64_t shareId = shares().shares().back().id;
    EXPECT_EQ(delegate->log.only(), "onContainerShared(" + std::to_string(shareId) + ")");
    // The test's own pointer keeps the folder alive after the clearing. Finding the share on this
    // very object shows that the answer was applied to the item the request was made for, not to a
    // fresh copy.
    EXPECT_EQ(folder->getUserFromShareId(shareId), bobId());
}

TEST_F(ShareManagerInternalTest, MySharesListEachItemOnceWithTotalZeroAndReplaceTheShareMap) {
    const auto document = cachedDocument(homeId(), "twice.txt");
    const auto folder = cachedFolder(homeId(), "Mine");
    auto internal = std::dynamic_pointer_cast<VTN::ItemInternal>(document);
    internal->addShareId(1, 99, true);  // a share the service no longer knows
    vt::testing::ShareEndpoints::Share share;
    share.ownerId = userId();
    share.documents = {{homeId(), document->id()}};
    share.users = {bobId()};
    // The document goes into two shares with different ids and the folder into a third. Three
    // shares over two items let the listing show that a repeated item is merged.
    const std::uint64_t first = shares().addShare(share);
    shares().addShare(share);
    // The same struct is reused for the third share, so the document has to be taken out first or
    // that share would cover both items.
    share.documents.clear();
    share.folders = {{homeId(), folder->id()}};
    shares().addShare(share);

    auto delegate = std::make_shared<RecordingShareDelegate>();
    sessionManager().listMyShares(delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    // The first number counts the items and the second is the reported total: three shares give
    // two items, and the total stays 0 although the result is not empty.
    EXPECT_EQ(delegate->log.only(), "onListMyShares(\"result(2,0)\")");
    const auto items = delegate->lastResult()->getItemsSnapshot();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->id(), document->id());
    // A folder of the user's own shares is the cached folder itself.
    EXPECT_EQ(items[1].get(), folder.get());
    const auto map = document->getShareIds();
    // Share 1 was put on the document by hand and the service does not list it. Its absence after
    // the listing, with the first real share present, shows that the map is replaced and not
    // merged.
    EXPECT_EQ(map.count(1), 0u);
    EXPECT_EQ(map.count(first), 1u);
}

TEST_F(ShareManagerInternalTest, AvailableSharesLeaveACachedItemAloneAndCacheNewOnes) {
    const std::uint64_t bobHome = model().user("bob")->homeFolderId;
    const std::uint64_t cachedId = model().addDocument(bobHome, {"known.txt"});
    const std::uint64_t newId = model().addDocument(bobHome, {"new.txt"});
    // Only one of the two documents is put in the cache beforehand, so one listing exercises both
    // paths: an item already cached and an item seen for the first time.
    const auto cached = listings().cacheDocument(cachedId);
    // A marker the service knows nothing about. Had the listing replaced the map of a cached item,
    // as the listing of the user's own shares does, share 1 would be lost.
    std::dynamic_pointer_cast<VTN::ItemInternal>(cached)->addShareId(1, 99, true);
    vt::testing::ShareEndpoints::Share share;
    share.ownerId = bobId();
    share.documents = {{bobHome, cachedId}, {bobHome, newId}};
    share.users = {userId()};
    shares().addShare(share);

    auto delegate = std::make_shared<RecordingShareDelegate>();
    sessionManager().listAvailableShares(delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onListAvailableShares(\"result(2,0)\")");
    const auto map = cached->getShareIds();
    // One entry, and it is the marker: the listing neither removed it nor added the share it was
    // told about.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.count(1), 1u);
    // For a document already in the cache the result carries a separate object, so the caller sees
    // the listed item while the cached one keeps its state.
    EXPECT_NE(delegate->lastResult()->getItemsSnapshot()[0].get(), cached.get());
    EXPECT_TRUE(cache()->objectInCache(newId));
}

TEST_F(ShareManagerInternalTest, AListFaultReachesTheDelegateAndDropsTheRecord) {
    service().failWith(RequestMatch::soap("listMyShares"),
                       {500, vt::testing::soapFault(500, "Server", "Broken", "no list")});
    auto delegate = std::make_shared<RecordingShareDelegate>();
    sessionManager().listMyShares(delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    // The fault's status and its last two texts come through to the delegate unchanged; the word
    // "Server" from the fault does not appear in the report.
    EXPECT_EQ(delegate->log.only(), "onShareError(8,500,\"Broken\",\"no list\")");
    // Records without a share delegate are let through, since only one that still holds a delegate
    // would show that the failed listing was not cleaned up.
    for (const auto& [id, change] : hub().changeManager().takeAllChanges()) {
        EXPECT_FALSE(change.shareDelegate) << "record " << id << " left behind";
    }
}

// --- Access lists of single items ------------------------------------------------------

TEST_F(ShareManagerInternalTest, ReadingAndWritingOneItemsAccessListReportByType) {
    struct Case {
        const char* name;
        bool folder;
        const char* loaded;
        const char* added;
    };
    const Case cases[] = {
        {"folder", true, "onContainerAclLoaded", "onContainerACLAdded"},
        {"document", false, "onObjectAclLoaded", "onObjectACLAdded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = c.folder ? cachedFolder(homeId(), "Listed")
                                   : cachedDocument(homeId(), "listed.txt");
        auto delegate = std::make_shared<RecordingShareDelegate>();
        sessionManager().getACL(item->id(), item->parentId(), delegate, false);
        ASSERT_TRUE(delegate->waitForReports(1));
        // Nothing has been written to the item yet, so the list read is the one it starts with: a
        // single entry for the session's own user, with permission 15 and scope 1.
        EXPECT_EQ(delegate->log.only(),
                  std::string(c.loaded) + "({" + std::to_string(userId()) + ":15/1})");
        // Reading the list also puts the service's tag on the item. The write below passes that
        // tag on, so the read has to be finished first.
        EXPECT_EQ(item->aclTag(), "v0");

        sessionManager().setACL(kBobReads, item->aclTag(), item->name(), item->id(),
                                item->parentId(), c.folder ? 8 : 4, delegate);
        ASSERT_TRUE(delegate->waitForReports(2));
        EXPECT_EQ(delegate->log.calls().back(), std::string(c.added) + "({7:1/1})");
        // A successful write must leave a newer tag behind, or the next write would go out with
        // the old one. The new value is left open and only has to differ from v0.
        EXPECT_NE(item->aclTag(), "v0");
        EXPECT_EQ(item->ACLMap(), kBobReads);
    }
}

TEST_F(ShareManagerInternalTest, RefusalsReportAtOnceAndSendNothing) {
    const auto document = cachedDocument(homeId(), "refused.txt");
    VTN::ShareManagerInternal& manager = sessionManager();
    const std::uint64_t id = document->id();
    const std::uint64_t parent = document->parentId();
    const std::string notCached = VTN::ShareManagerInternal::kNotCached;
    const std::string permission = VTN::ShareManagerInternal::kPermissionRefused;
    using Call = std::function<void(std::shared_ptr<VTN::ShareEventProtocol>)>;
    struct Case {
        const char* name;
        // Each row takes the delegate as a parameter, so the loop can hand every call a new one
        // and a report from one row cannot be mistaken for another's.
        Call call;
        std::string expected;
    };
    // Permissions 16 and -1 fall outside the accepted range on either side, type 2 is neither
    // folder nor document, and 424242 is an id that is not in the cache. A refused permission is
    // reported with 8 even where the call named a document as type 4, so that number does not
    // follow the item there.
    const Case cases[] = {
        {"permission 16",
         [&](auto d) { manager.setACL({{7, {16, NIMB::AclScope::User}}}, "", "", id, parent, 4, d); },
         "onACLError(8,400,\"Client Error\"," + quoted(permission) + ")"},
        {"permission -1",
         [&](auto d) { manager.setACL({{7, {-1, NIMB::AclScope::User}}}, "", "", id, parent, 4, d); },
         "onACLError(8,400,\"Client Error\"," + quoted(permission) + ")"},
        {"tree walk with permission 16",
         [&](auto d) { manager.getSetACLs({{7, {16, NIMB::AclScope::Group}}}, homeId(), 0, d); },
         "onACLError(8,400,\"Client Error\"," + quoted(permission) + ")"},
        {"another item type",
         [&](auto d) { manager.setACL(kBobReads, "", "", id, parent, 2, d); },
         "onACLError(2,400,\"Client Error\",\"Unsupported item type\")"},
        {"uncached getACL",
         [&](auto d) { manager.getACL(424242, 0, d, false); },
         "onACLError(2,400,\"Client Error\"," + quoted(notCached) + ")"},
        {"uncached createShare",
         [&](auto d) { manager.createShare(bobId(), "", 424242, d); },
         "onShareError(2,400,\"Client Error\"," + quoted(notCached) + ")"},
        {"uncached deleteShare",
         [&](auto d) { manager.deleteShare(5001, 424242, d); },
         "onShareError(2,400,\"Client Error\"," + quoted(notCached) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingShareDelegate>();
        // There is deliberately no wait between this call and the check: a refusal that arrived
        // later from another thread would fail the test.
        c.call(delegate);
        // On the caller's thread, before the call returned.
        EXPECT_EQ(delegate->log.only(), c.expected);
    }
    // Has to come before the accepted write below, which puts an action of its own in the
    // service's log.
    EXPECT_TRUE(shareActions(service()).empty());
    for (const auto& [recordId, change] : hub().changeManager().takeAllChanges()) {
        EXPECT_FALSE(change.shareDelegate) << "record " << recordId << " made";
    }

    // The counterpart to the refused 16: permission 15 is the highest one accepted. The final
    // check then finds this single write in the log, so none of the refused calls was sent late
    // either.
    auto delegate = std::make_shared<RecordingShareDelegate>();
    manager.setACL({{7, {15, NIMB::AclScope::User}}}, document->aclTag(), "", id, parent, 4,
                   delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onObjectACLAdded({7:15/1})");
    EXPECT_EQ(shareActions(service()), std::vector<std::string>{"setDocumentACL"});
}

// --- Items still being created, or whose creation failed ----------------------------------

// A share or an access list of an item whose creation is still out waits for the item's
// server id and goes out under it. Once a creation has failed the item has left the cache:
// a share and a read are refused as for any uncached item, and a write, which does not look
// in the cache, is answered with the purge's report; all at once, and nothing is sent.
// Folders and documents alike.
TEST_F(ShareManagerInternalTest, RequestsAboutAnItemBeingCreatedWaitForItsIdOrFailWithIt) {
    struct Case {
        const char* name;
        bool folder;
        const char* shared;
        const char* loaded;
        const char* added;
    };
    const Case cases[] = {
        {"folder", true, "onContainerShared", "onContainerAclLoaded", "onContainerACLAdded"},
        {"document", false, "onObjectShared", "onObjectAclLoaded", "onObjectACLAdded"},
    };
    const auto documents =
        vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    VTN::ShareManagerInternal& manager = sessionManager();
    // Starts at the comma because the callback's name and its first number are put in front later:
    // "onShareError(2" followed by this gives the whole expected report.
    const std::string notCached =
        ",400,\"Client Error\"," + quoted(VTN::ShareManagerInternal::kNotCached) + ")";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string creation = c.folder ? "newFolder" : "createDocument";
        // Stores the reports of each new item at the end of created_, so created_.back() belongs
        // to the item made last. The failure half below relies on that to wait for the right
        // creation.
        const auto create = [&](const std::string& name) -> std::shared_ptr<VTN::Item> {
            auto events = std::make_shared<CountingItemEvents>();
            created_.push_back(events);
            if (c.folder) return root->create(name, events);
            return root->createObject(name + ".txt", events, {});
        };
        // Makes the three requests in a fixed order on one delegate. The failure half compares the
        // log in exactly this order, so reordering the calls means reordering the expected
        // reports.
        const auto askAll = [&](const std::shared_ptr<VTN::Item>& item,
                                const std::shared_ptr<RecordingShareDelegate>& delegate) {
            const std::int32_t type = c.folder ? 8 : 4;
            manager.createShare(bobId(), "see this", item->id(), delegate);
            manager.getACL(item->id(), item->parentId(), delegate, false);
            manager.setACL(kBobReads, "", item->name(), item->id(), item->parentId(), type,
                           delegate);
        };

        // Still being created: held, then sent under the server's id.
        const std::size_t sentBefore = shareActions(service()).size();
        // The hold must be in place before the creation is sent. Otherwise the server's id could
        // arrive first and the three requests would go straight out instead of queueing.
        auto held = service().hold(RequestMatch::soap(creation));
        const auto pending = create(std::string("pending-") + c.name);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto delegate = std::make_shared<RecordingShareDelegate>();
        askAll(pending, delegate);
        // One queued operation for each of the three requests, while the number of share actions
        // at the service has not moved.
        EXPECT_EQ(hub().queuedOperations().size(), 3u);
        EXPECT_EQ(shareActions(service()).size(), sentBefore);
        held->release();
        ASSERT_TRUE(delegate->waitForReports(3));
        EXPECT_FALSE(VTN::ItemInternal::isTemporaryId(pending->id()));
        // The three answers may come back in any order, so the reports are cut at the opening
        // parenthesis and sorted before comparing. For example, "onObjectACLAdded({7:1/1})"
        // becomes "onObjectACLAdded".
        std::vector<std::string> reports;
        for (const std::string& report : delegate->log.calls()) {
            reports.push_back(report.substr(0, report.find('(')));
        }
        std::sort(reports.begin(), reports.end());
        std::vector<std::string> expected{c.shared, c.loaded, c.added};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(shareActions(service()).size(), sentBefore + 3);

        // Its creation failed: answered at once, nothing sent.
        service().failWith(RequestMatch::soap(creation),
                           vt::testing::Reply{409, vt::testing::soapFault(409, "Conflict", "exists", "")},
                           1);
        // Whatever is printed while the creation fails is captured and thrown away, to keep it out
        // of the test's output.
        testing::internal::CaptureStdout();
        const auto lost = create(std::string("lost-") + c.name);
        // The failure must have been reported before the requests are made. Asked any earlier,
        // they would be queued behind the creation instead of being answered at once.
        ASSERT_TRUE(created_.back()->waitFor(1));
        testing::internal::GetCapturedStdout();
        const std::size_t sentAfterFailure = shareActions(service()).size();
        auto failed = std::make_shared<RecordingShareDelegate>();
        askAll(lost, failed);
        // The write was told the item's type, so its report carries 8 or 4. The share and the read
        // are answered with 2 for both kinds.
        const std::string purge = "(" + std::to_string(c.folder ? 8 : 4) +
                                  ",0,\"Queue Purge\",\"Dependant item failed, clearing Document "
                                  "operation\")";
        // Compared whole and in order, without waiting, since all three answers are given during
        // the calls themselves.
        EXPECT_EQ(failed->log.calls(),
                  (std::vector<std::string>{"onShareError(2" + notCached, "onACLError(2" + notCached,
                                            "onACLError" + purge}));
        EXPECT_TRUE(hub().queuedOperations().empty());
        EXPECT_EQ(shareActions(service()).size(), sentAfterFailure);
    }
}

// A share's removal sends the share's id alone, yet it is about its item: it waits for the
// item's earlier requests as every other request about the item does, held here while the
// item's creation is out.
TEST_F(ShareManagerInternalTest, RemovingAShareWaitsForItsItemLikeEveryRequestAboutIt) {
    const auto documents =
        vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "document");
        const std::string creation = folder ? "newFolder" : "createDocument";
        auto held = service().hold(RequestMatch::soap(creation));
        auto events = std::make_shared<CountingItemEvents>();
        created_.push_back(events);
        const std::shared_ptr<VTN::Item> pending =
            folder ? std::shared_ptr<VTN::Item>(root->create("unshared", events))
                   : std::shared_ptr<VTN::Item>(root->createObject("unshared.txt", events, {}));
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        // As a listing of the account's shares may have told it.
        std::dynamic_pointer_cast<VTN::ItemInternal>(pending)->addShareId(5999, bobId(), true);
        const std::size_t sentBefore = shareActions(service()).size();
        auto delegate = std::make_shared<RecordingShareDelegate>();
        sessionManager().deleteShare(5999, pending->id(), delegate);
        // The removal is queued although the share's id was known from the start: it is the item,
        // still under its temporary id, that holds it back.
        EXPECT_EQ(hub().queuedOperations().size(), 1u);
        EXPECT_EQ(shareActions(service()).size(), sentBefore);
        held->release();
        // Which report arrives is left open, because share 5999 was put on the item by hand and
        // not made at the service. What counts is that the request is sent once the creation has
        // been answered.
        ASSERT_TRUE(delegate->waitForReports(1));
        EXPECT_EQ(shareActions(service()).size(), sentBefore + 1);
        EXPECT_TRUE(hub().queuedOperations().empty());
    }
}

// A caller may read an item's temporary id just before its creation is confirmed and ask about
// it just after, when the cache holds the item under its server id alone: a share, an access
// list or a publication goes under that server id, as it would have had it come a moment
// earlier and been held.
TEST_F(ShareManagerInternalTest, RequestsNamingATemporaryIdConfirmedMeanwhileGoUnderItsServerId) {
    struct Case {
        const char* name;
        bool folder;
        const char* shared;
        const char* loaded;
        const char* added;
    };
    const Case cases[] = {
        {"folder", true, "onContainerShared", "onContainerAclLoaded", "onContainerACLAdded"},
        {"document", false, "onObjectShared", "onObjectAclLoaded", "onObjectACLAdded"},
    };
    const auto documents =
        vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    const auto webShares =
        vt::testing::WebShareEndpoints::attach(service(), model().shared_from_this());
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    VTN::ShareManagerInternal& manager = sessionManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = std::make_shared<CountingItemEvents>();
        created_.push_back(events);
        // Held at the service until the caller has read the temporary id.
        auto held = service().hold(RequestMatch::soap(c.folder ? "newFolder" : "createDocument"));
        const std::shared_ptr<VTN::Item> item =
            c.folder ? std::shared_ptr<VTN::Item>(root->create(std::string("early-") + c.name, events))
                     : std::shared_ptr<VTN::Item>(
                           root->createObject(std::string("early-") + c.name + ".txt", events, {}));
        ASSERT_NE(item, nullptr);
        // Copied while the creation is held, because item->id() returns the server's id once the
        // creation is confirmed. The requests below use this old value on purpose.
        const std::uint64_t temporaryId = item->id();
        ASSERT_TRUE(VTN::ItemInternal::isTemporaryId(temporaryId));
        held->release();
        // Waiting for the creation's report makes sure the change of id is over. Without it the
        // requests could still be queued, which is the case an earlier test covers.
        ASSERT_TRUE(events->waitFor(1));
        ASSERT_FALSE(VTN::ItemInternal::isTemporaryId(item->id())) << events->log.calls().front();

        auto delegate = std::make_shared<RecordingShareDelegate>();
        manager.createShare(bobId(), "see this", temporaryId, delegate);
        manager.getACL(temporaryId, item->parentId(), delegate, false);
        manager.setACL(kBobReads, "", item->name(), temporaryId, item->parentId(),
                       c.folder ? 8 : 4, delegate);
        ASSERT_TRUE(delegate->waitForReports(3));
        std::vector<std::string> reports;
        for (const std::string& report : delegate->log.calls()) {
            reports.push_back(report.substr(0, report.find('(')));
        }
        std::sort(reports.begin(), reports.end());
        std::vector<std::string> expected{c.shared, c.loaded, c.added};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reports, expected) << delegate->log.calls().front();

        auto published = std::make_shared<RecordingPublishEvents>();
        // Publishing goes through a different manager, and it too has to find the item by its old
        // temporary id.
        hub().publishManager()->publish(temporaryId, 1, 3, "", "", published);
        ASSERT_TRUE(published->reported.wait());
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // report begins with the callback's name, whatever its arguments.
        EXPECT_EQ(published->log.calls().front().rfind("onItemsPublished(", 0), 0u)
            << published->log.calls().front();
    }
}

TEST_F(ShareManagerInternalTest, AThrowingDelegateIsCaughtAndLaterRequestsStillReport) {
    const auto folder = cachedFolder(homeId(), "Throwing");
    auto thrower = std::make_shared<RecordingShareDelegate>();
    // The report is logged before the exception leaves the delegate, so the wait below still sees
    // it.
    thrower->throwAfterReport = true;
    sessionManager().getACL(folder->id(), folder->parentId(), thrower, false);
    ASSERT_TRUE(thrower->waitForReports(1));
    auto delegate = std::make_shared<RecordingShareDelegate>();
    // A second request about the same folder must be answered as usual, which would not happen if
    // the exception had ended the thread that delivers reports or left the folder blocked.
    sessionManager().getACL(folder->id(), folder->parentId(), delegate, false);
    ASSERT_TRUE(delegate->waitForReports(1));
    // Checked after the later request has finished: the exception has not been turned into a
    // second report, such as an error, to the same delegate.
    EXPECT_EQ(thrower->log.size(), 1u);
}

// --- Walks through the session's own listings -------------------------------------------

TEST_F(ShareManagerInternalTest, TheSessionsManagerWalksATreeThroughTheSessionsListings) {
    struct Case {
        const char* name;
        bool failSubListing;
        std::string expected;
    };
    // In the failing case the three items are the root, top.txt and Sub. The document inside Sub
    // is not counted, since the walk learns of it only from the listing that fails.
    const Case cases[] = {
        {"every listing answered", false, "onContainerACLAdded({7:1/1})"},
        {"the subfolder's listing failing", true,
         "onACLError(8,500,\"Broken\",\"1 of 3 items failed; first: no listing\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = cachedFolder(homeId(), c.name);
        const std::uint64_t document = model().addDocument(root->id(), {"top.txt"});
        const std::uint64_t sub = model().addContainer(root->id(), "Sub");
        // Two pages below the subfolder: five documents, three on the first page and two on
        // the second, as the service pages a folder of 1,002.
        model().spreadPages(sub, 3);
        std::vector<std::uint64_t> inner;
        for (int i = 0; i < (c.failSubListing ? 1 : 5); ++i) {
            inner.push_back(model().addDocument(sub, {"inner" + std::to_string(i)}));
        }
        // The folder's id in the request body limits the fault to Sub's listing, so the root's
        // listing is still answered and the walk gets as far as Sub.
        if (c.failSubListing) {
            service().failWith(RequestMatch::soap("queryFolder", "<folder id='" +
                                                                     std::to_string(sub) + "'/>"),
                               {500, vt::testing::soapFault(500, "Server", "Broken", "no listing")});
        }
        const RequestMatch secondPages = RequestMatch::soap("queryFolder", "<offset>1000</offset>");
        // The service's log runs on across both cases, so only the difference to this count
        // belongs to the present walk.
        const std::size_t secondPagesBefore = service().requestCount(secondPages);
        auto delegate = std::make_shared<RecordingShareDelegate>();
        sessionManager().getSetACLs(kBobReads, root->id(), root->parentId(), delegate);
        ASSERT_TRUE(delegate->waitForReports(1));
        // A walk gives one report for the whole tree, whether it wrote to one item or many, and
        // failures are summed up in that report.
        EXPECT_EQ(delegate->log.only(), c.expected);
        EXPECT_EQ(shares().folderAccessList(root->id()).has_value(), true);
        // Sub gets its own access list even when its listing fails; only what lies below it is
        // left unwritten.
        EXPECT_EQ(shares().folderAccessList(sub).has_value(), true);
        EXPECT_EQ(shares().documentAccessList(document).has_value(), true);
        for (const std::uint64_t written : inner) {
            SCOPED_TRACE(written);
            EXPECT_EQ(shares().documentAccessList(written).has_value(), !c.failSubListing);
        }
        // The subfolder's second page, the only one at that offset.
        EXPECT_EQ(service().requestCount(secondPages) - secondPagesBefore,
                  c.failSubListing ? 0u : 1u);
        // Removes the scripted fault so that it does not outlast the case it was set up for.
        service().clearScripts();
    }
}

TEST_F(ShareManagerInternalTest, AWalkWhoseRootLeftTheCacheStillReportsByTheTypeTakenAtItsStart) {
    const auto folder = cachedFolder(homeId(), "Cleared");
    auto held = service().hold(RequestMatch::soap("setFolderACL"));
    auto delegate = std::make_shared<RecordingShareDelegate>();
    sessionManager().getSetACLs(kBobReads, folder->id(), folder->parentId(), delegate);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    // The walk's first write is out at this moment, so nothing after its answer can look up the
    // root's type in the cache. The report must still come through the folder callback.
    hub().clearCache();
    held->release();
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onContainerACLAdded({7:1/1})");
}

TEST_F(ShareManagerInternalTest, AnswersWithoutARecordChangeNothingAndReportNothing) {
    const auto folder = cachedFolder(homeId(), "Untouched");
    VTN::ShareManagerInternal& manager = sessionManager();
    // An id that no request in this test was given, so the manager has no delegate or item to
    // connect the answers below with.
    const std::uint64_t unknown = 987654321;
    // The record's id comes last in the answers about one share, but first in the list,
    // access-list and error answers. All eight calls pass the unknown id in that place.
    manager.onCreateShare(5001, bobId(), unknown);
    manager.onDeleteShare(5001, "gone", unknown);
    manager.onListAvailableShares(unknown, 3, userId(), {}, {});
    manager.onListMyShares(unknown, 3, userId(), {}, {});
    manager.onSetAcl(unknown, "v9");
    manager.onGetAcl(unknown, {}, "v9", kBobReads);
    manager.onShareError(unknown, 8, 14, 3, 500, "Broken", "none");
    manager.onACLError(unknown, 8, 19, 3, 500, "Broken", "none");
    EXPECT_TRUE(folder->getShareIds().empty());
    EXPECT_EQ(folder->aclTag(), "");
    // Looking up an unknown id must not leave a record behind under it.
    EXPECT_FALSE(hub().changeManager().containsChange(unknown));
}

// --- The session's end -----------------------------------------------------------------

TEST_F(ShareManagerInternalTest, RequestsHeldWhenTheSessionEndsAreAnsweredOnceEach) {
    const auto folder = cachedFolder(homeId(), "Walked");
    const auto document = cachedDocument(homeId(), "single.txt");
    auto held = service().hold(RequestMatch::any());
    auto walk = std::make_shared<RecordingShareDelegate>();
    auto queued = std::make_shared<RecordingShareDelegate>();
    auto single = std::make_shared<RecordingShareDelegate>();
    auto share = std::make_shared<RecordingShareDelegate>();
    sessionManager().getSetACLs(kBobReads, folder->id(), folder->parentId(), walk);
    sessionManager().getSetACLs(kBobReads, folder->id(), folder->parentId(), queued);
    sessionManager().getACL(document->id(), document->parentId(), single, false);
    sessionManager().createShare(bobId(), "", document->id(), share);
    // Three held requests are enough here although four calls were made. The delegates are
    // expected to be answered the same way whether or not their request has reached the service.
    ASSERT_TRUE(held->waitForHeld(3, Latch::kGenerousTimeout));

    endSession();
    // The leading type number is added for each delegate: 8 for the two walks over the folder, 4
    // for the read and the share of the document. The reports are checked right after the
    // session's end without waiting, so they must have been made by the time it returns.
    const std::string ended = "400,\"Client Error\",\"Session has ended\")";
    EXPECT_EQ(walk->log.only(), "onACLError(8," + ended);
    EXPECT_EQ(queued->log.only(), "onACLError(8," + ended);
    EXPECT_EQ(single->log.only(), "onACLError(4," + ended);
    EXPECT_EQ(share->log.only(), "onShareError(4," + ended);

    // The late answers find nobody.
    held->release();
    ASSERT_TRUE(service().waitForRequests(RequestMatch::any(), 4, Latch::kGenerousTimeout));
    // Each delegate had exactly one report before the release, so a sum of four means that no late
    // answer added another.
    EXPECT_EQ(walk->log.size() + queued->log.size() + single->log.size() + share->log.size(), 4u);
}

}  // namespace
