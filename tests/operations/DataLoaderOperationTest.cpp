/*
 * Checks that a loader operation turns its filter into one load or search call on the service it
 * is given, and that a failure yields a single error report. A test builds the operation from
 * request id 17 and a filter, attaches a service with setService() and then runs execute(). Fake
 * services cover the dispatch and the operation's own reports; real loaders cover refusals they
 * report themselves.
 */
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "operations/DataLoaderOperation.h"
#include "records/ItemType.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FavoriteServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "services/TagServiceNetwork.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"

namespace {

using NIMB::DataLoaderOperation;

// Shared starting filter in which only the search flag varies. Tests adjust the copy they get, for
// example clearing dataIds for a load without a container.
NIMB::ItemFilter filter(bool search) {
    NIMB::ItemFilter f;
    f.userId = 11;
    f.dataIds = {7, 8};
    f.search = search;
    return f;
}

TEST(DataLoaderOperation, RunsLoadOrSearchOfItsServiceAsTheFilterAsks) {
    struct Case {
        bool search;
        std::string call;
    };
    // The search flag alone picks the method: false gives load(...), true gives search(...), with
    // request id 17 last in both.
    const Case cases[] = {
        {false, R"(load(11,"filter of 11 over 7",cb,17))"},
        {true, R"(search(11,"filter of 11 over 7 search",cb,17))"},
    };
    for (const Case& c : cases) {
        FakeDataService service;
        RecordingItemEvents events;
        DataLoaderOperation operation(17, filter(c.search), &events);
        operation.setService(&service);
        EXPECT_EQ(operation.type(), NIMB::OperationKind::DataLoader);
        EXPECT_EQ(operation.persistenceOperation(), 0);
        operation.execute();
        EXPECT_EQ(service.log.only(), c.call);
        EXPECT_EQ(service.lastCallback, &events);
        EXPECT_TRUE(events.calls().empty());
    }
}

// The name joins the request id, the word type and the numeric type mask: 17 with Folder |
// Document, which is 12, gives 17type12. Nothing is executed here, so neither a service nor events
// are needed.
TEST(DataLoaderOperation, NameCarriesTheDataTypeAndTheSchedulerSeesTheListedFolders) {
    NIMB::ItemFilter f = filter(false);
    f.dataType = NIMB::ItemType::Folder | NIMB::ItemType::Document;
    DataLoaderOperation operation(17, f, nullptr);
    EXPECT_EQ(operation.name(), "17type12");
    EXPECT_EQ(operation.footprint().listed, (std::vector<std::uint64_t>{7, 8}));
}

TEST(DataLoaderOperation, FailuresBeforeTheServiceReportsAreOneLoadError) {
    struct Case {
        const char* name;
        bool withService;
        bool throwing;
        std::uint32_t code;
    };
    // Without a service the operation refuses with 400; when the service throws, the code is 0.
    // Both arrive as onLoadError carrying the filter's ids.
    const Case cases[] = {{"no service", false, false, 400}, {"throwing service", true, true, 0}};
    for (const Case& c : cases) {
        FakeDataService service;
        service.throwOnCall = c.throwing;
        RecordingItemEvents events;
        DataLoaderOperation operation(17, filter(false), &events);
        if (c.withService) {
            operation.setService(&service);
        }
        EXPECT_NO_THROW(operation.execute()) << c.name;
        const auto report = events.only();
        EXPECT_EQ(report.name, "onLoadError") << c.name;
        EXPECT_EQ(report.operation, 10u) << c.name;
        EXPECT_EQ(report.code, c.code) << c.name;
        EXPECT_EQ(report.filter.dataIds, (std::vector<std::uint64_t>{7, 8})) << c.name;
    }
}

// A delegate that throws from every error report after recording it.
class ThrowingItemEvents : public RecordingItemEvents {
public:
    void onItemError(std::uint64_t requestId, std::int32_t itemType, std::uint32_t operation,
                     std::uint32_t state, std::uint32_t code, std::string reason,
                     std::string message) override {
        // Recording comes before the throw because the test counts recorded reports; the other
        // order would hide a second one.
        RecordingItemEvents::onItemError(requestId, itemType, operation, state, code, reason,
                                         message);
        throw std::runtime_error("delegate fails");
    }
    void onLoadError(std::uint64_t requestId, NIMB::ItemFilter filter, std::uint32_t operation,
                     std::uint32_t code, std::string reason, std::string message) override {
        RecordingItemEvents::onLoadError(requestId, std::move(filter), operation, code, reason,
                                         message);
        throw std::runtime_error("delegate fails");
    }
};

// Loads the real loaders refuse before sending anything. The refusal is the request's one
// report: a delegate that throws from it must not make the operation report a second time.
struct RefusalCase {
    const char* name;
    // A factory rather than a loader, so the static table holds no live service and each test
    // creates its own.
    std::function<std::unique_ptr<NIMB::DataService>()> loader;
    bool search;
    bool withContainer;
    const char* report;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

template <typename Loader>
std::function<std::unique_ptr<NIMB::DataService>()> make() {
    return [] { return std::make_unique<Loader>(); };
}

// The tag rows expect onItemError and the others onLoadError, which is why the delegate throws
// from both. The flags select the refusal: FolderSearch is refused even with ids,
// FolderLoadWithoutContainer is a plain load whose id list is empty.
const RefusalCase kRefusals[] = {
    {"DocumentLoad", make<NIMB::DocumentServiceNetwork>(), false, true, "onLoadError"},
    {"DocumentSearch", make<NIMB::DocumentServiceNetwork>(), true, true, "onLoadError"},
    {"FolderSearch", make<NIMB::FolderServiceNetwork>(), true, true, "onLoadError"},
    {"FolderLoadWithoutContainer", make<NIMB::FolderServiceNetwork>(), false, false,
     "onLoadError"},
    {"FavoriteSearch", make<NIMB::FavoriteServiceNetwork>(), true, true, "onLoadError"},
    {"TagSearch", make<NIMB::TagServiceNetwork>(), true, true, "onItemError"},
    {"TagLoadWithoutContainer", make<NIMB::TagServiceNetwork>(), false, false, "onItemError"},
    {"FolderDocumentLoadWithoutContainer", make<NIMB::FolderDocumentServiceNetwork>(), false,
     false, "onLoadError"},
};

class LoaderRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LoaderRefusalTest, ThrowingDelegateGetsOneReport) {
    const RefusalCase& c = GetParam();
    // setService() gets a raw pointer below, so the test keeps ownership; declared before the
    // operation, the loader is destroyed after it.
    const std::unique_ptr<NIMB::DataService> loader = c.loader();
    NIMB::ItemFilter f = filter(c.search);
    if (!c.withContainer) {
        f.dataIds.clear();
    }
    ThrowingItemEvents events;
    DataLoaderOperation operation(17, f, &events);
    operation.setService(loader.get());
    // The delegate's exception must neither leave execute() nor be taken for a service failure,
    // which would add a second report with code 0.
    EXPECT_NO_THROW(operation.execute());
    EXPECT_EQ(events.only().name, c.report);
}

// The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(RealLoaders, LoaderRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
