/*
 * Checks how favourites on the web-share service become subscriptions on cached items, through
 * listing, subscribing and withdrawing. A test typically prepares shares on the service, calls the
 * subscriber, waits for the report and then compares places that have to agree: the item's own
 * subscription and path record, the subscriber's map, and the service's favourites. A
 * subscription's id is the id of its favourite, not that of the web share, and withdrawing takes
 * that same id. carriedBy and carrying turn the actual and the expected state into the same text,
 * so one comparison covers both records.
 */
#include "internal/collaboration/SubscribeManagerInternal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Subscribe.h"
#include "internal/model/SubscribeState.h"
#include "services/WebShareServiceNetwork.h"
#include "support/Latch.h"
#include "support/RecordingWebShareDelegates.h"
#include "support/WebShareSessionFixture.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;

// What an item carries: its subscription's id and its path record, or "none".
template <class ItemT>
std::string carriedBy(const ItemT& item) {
    // For example, subscription 12 of owner 3 on a folder with path / reads "12 path 12/3//". The
    // subscription and the path record are read separately, so if one alone is missing, its half
    // reads none.
    const auto subscription = item.getSubscribe();
    const std::optional<VTN::SubscribeState> state = item.subscriptionState();
    std::string text = subscription ? std::to_string(subscription->getSubscribeId()) : "none";
    text += " path ";
    text += state ? std::to_string(state->subscribeId) + "/" +
                        std::to_string(state->subscribeOwnerId) + "/" + state->path
                  : "none";
    return text;
}

// What carriedBy says of an item carrying that subscription and a path record that names it.
std::string carrying(std::uint64_t subscribeId, std::uint64_t ownerId, const std::string& path) {
    // The one id fills both places, so an item whose path record still names an older subscription
    // does not match.
    return std::to_string(subscribeId) + " path " + std::to_string(subscribeId) + "/" +
           std::to_string(ownerId) + "/" + path;
}

class SubscribeManagerInternalTest : public WebShareSessionTest {
protected:
    // Ann's favourite of the web share, made on the service; returns its id.
    std::uint64_t favour(std::uint64_t webShareId, const std::string& name = "mine") {
        vt::testing::WebShareEndpoints::Favorite favorite;
        favorite.userId = userId();
        favorite.webShareId = webShareId;
        favorite.name = name;
        return webShares().addFavorite(favorite);
    }
    // Takes the last entry of the service's list, so at least one favourite must exist.
    std::uint64_t newestFavorite() { return webShares().favorites().back().id; }
    // Subscribes to the web share by id and waits for the one report.
    std::shared_ptr<RecordingSubscribeEvents> subscribeTo(std::uint64_t webShareId) {
        auto events = std::make_shared<RecordingSubscribeEvents>();
        subscriber().subscribe(bobId_, kBob, webShareId, "", "", "mine", events);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns something. After a timeout the calling test therefore
        // goes on.
        EXPECT_TRUE(events->reported.wait());
        return events;
    }
};

// One listing per account: a favourite of a folder, of a document, of a web share that is
// gone (it names nothing), and none at all.
struct ListingCase {
    const char* name;
    enum Kind { Folder, Document, Nothing, NoFavorites } kind;
};

// GoogleTest finds this function by its name and uses it to show the case in messages; otherwise a
// failure would print the raw bytes of the struct.
void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

class SubscriptionListingTest : public SubscribeManagerInternalTest,
                                public ::testing::WithParamInterface<ListingCase> {};

