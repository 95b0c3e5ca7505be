#include <string>

#include <gtest/gtest.h>

#include "operations/DataLoaderOperation.h"
#include "records/ItemType.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"

namespace {

using NIMB::DataLoaderOperation;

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

TEST(DataLoaderOperation, NameCarriesTheDataTypeAndTheSchedulerSeesTheListedFolders) {
    NIMB::ItemFilter f = filter(false);
    f.dataType = NIMB::ItemType::Folder | NIMB::ItemType::Document;
    DataLoaderOperation operation(17, f, nullptr);
    EXPECT_EQ(operation.name(), "17type12");
    EXPECT_EQ(operation.listedFolderIds(), (std::vector<std::uint64_t>{7, 8}));
}

TEST(DataLoaderOperation, FailuresBeforeTheServiceReportsAreOneLoadError) {
    struct Case {
        const char* name;
        bool withService;
        bool throwing;
        std::uint32_t code;
    };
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

}  // namespace
