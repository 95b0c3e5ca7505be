#include "internal/collaboration/PublishManagerInternal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Publish.h"
#include "records/Folder.h"
#include "records/WebShare.h"
#include "services/WebShareServiceNetwork.h"
#include "model/DocumentEndpoints.h"
#include "internal/session/VantrelInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/session/AccountInternal.h"
#include "support/CountingItemEvents.h"
#include "support/Fixtures.h"
#include "support/Latch.h"
#include "support/RecordingWebShareDelegates.h"
#include "support/WebShareSessionFixture.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;

// Item id to the publish id of the publication it carries (0 for none), for every item given.
std::map<std::uint64_t, std::uint64_t> publicationsOf(
    const std::vector<std::shared_ptr<VTN::Item>>& items) {
    std::map<std::uint64_t, std::uint64_t> ids;
    for (const auto& item : items) {
        const auto publication = item->getPublished();
        ids[item->id()] = publication ? publication->getPublishId() : 0;
    }
    return ids;
}

class PublishManagerInternalTest : public WebShareSessionTest {
protected:
    // The id of the web share the service made last.
    std::uint64_t newestShare() { return webShares().webShares().back().id; }
};

// Shares at log-in: the folder twice (the second later), the document once. The log-in's
// listing is held until the test lets it go.
class PublishedAtLogInTest : public PublishManagerInternalTest {
protected:
    void beforeLogIn() override {
        PublishManagerInternalTest::beforeLogIn();
        firstFolderShare_ = shareItem(kUser, tripsId_, 0, "first");
        documentShare_ = shareItem(kUser, notesId_, homeId(), "notes");
        secondFolderShare_ = shareItem(kUser, tripsId_, 0, "second");
        listing_ = service().hold(RequestMatch::rest("GET", webSharesPath() + "/"));
    }

    std::uint64_t firstFolderShare_ = 0;
    std::uint64_t documentShare_ = 0;
    std::uint64_t secondFolderShare_ = 0;
    std::shared_ptr<vt::testing::HeldRequests> listing_;
};

TEST_F(PublishedAtLogInTest, LogInListingFillsThePublishedItemsOnceEachAfterThePublishAnswers) {
    ASSERT_TRUE(listing_->waitForHeld(1, Latch::kGenerousTimeout));
    EXPECT_TRUE(publisher().keepsPublished());
    EXPECT_TRUE(publisher().getPublished().empty());

    // While the listing waits, what the caller publishes shows alone.
    const std::uint64_t laterId = model().addContainer(homeId(), "Later");
    cacheFolder(laterId);
    auto events = std::make_shared<RecordingPublishEvents>();
    publisher().publish(laterId, 1, 1, "", "", events);
    ASSERT_TRUE(events->reported.wait());
    const std::uint64_t laterShare = newestShare();
    EXPECT_EQ(publicationsOf(publisher().getPublished()),
              (std::map<std::uint64_t, std::uint64_t>{{laterId, laterShare}}));

    listing_->release();
    settle();
    EXPECT_FALSE(publisher().keepsPublished());
    // The folder keeps the first of its two publications and is listed once.
    const auto published = publisher().getPublished();
    EXPECT_EQ(published.size(), 3u);
    EXPECT_EQ(publicationsOf(published),
              (std::map<std::uint64_t, std::uint64_t>{{tripsId_, firstFolderShare_},
                                                      {notesId_, documentShare_},
                                                      {laterId, laterShare}}));
    EXPECT_EQ(cache()->getContainer(tripsId_)->getPublished()->getTitle(), "first");
}

TEST_F(PublishManagerInternalTest, AListedWebShareThatNamesNoItemYieldsNone) {
    settle();
    const std::string listing = vt::testing::loadFixture("webshares/webshare-attributes-only.xml");
    service().onRequest(RequestMatch::rest("GET", webSharesPath() + "/"), Reply{200, listing});
    auto events = std::make_shared<RecordingPublishEvents>();
    publisher().getPublishedInternal(events, true);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->log.only(), R"(onListMyPublications("[]"))");
    EXPECT_TRUE(publisher().getPublished().empty());
    EXPECT_FALSE(publisher().keepsPublished());
}

