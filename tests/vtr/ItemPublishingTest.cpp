#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "LocalService.h"
#include "internal/model/Item.h"
#include "internal/collaboration/PublishManagerInternal.h"
#include "internal/collaboration/SubscribeManagerInternal.h"
#include "services/WebShareServiceNetwork.h"
#include "support/PublicSharingFixture.h"
#include "support/RecordingPublicSharingDelegates.h"
#include "support/RecordingWebShareDelegates.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Publish.h"
#include "vtr/Subscribe.h"
#include "vtr/Vantrel.h"

namespace {

using vt::testing::RequestMatch;
using vtr::PublishAccess;
using vtr::PublishVisibility;

class ItemPublishingTest : public PublicSharingTest {
protected:
    // Ann subscribes to bob's web share of the item through the session's subscribe
    // manager; returns the subscription's id.
    std::uint64_t subscribeTo(std::uint64_t itemId, std::uint64_t folderId = 0) {
        const std::uint64_t webShareId = shareItem(kBob, itemId, folderId, "bob's");
        auto events = std::make_shared<RecordingSubscribeEvents>();
        subscriber().subscribe(bobId_, kBob, webShareId, "bob's", "", "mine", events);
        EXPECT_TRUE(events->reported.wait());
        EXPECT_EQ(events->log.size(), 1u);
        return webShares().favorites().back().id;
    }

    RequestMatch withdrawal(const std::string& base, std::uint64_t id) const {
        return RequestMatch::rest("DELETE", base + "/" + std::to_string(id));
    }
};

// Publishing makes the item a web share that the returned items and the handle itself
// show, and withdrawing it forgets it again; both ids come back. The object withdraws with a
// delegate only.
TEST_F(ItemPublishingTest, PublishedItemsCarryTheirPublicationUntilItIsWithdrawn) {
    const struct Case {
        const char* name;
        std::uint64_t id;
        std::uint64_t folderId;  // sent for a document
        std::function<vtr::delegate::PublishSuccess(vtr::Item&)> publish;
        std::function<vtr::delegate::UnPublishSuccess(vtr::Item&)> unPublish;
    } cases[] = {
        {"container", tripsId_, 0,
         [](vtr::Item& item) {
             return vtr::Vantrel::castContainer(item).publish(
                 PublishAccess::Read, PublishVisibility::Private, "holiday", "pw");
         },
         [](vtr::Item& item) { return vtr::Vantrel::castContainer(item).unPublish(); }},
        {"object", notesId_, homeId(),
         [](vtr::Item& item) {
             return vtr::Vantrel::castObject(item).publish(
                 PublishAccess::Read, PublishVisibility::Private, "holiday", "pw");
         },
         [](vtr::Item& item) {
             auto recorder = std::make_shared<RecordingUnPublish>();
             vtr::Vantrel::castObject(item).unPublish(recorder);
             EXPECT_TRUE(recorder->reported.wait());
             EXPECT_EQ(recorder->reports(), 1);
             return recorder->value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtr::Item item = c.folderId == 0 ? vtr::Item(container(c.id)) : vtr::Item(object(c.id));
        ASSERT_FALSE(item.hasPublished());

        const vtr::delegate::PublishSuccess published = c.publish(item);
        ASSERT_EQ(published.items.size(), 1u);
        EXPECT_EQ(published.items[0].id(), c.id);
        EXPECT_TRUE(published.items[0].hasPublished());
        EXPECT_TRUE(item.hasPublished());
        EXPECT_EQ(lastBody(publishRequests()),
                  NIMB::WebShareServiceNetwork::publishBody(c.folderId, c.id, item.name(), 1, 3,
                                                            "holiday", "pw"));
        const std::uint64_t publishId = webShares().webShares().back().id;

        const vtr::delegate::UnPublishSuccess withdrawn = c.unPublish(item);
        EXPECT_TRUE(withdrawn);
        EXPECT_EQ(withdrawn.publishId, publishId);
        EXPECT_EQ(withdrawn.itemId, c.id);
        EXPECT_FALSE(item.hasPublished());
        EXPECT_TRUE(webShares().webShares().empty());
    }
}

// An item shows one publication: publishing it again withdraws the one it showed once the new
// one is made, so that what the session shows is what the service publishes and a withdrawal
// leaves the item unpublished there too.
TEST_F(ItemPublishingTest, APublicationReplacesTheOneItsItemShowed) {
    const struct Case {
        const char* name;
        std::uint64_t id;
        bool container;
    } cases[] = {
        {"container", tripsId_, true},
        {"object", notesId_, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtr::Item item = c.container ? vtr::Item(container(c.id)) : vtr::Item(object(c.id));
        const auto publish = [&](const std::string& description) {
            return c.container ? vtr::Vantrel::castContainer(item).publish(
                                     PublishAccess::Read, PublishVisibility::Public, description, "")
                               : vtr::Vantrel::castObject(item).publish(
                                     PublishAccess::Read, PublishVisibility::Public, description, "");
        };
        publish("first");
        const vtr::delegate::PublishSuccess second = publish("second");
        ASSERT_EQ(second.items.size(), 1u);
        const auto held = webShares().webShares();
        ASSERT_EQ(held.size(), 1u) << "the service publishes the item once";
        EXPECT_EQ(held[0].description, "second");
        EXPECT_EQ(item.getPublished().getPublishId(), held[0].id);
        const auto listed = publisher().getPublished();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]->id(), c.id);

        auto withdrawn = std::make_shared<RecordingUnPublish>();
        c.container ? vtr::Vantrel::castContainer(item).unPublish(withdrawn)
                    : vtr::Vantrel::castObject(item).unPublish(withdrawn);
        ASSERT_TRUE(withdrawn->reported.wait());
        EXPECT_EQ(withdrawn->value().publishId, held[0].id);
        EXPECT_FALSE(item.hasPublished());
        EXPECT_TRUE(webShares().webShares().empty());
    }
}

// Access and visibility reach the request as the numbers they are: a value outside the
// named ones leaves its attribute out rather than being mapped to another.
TEST_F(ItemPublishingTest, AccessAndVisibilityArePassedOnUnchanged) {
    const struct Case {
        const char* name;
        std::uint32_t access;
        std::uint32_t visibility;
    } cases[] = {
        {"named", 3, 4},
        {"outside the named values", 7, 0},
    };
    vtr::Container trips = container(tripsId_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtr::Container::PublishError error;
        const auto published =
            trips.publish(static_cast<PublishAccess>(c.access),
                          static_cast<PublishVisibility>(c.visibility), "d", "", error);
        ASSERT_TRUE(published) << error;
        EXPECT_EQ(lastBody(publishRequests()),
                  NIMB::WebShareServiceNetwork::publishBody(0, tripsId_, "Trips", c.access,
                                                            c.visibility, "d", ""));
        ASSERT_TRUE(trips.unPublish());
    }
}

// Without a publication the withdrawal still goes out, for id 0, and reports what the
// service answers; every form reports the service's refusal.
TEST_F(ItemPublishingTest, WithdrawingWhatWasNeverPublishedSendsIdZero) {
    vtr::Container trips = container(tripsId_);
    const RequestMatch zero = withdrawal(webSharesPath(), 0);

    vtr::Container::UnPublishError error;
    EXPECT_FALSE(trips.unPublish(error));
    EXPECT_EQ(error.error.errorCode, 404u);
    EXPECT_THROW(trips.unPublish(), vtr::delegate::UnPublishDelegate::Exception);
    auto recorder = std::make_shared<RecordingUnPublish>();
    object(notesId_).unPublish(recorder);
    ASSERT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->error().errorCode, 404u);
    EXPECT_EQ(service().requestCount(zero), 3u);

    // A service that takes id 0 answers with no item.
    service().onRequest(zero, vt::testing::Reply{200, "Webshare deleted", "text/plain"});
    const vtr::delegate::UnPublishSuccess answered = trips.unPublish();
    EXPECT_EQ(answered.publishId, 0u);
    EXPECT_EQ(answered.itemId, 0u);
}

// Cancelling the subscription an item came in by returns both ids and leaves the item
// without it; an item without one sends id 0.
TEST_F(ItemPublishingTest, UnsubscribingASubscribedItemReturnsBothIds) {
    const std::uint64_t albumSubscription = subscribeTo(albumId_);
    vtr::Container album = container(albumId_);
    ASSERT_TRUE(album.hasSubscribe());
    const vtr::delegate::UnSubscribeSuccess albumGone = album.unSubscribe();
    EXPECT_EQ(albumGone.subscribeId, albumSubscription);
    EXPECT_EQ(albumGone.itemId, albumId_);
    EXPECT_FALSE(album.hasSubscribe());

    const std::uint64_t photoSubscription = subscribeTo(photoId_, albumId_);
    vtr::Object photo = object(photoId_);
    ASSERT_TRUE(photo.hasSubscribe());
    auto recorder = std::make_shared<RecordingUnSubscribe>();
    photo.unSubscribe(recorder);
    ASSERT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->value().subscribeId, photoSubscription);
    EXPECT_EQ(recorder->value().itemId, photoId_);
    EXPECT_FALSE(photo.hasSubscribe());
    EXPECT_TRUE(webShares().favorites().empty());

