#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <mutex>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "GeneratedListing.h"
#include "Network/RequestManager.h"
#include "ServiceContract.h"
#include "records/ItemType.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "support/RecordingItemEvents.h"
#include "support/SanitizerBuild.h"
#include "support/ScopedTransportBounds.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;

using vt::testing::soapEnvelope;

class FolderDocumentServiceNetworkTest : public StorageServiceTest {
protected:
    void SetUp() override {
        StorageServiceTest::SetUp();
        signIn();
    }

    NIMB::ItemFilter filterFor(std::vector<std::uint64_t> ids, std::uint32_t count,
                               std::uint32_t offset = 0) {
        NIMB::ItemFilter filter;
        filter.dataIds = std::move(ids);
        filter.count = count;
        filter.offset = offset;
        return filter;
    }

    // Containers named c00, c01 ... and documents d00, d01 ... below home, added in reverse so
    // that the service's order is not the order of creation.
    void fill(int containers, int documents) {
        for (int i = containers - 1; i >= 0; --i) {
            model().addContainer(homeId(), name('c', i));
        }
        for (int i = documents - 1; i >= 0; --i) {
            model().addDocument(homeId(), {name('d', i)});
        }
    }

    static std::string name(char prefix, int index) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%04d", prefix, index);
        return text;
    }

    std::string home() const { return std::to_string(homeId()); }

    NIMB::FolderDocumentServiceNetwork loader;
    RecordingItemEvents events;
};

TEST_F(FolderDocumentServiceNetworkTest, PageWithFewContainersAsksDocumentsForTheRest) {
    fill(4, 3);
    loader.load(userId(), filterFor({homeId()}, 10), &events, 21);

    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderDocumentsLoaded");
    EXPECT_EQ(report.requestId, 21u);
    ASSERT_EQ(report.folders.size(), 4u);
    EXPECT_EQ(report.folders[0].name, "c0000");
    EXPECT_EQ(report.folders[3].name, "c0003");
    ASSERT_EQ(report.documents.size(), 3u);
    EXPECT_EQ(report.documents[0].name, "d0000");
    EXPECT_EQ(report.total, 4u + 3u);
    EXPECT_EQ(report.itemsPerPage, 6u);

    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].uri, "/v1/folders/" + home() + "/?tags=true&count=10&offset=0");
    EXPECT_EQ(requests[1].soapAction(), "queryFolder");
    // An order never set sends no order at all.
    EXPECT_EQ(requests[1].body,
              soapEnvelope("<queryFolder><folder id='" + home() +
                       "'/><count>6</count><offset>0</offset></queryFolder>"));
}

struct FullPageCase {
    const char* name;
    bool wholeListing;  // the listing holds every container, more than the count asked for
    std::uint32_t offset;
    std::size_t listed;
};

void PrintTo(const FullPageCase& c, std::ostream* out) { *out << c.name; }

class FullPageTest : public FolderDocumentServiceNetworkTest,
                     public ::testing::WithParamInterface<FullPageCase> {
protected:
    // Home's listing with all its containers in reverse order, whatever page was asked for.
    std::string wholeListing() {
        std::string xml = std::string("<fs:folder xmlns:fs=\"") +
                          ServiceContract::kFolderSystemNamespace + "\" id='" + home() +
                          "' name='home'>\n";
        const auto children = model().children(homeId());
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            xml += "  <fs:folder id='" + std::to_string(child->id) + "' name='" + child->name +
                   "'/>\n";
        }
        return xml + "</fs:folder>";
    }
};