TEST_P(SubscriptionListingTest, ListsTheNamedItemWithItsSubscriptionAndPathRecord) {
    const ListingCase& c = GetParam();
    std::uint64_t itemId = 0;
    std::string itemName;
    std::string path;
    std::uint64_t webShareId = 0;
    // An itemId left at 0 means that nothing is to be listed. A folder's expected path is / alone,
    // a document's is / followed by its name.
    switch (c.kind) {
    case ListingCase::Folder:
        itemId = albumId_, itemName = "Album", path = "/";
        webShareId = shareItem(kBob, albumId_);
        break;
    case ListingCase::Document:
        itemId = photoId_, itemName = "photo.jpg", path = "/photo.jpg";
        webShareId = shareItem(kBob, photoId_, albumId_);
        break;
    case ListingCase::Nothing:
        // No web share with this id is set up, so the favourite exists but leads to no item; the
        // listing then reports an empty list rather than an error.
        webShareId = 999999;
        break;
    case ListingCase::NoFavorites:
        break;
    }
    const std::uint64_t favoriteId = c.kind == ListingCase::NoFavorites ? 0 : favour(webShareId);

    auto events = std::make_shared<RecordingSubscribeEvents>();
    subscriber().getSubscriptions(events);
    ASSERT_TRUE(events->reported.wait());
    if (itemId == 0) {
        EXPECT_EQ(events->log.only(), R"(onListMySubscriptions("[]"))");
        EXPECT_TRUE(subscriber().getSubscriptions().empty());
        return;
    }
    EXPECT_EQ(events->log.only(), "onListMySubscriptions(\"[" + std::to_string(itemId) + ":" +
                                      itemName + "]\")");
    const auto item = cache()->getItemInternal(itemId);
    ASSERT_NE(item, nullptr);
    const std::string expected = carrying(favoriteId, bobId_, path);
    // The records are read through the concrete types. A cached item of the other kind would make
    // the reference cast throw std::bad_cast and fail the test.
    if (c.kind == ListingCase::Folder) {
        EXPECT_EQ(carriedBy(dynamic_cast<VTN::ContainerInternal&>(*item)), expected);
    } else {
        EXPECT_EQ(carriedBy(dynamic_cast<VTN::ObjectInternal&>(*item)), expected);
    }
    const auto subscription = item->getSubscribe();
    EXPECT_EQ(subscription->getPublishId(), webShareId);
    EXPECT_EQ(subscription->getOwner(), bobId_);
    EXPECT_EQ(subscription->getTitle(), "mine");
    EXPECT_EQ(subscription->getDate(), webShares().favorites().back().created);
    EXPECT_EQ(subscription->getSecurity(), VTN::PublishAccess::Read);
    EXPECT_EQ(subscription->getPrivacy(), VTN::PublishVisibility::Public);
    const auto mapped = subscriber().getSubscriptions();
    ASSERT_EQ(mapped.size(), 1u);
    // The map hands out the cached item itself, not a copy, as this pointer comparison checks.
    EXPECT_EQ(mapped.front(), item);
}

// The case names become part of the test names, so they have to be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Accounts, SubscriptionListingTest,
                         ::testing::Values(ListingCase{"Folder", ListingCase::Folder},
                                           ListingCase{"Document", ListingCase::Document},
                                           ListingCase{"GoneWebShare", ListingCase::Nothing},
                                           ListingCase{"NoFavorites", ListingCase::NoFavorites}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscribeManagerInternalTest, SubscribingAttachesAndWithdrawingRemovesEverything) {
    const std::uint64_t webShareId = shareItem(kBob, albumId_, 0, "album");
    auto events = std::make_shared<RecordingSubscribeEvents>();
    subscriber().subscribe(bobId_, kBob, webShareId, "album", "", "mine", events);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->log.only(), "onItemSubscribed(\"[" + std::to_string(albumId_) + ":Album]\")");
    EXPECT_EQ(lastBody(RequestMatch::rest("POST", favoritesPath())),
              NIMB::WebShareServiceNetwork::subscribeBody(bobId_, kBob, webShareId, "album", "",
                                                          "mine"));
    const std::uint64_t favoriteId = newestFavorite();
    const auto folder = cache()->getContainerInternal(albumId_);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(carriedBy(*folder), carrying(favoriteId, bobId_, "/"));
    ASSERT_EQ(subscriber().getSubscriptions().size(), 1u);

    auto withdrawn = std::make_shared<RecordingSubscribeEvents>();
    subscriber().unsubscribe(folder->getSubscribe()->getSubscribeId(), withdrawn);
    ASSERT_TRUE(withdrawn->reported.wait());
    EXPECT_EQ(withdrawn->log.only(), "onItemUnsubscribed(" + std::to_string(favoriteId) + "," +
                                         std::to_string(albumId_) + ")");
    // The same folder object is looked at before and after, so the withdrawal has to clear the
    // cached item in place.
    EXPECT_EQ(carriedBy(*folder), "none path none");
    EXPECT_TRUE(subscriber().getSubscriptions().empty());
    EXPECT_TRUE(webShares().favorites().empty());
}

