/*
 * Runs the tag loader against an in-process storage service and checks both the requests it sends
 * and the single report it hands back. The fixture attaches tag endpoints to the service and signs
 * a user in. A test then either tags items in the model or scripts a raw reply, calls load() or
 * search(), and reads the outcome from a recorder. A readable listing ends in onKeyValuesLoaded,
 * and everything else ends in onItemError. Reports are read right after the call with no waiting,
 * so the tests rely on the loader having finished when it returns.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceContract.h"
#include "model/TagEndpoints.h"
#include "records/ItemType.h"
#include "services/TagServiceNetwork.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;

class TagServiceNetworkTest : public StorageServiceTest {
protected:
    // The base SetUp has to run first, because attach() is given the service and model that the
    // base fixture provides. Signing in comes before any test body, since each load passes
    // userId().
    void SetUp() override {
        StorageServiceTest::SetUp();
        tags = vt::testing::TagEndpoints::attach(service(), model().shared_from_this());
        signIn();
    }

    // The query is stored as plain text; percent-encoding is the loader's work. The container id
    // becomes the only entry of dataIds, and the default count of 50 is what the first test
    // expects back as itemsPerPage.
    NIMB::ItemFilter filterFor(std::uint64_t container, std::string query,
                               std::uint32_t count = 50, std::uint32_t offset = 0) {
        NIMB::ItemFilter filter;
        filter.dataIds = {container};
        filter.query = std::move(query);
        filter.count = count;
        filter.offset = offset;
        return filter;
    }

    // Matches by prefix because the container id and the query follow "/v1/tags/". The same match
    // serves to script a reply and to count how often the listing was requested.
    RequestMatch listing() const {
        RequestMatch match = RequestMatch::rest("GET", "/v1/tags/");
        match.pathIsPrefix = true;
        return match;
    }

    // Reads the fixture's own recorder, so it suits only tests that pass &events with request id
    // 9. An empty message means the text is not compared.
    void expectError(std::uint32_t code, const std::string& reason, const std::string& message) {
        const auto report = events.only();
        EXPECT_EQ(report.name, "onItemError");
        EXPECT_EQ(report.requestId, 9u);
        EXPECT_EQ(report.itemType, NIMB::ItemType::Tag);
        EXPECT_EQ(report.operation, 7u);
        EXPECT_EQ(report.state, 3u);
        EXPECT_EQ(report.code, code);
        EXPECT_EQ(report.reason, reason);
        if (!message.empty()) {  // a reader's complaint is the parser's own wording
            EXPECT_EQ(report.message, message);
        }
    }

    std::shared_ptr<vt::testing::TagEndpoints> tags;
    NIMB::TagServiceNetwork loader;
    // Tests that read a report for each table row make a recorder per row instead, so that reports
    // of different rows do not mix.
    RecordingItemEvents events;
};

// The expression is an alternative: Sky matches colour:blue and Cube matches by merely having the
// key shape. Rose is red and has no shape, so it drops out. Elsewhere has a shape but lies in the
// library folder, outside the home container. Cube sits in Albums, which shows that the listing
// reaches into subfolders.
TEST_F(TagServiceNetworkTest, ListsTheTaggedItemsBelowTheContainer) {
    const auto albums = model().addContainer(homeId(), "Albums");
    tags->tagItem(homeId(), "Sky", {{"colour", "blue"}});
    tags->tagItem(albums, "Cube", {{"shape", "square"}, {"colour", "red"}});
    tags->tagItem(homeId(), "Rose", {{"colour", "red"}});
    tags->tagItem(model().user(kUser)->libraryFolderId, "Elsewhere", {{"shape", "round"}});

    loader.load(userId(), filterFor(homeId(), "colour:blue|shape"), &events, 9);

    const auto report = events.only();
    ASSERT_EQ(report.name, "onKeyValuesLoaded");
    EXPECT_EQ(report.requestId, 9u);
    ASSERT_EQ(report.tags.size(), 2u);
    EXPECT_EQ(report.tags[0].name, "Sky");
    EXPECT_EQ(report.tags[1].name, "Cube");
    EXPECT_EQ(report.tags[1].keyValues().size(), 2u);
    EXPECT_EQ(report.tags[1].keyValues().at("shape").first, "square");
    EXPECT_EQ(report.total, 2u);
    EXPECT_EQ(report.itemsPerPage, 50u);
}

TEST_F(TagServiceNetworkTest, AddressCarriesOnlyContainerQueryAndPaging) {
    struct Case {
        std::string query;
        std::string sentQuery;  // as it appears after "?tag="
    };
    // The expression is one query value: everything that would end it or the address is
    // percent-encoded, and the service reads it back decoded.
    const Case cases[] = {
        {"colour:blue|shape", "colour%3Ablue%7Cshape"},
        {"", ""},
        {"a&b #c", "a%26b%20%23c"},
    };
    for (const Case& c : cases) {
        // Drops the requests of the rows before, so that exactly one remains to be checked.
        service().clearLog();
        NIMB::ItemFilter filter = filterFor(homeId(), c.query, 50, 100);
        // Labels and sort order are set only to show that they leave no trace in the address.
        filter.tagLabels["ignored"] = "label";
        filter.order("updated");
        loader.load(userId(), filter, &events, 9);
        const auto requests = sent();
        ASSERT_EQ(requests.size(), 1u) << c.query;
        EXPECT_EQ(requests[0].method, "GET");
        // The tag term is written even for an empty query, giving "?tag=&count=50&offset=100".
        EXPECT_EQ(requests[0].uri, "/v1/tags/" + std::to_string(homeId()) + "/?tag=" +
                                       c.sentQuery + "&count=50&offset=100");
    }
}

// A feed of `count` entries with the given OpenSearch elements (none when empty).
std::string feedOf(int count, const std::string& totals) {
    std::string entries;
    for (int i = 0; i < count; ++i) {
        entries += "<atom:entry><atom:title>t" + std::to_string(i) + "</atom:title></atom:entry>";
    }
    // The prefixes are declared on the root element, so the totals passed in can use os: without
    // declarations of their own.
    return std::string("<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\" "
                       "xmlns:os=\"http://a9.com/-/spec/opensearch/1.1/\" xmlns:dc=\"") +
           ServiceContract::kDirectoryNamespace + "\">" + totals + entries + "</atom:feed>";
}

// The feed has three entries in every row. A stated total of 0 is raised to 3, a stated 40 is
// kept, and a missing total becomes 3. Start index and page size are taken as read, or 0 when
// absent.
TEST_F(TagServiceNetworkTest, TotalIsNeverBelowTheNumberOfTagsRead) {
    struct Case {
        const char* name;
        std::string totals;
        std::uint64_t total, startIndex, itemsPerPage;
    };
    const Case cases[] = {
        {"stale total", "<os:totalResults>0</os:totalResults><os:startIndex>5</os:startIndex>"
                        "<os:itemsPerPage>20</os:itemsPerPage>", 3, 5, 20},
        {"larger total", "<os:totalResults>40</os:totalResults><os:startIndex>0</os:startIndex>"
                         "<os:itemsPerPage>20</os:itemsPerPage>", 40, 0, 20},
        {"no totals", "", 3, 0, 0},
    };
    for (const Case& c : cases) {
        RecordingItemEvents caseEvents;
        // Removes the reply scripted for the row before, so that this row's feed is the one that
        // answers.
        service().clearScripts();
        service().failWith(listing(), Reply{200, feedOf(3, c.totals)});
        loader.load(userId(), filterFor(homeId(), "x"), &caseEvents, 9);
        const auto report = caseEvents.only();
        ASSERT_EQ(report.name, "onKeyValuesLoaded") << c.name;
        EXPECT_EQ(report.tags.size(), 3u) << c.name;
        EXPECT_EQ(report.total, c.total) << c.name;
        EXPECT_EQ(report.startIndex, c.startIndex) << c.name;
        EXPECT_EQ(report.itemsPerPage, c.itemsPerPage) << c.name;
    }
}

struct StatusCase {
    const char* name;
    Reply reply;
    std::uint32_t code;
    std::string reason;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

// Both strings must be defined above kStatusCases, which copies them during static initialisation;
// within one source file that runs in order of definition.
const std::string kGetTagsError = "getTags error";
const std::string kGetTagsMessage = "a error occured while getting tags occured";

class TagStatusTest : public TagServiceNetworkTest,
                      public ::testing::WithParamInterface<StatusCase> {};

TEST_P(TagStatusTest, EndsInOneItemError) {
    service().failWith(listing(), GetParam().reply);
    loader.load(userId(), filterFor(homeId(), "x"), &events, 9);
    expectError(GetParam().code, GetParam().reason, GetParam().message);
    // A reply that arrived is never asked for again.
    EXPECT_EQ(service().requestCount(listing()), 1u);
}

// Status 200 is the only one here whose body is read. A fault inside it supplies the code, the
// reason and the message: 403, "No access" and "x". Unparsable text keeps code 200 and names the
// parser's exception as the reason.
const StatusCase kStatusCases[] = {
    // Any status above 200 is the fixed error, even with a readable feed or a fault inside.
    {"Created", Reply{201, feedOf(1, "")}, 201, kGetTagsError, kGetTagsMessage},
    {"FaultOnErrorStatus", Reply{404, vt::testing::soapFault(404, "Gone", "Not here", "d")}, 404,
     kGetTagsError, kGetTagsMessage},
    {"FaultOnSuccessStatus", Reply{200, vt::testing::soapFault(403, "Denied", "No access", "x")},
     403, "No access", "x"},
    {"NotXml", Reply{200, "<atom:feed", "text/plain"}, 200, "SAXParseException", ""},
};

// The row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Replies, TagStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagServiceNetworkTest, TransportFailureIsTheFixedErrorWithTheTransportStatus) {
    service().closeConnection(listing());
    loader.load(userId(), filterFor(homeId(), "x"), &events, 9);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    // Only a lower bound is checked, which is why expectError(), with its exact code, is not used
    // here.
    EXPECT_GE(report.code, 9000u);
    EXPECT_EQ(report.reason, kGetTagsError);
    EXPECT_EQ(report.message, kGetTagsMessage);
}

// A search, and a load without a container, both end in code 400 without any request. The caller
// still gets its one report, so it is not left waiting for an answer.
TEST_F(TagServiceNetworkTest, RequestsThatCannotBeSentStillReportOnce) {
    struct Case {
        const char* name;
        bool search;
        std::vector<std::uint64_t> dataIds;
    };
    const Case cases[] = {{"search", true, {homeId()}}, {"no container", false, {}}};
    for (const Case& c : cases) {
        RecordingItemEvents caseEvents;
        NIMB::ItemFilter filter = filterFor(homeId(), "colour");
        filter.dataIds = c.dataIds;
        if (c.search) {
            loader.search(userId(), filter, &caseEvents, 9);
        } else {
            loader.load(userId(), filter, &caseEvents, 9);
        }
        const auto report = caseEvents.only();
        EXPECT_EQ(report.name, "onItemError") << c.name;
        EXPECT_EQ(report.itemType, NIMB::ItemType::Tag) << c.name;
        EXPECT_EQ(report.operation, 7u) << c.name;
        EXPECT_EQ(report.code, 400u) << c.name;
    }
    EXPECT_TRUE(sent().empty());
}

}  // namespace