// Containers that fill the page, or overfill it, leave no room for documents: the query asks
// for none from the start and only brings their total, and no container is dropped. The total
// counts every container: those past a page that is just full are counted first.
TEST_P(FullPageTest, AsksOnlyForTheDocumentTotal) {
    fill(12, 5);
    if (GetParam().wholeListing) {
        service().onRequest(RequestMatch::rest("GET", "/v1/folders/" + home() + "/"),
                            Reply{200, wholeListing()});
    }
    loader.load(userId(), filterFor({homeId()}, 10, GetParam().offset), &events, 1);
    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderDocumentsLoaded") << report.reason << report.message;
    ASSERT_EQ(report.folders.size(), GetParam().listed);
    EXPECT_EQ(report.folders.front().name, "c0000");
    EXPECT_EQ(report.folders.back().name, name('c', static_cast<int>(GetParam().listed) - 1));
    EXPECT_TRUE(report.documents.empty());
    EXPECT_EQ(report.total, 12u + 5u);
    EXPECT_EQ(sent().back().body,
              soapEnvelope("<queryFolder><folder id='" + home() +
                           "'/><count>0</count><offset>0</offset></queryFolder>"));
}

INSTANTIATE_TEST_SUITE_P(
    Listings, FullPageTest,
    ::testing::Values(
        // The service pages the listing to the count: exactly full.
        FullPageCase{"ListingPagedToTheCount", false, 0, 10},
        FullPageCase{"ListingBeyondTheCount", true, 0, 12},
        FullPageCase{"ListingBeyondTheCountAtAnOffset", true, 10, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderDocumentServiceNetworkTest, EveryDataIdIsQueriedAndTheFirstIsListed) {
    const auto second = model().addContainer(homeId(), "second");
    const auto third = model().addContainer(homeId(), "third");
    model().addDocument(third, {"in third"});
    loader.load(userId(), filterFor({homeId(), second, third}, 10), &events, 1);
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].uri, "/v1/folders/" + home() + "/?tags=true&count=10&offset=0");
    EXPECT_EQ(requests[1].body,
              soapEnvelope("<queryFolder><folder id='" + home() + "'/><folder id='" +
                       std::to_string(second) + "'/><folder id='" + std::to_string(third) +
                       "'/><count>8</count><offset>0</offset></queryFolder>"));
    EXPECT_EQ(events.only().documents.size(), 1u);
}