TEST_F(SubscribeManagerInternalTest, WithdrawingIdZeroIsSentAndConfirmedWithoutAnItem) {
    // The reply is scripted, so the service confirms the deletion of id 0. Zero is not taken to
    // mean "no subscription": the request goes out, and the report gives 0 for the item as well,
    // since none is found for that id.
    service().onRequest(RequestMatch::rest("DELETE", favoritesPath() + "/0"),
                        Reply{200, "Favorite deleted", "text/plain"});
    auto events = std::make_shared<RecordingSubscribeEvents>();
    subscriber().unsubscribe(0, events);
    ASSERT_TRUE(events->reported.wait());
    EXPECT_EQ(events->log.only(), "onItemUnsubscribed(0,0)");
    EXPECT_EQ(service().requestCount(RequestMatch::rest("DELETE", favoritesPath() + "/0")), 1u);
}

// The service takes one subscription per web share, so the folder is subscribed twice through
// two shares. The second subscription is the caller's latest: the folder carries it with a
// path record that names it, and the map lists the folder once, under its id.
TEST_F(SubscribeManagerInternalTest, SubscribingTwiceToOneFolderKeepsSubscriptionAndPathInStep) {
    const std::uint64_t firstShare = shareItem(kBob, albumId_, 0, "one");
    const std::uint64_t secondShare = shareItem(kBob, albumId_, 0, "two");
    subscribeTo(firstShare);
    const std::uint64_t firstFavorite = newestFavorite();
    const auto folder = cache()->getContainerInternal(albumId_);
    ASSERT_NE(folder, nullptr);
    // Kept to show that the second subscription gives the folder another record and does not
    // rewrite the first one.
    const auto earlier = folder->getSubscribe();
    subscribeTo(secondShare);
    const std::uint64_t secondFavorite = newestFavorite();
    ASSERT_NE(firstFavorite, secondFavorite);

    EXPECT_EQ(carriedBy(*folder), carrying(secondFavorite, bobId_, "/"));
    EXPECT_EQ(folder->getSubscribe()->getPublishId(), secondShare);
    EXPECT_EQ(earlier->getSubscribeId(), firstFavorite);  // a holder's copy stays as it was
    const auto mapped = subscriber().getSubscriptions();
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped.front(), folder);

    auto withdrawn = std::make_shared<RecordingSubscribeEvents>();
    // The map's entry answers to the newer id: withdrawing it empties both the folder and the map,
    // although the test never withdraws the first favourite.
    subscriber().unsubscribe(secondFavorite, withdrawn);
    ASSERT_TRUE(withdrawn->reported.wait());
    EXPECT_EQ(carriedBy(*folder), "none path none");
    EXPECT_TRUE(subscriber().getSubscriptions().empty());
}

TEST_F(SubscribeManagerInternalTest, ARefusedSubscriptionReachesTheCallerAsAnError) {
    auto events = std::make_shared<RecordingSubscribeEvents>();
    subscriber().subscribe(bobId_, kBob, 999999, "", "", "mine", events);
    ASSERT_TRUE(events->reported.wait());
    // The service's 404 reaches the caller as its one report, and the failed attempt leaves no
    // entry in the map.
    EXPECT_EQ(events->log.only(),
              R"(onSubscribeError(8,404,"No such webshare","No such webshare"))");
    EXPECT_TRUE(subscriber().getSubscriptions().empty());
}

}  // namespace