    vtr::Container::UnSubscribeError error;
    EXPECT_FALSE(container(tripsId_).unSubscribe(error));
    EXPECT_EQ(error.error.errorCode, 404u);
    EXPECT_EQ(service().requestCount(withdrawal(favoritesPath(), 0)), 1u);
    settle();
    EXPECT_EQ(recorder->reports(), 1);
}

// A failure names the item as it is named when the failure is written, not when the call
// was made; an object's sentence names it between its quotes.
TEST_F(ItemPublishingTest, FailuresNameTheItemAsItIsNamedWhenWritten) {
    service().failWith(RequestMatch::rest("POST", webSharesPath()),
                       vt::testing::Reply{500, "down", "text/plain"});
    const auto tripsPeer = cacheFolder(tripsId_);
    const auto notesPeer = cacheDocument(notesId_);
    auto ofTrips = std::make_shared<RecordingPublish>();
    auto ofNotes = std::make_shared<RecordingPublish>();
    vtr::Container(tripsPeer).publish(PublishAccess::Update, PublishVisibility::Friends, "d",
                                      "pw", ofTrips);
    vtr::Object(notesPeer).publish(PublishAccess::Update, PublishVisibility::Friends, "d", "pw",
                                   ofNotes);
    ASSERT_TRUE(ofTrips->reported.wait());
    ASSERT_TRUE(ofNotes->reported.wait());
    EXPECT_EQ(ofTrips->error().errorCode, 500u);

    tripsPeer->name("Journeys");
    notesPeer->name("minutes.txt");
    EXPECT_EQ(ofTrips->sentence(), "Failed to publish security=2, privacy=2, description=\"d\" "
                                   "for container 'Journeys(" + std::to_string(tripsId_) + ")'");
    EXPECT_EQ(ofNotes->sentence(),
              "Failed to Publish object =\"minutes.txt(" + std::to_string(notesId_) + ")\"");
}

}  // namespace