struct OrderCase {
    const char* name;
    const char* order;  // null: never set
    bool ascending;
    std::vector<std::string> expected;
    std::string orderElements;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class LoaderOrderTest : public FolderDocumentServiceNetworkTest,
                        public ::testing::WithParamInterface<OrderCase> {};

TEST_P(LoaderOrderTest, SortsContainersAndSendsTheOrder) {
    for (const char* folder : {"beta", "Alpha", "gamma"}) {
        model().addContainer(homeId(), folder);
    }
    auto filter = filterFor({homeId()}, 10);
    if (GetParam().order != nullptr) {
        filter.order(GetParam().order);
    }
    filter.ascending = GetParam().ascending;
    loader.load(userId(), filter, &events, 1);
    std::vector<std::string> names;
    for (const auto& folder : events.only().folders) {
        names.push_back(folder.name);
    }
    EXPECT_EQ(names, GetParam().expected);
    EXPECT_EQ(sent().back().body,
              soapEnvelope("<queryFolder><folder id='" + home() + "'/>" + GetParam().orderElements +
                       "<count>7</count><offset>0</offset></queryFolder>"));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LoaderOrderTest,
    ::testing::Values(
        OrderCase{"TitleDescending", "title", false, {"gamma", "beta", "Alpha"},
                  "<order>title</order><ascending>false</ascending><numeric>true</numeric>"},
        OrderCase{"TitleAscending", "title", true, {"Alpha", "beta", "gamma"},
                  "<order>title</order><ascending>true</ascending><numeric>true</numeric>"},
        // No order: by name ascending whatever the flag says, and nothing sent.
        OrderCase{"NoneDescending", nullptr, false, {"Alpha", "beta", "gamma"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderDocumentServiceNetworkTest, PagingSeesEveryItemExactlyOnce) {
    fill(1200, 1300);
    std::multiset<std::string> seen;
    std::uint64_t total = 0;
    for (std::uint32_t offset = 0; offset < 2500; offset += 1000) {
        RecordingItemEvents page;
        loader.load(userId(), filterFor({homeId()}, 1000, offset), &page, offset);
        const auto report = page.only();
        ASSERT_EQ(report.name, "onFolderDocumentsLoaded") << report.reason << report.message;
        EXPECT_EQ(report.folders.size() + report.documents.size(),
                  std::min<std::size_t>(1000, 2500 - offset));
        for (const auto& folder : report.folders) {
            seen.insert(folder.name);
        }
        for (const auto& document : report.documents) {
            seen.insert(document.name);
        }
        total = report.total;
    }
    EXPECT_EQ(seen.size(), 2500u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 2500u);
    EXPECT_EQ(total, 2500u);  // every page counts the containers too
}

TEST_F(FolderDocumentServiceNetworkTest, ListingFaultReportsTheHttpStatus) {
    loader.load(userId(), filterFor({999999}, 10), &events, 8);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.operation, 10u);
    EXPECT_EQ(report.code, 404u);
    EXPECT_EQ(report.reason, "Not found");
    EXPECT_EQ(report.message, "No folder 999999");
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(FolderDocumentServiceNetworkTest, DocumentFaultHandsBackTheShortenedFilter) {
    fill(4, 0);
    service().failWith(RequestMatch::soap("queryFolder"),
                       Reply{500, vt::testing::soapFault(503, "Busy", "Try later", "index busy")});
    loader.load(userId(), filterFor({homeId()}, 10), &events, 8);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.code, 503u);
    EXPECT_EQ(report.reason, "Try later");
    EXPECT_EQ(report.message, "index busy");
    EXPECT_EQ(report.filter.count, 6u);
}

// A transport failure of either step keeps the transport's code and says what it was: the
// exception's name and message.
TEST_F(FolderDocumentServiceNetworkTest, TransportFailuresNameTheirCause) {
    const struct Case {
        const char* name;
        RequestMatch step;
    } cases[] = {
        {"ContainerListing", RequestMatch::rest("GET", "/v1/folders/" + home() + "/")},
        {"DocumentQuery", RequestMatch::soap("queryFolder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearScripts();
        service().sendRaw(c.step, vt::testing::kGarbledHead);
        RecordingItemEvents recorder;
        loader.load(userId(), filterFor({homeId()}, 10), &recorder, 8);
        const auto report = recorder.only();
        EXPECT_EQ(report.name, "onLoadError");
        EXPECT_EQ(report.code, 9000u);
        EXPECT_EQ(report.reason, vt::testing::kGarbledHeadName);
        EXPECT_EQ(report.message, vt::testing::kGarbledHeadMessage);
    }
}

// The document step is sent from inside the container step's report. A failure before it
// goes out (here the delegate cannot name its client for the second connection) is the
// load's one report, with the filter of the document step; nothing is sent for it.
TEST_F(FolderDocumentServiceNetworkTest, DocumentStepThatCannotBeSentIsReportedOnce) {
    class SecondConnectionFails : public RecordingItemEvents {
    public:
        std::string getXClientId() override {
            if (++asked_ == 2) {
                throw std::runtime_error("no client id for the documents");
            }
            return "";
        }

    private:
        int asked_ = 0;
    };
    fill(4, 0);
    SecondConnectionFails failing;
    loader.load(userId(), filterFor({homeId()}, 10), &failing, 8);
    const auto report = failing.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.requestId, 8u);
    EXPECT_EQ(report.code, 0u);
    EXPECT_EQ(report.reason, "no client id for the documents");
    EXPECT_EQ(report.filter.count, 6u);
    EXPECT_EQ(service().requestCount(RequestMatch::soap("queryFolder")), 0u);
}

TEST_F(FolderDocumentServiceNetworkTest, MalformedListingIsOneErrorAndNeverResent) {
    service().sendMalformed(RequestMatch::rest("GET", "/v1/folders/" + home() + "/"));
    loader.load(userId(), filterFor({homeId()}, 10), &events, 8);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.code, 200u);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(FolderDocumentServiceNetworkTest, QueryTextSkipsTheContainers) {
    fill(3, 0);
    model().addDocument(homeId(), {"report 2020"});
    model().addDocument(homeId(), {"notes"});
    auto filter = filterFor({homeId()}, 10);
    filter.query = "rep&<";
    loader.load(userId(), filter, &events, 1);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].body,
              soapEnvelope("<queryFolder><folder id='" + home() +
                       "'/><query>rep&amp;&lt;</query><count>10</count><offset>0</offset>"
                       "</queryFolder>"));
    EXPECT_EQ(events.only().total, 0u);  // the document total alone

    RecordingItemEvents found;
    filter.query = "report";
    loader.load(userId(), filter, &found, 2);
    EXPECT_EQ(found.only().documents.size(), 1u);
    EXPECT_EQ(found.only().total, 1u);
}

TEST_F(FolderDocumentServiceNetworkTest, DataTypeMaskChoosesTheRequests) {
    fill(2, 2);
    auto foldersOnly = filterFor({homeId()}, 10);
    foldersOnly.dataType = NIMB::ItemType::Folder;
    loader.load(userId(), foldersOnly, &events, 1);
    EXPECT_EQ(events.only().name, "onFolderDocumentsLoaded");
    EXPECT_EQ(events.only().folders.size(), 2u);
    EXPECT_EQ(events.only().total, 2u);

    RecordingItemEvents documents;
    auto documentsOnly = filterFor({homeId()}, 10);
    documentsOnly.dataType = NIMB::ItemType::Document;
    service().clearLog();
    loader.load(userId(), documentsOnly, &documents, 2);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].soapAction(), "queryFolder");
    EXPECT_EQ(documents.only().folders.size(), 0u);
}

