#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentStore.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Filter.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/VantrelInternal.h"
#include "operations/OperationHandler.h"
#include "support/AwaitedQueryEvents.h"
#include "support/CountingItemEvents.h"
#include "support/Latch.h"
#include "support/PushedChangesFixture.h"

// A query answered from the cache answers what the service answers for the same filter: the
// same items, each once, in the same order, with the same total, page by page. Each test asks
// the session, then asks the service past the cache, and compares.
namespace cached_query_answers {

using vt::testing::RequestMatch;
using Model = vt::testing::StorageModel;

void drainRequests() { NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish(); }

struct Answer {
    std::vector<std::string> names;
    std::uint64_t total = 0;
    bool operator==(const Answer& other) const {
        return names == other.names && total == other.total;
    }
    bool operator!=(const Answer& other) const { return !(*this == other); }
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << "[";
    for (const auto& name : answer.names) out << name << ",";
    return out << "] total " << answer.total;
}

class CachedQueryAnswersTest : public PushedChangesTest {
protected:
    Answer ask(std::uint64_t containerId, VTN::Filter filter) {
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub().query(containerId, std::move(filter), events);
        EXPECT_TRUE(events->waitFor(1));
        return answerOf(events);
    }
    Answer askTheService(std::uint64_t containerId, VTN::Filter filter) {
        filter.setByPassCache(true);
        return ask(containerId, std::move(filter));
    }
    static Answer answerOf(const std::shared_ptr<AwaitedQueryEvents>& events) {
        Answer answer;
        const auto result = events->lastResult();
        if (result == nullptr) return answer;
        for (const auto& item : result->getItemsSnapshot()) {
            answer.names.push_back(item != nullptr ? item->name() : "<empty>");
        }
        answer.total = result->totalCount();
        return answer;
    }
    void expectTheServicesAnswer(std::uint64_t containerId, const VTN::Filter& filter) {
        const Answer cached = ask(containerId, filter);
        EXPECT_EQ(cached, askTheService(containerId, filter));
    }
    void settle() {
        for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
            ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
        }
        drainRequests();
    }
    std::shared_ptr<VTN::ContainerInternal> cached(std::uint64_t id) {
        return cache()->getContainer(id);
    }
    void createObject(std::uint64_t containerId, const std::string& name,
                      NIMB::KeyValueMap values = {}) {
        auto report = std::make_shared<CountingItemEvents>();
        cached(containerId)->createObject(name, report, std::move(values));
        ASSERT_TRUE(report->waitFor(1));
    }
    // A container of home, cached by a listing of home.
    std::uint64_t container(const std::string& name) {
        const std::uint64_t id = model().addContainer(homeId(), name);
        askTheService(homeId(), VTN::Filter());
        return id;
    }
    static VTN::Filter page(std::uint32_t offset, std::uint32_t count,
                            std::int32_t kinds = 12) {
        VTN::Filter filter;
        filter.setOffset(offset);
        filter.setCount(count);
        filter.setDataType(kinds);
        return filter;
    }
};

// The session's own objects, made before the listing was asked for, are counted by the
// service already: each page lists its own items, and the total counts each object once.
TEST_F(CachedQueryAnswersTest, ObjectsMadeBeforeTheListingAreListedOnTheirOwnPageOnce) {
    const std::uint64_t made = container("made");
    for (int i = 0; i < 7; ++i) createObject(made, "o" + std::to_string(i));
    settle();
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "from the cache" : "past the cache");
        VTN::Filter first = page(0, 3);
        first.setByPassCache(!cached);
        EXPECT_EQ(ask(made, first), (Answer{{"o0", "o1", "o2"}, 7}));
        VTN::Filter second = page(3, 3);
        second.setByPassCache(!cached);
        EXPECT_EQ(ask(made, second), (Answer{{"o3", "o4", "o5"}, 7}));
    }
}

