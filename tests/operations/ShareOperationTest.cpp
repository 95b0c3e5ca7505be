#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Network/AnswerArrival.h"
#include "operations/ShareOperation.h"
#include "support/FakeCollaborationServices.h"
#include "support/RecordingCollaborationEvents.h"

namespace {

using NIMB::AclScope;
using NIMB::ShareOperation;

constexpr std::uint64_t kShareUser = 11;
constexpr std::uint64_t kShareOperationId = 77;

struct ShareCase {
    const char* name;
    std::function<void(ShareOperation&)> setup;
    std::int32_t code;
    std::string call;  // as the fake service logs it: user first, callback, operation id last
};

// Test names come from `name`; print that instead of the bytes.
void PrintTo(const ShareCase& value, std::ostream* out) { *out << value.name; }

// Inserted out of order on purpose: the map hands it over sorted.
NIMB::AclMap accessMap() {
    NIMB::AclMap acl;
    acl[8] = {5, AclScope::User};
    acl[3] = {1, AclScope::Group};
    return acl;
}

const ShareCase kShareCases[] = {
    {"CreateShare", [](ShareOperation& o) { o.setupCreateShare(8, 30, 4, 4, "for you"); }, 14,
     R"(createShare(11,8,30,4,4,"for you",cb,77))"},
    {"ListAvailableShares", [](ShareOperation& o) { o.setupListAvailableShares(); }, 15,
     "listAvailableShares(11,cb,77)"},
    {"ListMyShares", [](ShareOperation& o) { o.setupListMyShares(); }, 16,
     "listMyShares(11,cb,77)"},
    {"DeleteShare", [](ShareOperation& o) { o.setupDeleteShare(40); }, 18,
     "deleteShare(11,40,cb,77)"},
    {"SetFolderAcl", [](ShareOperation& o) { o.setupSetFolderAcl(accessMap(), 2, 30, "t"); }, 19,
     R"(setFolderACL(11,{3:1/2,8:5/1},2,30,"t",cb,77))"},
    {"SetDocumentAcl",
     [](ShareOperation& o) { o.setupSetDocumentAcl(accessMap(), 4, 31, "t"); }, 20,
     R"(setDocumentACL(11,{3:1/2,8:5/1},4,31,"t",cb,77))"},
    // The getters take the item first; the service takes its folder first.
    {"GetFolderAcl", [](ShareOperation& o) { o.setupGetFolderAcl(30, 2); }, 21,
     "getFolderACL(11,2,30,cb,77)"},
    {"GetDocumentAcl", [](ShareOperation& o) { o.setupGetDocumentAcl(31, 4); }, 22,
     "getDocumentACL(11,4,31,cb,77)"},
};

class ShareOperationDispatch : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareOperationDispatch, MakesExactlyItsOneCallAndLeavesTheReportToTheService) {
    FakeShareService service;
    RecordingShareEvents events;
    ShareOperation operation(kShareOperationId, kShareUser, &events, &service);
    GetParam().setup(operation);

    EXPECT_EQ(operation.type(), NIMB::OperationKind::Share);
    EXPECT_EQ(operation.persistenceOperation(), GetParam().code);
    operation.execute();

    EXPECT_EQ(service.log.only(), GetParam().call);
    EXPECT_EQ(service.lastCallback, &events);
    EXPECT_EQ(events.log.size(), 0u);
}

// The share manager applies an answer (a share id, an access list) to the item before a later
// request about it may go: the reply's arrival, announced as its report begins, is held until
// the answer is applied or the request ends, never heard while the answer is still on its way.
TEST_P(ShareOperationDispatch, HoldsLaterWorkUntilItsAnswerIsApplied) {
    struct Heard {
        bool arrival = false;
        static void onSettled(void* context) noexcept {
            static_cast<Heard*>(context)->arrival = true;
        }
    } heard;
    NIMB::AnswerArrival::Listening listening(&Heard::onSettled, &heard);
    bool heardAtArrival = true;
    FakeShareService service;
    service.onCall = [&] {
        NIMB::AnswerArrival::announce();
        heardAtArrival = heard.arrival;
    };
    RecordingShareEvents events;
    ShareOperation operation(kShareOperationId, kShareUser, &events, &service);
    GetParam().setup(operation);

    operation.execute();

    EXPECT_FALSE(heardAtArrival);
    EXPECT_TRUE(heard.arrival);  // the request ended without saying: heard then
}