// A server whose container listing never ends (a full page whatever the offset) does not
// keep a load counting for ever: it fails once, after a bounded number of pages.
TEST_F(FolderDocumentServiceNetworkTest, CountingContainersStopsAtABound) {
    std::string xml = std::string("<fs:folder xmlns:fs=\"") +
                      ServiceContract::kFolderSystemNamespace + "\" id='" + home() +
                      "' name='home'>\n";
    for (int i = 0; i < 1000; ++i) {
        xml += "  <fs:folder id='" + std::to_string(5000 + i) + "' name='" + name('c', i) + "'/>\n";
    }
    service().onRequest(RequestMatch::rest("GET", "/v1/folders/" + home() + "/"),
                        Reply{200, xml + "</fs:folder>"});
    auto objectsOnly = filterFor({homeId()}, 10, 5);
    objectsOnly.dataType = NIMB::ItemType::Document;
    loader.load(userId(), objectsOnly, &events, 4);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.reason, "Too many containers");
    EXPECT_EQ(sent().size(), 100u);
}

TEST_F(FolderDocumentServiceNetworkTest, PathWithBlanksAmpersandAndHashArrivesIntact) {
    const auto outer = model().addContainer(homeId(), "My Docs & #1");
    const auto inner = model().addContainer(outer, "50% done?");
    auto filter = filterFor({homeId()}, 1000);
    filter.path = "/My Docs & #1/50% done?";
    loader.load(userId(), filter, &events, 3);
    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderWithPathLoaded") << report.reason;
    ASSERT_EQ(report.folders.size(), 2u);
    EXPECT_EQ(report.folders[0].id, outer);
    EXPECT_EQ(report.folders[1].id, inner);
    EXPECT_EQ(report.folders[1].parentId, outer);
    EXPECT_EQ(sent()[0].uri, "/v1/folderpath/" + home() +
                                 "/My%20Docs%20%26%20%231/50%25%20done%3F/?tags=true&count=1000"
                                 "&offset=0");
}

// The path's first segment must not run into the container's id, with or without the "/".
TEST_F(FolderDocumentServiceNetworkTest, APathWithoutItsLeadingSlashStartsBelowTheContainer) {
    const auto outer = model().addContainer(homeId(), "docs");
    auto filter = filterFor({homeId()}, 1000);
    filter.path = "docs";
    loader.load(userId(), filter, &events, 3);
    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderWithPathLoaded") << report.reason;
    ASSERT_EQ(report.folders.size(), 1u);
    EXPECT_EQ(report.folders[0].id, outer);
    EXPECT_EQ(sent()[0].uri, "/v1/folderpath/" + home() + "/docs/?tags=true&count=1000&offset=0");
}