// A folder goes out on its own (parent 0), a document with its folder; the answer's
// publication is attached to the cached item and lists it.
TEST_F(PublishManagerInternalTest, PublishingAFolderOrADocumentSendsItAndAttachesThePublication) {
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case& c : {Case{"folder", true}, Case{"document", false}}) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        std::shared_ptr<VTN::Item> item;
        std::uint64_t parentId = 0;
        if (c.folder) {
            item = cacheFolder(tripsId_);
        } else {
            item = cacheDocument(notesId_);
            parentId = homeId();
        }
        auto events = std::make_shared<RecordingPublishEvents>();
        publisher().publish(item->id(), 2, 3, "About <it>", "pw", events);
        ASSERT_TRUE(events->reported.wait());

        EXPECT_EQ(lastBody(publishRequests()), NIMB::WebShareServiceNetwork::publishBody(
                                  parentId, item->id(), item->name(), 2, 3, "About <it>", "pw"));
        EXPECT_EQ(events->log.only(), "onItemsPublished(\"[" + std::to_string(item->id()) + ":" +
                                          item->name() + "]\")");
        ASSERT_EQ(events->lastItems().size(), 1u);
        EXPECT_EQ(events->lastItems().front(), item);

        const auto publication = item->getPublished();
        ASSERT_NE(publication, nullptr);
        EXPECT_EQ(publication->getPublishId(), newestShare());
        EXPECT_EQ(publication->getTitle(), item->name());
        EXPECT_EQ(publication->getDescription(), "About <it>");
        EXPECT_EQ(publication->getPassword(), "pw");
        EXPECT_EQ(publication->getSecurity(), VTN::PublishAccess::Update);
        EXPECT_EQ(publication->getPrivacy(), VTN::PublishVisibility::Private);
        EXPECT_EQ(publicationsOf(publisher().getPublished()).count(item->id()), 1u);
    }
}

// Publishing a folder or a document whose creation is still out waits for the item's server
// id and sends it (and a document's folder) under the service's ids; once a creation has
// failed, the item has left the cache and publishing it is refused at once, sending nothing.
TEST_F(PublishManagerInternalTest, PublishingAnItemBeingCreatedWaitsForItsIdOrFailsWithIt) {
    const auto documents = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    ASSERT_TRUE(root);
    std::vector<std::shared_ptr<CountingItemEvents>> created;
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "document");
        const std::string creation = folder ? "newFolder" : "createDocument";
        const auto create = [&](const std::string& name) -> std::shared_ptr<VTN::Item> {
            created.push_back(std::make_shared<CountingItemEvents>());
            if (folder) return root->create(name, created.back());
            return root->createObject(name + ".txt", created.back(), {});
        };
        service().clearLog();
        auto held = service().hold(RequestMatch::soap(creation));
        const auto pending = create("pending");
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto events = std::make_shared<RecordingPublishEvents>();
        publisher().publish(pending->id(), 2, 3, "soon", "pw", events);
        EXPECT_EQ(hub().queuedOperations().size(), 1u);
        EXPECT_EQ(service().requestCount(publishRequests()), 0u);
        held->release();
        ASSERT_TRUE(events->reported.wait());
        EXPECT_EQ(events->log.only(), "onItemsPublished(\"[" + std::to_string(pending->id()) +
                                          ":" + pending->name() + "]\")");
        EXPECT_EQ(lastBody(publishRequests()),
                  NIMB::WebShareServiceNetwork::publishBody(folder ? 0 : homeId(), pending->id(),
                                                            pending->name(), 2, 3, "soon", "pw"));

        service().failWith(RequestMatch::soap(creation),
                           Reply{409, vt::testing::soapFault(409, "Conflict", "exists", "")}, 1);
        testing::internal::CaptureStdout();
        const auto lost = create("lost");
        ASSERT_TRUE(created.back()->waitFor(1));
        testing::internal::GetCapturedStdout();
        auto refused = std::make_shared<RecordingPublishEvents>();
        publisher().publish(lost->id(), 2, 3, "never", "pw", refused);
        EXPECT_EQ(refused->log.only(),
                  "onPublishError(8,400,\"Client Error\",\"Either the object/container doesn't "
                  "exist or the cache has been cleared!\")");
        EXPECT_TRUE(hub().queuedOperations().empty());
        EXPECT_EQ(service().requestCount(publishRequests()), 1u);
    }
}

