/*
 * Drives an API operation against a fake service and an events recorder, to pin down which call
 * execute() makes and what the caller hears when that fails. A setup call selects the request;
 * execute() then sends it, passing the events object on as the service's callback. If nothing was
 * set up or the service throws, execute() reports one onAPIError and lets no exception out.
 */
#include <string>

#include <gtest/gtest.h>

#include "operations/APIOperation.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingAPIEvents.h"

namespace {

using NIMB::APIOperation;

TEST(APIOperation, SendsTheFormItWasSetUpFor) {
    struct Case {
        const char* name;
        void (*setup)(APIOperation&);
        std::string call;
    };
    // setupREST takes the number 3 before the content type, while the service call carries it
    // after.
    const Case cases[] = {
        {"rest", [](APIOperation& o) { o.setupREST("/v1/things?x=1", 3, "application/json"); },
         R"(rest(11,"/v1/things?x=1","application/json",3,cb,77))"},
        {"soap", [](APIOperation& o) { o.setupSOAP("<ping/>", "ping"); },
         R"(soap(11,"<ping/>","ping",cb,77))"},
    };
    for (const Case& c : cases) {
        FakeAPIService service;
        RecordingAPIEvents events;
        APIOperation operation(77, 11, &service, &events);
        c.setup(operation);
        EXPECT_EQ(operation.type(), NIMB::OperationKind::API) << c.name;
        EXPECT_EQ(operation.persistenceOperation(), 0) << c.name;
        operation.execute();
        EXPECT_EQ(service.log.only(), c.call) << c.name;
        // The recorded text shows the callback only as cb, so the pointer itself is compared here.
        EXPECT_EQ(service.lastCallback, &events) << c.name;
        EXPECT_EQ(events.log.size(), 0u) << c.name;
    }
}

TEST(APIOperation, WithoutSetupSendsNothingAndReportsTheRefusal) {
    FakeAPIService service;
    RecordingAPIEvents events;
    APIOperation operation(77, 11, &service, &events);
    // In every build type: a Debug build refuses it too instead of aborting.
    EXPECT_NO_THROW(operation.execute());
    EXPECT_EQ(service.log.size(), 0u);
    EXPECT_EQ(events.log.only(),
              R"(onAPIError(77,3,400,"Bad Request","No request is sent for operation code 0"))");
}

TEST(APIOperation, ThrowingServiceIsReportedOnce) {
    FakeAPIService service;
    service.throwOnCall = true;
    RecordingAPIEvents events;
    APIOperation operation(77, 11, &service, &events);
    operation.setupSOAP("<ping/>", "ping");
    EXPECT_NO_THROW(operation.execute());
    // A throw is reported with code 0 and reason Exception, where a refusal gives 400.
    EXPECT_EQ(events.log.only(), R"(onAPIError(77,3,0,"Exception","fake soap failed"))");
}

}  // namespace