// Every listing of the container hears of a creation, this session's or another client's,
// and lists it at its place.
TEST_F(CachedQueryAnswersTest, ACreationReachesEveryListingOfItsContainerAtItsPlace) {
    const std::uint64_t w = container("w");
    model().addDocument(w, Model::NewDocument{"b"});
    VTN::Filter descending;
    descending.setItemOrder(VTN::FilterOrder::Title);
    descending.setAscending(false);
    VTN::Filter ascending;
    ascending.setItemOrder(VTN::FilterOrder::Title);
    ask(w, descending);
    ask(w, ascending);
    createObject(w, "a");
    settle();
    EXPECT_EQ(ask(w, descending), (Answer{{"b", "a"}, 2}));
    EXPECT_EQ(ask(w, ascending), (Answer{{"a", "b"}, 2}));
    expectTheServicesAnswer(w, descending);
    expectTheServicesAnswer(w, ascending);
}

// A rename and a creation after the listing was loaded: the cache answers in the service's
// order, not in the order items reached it.
TEST_F(CachedQueryAnswersTest, CachedAnswersKeepTheServicesOrder) {
    const std::uint64_t w = container("w");
    model().addDocument(w, Model::NewDocument{"m"});
    const std::uint64_t y = model().addDocument(w, Model::NewDocument{"y"});
    VTN::Filter byTitle;
    byTitle.setItemOrder(VTN::FilterOrder::Title);
    ASSERT_EQ(ask(w, byTitle), (Answer{{"m", "y"}, 2}));
    createObject(w, "a");
    auto renamed = std::make_shared<CountingItemEvents>();
    cache()->getObject(y)->rename("b", renamed);
    ASSERT_TRUE(renamed->waitFor(1));
    settle();
    EXPECT_EQ(ask(w, byTitle), (Answer{{"a", "b", "m"}, 3}));
    expectTheServicesAnswer(w, byTitle);
}

// A listing of a text lists what matches the text, whatever joins the container later.
TEST_F(CachedQueryAnswersTest, ATextListingListsOnlyWhatMatches) {
    const std::uint64_t w = container("w");
    model().addDocument(w, Model::NewDocument{"b1"});
    VTN::Filter text;
    text.setQuery("b1");
    ASSERT_EQ(ask(w, text), (Answer{{"b1"}, 1}));
    createObject(w, "b5");
    createObject(w, "b3", {{"colour", {"red", true}}});
    settle();
    expectTheServicesAnswer(w, text);
    VTN::Filter red;
    red.setQuery("+colour:\"red\"");
    ask(w, red);
    createObject(w, "b4");
    settle();
    expectTheServicesAnswer(w, red);
}

// A search and a query of the same text ask different things, in either order.
TEST_F(CachedQueryAnswersTest, ASearchAndAQueryOfOneTextAreAnsweredApart) {
    const std::uint64_t w = container("w");
    model().addDocument(w, Model::NewDocument{"red", "text/plain", 0, {}});
    model().addDocument(w, Model::NewDocument{"tagged", "text/plain", 0, {{"red", {"x", true}}}});
    auto searched = std::make_shared<AwaitedQueryEvents>();
    hub().search("red", w, searched);
    ASSERT_TRUE(searched->waitFor(1));
    VTN::Filter text;
    text.setQuery("red");
    expectTheServicesAnswer(w, text);
    EXPECT_NE(answerOf(searched), ask(w, text));
}

// Pages of a container of containers and objects each count all of them, from the cache
// and past it.
TEST_F(CachedQueryAnswersTest, EveryPageCountsTheContainersAndTheObjects) {
    const std::uint64_t w = container("w");
    for (const char* name : {"c0", "c1", "c2"}) model().addContainer(w, name);
    for (int i = 0; i < 7; ++i) model().addDocument(w, Model::NewDocument{"o" + std::to_string(i)});
    ask(w, page(0, 1000));  // the cache holds the whole container
    const std::vector<Answer> pages = {{{"c0", "c1", "c2", "o0"}, 10},
                                       {{"o1", "o2", "o3", "o4"}, 10},
                                       {{"o5", "o6"}, 10}};
    for (std::uint32_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        EXPECT_EQ(askTheService(w, page(i * 4, 4)), pages[i]);
        EXPECT_EQ(ask(w, page(i * 4, 4)), pages[i]);
    }
}