TEST_F(FolderDocumentServiceNetworkTest, OneCharacterPathListsTheContainer) {
    fill(1, 0);
    auto filter = filterFor({homeId()}, 10);
    filter.path = "/";
    loader.load(userId(), filter, &events, 3);
    EXPECT_EQ(events.only().name, "onFolderDocumentsLoaded");
}

TEST_F(FolderDocumentServiceNetworkTest, TagSearchSendsTheTagEncoded) {
    vt::testing::StorageModel::NewDocument tagged{"tagged"};
    tagged.metadata["label"] = {"a b&c#d", true};
    model().addDocument(homeId(), tagged);
    model().addDocument(homeId(), {"untagged"});
    auto filter = filterFor({homeId()}, 10);
    filter.query = "a b&c#d";
    loader.search(userId(), filter, &events, 4);
    const auto report = events.only();
    ASSERT_EQ(report.name, "onFolderDocumentsLoaded");
    ASSERT_EQ(report.documents.size(), 1u);
    EXPECT_EQ(report.documents[0].name, "tagged");
    EXPECT_EQ(report.total, 1u);
    EXPECT_EQ(sent()[0].uri, "/v1/search/" + home() + "?tag=a%20b%26c%23d&count=10&offset=0");
}

using Loader = NIMB::FolderDocumentServiceNetwork;
using EntryPoint = void (Loader::*)(std::uint64_t, NIMB::ItemFilter, NIMB::ItemEventProtocol*,
                                    std::uint64_t);

struct ContainerlessCase {
    const char* name;
    EntryPoint call;
    const char* path;
    const char* query;
};

void PrintTo(const ContainerlessCase& c, std::ostream* out) { *out << c.name; }

class ContainerlessFilterTest : public FolderDocumentServiceNetworkTest,
                                public ::testing::WithParamInterface<ContainerlessCase> {};