// The second publication is the caller's latest action: the item carries it, is listed once
// under its id, and withdrawing through the item withdraws it.
TEST_F(PublishManagerInternalTest, PublishingTwiceMovesTheItemToTheNewPublicationThenWithdrawsIt) {
    auto folder = cacheFolder(tripsId_);
    auto first = std::make_shared<RecordingPublishEvents>();
    publisher().publish(tripsId_, 1, 1, "", "", first);
    ASSERT_TRUE(first->reported.wait());
    const std::uint64_t firstShare = newestShare();
    auto second = std::make_shared<RecordingPublishEvents>();
    publisher().publish(tripsId_, 1, 1, "", "", second);
    ASSERT_TRUE(second->reported.wait());
    const std::uint64_t secondShare = newestShare();
    ASSERT_NE(firstShare, secondShare);

    EXPECT_EQ(folder->getPublished()->getPublishId(), secondShare);
    EXPECT_EQ(publicationsOf(publisher().getPublished()),
              (std::map<std::uint64_t, std::uint64_t>{{tripsId_, secondShare}}));

    auto withdrawn = std::make_shared<RecordingPublishEvents>();
    folder->unpublish(withdrawn);
    ASSERT_TRUE(withdrawn->reported.wait());
    EXPECT_EQ(withdrawn->log.only(),
              "onItemsUnpublished(" + std::to_string(secondShare) + "," +
                  std::to_string(tripsId_) + ")");
    const std::string path = webSharesPath() + "/" + std::to_string(secondShare);
    EXPECT_EQ(service().requestCount(RequestMatch::rest("DELETE", path)), 1u);
    EXPECT_EQ(folder->getPublished(), nullptr);
    EXPECT_TRUE(publisher().getPublished().empty());
}