// Paging objects alone, or containers alone, pages them as asked.
TEST_F(CachedQueryAnswersTest, PagingOneKindPagesThatKind) {
    const std::uint64_t w = container("w");
    for (const char* name : {"c0", "c1", "c2", "c3"}) model().addContainer(w, name);
    for (int i = 0; i < 7; ++i) model().addDocument(w, Model::NewDocument{"o" + std::to_string(i)});
    struct Case {
        std::int32_t kinds;
        std::vector<Answer> pages;
    };
    const Case cases[] = {
        {4, {{{"o0", "o1", "o2"}, 7}, {{"o3", "o4", "o5"}, 7}, {{"o6"}, 7}}},
        {8, {{{"c0", "c1", "c2"}, 4}, {{"c3"}, 4}, {{}, 4}}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t i = 0; i < c.pages.size(); ++i) {
            SCOPED_TRACE("kinds " + std::to_string(c.kinds) + ", page " + std::to_string(i));
            EXPECT_EQ(askTheService(w, page(i * 3, 3, c.kinds)), c.pages[i]);
        }
        ask(w, page(0, 1000, c.kinds));
        for (std::uint32_t i = 0; i < c.pages.size(); ++i) {
            SCOPED_TRACE("from the cache, kinds " + std::to_string(c.kinds) + ", page " +
                         std::to_string(i));
            EXPECT_EQ(ask(w, page(i * 3, 3, c.kinds)), c.pages[i]);
        }
    }
}

// Two containers of one container may share a name (a move or rename may give one the name of
// another). A listing whose containers the service has read, and whose objects it has yet to
// read, meets a container of the same name as one it lists, moved in by this session or by
// another client: the answer lists the one the service read, and the listing keeps both.
TEST_F(CachedQueryAnswersTest, AContainerMovedInBesideANamesakeStaysListedThroughTheAnswer) {
    auto other = logInAgain();
    auto& otherHub = dynamic_cast<VTN::VantrelInternal&>(*other);
    struct Case {
        const char* name;
        bool byThisSession;  // else by another client, which the session hears of by push
    };
    const Case cases[] = {{"this session", true}, {"another client", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("moved in by ") + c.name);
        const std::uint64_t w = container(std::string("w-") + c.name);
        const std::uint64_t listed = model().addContainer(w, "fb");
        askTheService(w, VTN::Filter());  // the session knows it, as one it made would be
        const std::uint64_t from = container(std::string("from-") + c.name);
        const std::uint64_t moved = model().addContainer(from, "fb");
        VTN::VantrelInternal& mover = c.byThisSession ? hub() : otherHub;
        {
            auto events = std::make_shared<AwaitedQueryEvents>();
            mover.query(from, VTN::Filter(), events);
            ASSERT_TRUE(events->waitFor(1));
        }
        settle();
        // The listing's containers are read; its objects wait at the service.
        auto held = service().hold(
            RequestMatch::soap("queryFolder", "<folder id='" + std::to_string(w) + "'/>"));
        auto listing = std::make_shared<AwaitedQueryEvents>();
        hub().query(w, VTN::Filter(), listing);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        auto report = std::make_shared<CountingItemEvents>();
        mover.sharedDirectoryCache()->getContainer(moved)->move(w, report);
        if (!c.byThisSession) {
            ASSERT_TRUE(report->waitFor(1));
            for (std::uint64_t port = 1; port <= ports().lastPort(); ++port) {
                ASSERT_TRUE(ports().waitForAnswersTaken(port, Latch::kGenerousTimeout)) << port;
            }
        }
        held->release();
        ASSERT_TRUE(listing->waitFor(1));
        ASSERT_TRUE(report->waitFor(1));
        settle();
        ASSERT_EQ(model().container(moved)->parentId, w);
        const auto result = listing->lastResult();
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->containsItem(listed));
        EXPECT_TRUE(result->containsItem(moved));
        EXPECT_EQ(answerOf(listing), (Answer{{"fb", "fb"}, 2}));
        expectTheServicesAnswer(w, VTN::Filter());
    }
    other.reset();
}

// An upload's delegate that counts its one answer, whichever it is.
class UploadAnswered : public VTN::TransferUploadEventProtocol {
public:
    Latch answered;