INSTANTIATE_TEST_SUITE_P(EverySetup, ShareOperationDispatch, ::testing::ValuesIn(kShareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a setup its code has no request. Every build type answers with exactly one refusal:
// a crash or silence would leave the caller waiting for a report that never comes.
TEST(ShareOperation, WithoutSetupSendsNothingAndReportsTheRefusalOnce) {
    FakeShareService service;
    RecordingShareEvents events;
    ShareOperation operation(kShareOperationId, kShareUser, &events, &service);

    EXPECT_NO_THROW(operation.execute());

    EXPECT_EQ(service.log.size(), 0u);
    EXPECT_EQ(events.log.only(),
              R"(onShareError(77,1,0,3,400,"Bad Request","No request is sent for operation code 0"))");
}

// The item a request is about, and its folder, live in the record of its kind: the pending
// queue waits for those ids there and rewrites them once confirmed, and the request goes with
// the ids the records hold then. A failure reported without sending names the item's type.
TEST(ShareOperation, ItsItemLivesInItsRecordsAndGoesAsTheyHoldIt) {
    struct Case {
        const char* name;
        std::function<void(ShareOperation&)> setup;
        bool document;
        std::string call;
        std::string failure;
    };
    const Case cases[] = {
        {"share of a document", [](ShareOperation& o) { o.setupCreateShare(8, 30, 4, 4, "x"); },
         true, R"(createShare(11,8,930,904,4,"x",cb,77))",
         R"(onShareError(77,4,14,3,0,"Queue Purge","gone"))"},
        {"share of a folder", [](ShareOperation& o) { o.setupCreateShare(8, 30, 4, 8, "x"); },
         false, R"(createShare(11,8,930,904,8,"x",cb,77))",
         R"(onShareError(77,8,14,3,0,"Queue Purge","gone"))"},
        {"folder access list written",
         [](ShareOperation& o) { o.setupSetFolderAcl(accessMap(), 4, 30, "t"); }, false,
         R"(setFolderACL(11,{3:1/2,8:5/1},904,930,"t",cb,77))",
         R"(onACLError(77,8,19,3,0,"Queue Purge","gone"))"},
        {"document access list written",
         [](ShareOperation& o) { o.setupSetDocumentAcl(accessMap(), 4, 30, "t"); }, true,
         R"(setDocumentACL(11,{3:1/2,8:5/1},904,930,"t",cb,77))",
         R"(onACLError(77,4,20,3,0,"Queue Purge","gone"))"},
        {"folder access list read", [](ShareOperation& o) { o.setupGetFolderAcl(30, 4); }, false,
         "getFolderACL(11,904,930,cb,77)", R"(onACLError(77,8,21,3,0,"Queue Purge","gone"))"},
        {"document access list read", [](ShareOperation& o) { o.setupGetDocumentAcl(30, 4); },
         true, "getDocumentACL(11,904,930,cb,77)",
         R"(onACLError(77,4,22,3,0,"Queue Purge","gone"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShareService service;
        RecordingShareEvents events;
        ShareOperation operation(kShareOperationId, kShareUser, &events, &service);
        c.setup(operation);
        if (c.document) {
            NIMB::Document record = operation.document();
            EXPECT_EQ(record.id, 30u);
            EXPECT_EQ(record.folderId, 4u);
            EXPECT_EQ(operation.folder().id, 0u);
            record.id = 930;
            record.folderId = 904;
            operation.document(record);
        } else {
            NIMB::Folder record = operation.folder();
            EXPECT_EQ(record.id, 30u);
            EXPECT_EQ(record.parentId, 4u);
            EXPECT_EQ(operation.document().id, 0u);
            record.id = 930;
            record.parentId = 904;
            operation.folder(record);
        }
        operation.execute();
        EXPECT_EQ(service.log.only(), c.call);

        operation.failUnsent(NIMB::UnsentFailure{0, "Queue Purge", "gone", "", 0, "", ""});
        EXPECT_EQ(events.log.only(), c.failure);
    }
}

TEST(ShareOperation, ThrowingServiceIsReportedOnceThroughTheReportOfItsRequest) {
    struct Thrown {
        std::function<void(ShareOperation&)> setup;
        std::string report;
    };
    const Thrown cases[] = {
        {[](ShareOperation& o) { o.setupDeleteShare(40); },
         R"(onShareError(77,1,18,3,0,"Exception","fake deleteShare failed"))"},
        {[](ShareOperation& o) { o.setupGetFolderAcl(30, 2); },
         R"(onACLError(77,1,21,3,0,"Exception","fake getFolderACL failed"))"},
    };
    for (const Thrown& thrown : cases) {
        FakeShareService service;
        service.throwOnCall = true;
        RecordingShareEvents events;
        ShareOperation operation(kShareOperationId, kShareUser, &events, &service);
        thrown.setup(operation);
        EXPECT_NO_THROW(operation.execute());
        EXPECT_EQ(events.log.only(), thrown.report);
    }
}

}  // namespace