// A withdrawal through the item is about the item: it waits for the item's earlier requests
// (a publication being made included) and withdraws what the item carries when it goes; its
// answer takes the publication off the item, one the item carries from a listing alone too.
TEST_F(PublishManagerInternalTest, WithdrawingThroughTheItemFollowsItsRequestsAndTakesItsPublicationOff) {
    struct Case {
        const char* name;
        bool publishedJustBefore;  // else published elsewhere and listed here
    };
    const Case cases[] = {{"a publication still being made", true},
                          {"a publication the item carries from a listing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = cacheFolder(tripsId_);
        if (c.publishedJustBefore) {
            auto held = service().hold(publishRequests());
            auto published = std::make_shared<RecordingPublishEvents>();
            folder->publish(1, 1, "", "", published);
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
            auto withdrawn = std::make_shared<RecordingPublishEvents>();
            folder->unpublish(withdrawn);
            held->release();
            ASSERT_TRUE(published->reported.wait());
            ASSERT_TRUE(withdrawn->reported.wait());
            // The publication just made, whose id the call could not know yet.
            EXPECT_EQ(withdrawn->log.only().rfind("onItemsUnpublished(", 0), 0u) << withdrawn->log.only();
            EXPECT_EQ(withdrawn->log.only().find("onItemsUnpublished(0,"), std::string::npos);
        } else {
            const std::uint64_t elsewhere = shareItem(kUser, tripsId_, 0, "elsewhere");
            auto listed = std::make_shared<RecordingPublishEvents>();
            publisher().getPublishedInternal(listed, false);
            ASSERT_TRUE(listed->reported.wait());
            ASSERT_NE(folder->getPublished(), nullptr);
            ASSERT_EQ(folder->getPublished()->getPublishId(), elsewhere);
            auto withdrawn = std::make_shared<RecordingPublishEvents>();
            folder->unpublish(withdrawn);
            ASSERT_TRUE(withdrawn->reported.wait());
            EXPECT_EQ(withdrawn->log.only().rfind("onItemsUnpublished(" + std::to_string(elsewhere), 0), 0u)
                << withdrawn->log.only();
        }
        EXPECT_EQ(folder->getPublished(), nullptr);
        EXPECT_TRUE(publisher().getPublished().empty());
        EXPECT_TRUE(webShares().webShares().empty());
    }
}

// An item the service removed (this session's removal, another client's pushed, or its
// container's) is published no more: the session's published items leave it out, unless the
// cache holds an item of its id again.
TEST_F(PublishManagerInternalTest, AnItemTheServiceRemovedIsPublishedNoMore) {
    struct Case {
        const char* name;
        bool document;        // the published item: a document inside the folder, or the folder
        bool cachedAgain;     // the folder is cached again after its removal
        bool listedAfter;     // whether the published items list it afterwards
    };
    const Case cases[] = {
        {"the folder", false, false, false},
        {"a document in the folder", true, false, false},
        {"the folder, cached again", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t folderId = model().addContainer(homeId(), std::string("gone-") + c.name);
        const std::uint64_t documentId = model().addDocument(folderId, {"in.txt"});
        cacheFolder(folderId);
        const auto document = c.document ? cacheDocument(documentId) : nullptr;
        auto published = std::make_shared<RecordingPublishEvents>();
        publisher().publish(c.document ? documentId : folderId, 1, 1, "", "", published);
        ASSERT_TRUE(published->reported.wait());
        ASSERT_EQ(publisher().getPublished().size(), 1u);

        cache()->removeItem(homeId(), folderId, true);
        if (c.cachedAgain) cacheFolder(folderId);
        EXPECT_EQ(publisher().getPublished().size(), c.listedAfter ? 1u : 0u);
        for (const auto& share : webShares().webShares()) {
            auto withdrawn = std::make_shared<RecordingPublishEvents>();
            publisher().unpublish(share.id, withdrawn);
            ASSERT_TRUE(withdrawn->reported.wait());
        }
    }
}

TEST_F(PublishManagerInternalTest, WithdrawingWithoutAPublicationSendsIdZero) {
    service().onRequest(RequestMatch::rest("DELETE", webSharesPath() + "/0"),
                        Reply{200, "Webshare deleted", "text/plain"});
    auto folder = cacheFolder(tripsId_);
    auto events = std::make_shared<RecordingPublishEvents>();
    folder->unpublish(events);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->log.only(), "onItemsUnpublished(0,0)");
    EXPECT_EQ(service().requestCount(RequestMatch::rest("DELETE", webSharesPath() + "/0")), 1u);
}

// The request could not tell a folder from a document it does not hold: refused before the
// call returns, and nothing is sent.
TEST_F(PublishManagerInternalTest, PublishingAnItemTheCacheDoesNotHoldIsRefusedAtOnce) {
    auto events = std::make_shared<RecordingPublishEvents>();
    publisher().publish(tripsId_, 1, 1, "", "", events);
    EXPECT_EQ(events->log.only(),
              R"(onPublishError(8,400,"Client Error","Either the object/container doesn't exist )"
              R"(or the cache has been cleared!"))");
    settle();
    EXPECT_EQ(service().requestCount(publishRequests()), 0u);
    EXPECT_TRUE(publisher().getPublished().empty());
}

