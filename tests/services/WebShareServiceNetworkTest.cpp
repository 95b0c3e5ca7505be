/*
 * Checks the web share and favourites client in three ways: the query and body texts it builds,
 * the exact request and report of each call, and its handling of failures. The text tests call
 * static functions and need no service. The others run on a fixture that seeds a small model,
 * keeps the resulting ids, sends one call through the client and compares the recorder's one line
 * of text. Two tables drive the calls, one for normal exchanges and one for failures, and the same
 * failure tests run over every row of the second. The last tests follow the favourites listing,
 * which sends a further request for each entry before it reports.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/WebShareEndpoints.h"
#include "services/WebShareServiceNetwork.h"
#include "support/RecordingCollaborationEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using NIMB::FavoritesFilter;
using NIMB::WebShareFilter;
using NIMB::WebShareServiceNetwork;
using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;
using vt::testing::WebShareEndpoints;

// Passed with every call, and therefore the first number in each expected report.
constexpr std::uint64_t kWebShareRequest = 7;
// Bob exists only as the owner of shares; the tests never sign in as him. His id also appears in
// the expected subscribe body.
constexpr std::uint64_t kWebShareBob = 4242;

// The recorder, keeping the last favourites listing for the tests that look inside it.
class WebShareEvents : public RecordingWebShareEvents {
public:
    std::vector<NIMB::Favorite> favorites;

    void onListMyFavorites(std::uint64_t r, std::uint32_t s, std::uint64_t user,
                           std::vector<NIMB::Favorite> listed) override {
        // The base method takes the vector by value and so gets its own copy. It must be called
        // before the move, or it would log an emptied list.
        RecordingWebShareEvents::onListMyFavorites(r, s, user, listed);
        favorites = std::move(listed);
    }
};

// What SetUp seeds: Ann's folder and document, her web share of the folder, Bob's web share
// of the document (password "pw") and Ann's favourite of it.
struct WebShareIds {
    std::uint64_t user = 0;
    std::uint64_t projects = 0;
    std::uint64_t document = 0;
    std::uint64_t share = 0;
    std::uint64_t bobsShare = 0;
    // The last id given out by SetUp. Shares and favourites draw from one sequence, so the next
    // one created by a request is expected to be favorite + 1. Seeding anything after it in SetUp
    // would break those expectations.
    std::uint64_t favorite = 0;
    // The path that the client's requests start with. It is meaningful only once user has been
    // set, and it has no trailing slash, so callers add their own.
    std::string base() const { return "/v1/users/" + std::to_string(user); }
    std::string u() const { return std::to_string(user); }
};

std::string idText(std::uint64_t value) { return std::to_string(value); }

class WebShareServiceNetworkTest : public StorageServiceTest {
protected:
    // Each step needs ids from the one before: the user id needs the sign-in, the document needs
    // its folder, the shares need their items, and the favourite needs Bob's share.
    void SetUp() override {
        StorageServiceTest::SetUp();
        signIn();
        endpoints = WebShareEndpoints::attach(service(), model().shared_from_this());
        ids.user = userId();
        ids.projects = model().addContainer(homeId(), "Projects");
        vt::testing::StorageModel::NewDocument plan;
        plan.name = "plan.txt";
        ids.document = model().addDocument(ids.projects, plan);
        WebShareEndpoints::WebShare mine;
        mine.ownerId = ids.user;
        mine.ownerName = kUser;
        mine.name = "Projects share";
        mine.itemId = ids.projects;
        ids.share = endpoints->addWebShare(mine);
        WebShareEndpoints::WebShare bobs;
        bobs.ownerId = kWebShareBob;
        bobs.ownerName = "bob";
        bobs.name = "Plan";
        bobs.password = "pw";
        bobs.itemId = ids.document;
        // Set for the document share only; the share of the folder above leaves it at its default.
        bobs.folderId = ids.projects;
        ids.bobsShare = endpoints->addWebShare(bobs);
        ids.favorite = endpoints->addFavorite({0, ids.user, ids.bobsShare, "Bob's plan", "pw", 0});
    }

    // Makes a new share of the Projects folder for each call, because the service refuses a second
    // favourite of the same share. The share has no password, so the favourite carries an empty
    // one. Returns the favourite's id, not the share's.
    std::uint64_t addFavoriteOf(const std::string& name) {
        WebShareEndpoints::WebShare share;
        share.ownerId = kWebShareBob;
        share.ownerName = "bob";
        share.name = name;
        share.itemId = ids.projects;
        const std::uint64_t shareId = endpoints->addWebShare(share);
        return endpoints->addFavorite({0, ids.user, shareId, name, "", 0});
    }

    // Requests below the user's path, in the order sent.
    std::vector<RecordedRequest> sent() {
        std::vector<RecordedRequest> found;
        for (const auto& request : service().requests()) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. It keeps requests outside the user's path out of the counts and the
            // order checks.
            if (request.uri.rfind(ids.base(), 0) == 0) {
                found.push_back(request);
            }
        }
        return found;
    }
    // Joins method and address with one space, for example "GET /v1/users/5/favorites/?offset=0"
    // for user 5, so that a whole sequence can be compared as a list of strings.
    std::vector<std::string> sentUris() {
        std::vector<std::string> uris;
        for (const auto& request : sent()) {
            uris.push_back(request.method + " " + request.uri);
        }
        return uris;
    }

    std::shared_ptr<WebShareEndpoints> endpoints;
    WebShareServiceNetwork network;
    WebShareEvents events;
    // Filled by SetUp, so it may be read in test bodies but not while the tables are being built.
    WebShareIds ids;
};

// --- Request texts without a service -----------------------------------------------------

TEST(WebShareServiceNetworkTexts, VisibilityWords) {
    // Words exist for 1 to 4 only. Zero, the first value past the end and the largest 32-bit value
    // all give a null pointer, so a caller has to check before using the result as text.
    const struct {
        std::uint32_t value;
        const char* word;
    } cases[] = {{0, nullptr}, {1, "public"}, {2, "friends"}, {3, "private"},
                 {4, "invited"}, {5, nullptr}, {0xffffffffu, nullptr}};
    for (const auto& c : cases) {
        const char* word = NIMB::getVisibilityString(c.value);
        if (c.word == nullptr) {
            EXPECT_EQ(word, nullptr) << c.value;
        } else {
            // Stops the test before a null pointer reaches the string comparison.
            ASSERT_NE(word, nullptr) << c.value;
            EXPECT_STREQ(word, c.word);
        }
    }
}

TEST(WebShareServiceNetworkTexts, WebShareQueryWritesOnlyTermsThatDifferFromTheDefaults) {
    // Starts from a default filter and applies one edit, so that each row shows only what differs
    // from the defaults.
    const auto filter = [](auto edit) {
        WebShareFilter f;
        edit(f);
        return f;
    };
    // The query opens with resources=true in every row, so each later term can begin with "&". A
    // count of 100 equals the default and is left out. An enum value out of range does not drop
    // its term but leaves the value empty, as in "order=". Names are encoded byte by byte in
    // UTF-8, so "é" becomes %C3%A9.
    const struct {
        const char* name;
        WebShareFilter filter;
        const char* query;
    } cases[] = {
        {"defaults", WebShareFilter{}, "resources=true"},
        {"offset", filter([](auto& f) { f.offset = 20; }), "resources=true&offset=20"},
        {"count", filter([](auto& f) { f.count = 5; }), "resources=true&count=5"},
        {"count 100 is the default", filter([](auto& f) { f.count = 100; }), "resources=true"},
        {"desc", filter([](auto& f) { f.desc = true; }), "resources=true&desc=true"},
        {"name is percent-encoded", filter([](auto& f) { f.name = "a&b c=d/é"; }),
         "resources=true&name=a%26b%20c%3Dd%2F%C3%A9"},
        {"order name", filter([](auto& f) { f.order = WebShareFilter::Name; }), "resources=true&order=name"},
        {"order visibility", filter([](auto& f) { f.order = WebShareFilter::Visibility; }),
         "resources=true&order=visibility"},
        {"order updated", filter([](auto& f) { f.order = WebShareFilter::Updated; }), "resources=true&order=updated"},
        {"order out of range", filter([](auto& f) { f.order = static_cast<WebShareFilter::Order>(4); }),
         "resources=true&order="},
        {"visibility invited", filter([](auto& f) { f.visibility = WebShareFilter::Invited; }),
         "resources=true&visibility=invited"},
        {"visibility out of range",
         filter([](auto& f) { f.visibility = static_cast<WebShareFilter::VisibilityKind>(5); }),
         "resources=true&visibility="},
        {"all in order", filter([](auto& f) {
             // The fields are set in the reverse of the order in which they are written, so the
             // expected text shows that the order comes from the query builder.
             f.visibility = WebShareFilter::Private;
             f.order = WebShareFilter::Name;
             f.name = "x";
             f.desc = true;
             f.count = 1;
             f.offset = 2;
         }),
         "resources=true&offset=2&count=1&desc=true&name=x&order=name&visibility=private"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebShareServiceNetwork::webSharesQuery(c.filter), c.query) << c.name;
    }
}

// Unlike the share query, this one has no constant first term. The offset takes that place and is
// written even when it is 0, which lets every other term start with "&".
TEST(WebShareServiceNetworkTexts, FavoritesQueryAlwaysStartsWithTheOffset) {
    const auto filter = [](auto edit) {
        FavoritesFilter f;
        edit(f);
        return f;
    };
    // The encoder leaves an apostrophe as it is, while space, ampersand, plus and question mark
    // are escaped: "Bob's & co" becomes "Bob's%20%26%20co". The order value 7 lies outside the
    // known names and yields an empty "order=".
    const struct {
        const char* name;
        FavoritesFilter filter;
        const char* query;
    } cases[] = {
        {"defaults", FavoritesFilter{}, "offset=0"},
        {"count", filter([](auto& f) { f.count = 50; }), "offset=0&count=50"},
        {"desc false is the default", filter([](auto& f) { f.desc = false; }), "offset=0"},
        {"extended", filter([](auto& f) { f.extended = true; }), "offset=0&extended=true"},
        {"favorite name is percent-encoded", filter([](auto& f) { f.favoriteName = "Bob's & co"; }),
         "offset=0&favoritename=Bob's%20%26%20co"},
        {"sharing user name is percent-encoded", filter([](auto& f) { f.sharingUserName = "a+b?"; }),
         "offset=0&sharingusername=a%2Bb%3F"},
        {"ids", filter([](auto& f) {
             // The share id is written before the sharing user's id, and both are left out while
             // they are unset.
             f.webShareId = 9;
             f.sharingUserId = 8;
         }),
         "offset=0&webshareid=9&sharinguserid=8"},
        {"order sharingusername", filter([](auto& f) { f.order = FavoritesFilter::SharingUserName; }),
         "offset=0&order=sharingusername"},
        {"order out of range", filter([](auto& f) { f.order = static_cast<FavoritesFilter::Order>(7); }),
         "offset=0&order="},
        {"all in order", filter([](auto& f) {
             // Apart from the offset, the fields are set in the reverse of their written order, so
             // the assignment order cannot explain the result.
             f.offset = 3;
             f.order = FavoritesFilter::FavoriteName;
             f.sharingUserId = 1;
             f.webShareId = 2;
             f.sharingUserName = "s";
             f.favoriteName = "f";
             f.extended = true;
             f.desc = true;
             f.count = 4;
         }),
         "offset=3&count=4&desc=true&extended=true&favoritename=f&sharingusername=s&webshareid=2"
         "&sharinguserid=1&order=favoritename"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebShareServiceNetwork::favoritesQuery(c.filter), c.query) << c.name;
    }
}

TEST(WebShareServiceNetworkTexts, WebShareBodies) {
    // The two builders take their numbers in opposite orders: publishBody has access before
    // visibility, changeBody has visibility before access. So publishBody with 3, 4 gives
    // visibility 'invited' and access 'create', while changeBody with 3, 2 gives visibility
    // 'private' and access 'update'. Their texts are swapped too: description then password in the
    // first, password then description in the second. All are plain numbers and strings, so the
    // compiler does not catch a mix-up.
    const struct {
        const char* name;
        // Built while the table is initialised. A folder id of 0 makes publishBody write a folder
        // element; any other value makes it write a document element that carries the folder id.
        std::string body;
        const char* expected;
    } cases[] = {
        {"folder: no folder attribute",
         WebShareServiceNetwork::publishBody(0, 12, "Trip", 1, 1, "d", "p"),
         "<webshare name='Trip' password='p' description='d' visibility='public' access='read'>"
         "<folder id='12' name='Trip'/></webshare>"},
        {"document: both ids",
         WebShareServiceNetwork::publishBody(5, 12, "Trip", 3, 4, "", ""),
         "<webshare name='Trip' password='' description='' visibility='invited' access='create'>"
         "<document id='12' folder='5' name='Trip'/></webshare>"},
        {"visibility and access 0 leave both attributes out",
         WebShareServiceNetwork::publishBody(0, 1, "n", 0, 0, "", ""),
         "<webshare name='n' password='' description=''><folder id='1' name='n'/></webshare>"},
        {"visibility 5 and access 4 leave both attributes out",
         WebShareServiceNetwork::publishBody(0, 1, "n", 4, 5, "", ""),
         "<webshare name='n' password='' description=''><folder id='1' name='n'/></webshare>"},
        {"every text escaped",
         WebShareServiceNetwork::publishBody(2, 1, "a'b", 2, 2, "<&>", "\"q\""),
         "<webshare name='a&apos;b' password='&quot;q&quot;' description='&lt;&amp;&gt;' "
         "visibility='friends' access='update'><document id='1' folder='2' name='a&apos;b'/>"
         "</webshare>"},
        {"change: type always, no item",
         WebShareServiceNetwork::changeBody("n&", 3, 2, "p", "d", "t<"),
         "<webshare name='n&amp;' password='p' description='d' visibility='private' "
         "access='update' type='t&lt;'></webshare>"},
        {"change: access 0 left out", WebShareServiceNetwork::changeBody("n", 1, 0, "", "", ""),
         "<webshare name='n' password='' description='' visibility='public' type=''></webshare>"},
        {"subscribe: every attribute in order, double quotes",
         WebShareServiceNetwork::subscribeBody(4, "bob & co", 9, "Plan's", "pw", "mine"),
         "<favorite sharingUserId=\"4\" sharingUsername=\"bob &amp; co\" webShareId=\"9\" "
         "webShareName=\"Plan&apos;s\" password=\"pw\" name=\"mine\"/>"},
        {"subscribe: optional ones left out, password and name always",
         WebShareServiceNetwork::subscribeBody(0, "", 0, "", "", ""),
         "<favorite password=\"\" name=\"\"/>"},
    };
    for (const auto& c : cases) {
        // Compares the whole text, so attribute order and quote style count: single quotes for
        // share bodies, double quotes for the favourite.
        EXPECT_EQ(c.body, c.expected) << c.name;
    }
}

// --- Every request through the service ---------------------------------------------------

using WebShareSend = std::function<void(WebShareServiceNetwork&, WebShareEvents&, const WebShareIds&)>;

struct WebShareExchangeCase {
    // Also becomes part of the test name, so it must be unique and consist of letters, digits or
    // underscores.
    const char* name;
    WebShareSend send;
    // The expectations are functions because the table is built before any SetUp has run. The ids
    // exist only later and are passed in by the test.
    std::function<std::string(const WebShareIds&)> request;  // method and address
    const char* contentType;                         // nullptr: no header
    std::function<std::string(const WebShareIds&)> body;
    // The text the recorder is expected to log, with the callback's name and its arguments.
    std::function<std::string(const WebShareIds&)> report;
};

// Prints the name alone, since the std::function members have no readable form.
void PrintTo(const WebShareExchangeCase& value, std::ostream* out) { *out << value.name; }

// For the GET and DELETE rows, which must send an empty body.
const auto kNoBody = [](const WebShareIds&) { return std::string(); };

// The header follows the method: text/xml for GET, application/xml for POST and none for DELETE.
// The second number of a successful report depends on the call. It is 1 for listing shares,
// publishing, unpublishing, subscribing and unsubscribing, and 3 for reading a share, changing it,
// listing favourites and reading one.
const WebShareExchangeCase kWebShareExchanges[] = {
    {"ListMyWebShares",
     [](auto& w, auto& e, const WebShareIds& i) { w.listMyWebShares(i.user, WebShareFilter{}, &e, kWebShareRequest); },
     [](const WebShareIds& i) { return "GET " + i.base() + "/webshares/?resources=true"; }, "text/xml", kNoBody,
     [](const WebShareIds& i) { return "onListMyWebShares(7,1," + i.u() + ",[1])"; }},
    {"GetWebShareContent",
     [](auto& w, auto& e, const WebShareIds& i) { w.getWebShareContent(i.user, i.share, &e, kWebShareRequest); },
     [](const WebShareIds& i) { return "GET " + i.base() + "/webshares/" + idText(i.share); }, "text/xml", kNoBody,
     [](const WebShareIds& i) { return "onGetWebShare(7,3," + i.u() + "," + idText(i.share) + ")"; }},
    {"PublishDocument",
     [](auto& w, auto& e, const WebShareIds& i) {
         // Here 2 is the access and 1 the visibility, giving 'update' and 'public'. The text
         // "ignored" must not turn up in the body below.
         w.publishWebShare(i.user, i.projects, i.document, "Plan", 2, 1, "d", "p", "ignored", &e, kWebShareRequest);
     },
     [](const WebShareIds& i) { return "POST " + i.base() + "/webshares"; }, "application/xml",
     [](const WebShareIds& i) {
         return "<webshare name='Plan' password='p' description='d' visibility='public' "
                "access='update'><document id='" + idText(i.document) + "' folder='" + idText(i.projects) +
                "' name='Plan'/></webshare>";
     },
     [](const WebShareIds& i) { return "onPublishItem(7,1," + i.u() + "," + idText(i.favorite + 1) + ")"; }},
    {"Unpublish",
     [](auto& w, auto& e, const WebShareIds& i) { w.unpublishWebShare(i.user, i.share, &e, kWebShareRequest); },
     [](const WebShareIds& i) { return "DELETE " + i.base() + "/webshares/" + idText(i.share); }, nullptr, kNoBody,
     [](const WebShareIds& i) { return "onUnpublishItem(7,1," + i.u() + "," + idText(i.share) + ")"; }},
    {"ChangeProperties",
     [](auto& w, auto& e, const WebShareIds& i) {
         // The numbers stand the other way round from publishing: 3 is the visibility and 1 the
         // access, giving 'private' and 'read'.
         w.changeProperties(i.user, i.share, "New", 3, 1, "pw", "desc", "gallery", &e, kWebShareRequest);
     },
     [](const WebShareIds& i) { return "POST " + i.base() + "/webshares/" + idText(i.share); }, "application/xml",
     [](const WebShareIds&) {
         return std::string("<webshare name='New' password='pw' description='desc' "
                            "visibility='private' access='read' type='gallery'></webshare>");
     },
     [](const WebShareIds& i) { return "onPropertiesChanged(7,3," + i.u() + "," + idText(i.share) + ")"; }},
    {"ListMyFavorites",
     [](auto& w, auto& e, const WebShareIds& i) { w.listMyFavorites(i.user, FavoritesFilter{}, &e, kWebShareRequest); },
     [](const WebShareIds& i) { return "GET " + i.base() + "/favorites/?offset=0"; }, "text/xml", kNoBody,
     [](const WebShareIds& i) { return "onListMyFavorites(7,3," + i.u() + ",[1])"; }},
    {"GetFavorite",
     [](auto& w, auto& e, const WebShareIds& i) { w.getFavorite(i.user, i.favorite, &e, kWebShareRequest); },
     [](const WebShareIds& i) { return "GET " + i.base() + "/favorites/" + idText(i.favorite); }, "text/xml", kNoBody,
     [](const WebShareIds& i) { return "onGetFavorite(7,3," + i.u() + "," + idText(i.favorite) + ")"; }},
    {"SubscribeByNameBelowTheSharingUser",
     [](auto& w, auto& e, const WebShareIds& i) {
         // A share id of 0 is left out of the body, so the service has to find the share by its
         // owner and name. The password is right, which lets the request get as far as the check
         // for an existing favourite.
         w.subscribeToWebShare(i.user, kWebShareBob, "bob", 0, "Plan", "pw", "", &e, kWebShareRequest);
     },
     [](const WebShareIds& i) { return "POST " + i.base() + "/favorites"; }, "application/xml",
     [](const WebShareIds&) {
         return std::string("<favorite sharingUserId=\"4242\" sharingUsername=\"bob\" "
                            "webShareName=\"Plan\" password=\"pw\" name=\"\"/>");
     },
     // Ann holds a favourite of that share already; the service refuses a second one.
     [](const WebShareIds& i) {
         // 38 is the operation number for subscribing, the same as in the failure table. The
         // service's text fills both the message and the detail.
         return "onWebShareError(7,8,38,3,409,\"Already subscribed as favorite " + idText(i.favorite) +
                "\",\"Already subscribed as favorite " + idText(i.favorite) + "\")";
     }},
    {"SubscribeById",
     [](auto& w, auto& e, const WebShareIds& i) {
         // Owner id 0 and the empty owner and share names are left out, so the share id alone
         // identifies the share. Ann has no favourite of her own share yet, so this one succeeds.
         w.subscribeToWebShare(i.user, 0, "", i.share, "", "", "mine", &e, kWebShareRequest);
     },
     [](const WebShareIds& i) { return "POST " + i.base() + "/favorites"; }, "application/xml",
     [](const WebShareIds& i) {
         return "<favorite webShareId=\"" + idText(i.share) + "\" password=\"\" name=\"mine\"/>";
     },
     [](const WebShareIds& i) { return "onSubscribeToItem(7,1," + i.u() + "," + idText(i.favorite + 1) + ")"; }},
    {"Unsubscribe",
     [](auto& w, auto& e, const WebShareIds& i) { w.unsubscribeFromWebShare(i.user, i.favorite, &e, kWebShareRequest); },
     [](const WebShareIds& i) { return "DELETE " + i.base() + "/favorites/" + idText(i.favorite); }, nullptr, kNoBody,
     [](const WebShareIds& i) { return "onUnsubscribeFromItem(7,1," + i.u() + "," + idText(i.favorite) + ")"; }},
};

class WebShareExchange : public WebShareServiceNetworkTest,
                         public ::testing::WithParamInterface<WebShareExchangeCase> {};

TEST_P(WebShareExchange, SendsItsRequestAndReportsOnce) {
    // The row's function makes the call on the fixture's objects; everything after it only
    // inspects what was recorded.
    GetParam().send(network, events, ids);

    const std::vector<RecordedRequest> requests = sent();
    // Guards the front() call below, which is undefined on an empty vector.
    ASSERT_FALSE(requests.empty());
    // Only the first request is compared, because listing favourites goes on to fetch each entry.
    const RecordedRequest& first = requests.front();
    EXPECT_EQ(first.method + " " + first.uri, GetParam().request(ids));
    const auto contentType = first.header("Content-Type");
    if (GetParam().contentType == nullptr) {
        // The optional is dereferenced only when the check fails, and then it does hold a value.
        EXPECT_FALSE(contentType.has_value()) << *contentType;
    } else {
        EXPECT_EQ(contentType.value_or("<none>"), GetParam().contentType);
    }
    EXPECT_EQ(first.body, GetParam().body(ids));
    EXPECT_EQ(events.log.only(), GetParam().report(ids));
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, WebShareExchange, ::testing::ValuesIn(kWebShareExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebShareServiceNetworkTest, EncodedNameReachesTheServiceWhole) {
    WebShareEndpoints::WebShare odd;
    odd.ownerId = ids.user;
    odd.ownerName = kUser;
    // The lower-case filter "q&a" has to find this name, so the service matches part of a name and
    // ignores case. The seeded "Projects share" does not match, which leaves a count of 1.
    odd.name = "Q&A notes";
    odd.itemId = ids.projects;
    endpoints->addWebShare(odd);
    WebShareFilter filter;
    filter.name = "q&a";
    network.listMyWebShares(ids.user, filter, &events, kWebShareRequest);

    EXPECT_EQ(sentUris().front(), "GET " + ids.base() + "/webshares/?resources=true&name=q%26a");
    // Unencoded, the service would have read the name "q" and a stray term "a".
    EXPECT_EQ(events.log.only(), "onListMyWebShares(7,1," + ids.u() + ",[1])");
}

// --- Result families ---------------------------------------------------------------------

TEST_F(WebShareServiceNetworkTest, DeleteAnsweredNotFoundIsAnErrorWithTheBodyTwice) {
    // No share has id 99, so the model itself answers 404. That reply holds no fault, and its
    // plain body is used as both texts of the error.
    network.unpublishWebShare(ids.user, 99, &events, kWebShareRequest);
    EXPECT_EQ(events.log.only(), R"(onWebShareError(7,8,34,3,404,"No webshare 99","No webshare 99"))");
}

// With ids 1, 2 and 3 in the reply, the report carries 3. The scripted answer replaces the
// endpoint's own, which would hold the new share.
TEST_F(WebShareServiceNetworkTest, PublishReportsTheLastWebShareOfTheReply) {
    service().onRequest(RequestMatch::rest("POST", ids.base() + "/webshares"),
                        Reply{200, "<webshares><webshare id='1'/><webshare id='2'/>"
                                   "<webshare id='3'/></webshares>"});
    network.publishWebShare(ids.user, 0, ids.projects, "n", 1, 1, "", "", "", &events, kWebShareRequest);
    EXPECT_EQ(events.log.only(), "onPublishItem(7,1," + ids.u() + ",3)");
}

// The reply is well-formed and has status 200, but it contains no id to report. The client makes
// its own error, with code 0 and the same text twice.
TEST_F(WebShareServiceNetworkTest, PublishReplyWithoutAWebShareIsAnError) {
    service().onRequest(RequestMatch::rest("POST", ids.base() + "/webshares"),
                        Reply{200, "<webshares/>"});
    network.publishWebShare(ids.user, 0, ids.projects, "n", 1, 1, "", "", "", &events, kWebShareRequest);
    EXPECT_EQ(events.log.only(), R"(onWebShareError(7,8,33,3,0,"Got no webshares","Got no webshares"))");
}

TEST_F(WebShareServiceNetworkTest, MalformedPublishReplyIsAnnouncedAndReportedOnce) {
    // Capturing starts just before the call and ends just after it, so the comparison sees only
    // what the client prints.
    service().sendMalformed(RequestMatch::rest("POST", ids.base() + "/webshares"));
    ::testing::internal::CaptureStdout();
    network.publishWebShare(ids.user, 0, ids.projects, "n", 1, 1, "", "", "", &events, kWebShareRequest);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "NIMB::WebShareServiceNetwork::publishWebShareCallback: XMLException\n");
    // Only the start is compared, up to code 0, because the text after it depends on the parser.
    EXPECT_EQ(events.log.only().rfind("onWebShareError(7,8,33,3,0,", 0), 0u) << events.log.only();
    // A reply that cannot be read must not be asked for again, since a repeated POST could publish
    // the item twice.
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(WebShareServiceNetworkTest, SubscribeWithTheWrongPasswordIsRefused) {
    // Bob's share is protected by "pw". With the right password this call would end in 409,
    // because Ann already has a favourite of the share.
    network.subscribeToWebShare(ids.user, 0, "", ids.bobsShare, "", "guess", "x", &events, kWebShareRequest);
    // Ann's existing favourite is checked after the password.
    EXPECT_EQ(events.log.only(), R"(onWebShareError(7,8,38,3,403,"Wrong password","Wrong password"))");
}

// --- Failures, one table of every request ------------------------------------------------

struct WebShareFailingCase {
    const char* name;
    WebShareSend send;
    // The third number of the error report, which tells the receiver which call failed. The rows
    // run from 31 to 39, one number for each call.
    std::uint32_t operation;
    bool reads;  // the reply is read (a malformed one fails)
};

void PrintTo(const WebShareFailingCase& value, std::ostream* out) { *out << value.name; }

// Each row must be a call that sends a request, as the tests below check what becomes of the
// reply. The rows marked false are unpublishing, changing properties and unsubscribing, which
// succeed on the status alone.
const WebShareFailingCase kWebShareFailing[] = {
    {"ListMyWebShares",
     [](auto& w, auto& e, const WebShareIds& i) { w.listMyWebShares(i.user, WebShareFilter{}, &e, kWebShareRequest); }, 31, true},
    {"GetWebShareContent",
     [](auto& w, auto& e, const WebShareIds& i) { w.getWebShareContent(i.user, i.share, &e, kWebShareRequest); }, 32, true},
    {"Publish",
     [](auto& w, auto& e, const WebShareIds& i) {
         w.publishWebShare(i.user, 0, i.projects, "n", 1, 1, "", "", "", &e, kWebShareRequest);
     },
     33, true},
    {"Unpublish", [](auto& w, auto& e, const WebShareIds& i) { w.unpublishWebShare(i.user, i.share, &e, kWebShareRequest); },
     34, false},
    {"ChangeProperties",
     [](auto& w, auto& e, const WebShareIds& i) {
         w.changeProperties(i.user, i.share, "n", 1, 1, "", "", "", &e, kWebShareRequest);
     },
     35, false},
    {"ListMyFavorites",
     [](auto& w, auto& e, const WebShareIds& i) { w.listMyFavorites(i.user, FavoritesFilter{}, &e, kWebShareRequest); }, 36, true},
    {"GetFavorite", [](auto& w, auto& e, const WebShareIds& i) { w.getFavorite(i.user, i.favorite, &e, kWebShareRequest); },
     37, true},
    {"Subscribe",
     [](auto& w, auto& e, const WebShareIds& i) { w.subscribeToWebShare(i.user, 0, "", i.share, "", "", "", &e, kWebShareRequest); },
     38, true},
    {"Unsubscribe",
     [](auto& w, auto& e, const WebShareIds& i) { w.unsubscribeFromWebShare(i.user, i.favorite, &e, kWebShareRequest); }, 39,
     false},
};

class WebShareFailure : public WebShareServiceNetworkTest,
                        public ::testing::WithParamInterface<WebShareFailingCase> {
protected:
    void send() { GetParam().send(network, events, ids); }
    // Builds the start that all error reports of a row share. The argument may be the complete
    // remainder, for an exact comparison, or just its beginning, for a prefix check.
    std::string error(const std::string& rest) const {
        return "onWebShareError(7,8," + idText(GetParam().operation) + ",3," + rest;
    }
    void SetUp() override {
        // Must run first, because ids.base() below needs the user id that it stores.
        WebShareServiceNetworkTest::SetUp();
        match = RequestMatch::any();
        match.path = ids.base();
        // Covers every address below the user's path, so one scripted reply fits all rows whatever
        // they request.
        match.pathIsPrefix = true;
    }
    RequestMatch match;
};

// The HTTP status is 500 but the report says 503, so the fault's own code wins over the status.
// The description and the detail become the two texts, and the short word "Busy" is not passed on.
TEST_P(WebShareFailure, FaultReportsItsCodeDescriptionAndDetail) {
    service().failWith(match, Reply{500, vt::testing::soapFault(503, "Busy", "Try later", "Quota & more")});
    send();
    EXPECT_EQ(events.log.only(), error(R"(503,"Try later","Quota & more"))"));
}

// Without a reply there is no status to report, so the code is 0. Only the opening of the text is
// checked, as the rest comes from the transport.
TEST_P(WebShareFailure, TransportFailureReportsCodeZeroWithItsText) {
    service().closeConnection(match);
    send();
    EXPECT_EQ(events.log.only().rfind(error("0,\"name:"), 0), 0u) << events.log.only();
}

// The body holds no fault, so the HTTP status becomes the code and the raw body fills both texts.
// The final count shows that an error status does not lead to a second attempt.
TEST_P(WebShareFailure, ErrorStatusWithoutFaultReportsTheStatusAndTheBodyTwice) {
    // Well-formed XML: a listing must not pass this off as an empty success.
    service().failWith(match, Reply{502, "<gateway/>"});
    send();
    EXPECT_EQ(events.log.only(), error(R"(502,"<gateway/>","<gateway/>"))"));
    EXPECT_EQ(service().requestCount(match), 1u);
}

// The same broken body has two outcomes. Calls that read the reply fail with code 0, while the
// others ignore the body and report success. Output is captured and dropped because reading a bad
// reply may print a line, as publishing does.
TEST_P(WebShareFailure, MalformedReplyIsSentOnce) {
    service().sendMalformed(match);
    ::testing::internal::CaptureStdout();
    send();
    ::testing::internal::GetCapturedStdout();
    const std::string report = events.log.only();
    if (GetParam().reads) {
        EXPECT_EQ(report.rfind(error("0,"), 0), 0u) << report;
    } else {
        // Success callbacks have different names, so the row only requires that the report is not
        // an error.
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
    }
    // For the favourites listing this also shows that no entry is fetched after an unreadable
    // list.
    EXPECT_EQ(service().requestCount(match), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, WebShareFailure, ::testing::ValuesIn(kWebShareFailing),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The favourites chain ----------------------------------------------------------------

TEST_F(WebShareServiceNetworkTest, EmptyFavoritesListingReportsAtOnceWithoutFetches) {
    // The seeded favourite is called "Bob's plan", so this filter leaves an empty list. With
    // nothing to fetch, the report has to come straight from the listing's reply, or the caller
    // would never hear back.
    FavoritesFilter nothing;
    nothing.favoriteName = "no such favourite";
    network.listMyFavorites(ids.user, nothing, &events, kWebShareRequest);

    EXPECT_EQ(events.log.only(), "onListMyFavorites(7,3," + ids.u() + ",[0])");
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(WebShareServiceNetworkTest, FavoritesListingFetchesEachFavoriteInListOrder) {
    // Added after the seeded favourite, so it is expected second in the list and in the fetches.
    const std::uint64_t second = addFavoriteOf("Second");
    network.listMyFavorites(ids.user, FavoritesFilter{}, &events, kWebShareRequest);

    // One listing and then one fetch for each of the two favourites, three requests in all. The
    // comparison covers the order as well as the addresses.
    EXPECT_EQ(sentUris(), (std::vector<std::string>{
                              "GET " + ids.base() + "/favorites/?offset=0",
                              "GET " + ids.base() + "/favorites/" + idText(ids.favorite),
                              "GET " + ids.base() + "/favorites/" + idText(second)}));
    // One report for the whole chain, sent only after the last favourite has arrived.
    EXPECT_EQ(events.log.only(), "onListMyFavorites(7,3," + ids.u() + ",[2])");
    // Stops the test before the entries are indexed if the list has another length.
    ASSERT_EQ(events.favorites.size(), 2u);
    // Full records: the listing's summaries carry no web share.
    EXPECT_EQ(events.favorites[0].id, ids.favorite);
    EXPECT_EQ(events.favorites[0].webShare.id, ids.bobsShare);
    // Bob's seeded share holds the document, while the one made by addFavoriteOf() holds the
    // folder. The two counts show that each record came with its own share's content.
    EXPECT_EQ(events.favorites[0].webShare.documents.size(), 1u);
    EXPECT_EQ(events.favorites[1].id, second);
    EXPECT_EQ(events.favorites[1].webShare.folders.size(), 1u);
}

TEST_F(WebShareServiceNetworkTest, FailedFetchEndsTheListingWithOneErrorUnderItsRequestId) {
    const std::uint64_t second = addFavoriteOf("Second");
    addFavoriteOf("Third");
    // Matches the second favourite's address alone, so the listing and the first fetch still
    // succeed.
    service().failWith(RequestMatch::rest("GET", ids.base() + "/favorites/" + idText(second)),
                       Reply{500, "down", "text/plain"});
    network.listMyFavorites(ids.user, FavoritesFilter{}, &events, kWebShareRequest);

    // The operation is 37, that of the failed fetch, although the caller asked for a listing. The
    // request id is still the listing's 7, which is how the receiver can tie the error to its
    // call. The favourite already fetched is not reported.
    EXPECT_EQ(events.log.only(), R"(onWebShareError(7,8,37,3,500,"down","down"))");
    // The third favourite is never fetched.
    EXPECT_EQ(sent().size(), 3u);
}

}  // namespace