    void onObjectUploaded(std::shared_ptr<VTN::Object>) override { answered.countDown(); }
    void onObjectUploadFailed(std::string, std::uint64_t, std::uint64_t, std::uint32_t,
                              std::string, std::string) override {
        answered.countDown();
    }
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
};

// The session's listings with document content at the service, so that uploads are answered.
class CachedQueryAnswersWithContentTest : public CachedQueryAnswersTest {
protected:
    void SetUp() override {
        CachedQueryAnswersTest::SetUp();
        store_ = vt::testing::ContentStore::attach(service(), model().shared_from_this());
    }
    void TearDown() override {
        store_->releaseStalls();
        CachedQueryAnswersTest::TearDown();
        store_.reset();
    }

private:
    std::shared_ptr<vt::testing::ContentStore> store_;
};

// The service made the session's new item, and a listing past the cache read it there before
// the creation's answer came back: the answer's merge caches the item under its server id
// first. The creation's answer then finds that id taken, and the session's kept listing of
// the container lists the item all the same, once.
TEST_F(CachedQueryAnswersWithContentTest, ACreationAnsweredAfterAListingPastTheCacheStaysListed) {
    static char content[] = "four";
    RequestMatch anyUpload = RequestMatch::rest("POST", "/v1/documents/");
    anyUpload.pathIsPrefix = true;
    // Each makes "made" in the container and hands back a wait for its answer.
    using Answered = std::function<bool()>;
    struct Case {
        const char* kind;
        RequestMatch creation;
        std::function<Answered(VTN::ContainerInternal&)> make;
    };
    const Case cases[] = {
        {"container", RequestMatch::soap("newFolder"),
         [](VTN::ContainerInternal& in) -> Answered {
             auto report = std::make_shared<CountingItemEvents>();
             in.create("made", report);
             return [report] { return report->waitFor(1); };
         }},
        {"object", RequestMatch::soap("createDocument"),
         [](VTN::ContainerInternal& in) -> Answered {
             auto report = std::make_shared<CountingItemEvents>();
             in.createObject("made", report, {});
             return [report] { return report->waitFor(1); };
         }},
        {"upload", anyUpload,
         [](VTN::ContainerInternal& in) -> Answered {
             auto upload = std::make_shared<UploadAnswered>();
             in.upload("made", sizeof content - 1, reinterpret_cast<unsigned char*>(content),
                       upload);
             return [upload] { return upload->answered.wait(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::uint64_t in = container(std::string("in-") + c.kind);
        EXPECT_EQ(ask(in, VTN::Filter()), (Answer{{}, 0}));  // kept, and kept up to date
        auto held = service().holdAnswer(c.creation);
        const Answered answered = c.make(*cached(in));
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        EXPECT_EQ(askTheService(in, VTN::Filter()), (Answer{{"made"}, 1}));
        held->release();
        ASSERT_TRUE(answered());
        settle();
        EXPECT_EQ(ask(in, VTN::Filter()), (Answer{{"made"}, 1}));
        expectTheServicesAnswer(in, VTN::Filter());
    }
}

// "." and ".." segments would be resolved by a server or proxy before the service sees the
// path: they are refused at the call, and nothing is sent.
TEST_F(CachedQueryAnswersTest, APathWithDotSegmentsIsRefusedAtTheCall) {
    drainRequests();
    for (const char* path : {"/../..", "/a/./b", "..", "/x/.."}) {
        SCOPED_TRACE(path);
        service().clearLog();
        auto events = std::make_shared<AwaitedQueryEvents>();
        hub().queryWithPath(path, events, homeId());
        ASSERT_EQ(events->log.calls().size(), 1u);  // before the call returned
        EXPECT_EQ(events->log.only().rfind("onLoadError(400", 0), 0u) << events->log.only();
        drainRequests();
        // The session's push polls go on meanwhile; no other request may go.
        std::vector<std::string> requests;
        for (const auto& request : sent()) {
            if (request.uri.rfind("/push/", 0) != 0) {
                requests.push_back(request.method + " " + request.uri);
            }
        }
        EXPECT_TRUE(requests.empty()) << requests.front();
    }
}

}  // namespace cached_query_answers