// Every request names the first container; without one, nothing may be sent and the caller
// still gets its one report.
TEST_P(ContainerlessFilterTest, ReportsOnceWithoutSending) {
    auto filter = filterFor({}, 10);
    filter.path = GetParam().path;
    filter.query = GetParam().query;
    (loader.*GetParam().call)(userId(), filter, &events, 5);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.requestId, 5u);
    EXPECT_EQ(report.operation, 10u);
    EXPECT_EQ(service().requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, ContainerlessFilterTest,
    ::testing::Values(
        ContainerlessCase{"Load", &Loader::load, "", ""},
        ContainerlessCase{"LoadByPath", &Loader::load, "/Documents", ""},
        ContainerlessCase{"Search", &Loader::search, "", "label"},
        ContainerlessCase{"GetFolders", &Loader::getFolders, "", ""},
        ContainerlessCase{"GetFoldersForAQuery", &Loader::getFolders, "", "report"},
        ContainerlessCase{"GetFoldersPath", &Loader::getFoldersPath, "/Documents", ""},
        ContainerlessCase{"GetDocumentsWithTags", &Loader::getDocumentsWithTags, "", "label"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// --- Listings read as they arrive ---------------------------------------------------------

namespace {

// A listing's reply goes to the reader as it arrives, so its length is no longer capped; what
// bounds it is the entries the filter asks for. A server that sends more than that, or never
// stops, is refused at the first entry too many with one error, and no more of it is read.
class StreamedListingTest : public FolderDocumentServiceNetworkTest {
protected:
    // Hundreds of MiB take a while on a crowded machine: the exchange may take its time, as
    // long as it keeps moving.
    static TransportBounds patient() {
        TransportBounds bounds;
        bounds.exchange = std::chrono::minutes(30);
        return bounds;
    }

    void SetUp() override {
        FolderDocumentServiceNetworkTest::SetUp();
        service().streamRoute(vt::testing::GeneratedListing::claimsQueryFolder(),
                              [this](vt::testing::StreamExchange& exchange) {
                                  vt::testing::GeneratedListing listing;
                                  {
                                      std::lock_guard<std::mutex> lock(mutex_);
                                      listing = listing_;
                                  }
                                  listing.send(exchange);
                              });
    }

    // Loads `count` documents of home, the service answering with `listing`.
    RecordingItemEvents::Call load(const vt::testing::GeneratedListing& listing,
                                     std::uint32_t count) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listing_ = listing;
        }
        NIMB::ItemFilter filter = filterFor({homeId()}, count);
        filter.dataType = NIMB::ItemType::Document;
        RecordingItemEvents recorder;
        loader.load(userId(), filter, &recorder, 8);
        return recorder.only();
    }

private:
    ScopedTransportBounds bounds_{patient()};
    std::mutex mutex_;  // guards listing_
    vt::testing::GeneratedListing listing_;
};

TEST_F(StreamedListingTest, EntriesBeyondWhatTheFilterAsksForRefuseTheReply) {
    using vt::testing::GeneratedListing;
    const struct Case {
        const char* name;
        GeneratedListing listing;
        std::uint32_t count;
        std::size_t documents;  // when it loads
        const char* error;      // when it does not: the message
        // A row that only repeats, many times over, the reading another row does: a sanitizer
        // has seen all of it in that row, and only the plain build takes it.
        bool plainBuildOnly = false;
    } cases[] = {
        {"AsManyAsAsked", {10, 0}, 10, 10, nullptr},
        {"OneMoreThanAsked", {11, 0}, 10, 0, "reply too large: more than 10 entries"},
        {"EndlessEntries", {GeneratedListing::kEndless, 0}, 100, 0,
         "reply too large: more than 100 entries"},
        // 72 MiB: past the transport's cap on a reply read whole.
        {"LongerThanAnyReplyReadWhole", {3000, 24 * 1024}, 3000, 3000, nullptr},
        // 300,000 documents in about 125 MiB, as a container of that size answers.
        {"ThreeHundredThousandDocuments", {300000, 340}, 300000, 300000, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(VT_UNDER_SANITIZER)
        if (c.plainBuildOnly) continue;
#endif
        service().clearLog();
        const RecordingItemEvents::Call report = load(c.listing, c.count);
        if (c.error == nullptr) {
            ASSERT_EQ(report.name, "onFolderDocumentsLoaded") << report.reason << ": " << report.message;
            ASSERT_EQ(report.documents.size(), c.documents);
            char last[32];
            std::snprintf(last, sizeof last, "d%012zu", c.documents);
            EXPECT_EQ(report.documents.back().name, last);
            EXPECT_EQ(report.total, c.documents);
        } else {
            EXPECT_EQ(report.name, "onLoadError");
            EXPECT_EQ(report.code, 200u);
            EXPECT_EQ(report.message, c.error);
        }
        EXPECT_EQ(service().requestCount(RequestMatch::soap("queryFolder")), 1u) << "never sent again";
    }
}

// 2 GiB made up while it is sent: 1,000 entries, each followed by 2.1 MiB of blanks. Asked for
// one entry fewer, the reading goes through the whole reply and refuses it at its last entry,
// holding no more of it than the records.
TEST_F(StreamedListingTest, ATwoGibibyteListingCostsItsRecordsNotItsLength) {
    if (vt::testing::slowdown() > 1) {
        GTEST_SKIP() << "2 GiB through an instrumented build takes minutes; the streaming path "
                        "is the other cases', and the optimised build runs this one";
    }
    constexpr std::uint64_t kPadding = 2200 * 1024;
    const vt::testing::GeneratedListing listing{1000, kPadding};
    ASSERT_GT(listing.length(), std::uint64_t{2} << 30);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    const RecordingItemEvents::Call report = load(listing, 999);

    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.message, "reply too large: more than 999 entries");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Kilobytes: the reply text would be 2 GiB; the reader holds an entry and a piece, the
    // service a buffer.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak resident growth, KiB";
}

}  // namespace