TEST_F(PublishManagerInternalTest, AFaultReachesTheCallerAsAPublishError) {
    service().failWith(publishRequests(),
                       Reply{500, vt::testing::soapFault(1207, "Server", "Quota exceeded",
                                                         "Too many shares")});
    auto folder = cacheFolder(tripsId_);
    auto events = std::make_shared<RecordingPublishEvents>();
    publisher().publish(tripsId_, 1, 1, "", "", events);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->log.only(),
              R"(onPublishError(8,1207,"Quota exceeded","Too many shares"))");
    EXPECT_EQ(folder->getPublished(), nullptr);
    EXPECT_TRUE(publisher().getPublished().empty());
}

// The record is shared by everyone who holds it; its setters and the four operations without
// a service behind them send nothing.
TEST_F(PublishManagerInternalTest, APublicationsLocalChangesAreSeenByEveryHolderAndNeverSent) {
    auto folder = cacheFolder(tripsId_);
    auto events = std::make_shared<RecordingPublishEvents>();
    publisher().publish(tripsId_, 1, 1, "", "", events);
    ASSERT_TRUE(events->reported.wait());
    settle();
    const std::size_t sentBefore = service().requestCount();

    const auto publication = folder->getPublished();
    publication->setTitle("Renamed");
    publication->setDescription("new words");
    publication->setPassword("other");
    publication->setPrivacy(VTN::PublishVisibility::Invited);
    publication->setSecurity(VTN::PublishAccess::Create);
    publication->invite();
    publication->block();
    publication->getSubscribers();
    publication->getQRCode();

    for (const auto& holder : {events->lastItems().front(), publisher().getPublished().front(),
                               std::shared_ptr<VTN::Item>(folder)}) {
        const auto seen = holder->getPublished();
        EXPECT_EQ(seen, publication);
        EXPECT_EQ(seen->getTitle(), "Renamed");
        EXPECT_EQ(seen->getDescription(), "new words");
        EXPECT_EQ(seen->getPassword(), "other");
        EXPECT_EQ(seen->getPrivacy(), VTN::PublishVisibility::Invited);
        EXPECT_EQ(seen->getSecurity(), VTN::PublishAccess::Create);
    }
    settle();
    EXPECT_EQ(service().requestCount(), sentBefore);
    EXPECT_EQ(webShares().webShares().back().name, "Trips");
}

// An answer whose record is gone changes nothing; a request without a delegate still takes
// effect; a delegate that throws has its one report and leaves the manager working.
TEST_F(PublishManagerInternalTest, AnswersWithoutARecordAreDroppedAndDelegatesMayBeMissingOrThrow) {
    auto folder = cacheFolder(tripsId_);
    NIMB::WebShare unasked;
    unasked.id = 4242;
    NIMB::Folder named("Trips");
    named.id = tripsId_;
    unasked.folders.push_back(named);
    publisher().onPublishItem(987654321, 1, userId(), unasked);
    EXPECT_EQ(folder->getPublished(), nullptr);
    EXPECT_TRUE(publisher().getPublished().empty());

    publisher().publish(tripsId_, 1, 1, "", "", nullptr);
    settle();
    ASSERT_NE(folder->getPublished(), nullptr);
    EXPECT_EQ(folder->getPublished()->getPublishId(), newestShare());

    auto throwing = std::make_shared<RecordingPublishEvents>();
    throwing->throwAfterReport = true;
    folder->unpublish(throwing);
    ASSERT_TRUE(throwing->reported.wait());
    settle();
    EXPECT_EQ(throwing->log.size(), 1u);
    EXPECT_EQ(folder->getPublished(), nullptr);

    auto after = std::make_shared<RecordingPublishEvents>();
    publisher().publish(tripsId_, 1, 1, "", "", after);
    ASSERT_TRUE(after->reported.wait());
    EXPECT_EQ(publicationsOf(publisher().getPublished()),
              (std::map<std::uint64_t, std::uint64_t>{{tripsId_, newestShare()}}));
}

}  // namespace
