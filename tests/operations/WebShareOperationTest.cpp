/*
 * Runs a web-share operation against a fake service and a recording event sink, then compares the
 * logged text of the call or of the error report. Each test builds the operation from one of two
 * filters and an operation code, attaches a service, adds the arguments that code needs and calls
 * execute(). A code with a request must give one service call and no event. A code without one, a
 * missing service or argument set, and a service that throws must each give one onWebShareError
 * report. Other tests cover ids rewritten before sending and how long the service stays alive.
 */
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "operations/WebShareOperation.h"
#include "support/FakeCollaborationServices.h"
#include "support/RecordingCollaborationEvents.h"

namespace {

using NIMB::WebShareOperation;

// First number of each expected service call. It differs from the sharing user 8 in
// subscribeArgs(), so swapped users would change the logged text.
constexpr std::uint64_t kWebShareUser = 11;
// Last in a service call but first in an error report: "...,cb,77)" against
// "onWebShareError(77,...".
constexpr std::uint64_t kWebShareOperationId = 77;

// The code is independent of the filter, so this helper also builds the publish, unpublish and
// refused cases. Offset and name show up only in the call for code 31; the count=100 logged there
// is not set here.
std::unique_ptr<WebShareOperation> withWebShareFilter(std::int32_t code,
                                                      NIMB::WebShareEventProtocol* events) {
    NIMB::WebShareFilter filter;
    filter.offset = 20;
    filter.name = "x";
    return std::make_unique<WebShareOperation>(kWebShareOperationId, kWebShareUser, filter, code, events);
}

std::unique_ptr<WebShareOperation> withFavoritesFilter(std::int32_t code,
                                                       NIMB::WebShareEventProtocol* events) {
    NIMB::FavoritesFilter filter;
    filter.offset = 5;
    filter.favoriteName = "f";
    return std::make_unique<WebShareOperation>(kWebShareOperationId, kWebShareUser, filter, code, events);
}

// Folder 4, item 30 and visibility 3 differ from each other and from the access values used, 2 and
// 7, so a swapped pair of numbers cannot produce the expected text.
std::unique_ptr<NIMB::PublishWebShareArgs> publishArgs(std::uint32_t access) {
    auto args = std::make_unique<NIMB::PublishWebShareArgs>();
    args->folderId = 4;
    args->itemId = 30;
    args->name = "pub";
    args->access = access;
    args->visibility = 3;
    args->description = "desc";
    args->password = "pw";
    return args;
}

// The password is set before the name here and is also logged before it: "pw" and then "mine".
std::unique_ptr<NIMB::SubscribeToWebShareArgs> subscribeArgs() {
    auto args = std::make_unique<NIMB::SubscribeToWebShareArgs>();
    args->sharingUserId = 8;
    args->sharingUserName = "ann";
    args->webShareId = 60;
    args->webShareName = "pics";
    args->password = "pw";
    args->name = "mine";
    return args;
}

struct WebShareCase {
    const char* name;
    // Takes the sink because the operation receives it on construction; the service is attached
    // later by the test.
    std::function<std::unique_ptr<WebShareOperation>(NIMB::WebShareEventProtocol*)> build;
    std::string call;  // as the fake service logs it: user first, callback, operation id last
};

// Test names come from `name`; print that instead of the bytes.
void PrintTo(const WebShareCase& value, std::ostream* out) { *out << value.name; }

// Each row's name becomes part of a test name, so it must be unique and hold only characters that
// GoogleTest accepts there.
const WebShareCase kWebShareCases[] = {
    {"ListMyWebShares", [](auto* events) { return withWebShareFilter(31, events); },
     R"(listMyWebShares(11,"offset=20;count=100;name=x",cb,77))"},
    // Access comes before visibility, description before password.
    {"Publish",
     [](auto* events) {
         auto operation = withWebShareFilter(33, events);
         // Needed besides the code: code 33 with a service but without these arguments is refused,
         // as a later test shows.
         operation->setPublishArgs(publishArgs(2));
         return operation;
     },
     R"(publishWebShare(11,4,30,"pub",2,3,"desc","pw","",cb,77))"},
    // The request decides what an unknown access value means, not the operation.
    {"PublishWithUnknownAccess",
     [](auto* events) {
         auto operation = withWebShareFilter(33, events);
         operation->setPublishArgs(publishArgs(7));
         return operation;
     },
     R"(publishWebShare(11,4,30,"pub",7,3,"desc","pw","",cb,77))"},
    {"Unpublish",
     [](auto* events) {
         auto operation = withWebShareFilter(34, events);
         operation->setPublishId(50);
         return operation;
     },
     "unpublishWebShare(11,50,cb,77)"},
    {"ListMyFavorites", [](auto* events) { return withFavoritesFilter(36, events); },
     R"(listMyFavorites(11,"offset=5;count=100;favoriteName=f",cb,77))"},
    {"Subscribe",
     [](auto* events) {
         auto operation = withFavoritesFilter(38, events);
         operation->setSubscribeArgs(subscribeArgs());
         return operation;
     },
     R"(subscribeToWebShare(11,8,"ann",60,"pics","pw","mine",cb,77))"},
    {"Unsubscribe",
     [](auto* events) {
         auto operation = withFavoritesFilter(39, events);
         operation->setSubscribeId(70);
         return operation;
     },
     "unsubscribeFromWebShare(11,70,cb,77)"},
};

class WebShareOperationDispatch : public ::testing::TestWithParam<WebShareCase> {};

TEST_P(WebShareOperationDispatch, MakesExactlyItsOneCallAndLeavesTheReportToTheService) {
    auto service = std::make_shared<FakeWebShareService>();
    RecordingWebShareEvents events;
    // Built after events, so it is destroyed first and its pointer to the sink never dangles.
    auto operation = GetParam().build(&events);
    operation->setService(service);

    EXPECT_EQ(operation->type(), NIMB::OperationKind::Base);
    operation->execute();

    // The whole text is compared, so the order and quoting of the arguments count as well as their
    // values.
    EXPECT_EQ(service->log.only(), GetParam().call);
    // The log writes the callback only as "cb", so its identity has to be checked by address.
    EXPECT_EQ(service->lastCallback, &events);
    EXPECT_EQ(events.log.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, WebShareOperationDispatch, ::testing::ValuesIn(kWebShareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Getting a web share or a favourite and changing properties have codes but no operation, and
// nothing stops a caller from building one with another kind's code. Every build type answers
// such a code with exactly one refusal: a crash or silence would leave the caller waiting.
class WebShareOperationWithoutRequest : public ::testing::TestWithParam<std::int32_t> {};

// The service is attached, so a refusal here can only come from the code itself and not from a
// missing service.
TEST_P(WebShareOperationWithoutRequest, SendsNothingAndReportsTheRefusalOnce) {
    auto service = std::make_shared<FakeWebShareService>();
    RecordingWebShareEvents events;
    auto operation = withWebShareFilter(GetParam(), &events);
    operation->setService(service);

    EXPECT_NO_THROW(operation->execute());

    // The code appears twice in the report: as its third field and at the end of the message. For
    // 32 the message ends in "operation code 32".
    const std::string code = std::to_string(GetParam());
    EXPECT_EQ(service->log.size(), 0u);
    EXPECT_EQ(events.log.only(), "onWebShareError(77,8," + code +
                                     R"(,3,400,"Bad Request","No request is sent for operation code )" +
                                     code + "\")");
}

// 14 creates a share: a code of another kind.
INSTANTIATE_TEST_SUITE_P(Codes, WebShareOperationWithoutRequest,
                         ::testing::Values(0, 14, 32, 35, 37));

TEST(WebShareOperation, MissingServiceOrArgumentsAreRefusedWithoutACall) {
    struct Missing {
        std::function<std::unique_ptr<WebShareOperation>(NIMB::WebShareEventProtocol*)> build;
        bool withService;
        std::string report;
    };
    // The first row sets no publish id either, yet its report must name the missing service. The
    // other two have a service and lack only their arguments.
    const Missing cases[] = {
        {[](auto* events) { return withWebShareFilter(34, events); }, false,
         R"(onWebShareError(77,8,34,3,400,"Bad Request","Operation code 34 was queued without its web-share service"))"},
        {[](auto* events) { return withWebShareFilter(33, events); }, true,
         R"(onWebShareError(77,8,33,3,400,"Bad Request","Operation code 33 was queued without its publish arguments"))"},
        {[](auto* events) { return withFavoritesFilter(38, events); }, true,
         R"(onWebShareError(77,8,38,3,400,"Bad Request","Operation code 38 was queued without its subscribe arguments"))"},
    };
    for (const Missing& missing : cases) {
        auto service = std::make_shared<FakeWebShareService>();
        RecordingWebShareEvents events;
        auto operation = missing.build(&events);
        if (missing.withService) {
            operation->setService(service);
        }
        operation->execute();
        EXPECT_EQ(service->log.size(), 0u);
        EXPECT_EQ(events.log.only(), missing.report);
    }
}

// A publication's item, and a document's folder, move into the records, where the pending
// queue waits for them and rewrites them; the request goes with the ids the records hold then.
TEST(WebShareOperation, APublicationsItemLivesInItsRecordsAndGoesAsTheyHoldIt) {
    for (const bool document : {true, false}) {
        SCOPED_TRACE(document ? "document" : "folder");
        auto service = std::make_shared<FakeWebShareService>();
        RecordingWebShareEvents events;
        auto operation = withWebShareFilter(33, &events);
        operation->setService(service);
        auto args = publishArgs(2);
        if (!document) {
            // Zero is what sends item 30 to the folder record instead of the document record. It
            // must be set before setPublishArgs(), which takes the arguments away.
            args->folderId = 0;  // a folder is published on its own
        }
        operation->setPublishArgs(std::move(args));
        if (document) {
            // This is a copy, so the new ids count only once the record is handed back through
            // document(record).
            NIMB::Document record = operation->document();
            EXPECT_EQ(record.id, 30u);
            EXPECT_EQ(record.folderId, 4u);
            record.id = 930;
            record.folderId = 904;
            operation->document(record);
        } else {
            NIMB::Folder record = operation->folder();
            EXPECT_EQ(record.id, 30u);
            EXPECT_EQ(record.parentId, 0u);
            record.id = 930;
            operation->folder(record);
        }
        operation->execute();
        EXPECT_EQ(service->log.only(), document
                                           ? R"(publishWebShare(11,904,930,"pub",2,3,"desc","pw","",cb,77))"
                                           : R"(publishWebShare(11,0,930,"pub",2,3,"desc","pw","",cb,77))");
        // The failure's code 0 and its first two texts reach the report; kind 8 and code 33 come
        // from the operation. This is also the sink's first entry, so execute() reported nothing.
        operation->failUnsent(NIMB::UnsentFailure{0, "Queue Purge", "gone", "", 0, "", ""});
        EXPECT_EQ(events.log.only(), R"(onWebShareError(77,8,33,3,0,"Queue Purge","gone"))");
    }
}

TEST(WebShareOperation, KeepsItsServiceAliveAfterTheManagerLetGo) {
    RecordingWebShareEvents events;
    auto operation = withWebShareFilter(34, &events);
    // A weak pointer watches the service without keeping it alive, so only the operation can do
    // that once the inner block ends.
    std::weak_ptr<FakeWebShareService> watched;
    {
        auto service = std::make_shared<FakeWebShareService>();
        watched = service;
        operation->setService(service);
    }
    operation->setPublishId(50);
    operation->execute();
    // Fatal on purpose: if the service were gone, lock() on the next line would give a null
    // pointer to dereference.
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(watched.lock()->log.only(), "unpublishWebShare(11,50,cb,77)");

    // Destroying the operation must release the last owner; a reference left anywhere else would
    // keep the service from expiring.
    operation.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(WebShareOperation, ServiceThatThrowsIsReportedOnce) {
    auto service = std::make_shared<FakeWebShareService>();
    service->throwOnCall = true;
    RecordingWebShareEvents events;
    auto operation = withFavoritesFilter(39, &events);
    operation->setService(service);
    operation->setSubscribeId(70);

    EXPECT_NO_THROW(operation->execute());
    // The exception's own text becomes the message, with status 0 where the refusals above carry
    // 400.
    EXPECT_EQ(events.log.only(),
              R"(onWebShareError(77,8,39,3,0,"Exception","fake unsubscribeFromWebShare failed"))");
}

}  // namespace
