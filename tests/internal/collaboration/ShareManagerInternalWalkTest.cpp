/*
 * Runs the recursive sharing walk, getSetACLs, against a scripted share service and a model folder
 * tree, and checks what reached the service and what the caller was told. A test builds items in
 * the model, starts one or more walks with recording delegates, waits for their reports and then
 * inspects the request log, the stored access lists and the listing calls. The walk reports
 * asynchronously, so the wait has to come before those checks. Where the order of events matters,
 * a test holds the service's setFolderACL request, which keeps a walk running until the hold is
 * released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "internal/session/AccountInternal.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/CurrentCache.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/collaboration/ShareManagerInternal.h"
#include "internal/session/VantrelInternal.h"
#include "support/RecordingShareDelegate.h"
#include "support/SharingSessionFixture.h"

using vt::testing::RequestMatch;

namespace {

// The recording delegate prints an entry as id:rights/scope, so this map appears in the expected
// reports as {7:1/1} and the next one as {8:3/2}.
const NIMB::AclMap kBobReadsInWalk = {{7, {1, NIMB::AclScope::User}}};
const NIMB::AclMap kTeamWrites = {{8, {3, NIMB::AclScope::Group}}};

std::string id(std::uint64_t value) { return std::to_string(value); }

// Matches the requests about one document or one folder below another.
RequestMatch aboutDocument(const std::string& action, std::uint64_t documentId) {
    // The closing quote belongs to the match: without it, document 12 would also match requests
    // about document 123.
    return RequestMatch::soap(action, "<document id='" + id(documentId) + "'");
}

// A share manager of the logged-in session whose folder listings come from the model: the
// walks run against the service's share endpoints and the model's tree.
class ShareManagerInternalWalkTest : public SharingSessionTest {
protected:
    void SetUp() override {
        SharingSessionTest::SetUp();
        // The manager gets pointers to the hub's change manager and to the fixture's listings. The
        // raw pointer is not deleted here; the test goes on with the shared pointer that
        // releaseSelf returns.
        auto* manager = new VTN::ShareManagerInternal(account(), &hub().changeManager(),
                                                      std::make_shared<VTN::CurrentCache>(cache()),
                                                      &listings());
        manager_ = manager->releaseSelf();
    }
    void TearDown() override {
        // Goes first, since the manager was given pointers to objects of the fixture that the base
        // teardown may take apart.
        manager_.reset();
        SharingSessionTest::TearDown();
    }

    VTN::ShareManagerInternal& manager() { return *manager_; }
    // Drops the test's hold on the manager: it ends, as it does when its session ends.
    void endManager() { manager_.reset(); }

    std::size_t count(const std::string& action) {
        return service().requestCount(RequestMatch::soap(action));
    }
    // Whether the service holds `map` (and the user's own full entry) as the item's list.
    bool written(const std::optional<vt::testing::ShareEndpoints::AccessList>& list,
                 const NIMB::AclMap& map) {
        // The extra one is the user's own entry: for a map of one entry the stored list must hold
        // exactly two. An item without a stored list counts as not written.
        if (!list || list->entries.size() != map.size() + 1) {
            return false;
        }
        for (const auto& item : map) {
            const auto entryId = item.first;
            // Entries are compared by id only; the rights and scope stored with an id play no part
            // in the result.
            const bool found = std::any_of(list->entries.begin(), list->entries.end(),
                                           [&](const auto& e) { return e.id == entryId; });
            if (!found) {
                return false;
            }
        }
        return true;
    }
    bool folderWritten(std::uint64_t folderId, const NIMB::AclMap& map = kBobReadsInWalk) {
        return written(shares().folderAccessList(folderId), map);
    }
    bool documentWritten(std::uint64_t documentId, const NIMB::AclMap& map = kBobReadsInWalk) {
        return written(shares().documentAccessList(documentId), map);
    }

private:
    std::shared_ptr<VTN::ShareManagerInternal> manager_;
};

// Ends the manager from inside its report, as a caller that drops its session there does.
class EndingDelegate : public RecordingShareDelegate {
public:
    std::function<void()> end;
    void onContainerACLAdded(NIMB::AclMap map) override {
        // Runs before the report is recorded, so once waitForReports returns, the manager has
        // already been let go.
        end();
        RecordingShareDelegate::onContainerACLAdded(std::move(map));
    }
};

TEST_F(ShareManagerInternalWalkTest, AnEmptyFolderIsListedReadWrittenAndReportedOnce) {
    const auto folder = cachedFolder(homeId(), "Empty");
    auto delegate = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, folder->id(), folder->parentId(), delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onContainerACLAdded({7:1/1})");
    EXPECT_EQ(listings().log.calls(), std::vector<std::string>{"query(" + id(folder->id()) + ",0)"});
    EXPECT_EQ(count("getFolderACL"), 1u);
    EXPECT_EQ(count("setFolderACL"), 1u);
    EXPECT_TRUE(folderWritten(folder->id()));
    EXPECT_EQ(folder->ACLMap(), kBobReadsInWalk);
}

TEST_F(ShareManagerInternalWalkTest, ATreeIsWalkedWholeEachItemReadBeforeItIsWritten) {
    const auto root = cachedFolder(homeId(), "Root");
    const std::uint64_t first = model().addDocument(root->id(), {"a.txt"});
    const std::uint64_t second = model().addDocument(root->id(), {"b.txt"});
    const std::uint64_t sub = model().addContainer(root->id(), "Sub");
    const std::uint64_t inner = model().addDocument(sub, {"c.txt"});
    auto delegate = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, root->id(), root->parentId(), delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onContainerACLAdded({7:1/1})");
    // The tree has five items, three documents and two folders. Only the two folders are listed,
    // while the reads and the writes each add up to five.
    EXPECT_EQ(listings().log.size(), 2u);
    EXPECT_EQ(count("getFolderACL") + count("getDocumentACL"), 5u);
    EXPECT_EQ(count("setFolderACL") + count("setDocumentACL"), 5u);
    EXPECT_TRUE(folderWritten(root->id()));
    EXPECT_TRUE(folderWritten(sub));
    for (const std::uint64_t document : {first, second, inner}) {
        SCOPED_TRACE(document);
        EXPECT_TRUE(documentWritten(document));
        // The write carries the tag the read returned, so it can only follow the read.
        const auto requests = service().requests();
        const auto isRead = [&](const auto& r) {
            return aboutDocument("getDocumentACL", document).matches(r);
        };
        const auto isWrite = [&](const auto& r) {
            return aboutDocument("setDocumentACL", document).matches(r);
        };
        // Both sides are positions in the request log. A missing read would yield the log's size,
        // which is not less than any position, and so fail; that the write took place is already
        // shown by documentWritten.
        EXPECT_LT(std::find_if(requests.begin(), requests.end(), isRead) - requests.begin(),
                  std::find_if(requests.begin(), requests.end(), isWrite) - requests.begin());
    }
    // Nothing of the walk stays behind.
    for (const auto& [recordId, change] : hub().changeManager().takeAllChanges()) {
        EXPECT_NE(change.persistenceOperation(), VTN::Change::kCreateShare) << recordId;
    }
}

// Ten documents spread over three pages of the walk's size, four to a page: the walk asks for
// each next page while the total says there is more, as it does for a folder of thousands.
TEST_F(ShareManagerInternalWalkTest, AFolderOfMoreThanOnePageIsWalkedToItsTotal) {
    constexpr int kDocuments = 10;
    const auto root = cachedFolder(homeId(), "Big");
    listings().spreadPages(root->id(), 4);
    std::vector<std::uint64_t> documents;
    for (int i = 0; i < kDocuments; ++i) {
        documents.push_back(model().addDocument(root->id(), {"doc" + std::to_string(i)}));
    }
    auto delegate = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, root->id(), root->parentId(), delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onContainerACLAdded({7:1/1})");
    const auto pages = listings().log.calls();
    ASSERT_EQ(pages.size(), 3u);
    // The third page is asked for at 2000 although only eight documents came before it: the offset
    // advances by the page size the walk asks for, here 1000, and not by the number of items
    // received.
    EXPECT_EQ(pages[2], "query(" + id(root->id()) + ",2000)");
    EXPECT_EQ(count("setDocumentACL"), static_cast<std::size_t>(kDocuments));
    for (const std::uint64_t document : documents) {
        SCOPED_TRACE(document);
        EXPECT_TRUE(documentWritten(document));
    }
}

TEST_F(ShareManagerInternalWalkTest, PagingStopsAtAPageThatBringsNothingNew) {
    const auto root = cachedFolder(homeId(), "Repeating");
    model().addDocument(root->id(), {"only.txt"});
    // Later pages repeat the first one, while the claimed total is far above the one document, so
    // the total alone would keep the walk asking.
    listings().repeatFirstPage(root->id(), 1000000);
    auto delegate = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, root->id(), root->parentId(), delegate);
    ASSERT_TRUE(delegate->waitForReports(1));
    EXPECT_EQ(delegate->log.only(), "onContainerACLAdded({7:1/1})");
    // The first listing brings the document and the second brings only what is known already,
    // which ends the paging. The repeated document is not written again.
    EXPECT_EQ(listings().log.size(), 2u);
    EXPECT_EQ(count("setDocumentACL"), 1u);
}

TEST_F(ShareManagerInternalWalkTest, QueuedWalksRunOneAfterTheOtherEachWithItsOwnMap) {
    const auto left = cachedFolder(homeId(), "Left");
    const auto right = cachedFolder(homeId(), "Right");
    const std::uint64_t leftDocument = model().addDocument(left->id(), {"l.txt"});
    const std::uint64_t rightDocument = model().addDocument(right->id(), {"r.txt"});
    auto first = std::make_shared<RecordingShareDelegate>();
    auto second = std::make_shared<RecordingShareDelegate>();
    // Neither call waits for the other's report, so the manager has to keep the second map and
    // delegate apart from those of the first walk.
    manager().getSetACLs(kBobReadsInWalk, left->id(), left->parentId(), first);
    manager().getSetACLs(kTeamWrites, right->id(), right->parentId(), second);
    ASSERT_TRUE(first->waitForReports(1));
    ASSERT_TRUE(second->waitForReports(1));
    EXPECT_EQ(first->log.only(), "onContainerACLAdded({7:1/1})");
    EXPECT_EQ(second->log.only(), "onContainerACLAdded({8:3/2})");
    EXPECT_TRUE(documentWritten(leftDocument, kBobReadsInWalk));
    EXPECT_TRUE(documentWritten(rightDocument, kTeamWrites));
    // Every request of the second walk comes after the last of the first.
    const auto requests = service().requests();
    std::size_t lastOfFirst = 0;
    std::size_t firstOfSecond = requests.size();
    // Searches the bodies for the two folder ids. Plain assignment keeps the latest request naming
    // the left folder, and the minimum keeps the earliest one naming the right folder.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& body = requests[i].body;
        if (body.find("id='" + id(left->id()) + "'") != std::string::npos) {
            lastOfFirst = i;
        }
        if (body.find("id='" + id(right->id()) + "'") != std::string::npos) {
            firstOfSecond = std::min(firstOfSecond, i);
        }
    }
    EXPECT_LT(lastOfFirst, firstOfSecond);
}

TEST_F(ShareManagerInternalWalkTest, AManagerEndedFromInsideAReportAnswersTheWaitingWalk) {
    const auto first = cachedFolder(homeId(), "First");
    const auto second = cachedFolder(homeId(), "Second");
    auto ending = std::make_shared<EndingDelegate>();
    ending->end = [this] { endManager(); };
    auto waiting = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, first->id(), first->parentId(), ending);
    manager().getSetACLs(kBobReadsInWalk, second->id(), second->parentId(), waiting);
    ASSERT_TRUE(ending->waitForReports(1));
    ASSERT_TRUE(waiting->waitForReports(1));
    EXPECT_EQ(ending->log.only(), "onContainerACLAdded({7:1/1})");
    // The waiting walk is answered with an error rather than silence, and the absent access list
    // shows that it wrote nothing to its folder.
    EXPECT_EQ(waiting->log.only(), "onACLError(8,400,\"Client Error\",\"Session has ended\")");
    EXPECT_FALSE(shares().folderAccessList(second->id()).has_value());
}

TEST_F(ShareManagerInternalWalkTest, FailuresEndTheWalkWithOneErrorAfterTheRestIsWritten) {
    struct Case {
        const char* name;
        bool failWrite;  // else the subfolder's listing fails
        std::string detail;
    };
    // Both cases have five items: the root, three documents and Sub. Two refused documents give 2
    // of 5; a listing that fails counts once and gives 1 of 5.
    const Case cases[] = {
        {"a failing write", true, "2 of 5 items failed; first: no write"},
        {"a failing listing", false, "1 of 5 items failed; first: listing failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = cachedFolder(homeId(), c.name);
        const std::uint64_t kept = model().addDocument(root->id(), {"kept.txt"});
        const std::uint64_t refused = model().addDocument(root->id(), {"refused.txt"});
        const std::uint64_t also = model().addDocument(root->id(), {"refused too.txt"});
        const std::uint64_t sub = model().addContainer(root->id(), "Sub");
        if (c.failWrite) {
            // Both refusals carry the same text, so the message named as first does not depend on
            // which of the two documents is written first.
            const std::string fault = vt::testing::soapFault(403, "Client", "Denied", "no write");
            service().failWith(aboutDocument("setDocumentACL", refused), {403, fault});
            service().failWith(aboutDocument("setDocumentACL", also), {403, fault});
        } else {
            listings().failListing(sub);
        }
        auto delegate = std::make_shared<RecordingShareDelegate>();
        manager().getSetACLs(kBobReadsInWalk, root->id(), root->parentId(), delegate);
        ASSERT_TRUE(delegate->waitForReports(1));
        const std::string code = c.failWrite ? "403,\"Denied\"," : "500,\"Internal Error\",";
        // The error takes its code and title from the failure itself: 403 with Denied from the
        // scripted fault, 500 with Internal Error for the listing.
        EXPECT_EQ(delegate->log.only(), "onACLError(8," + code + "\"" + c.detail + "\")");
        EXPECT_TRUE(folderWritten(root->id()));
        // The subfolder is written in both cases: failing to list what is below it does not
        // prevent its own write.
        EXPECT_TRUE(folderWritten(sub));
        EXPECT_TRUE(documentWritten(kept));
        EXPECT_EQ(documentWritten(refused), !c.failWrite);
        for (const auto& [recordId, change] : hub().changeManager().takeAllChanges()) {
            EXPECT_NE(change.persistenceOperation(), VTN::Change::kCreateShare) << recordId;
        }
        // The faults are cleared so that they cannot reach the next case, which runs in the same
        // session with the same manager.
        service().clearScripts();
    }
}

TEST_F(ShareManagerInternalWalkTest, AnUncachedRootIsRefusedAndTheNextWalkStill) {
    const auto folder = cachedFolder(homeId(), "Next");
    auto refused = std::make_shared<RecordingShareDelegate>();
    auto next = std::make_shared<RecordingShareDelegate>();
    // Held, so that the refused walk is queued behind a running one and refused when it
    // starts, on an operation thread.
    auto held = service().hold(RequestMatch::soap("setFolderACL"));
    auto running = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, folder->id(), folder->parentId(), running);
    manager().getSetACLs(kBobReadsInWalk, 424242, homeId(), refused);
    manager().getSetACLs(kTeamWrites, folder->id(), folder->parentId(), next);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_EQ(refused->log.size(), 0u);
    held->release();
    // Walks run in order, so the last one's report implies that the two before it have reported
    // too, and their logs can be read without further waits.
    ASSERT_TRUE(next->waitForReports(1));
    EXPECT_EQ(running->log.only(), "onContainerACLAdded({7:1/1})");
    EXPECT_EQ(refused->log.only(), std::string("onACLError(2,400,\"Client Error\",\"") +
                                       VTN::ShareManagerInternal::kNotCached + "\")");
    EXPECT_EQ(next->log.only(), "onContainerACLAdded({8:3/2})");
}

TEST_F(ShareManagerInternalWalkTest, SingleRequestsDuringAWalkAnswerTheirOwnDelegates) {
    const auto root = cachedFolder(homeId(), "Busy");
    const auto outside = cachedDocument(homeId(), "outside.txt");
    auto held = service().hold(RequestMatch::soap("setFolderACL"));
    auto walk = std::make_shared<RecordingShareDelegate>();
    manager().getSetACLs(kBobReadsInWalk, root->id(), root->parentId(), walk);
    // From here on the walk is stopped at its root's write, so the single requests below are
    // answered while it is unfinished. They concern a document and so are not caught by the hold
    // on setFolderACL.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    auto reader = std::make_shared<RecordingShareDelegate>();
    manager().getACL(outside->id(), outside->parentId(), reader, false);
    ASSERT_TRUE(reader->waitForReports(1));
    auto writer = std::make_shared<RecordingShareDelegate>();
    // The tag is taken from the document only after the read has reported, and the service accepts
    // the write with it.
    manager().setACL(kTeamWrites, outside->aclTag(), outside->name(), outside->id(),
                     outside->parentId(), 4, writer);
    ASSERT_TRUE(writer->waitForReports(1));
    auto failing = std::make_shared<RecordingShareDelegate>();
    // Only the tag and the delegate differ from the write above, so the 409 comes from the tag
    // check and must reach this delegate alone.
    manager().setACL(kTeamWrites, "stale", outside->name(), outside->id(), outside->parentId(), 4,
                     failing);
    ASSERT_TRUE(failing->waitForReports(1));

    EXPECT_EQ(reader->log.only(), "onObjectAclLoaded({" + id(userId()) + ":15/1})");
    EXPECT_EQ(writer->log.only(), "onObjectACLAdded({8:3/2})");
    EXPECT_NE(failing->log.only().find(",409,\"Access list changed\""), std::string::npos)
        << failing->log.only();
    EXPECT_EQ(walk->log.size(), 0u);
    held->release();
    ASSERT_TRUE(walk->waitForReports(1));
    EXPECT_EQ(walk->log.only(), "onContainerACLAdded({7:1/1})");
}

}  // namespace
