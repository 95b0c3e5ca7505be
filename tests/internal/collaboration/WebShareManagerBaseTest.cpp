#include "internal/collaboration/WebShareManagerBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/model/Publish.h"
#include "internal/collaboration/PublishManagerInternal.h"
#include "internal/model/Subscribe.h"
#include "internal/collaboration/SubscribeManagerInternal.h"
#include "internal/model/SubscribeState.h"
#include "internal/session/Vantrel.h"
#include "support/Latch.h"
#include "support/RecordingWebShareDelegates.h"
#include "support/WebShareSessionFixture.h"

namespace {

using vt::testing::RequestMatch;

// Threads that run `read` over and over until the object ends, then are joined.
class Readers {
public:
    Readers(int count, const std::function<void()>& read) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, read] {
                while (!done_.load()) {
                    read();
                }
            });
        }
    }
    ~Readers() {
        done_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }

private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

class WebShareManagerBaseTest : public WebShareSessionTest {};

// Answers on the operation threads replace a folder's publication, its subscription and its
// path record while other threads read them and change the publication's fields (run under
// the thread sanitizer). Afterwards each item is listed once, under the record it carries, and
// the path record names the subscription the folder carries.
TEST_F(WebShareManagerBaseTest, ReadersMeetWholeRecordsWhileAnswersReplaceThem) {
    constexpr int kPublications = 12;
    constexpr int kSubscriptions = 8;
    const auto trips = cacheFolder(tripsId_);
    const auto album = cacheFolder(albumId_);
    std::vector<std::uint64_t> shares;
    for (int i = 0; i < kSubscriptions; ++i) {
        shares.push_back(shareItem(kBob, albumId_, 0, "share " + std::to_string(i)));
    }
    auto published = std::make_shared<RecordingPublishEvents>(kPublications);
    auto subscribed = std::make_shared<RecordingSubscribeEvents>(kSubscriptions);
    {
        Readers publications(2, [&] {
            if (const auto publication = trips->getPublished()) {
                publication->setTitle(publication->getTitle() + ".");
                (void)publication->getPublishId();
            }
            for (const auto& item : publisher().getPublished()) {
                (void)item->getPublished();
            }
        });
        Readers subscriptions(2, [&] {
            const auto subscription = album->getSubscribe();
            const std::optional<VTN::SubscribeState> state = album->subscriptionState();
            if (subscription && state) {
                (void)(subscription->getSubscribeId() + state->subscribeId + state->path.size());
            }
            (void)subscriber().getSubscriptions();
        });
        for (int i = 0; i < kPublications; ++i) {
            publisher().publish(tripsId_, 1, 1, "", "", published);
        }
        for (const std::uint64_t share : shares) {
            subscriber().subscribe(bobId_, kBob, share, "", "", "mine", subscribed);
        }
        ASSERT_TRUE(published->reported.wait());
        ASSERT_TRUE(subscribed->reported.wait());
    }
    EXPECT_EQ(published->log.size(), static_cast<std::size_t>(kPublications));
    EXPECT_EQ(subscribed->log.size(), static_cast<std::size_t>(kSubscriptions));

    const auto listed = publisher().getPublished();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front(), trips);
    ASSERT_NE(trips->getPublished(), nullptr);
    const auto subscribedItems = subscriber().getSubscriptions();
    ASSERT_EQ(subscribedItems.size(), 1u);
    EXPECT_EQ(subscribedItems.front(), album);
    const auto subscription = album->getSubscribe();
    const auto state = album->subscriptionState();
    ASSERT_TRUE(subscription && state);
    EXPECT_EQ(state->subscribeId, subscription->getSubscribeId());
    EXPECT_EQ(state->subscribeOwnerId, bobId_);

    // The map's key is the carried record's id: withdrawing that id empties both.
    auto withdrawn = std::make_shared<RecordingPublishEvents>();
    trips->unpublish(withdrawn);
    ASSERT_TRUE(withdrawn->reported.wait());
    EXPECT_TRUE(publisher().getPublished().empty());
    auto unsubscribed = std::make_shared<RecordingSubscribeEvents>();
    subscriber().unsubscribe(subscription->getSubscribeId(), unsubscribed);
    ASSERT_TRUE(unsubscribed->reported.wait());
    EXPECT_TRUE(subscriber().getSubscriptions().empty());
}

// A session ends while the service holds its log-in listing and two listings of the caller:
// each caller's request is answered once, "Session has ended", and the replies that arrive
// afterwards reach neither the deleted managers nor the freed cache (run under the address
// sanitizer).
TEST_F(WebShareManagerBaseTest, ASessionEndingWithItsListingsHeldAnswersOnceAndDropsTheReplies) {
    settle();
    shareItem(kUser, tripsId_);
    const std::uint64_t albumShare = shareItem(kBob, albumId_);
    vt::testing::WebShareEndpoints::Favorite favorite;
    favorite.userId = userId();
    favorite.webShareId = albumShare;
    webShares().addFavorite(favorite);
    auto webShareListings = service().hold(RequestMatch::rest("GET", webSharesPath() + "/"));
    auto favoriteListings = service().hold(RequestMatch::rest("GET", favoritesPath() + "/"));
    auto published = std::make_shared<RecordingPublishEvents>();
    auto subscribed = std::make_shared<RecordingSubscribeEvents>();
    {
        std::shared_ptr<VTN::Vantrel> ending = logInAgain();
        ASSERT_TRUE(webShareListings->waitForHeld(1, Latch::kGenerousTimeout));
        dynamic_cast<VTN::PublishManagerInternal&>(*ending->publishManager())
            .getPublishedInternal(published, true);
        dynamic_cast<VTN::SubscribeManagerInternal&>(*ending->subscribeManager())
            .getSubscriptions(subscribed);
        ASSERT_TRUE(webShareListings->waitForHeld(2, Latch::kGenerousTimeout));
        ASSERT_TRUE(favoriteListings->waitForHeld(1, Latch::kGenerousTimeout));
    }
    EXPECT_EQ(published->log.only(), R"(onPublishError(8,400,"Client Error","Session has ended"))");
    EXPECT_EQ(subscribed->log.only(),
              R"(onSubscribeError(8,400,"Client Error","Session has ended"))");

    webShareListings->release();
    favoriteListings->release();
    settle();
    EXPECT_EQ(published->log.size(), 1u);
    EXPECT_EQ(subscribed->log.size(), 1u);
    // The session that lives on is untouched by the other one's replies.
    EXPECT_TRUE(publisher().getPublished().empty());
    EXPECT_TRUE(subscriber().getSubscriptions().empty());
}

}  // namespace
