/*
 * Checks that a folder operation turns one setup call into one request on its service. A table
 * pairs each setup with its operation code and the call it must lead to, and a parameterized test
 * runs each row against a fake service that logs what it receives. The other tests cover the
 * record that can be read after a setup, and the two cases where execute() itself reports an
 * error: no setup, and a service that throws. The callback is given at construction, so an
 * operation without a setup still has somebody to tell.
 */
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "operations/FolderOperation.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"

namespace {

using NIMB::FolderOperation;

// Folder 30 named "Old", owned by 11, now below 4, formerly below 2.
NIMB::Folder folder() {
    // The four numbers differ, so two swapped arguments show up in the logged call.
    NIMB::Folder f;
    f.id = 30;
    f.ownerId = 11;
    f.parentId = 4;
    f.oldParentId = 2;
    f.name = "Old";
    return f;
}

struct FolderCase {
    const char* name;
    std::function<void(FolderOperation&)> setup;
    std::int32_t code;
    std::string call;  // user first, callback and operation id last
};

void PrintTo(const FolderCase& value, std::ostream* out) { *out << value.name; }

// Move takes its source from oldParentId (2), while Remove, Rename and Restore place the same
// folder by parentId (4).
const FolderCase kFolderCases[] = {
    {"Create", [](FolderOperation& o) { o.setupCreate(11, 4, "New"); }, 2,
     R"(create(11,4,"New",cb,77))"},
    // Source folder (the old parent), moved folder, target folder (the new parent).
    {"Move", [](FolderOperation& o) { o.setupMove(folder(), 9); }, 4,
     R"(move(11,2,30,9,"Old",cb,77))"},
    {"Remove", [](FolderOperation& o) { o.setupRemove(folder()); }, 5, "remove(11,4,30,cb,77)"},
    {"Rename", [](FolderOperation& o) { o.setupRename(folder(), "Renamed"); }, 6,
     R"(rename(11,4,30,"Renamed",cb,77))"},
    {"Restore", [](FolderOperation& o) { o.setupRestore(folder()); }, 7,
     R"(restore(11,4,30,"Old",cb,77))"},
};

class FolderOperationDispatch : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderOperationDispatch, MakesExactlyItsOneCallAndLeavesTheReportToTheService) {
    FakeFolderService service;
    RecordingItemEvents events;
    FolderOperation operation(77, &service, &events);
    GetParam().setup(operation);

    EXPECT_EQ(operation.type(), NIMB::OperationKind::Folder);
    EXPECT_EQ(operation.persistenceOperation(), GetParam().code);
    operation.execute();

    EXPECT_EQ(service.log.only(), GetParam().call);
    // The expected text shows the callback only as cb; the pointer proves it is the one given at
    // construction.
    EXPECT_EQ(service.lastCallback, &events);
    // An entry here would be a report by the operation on top of the one the service owes.
    EXPECT_TRUE(events.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(EverySetup, FolderOperationDispatch, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderOperation, RecordIsWhatTheSchedulerCompares) {
    FakeFolderService service;
    FolderOperation move(77, &service, nullptr);
    move.setupMove(folder(), 9);
    EXPECT_EQ(move.folder().id, 30u);
    EXPECT_EQ(move.folder().parentId, 9u);  // the target

    FolderOperation create(78, &service, nullptr);
    create.setupCreate(11, 4, "New");
    // A folder still to be created has no id, so the record holds 0.
    EXPECT_EQ(create.folder().id, 0u);
    EXPECT_EQ(create.folder().parentId, 4u);
}

TEST(FolderOperation, WithoutSetupSendsNothingAndReportsTheRefusal) {
    FakeFolderService service;
    RecordingItemEvents events;
    FolderOperation operation(77, &service, &events);

    // In every build type: a Debug build refuses it too instead of aborting.
    EXPECT_NO_THROW(operation.execute());
    EXPECT_EQ(service.log.size(), 0u);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.itemType, 8);
    // No setup ran, so the operation code is still 0.
    EXPECT_EQ(report.operation, 0u);
    EXPECT_EQ(report.state, 3u);
    EXPECT_EQ(report.code, 400u);
}

TEST(FolderOperation, ThrowingServiceIsReportedOnceUnderItsCode) {
    FakeFolderService service;
    service.throwOnCall = true;
    RecordingItemEvents events;
    FolderOperation operation(77, &service, &events);
    operation.setupRemove(folder());
    EXPECT_NO_THROW(operation.execute());
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    // The code that setupRemove chose, as in the Remove row.
    EXPECT_EQ(report.operation, 5u);
    EXPECT_EQ(report.message, "fake remove failed");
}

}  // namespace
