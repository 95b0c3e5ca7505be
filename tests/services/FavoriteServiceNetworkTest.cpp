/*
 * Drives the favourites loader against a service double backed by an in-memory storage model.
 * Setup builds a small tree owned by one user, publishes it as a web share and subscribes the
 * signed-in user to it. Each fixture test then hands load() or search() a filter and a recorder,
 * and reads the recorded report as soon as the call returns, so the loader has to report before
 * returning. The request log shows what was sent. The failure tests first script a reply for the
 * listing request, which replaces the one the model would give.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/FavoriteEndpoints.h"
#include "model/WebShareEndpoints.h"
#include "services/FavoriteServiceNetwork.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;

// Bob publishes his folder "Shared"; Ann (the fixture's signed-in user) subscribes to it.
class FavoriteServiceNetworkTest : public StorageServiceTest {
protected:
    // Ids flow downwards: the user gives the home folder, that gives the shared folder, the
    // share's id goes into the favorite, and the favorite's id into the filters. The shared folder
    // ends up with two folders and one document directly inside it, which is where the expected
    // total of 3 comes from.
    void SetUp() override {
        StorageServiceTest::SetUp();
        bobId = model().addUser(kTenant, "bob", "pw");
        shared = model().addContainer(model().user("bob")->homeFolderId, "Shared");
        trip = model().addContainer(shared, "Trip Photos");
        // The name holds characters that would end or split a URI if sent bare, for the path test
        // below.
        model().addContainer(shared, "Q&A #1?");
        model().addDocument(shared, {"notes.txt", "text/plain", 12, {}});
        model().addDocument(trip, {"beach.jpg", "image/jpeg", 2048, {}});

        // Both endpoint sets get the same model, so they answer from the one tree built above.
        auto storage = model().shared_from_this();
        webShares = vt::testing::WebShareEndpoints::attach(service(), storage);
        favorites = vt::testing::FavoriteEndpoints::attach(service(), storage, webShares);
        vt::testing::WebShareEndpoints::WebShare share;
        share.ownerId = bobId;
        share.ownerName = "bob";
        share.name = "Bob's things";
        share.itemId = shared;
        const auto shareId = webShares->addWebShare(share);
        vt::testing::WebShareEndpoints::Favorite favorite;
        favorite.userId = userId();
        favorite.webShareId = shareId;
        favorite.name = "From Bob";
        favoriteId = webShares->addFavorite(favorite);
        // Setup must leave the request log empty: later tests take the first logged request as the
        // loader's own, or expect none at all.
        signIn();
    }

    // The publisher's id travels in the filter, while the subscriber's is passed to load()
    // separately. An empty path means the shared folder itself.
    NIMB::ItemFilter filterFor(std::string path, std::uint32_t count = 50,
                               std::uint32_t offset = 0) {
        NIMB::ItemFilter filter;
        filter.subscribeId = favoriteId;
        filter.subscribeOwnerId = bobId;
        filter.subscribePath = std::move(path);
        filter.count = count;
        filter.offset = offset;
        return filter;
    }

    // The caller passes the path already encoded, so the expectation does not lean on the loader's
    // own encoder. With user 7 and favorite 3, "/Trip%20Photos" gives
    // "/v1/users/7/favorites/3/webshare/Trip%20Photos?...". The path needs its own leading slash,
    // since none is added here.
    std::string listingUri(const std::string& encodedPath, const std::string& paging) const {
        return "/v1/users/" + std::to_string(userId()) + "/favorites/" +
               std::to_string(favoriteId) + "/webshare" + encodedPath + "?" + paging;
    }

    // Matching by prefix lets one matcher cover the listing whatever the ids and folder path are.
    RequestMatch listing() const {
        RequestMatch match = RequestMatch::rest("GET", "/v1/users/");
        match.pathIsPrefix = true;
        return match;
    }

    std::uint64_t bobId = 0;
    std::uint64_t shared = 0;
    std::uint64_t trip = 0;
    std::uint64_t favoriteId = 0;
    std::shared_ptr<vt::testing::WebShareEndpoints> webShares;
    std::shared_ptr<vt::testing::FavoriteEndpoints> favorites;
    NIMB::FavoriteServiceNetwork loader;
    RecordingItemEvents events;
};

TEST_F(FavoriteServiceNetworkTest, ListsTheSharedFolderAsThePublisherOwnsIt) {
    loader.load(userId(), filterFor(""), &events, 5);

    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderDocumentsLoaded");
    EXPECT_EQ(report.requestId, 5u);
    ASSERT_EQ(report.folders.size(), 2u);
    // "Trip Photos" was created first, so this order is by name and not by creation.
    EXPECT_EQ(report.folders[0].name, "Q&A #1?");
    EXPECT_EQ(report.folders[1].name, "Trip Photos");
    EXPECT_EQ(report.folders[1].id, trip);
    ASSERT_EQ(report.documents.size(), 1u);
    EXPECT_EQ(report.documents[0].name, "notes.txt");
    // Items belong to the publisher, not to the signed-in user whose id was passed to load().
    for (const auto& folder : report.folders) {
        EXPECT_EQ(folder.ownerId, bobId);
    }
    EXPECT_EQ(report.documents[0].ownerId, bobId);
    // The total counts folders and documents together, 2 + 1, while the page size is the count
    // asked for and not the number of items returned.
    EXPECT_EQ(report.total, 3u);
    EXPECT_EQ(report.itemsPerPage, 50u);
    EXPECT_EQ(sent().at(0).uri, listingUri("", "count=50&offset=0"));
}

TEST_F(FavoriteServiceNetworkTest, PathFollowsWebshareEncodedAndReachesTheFolder) {
    struct Case {
        std::string path;
        std::string sentPath;
        std::string listed;  // the one folder or document found there
    };
    // Blanks are encoded as in any address; "?", "#" and "&" too, so that they stay in the path.
    const Case cases[] = {
        {"/Trip Photos", "/Trip%20Photos", "beach.jpg"},
        {"/Q&A #1?", "/Q%26A%20%231%3F", ""},
    };
    for (const Case& c : cases) {
        // Clearing the log per case keeps the size check below to this case's single request.
        service().clearLog();
        RecordingItemEvents caseEvents;
        // Offset 100 lies past the contents of both folders; an empty page must still be reported
        // as loaded, not as an error.
        loader.load(userId(), filterFor(c.path, 50, 100), &caseEvents, 5);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].uri, listingUri(c.sentPath, "count=50&offset=100"));
        const auto report = caseEvents.only();
        EXPECT_EQ(report.name, "onFolderDocumentsLoaded") << c.path << ": " << report.reason;
    }
    // The page at offset 0 of the trip folder holds its one photo.
    RecordingItemEvents tripEvents;
    loader.load(userId(), filterFor("/Trip Photos"), &tripEvents, 5);
    ASSERT_EQ(tripEvents.only().documents.size(), 1u);
    EXPECT_EQ(tripEvents.only().documents[0].name, "beach.jpg");
}

TEST(FavoriteServiceNetworkPath, EncodesLikeAnAddressAndKeepsTheQueryCharactersInside) {
    EXPECT_EQ(NIMB::FavoriteServiceNetwork::encodedPath(""), "");
    EXPECT_EQ(NIMB::FavoriteServiceNetwork::encodedPath("/a b/c,d"), "/a%20b/c,d");
    EXPECT_EQ(NIMB::FavoriteServiceNetwork::encodedPath("/x?y#z&w"), "/x%3Fy%23z%26w");
    // The percent sign is escaped too, otherwise a literal one in a name would read as the start
    // of an escape.
    EXPECT_EQ(NIMB::FavoriteServiceNetwork::encodedPath("/100%"), "/100%25");
    // The two UTF-8 bytes of one accented letter are escaped one by one, in upper-case hex.
    EXPECT_EQ(NIMB::FavoriteServiceNetwork::encodedPath("/\xC3\xA9"), "/%C3%A9");
}

// One scripted reply and the error it must turn into. The name becomes part of the test's name, so
// it must be unique and hold just letters, digits or underscores.
struct FavoriteErrorCase {
    const char* name;
    Reply reply;
    std::uint32_t code;
    std::string reason;
    std::string message;
};

// GoogleTest finds this by argument type; without it, a case would be printed as raw bytes.
void PrintTo(const FavoriteErrorCase& c, std::ostream* out) { *out << c.name; }

class FavoriteErrorTest : public FavoriteServiceNetworkTest,
                          public ::testing::WithParamInterface<FavoriteErrorCase> {};

TEST_P(FavoriteErrorTest, EndsInOneLoadErrorWithTheFilter) {
    service().failWith(listing(), GetParam().reply);
    loader.load(userId(), filterFor("/Trip Photos"), &events, 5);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.requestId, 5u);
    EXPECT_EQ(report.operation, 10u);
    EXPECT_EQ(report.filter.subscribeId, favoriteId);
    // The filter comes back with the path as the caller wrote it, not in its encoded form.
    EXPECT_EQ(report.filter.subscribePath, "/Trip Photos");
    EXPECT_EQ(report.code, GetParam().code);
    EXPECT_EQ(report.reason, GetParam().reason);
    EXPECT_EQ(report.message, GetParam().message);
    // A failed listing is not sent again.
    EXPECT_EQ(service().requestCount(listing()), 1u);
}

// Well-formed XML whose date cannot be read, so the failure arises in reading the entry and not in
// parsing the document.
const std::string kBadDateFeed =
    "<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\"><atom:entry><atom:title>x</atom:title>"
    "<atom:published>yesterday</atom:published></atom:entry></atom:feed>";

const FavoriteErrorCase kFavoriteErrorCases[] = {
    {"Fault", Reply{403, vt::testing::soapFault(403, "Denied", "No access", "not subscribed")}, 403,
     "No access", "not subscribed"},
    // Not XML: the reply comes back whole, with the status.
    {"NotXml", Reply{200, "<atom:feed", "text/plain"}, 200, "<atom:feed", "<atom:feed"},
    {"ErrorPage", Reply{502, "<html><body>Bad gateway</body></html>", "text/html"}, 502,
     "HTTP status 502", "<html><body>Bad gateway</body></html>"},
};

INSTANTIATE_TEST_SUITE_P(Replies, FavoriteErrorTest, ::testing::ValuesIn(kFavoriteErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FavoriteServiceNetworkTest, UnreadableEntryIsCodeZeroWithTheReadersText) {
    service().failWith(listing(), Reply{200, kBadDateFeed});
    loader.load(userId(), filterFor(""), &events, 5);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    // The HTTP status was 200, yet the code is 0: the error comes from reading the entry, not from
    // the service.
    EXPECT_EQ(report.code, 0u);
    EXPECT_FALSE(report.reason.empty());
    EXPECT_EQ(report.reason, report.message);
}

TEST_F(FavoriteServiceNetworkTest, FeedWithoutTotalsReportsZeros) {
    // failWith() merely substitutes the reply; here it is a good feed that lacks the paging
    // elements.
    service().failWith(listing(), Reply{200, "<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\">"
                                             "<atom:entry><atom:title>a</atom:title></atom:entry>"
                                             "</atom:feed>"});
    loader.load(userId(), filterFor(""), &events, 5);
    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderDocumentsLoaded");
    EXPECT_EQ(report.documents.size(), 1u);
    // One document is listed and the total is still 0, so totals are taken from the feed and never
    // made up by counting entries.
    EXPECT_EQ(report.total, 0u);
    EXPECT_EQ(report.startIndex, 0u);
    EXPECT_EQ(report.itemsPerPage, 0u);
}

TEST_F(FavoriteServiceNetworkTest, TransportFailureIsCodeZeroWithTheExceptionsNameAndMessage) {
    service().sendRaw(listing(), vt::testing::kGarbledHead);
    loader.load(userId(), filterFor(""), &events, 5);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.operation, 10u);
    // The folder loader's tests expect code 9000 for this same garbled reply; here it is 0, and
    // the cause shows in the reason and message.
    EXPECT_EQ(report.code, 0u);
    EXPECT_EQ(report.reason, vt::testing::kGarbledHeadName);
    EXPECT_EQ(report.message, vt::testing::kGarbledHeadMessage);
}

// The refusal arrives through the delegate like a failed load, and its code 400 is made locally,
// as no request goes out.
TEST_F(FavoriteServiceNetworkTest, SearchSendsNothingAndRefuses) {
    loader.search(userId(), filterFor(""), &events, 5);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.operation, 10u);
    EXPECT_EQ(report.code, 400u);
    EXPECT_EQ(report.reason, "search() not yet implemented");
    EXPECT_EQ(report.message, "search() not yet implemented");
    EXPECT_TRUE(sent().empty());
}

}  // namespace
