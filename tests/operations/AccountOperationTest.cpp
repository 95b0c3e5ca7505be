#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "operations/AccountOperation.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingAccountEvents.h"

namespace {

using NIMB::AccountOperation;

NIMB::Account account() {
    NIMB::Account a;
    a.userName = "ann";
    a.password = "secret";
    a.email = "ann@example.org";
    a.firstName = "Ann";
    a.lastName = "Lee";
    a.source = "acme";
    a.client = "linux";
    return a;
}

struct Case {
    const char* name;
    std::function<void(AccountOperation&)> setup;
    std::int32_t code;
    std::string call;
};

void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

const Case kCases[] = {
    // The four-text log-in, the tenant taken from the account's source.
    {"Login", [](AccountOperation& o) { o.setupLogin(); }, 3,
     R"(login("ann","secret","acme","linux",cb,77))"},
    // The service takes the request id before the callback here.
    {"Create", [](AccountOperation& o) { o.setupCreate(); }, 2,
     R"(create("ann","secret","ann@example.org","Ann","Lee","acme","linux",77,cb))"},
};

class AccountOperationDispatch : public ::testing::TestWithParam<Case> {};

TEST_P(AccountOperationDispatch, MakesExactlyItsOneCall) {
    FakeAccountService service;
    RecordingAccountEvents events;
    AccountOperation operation(77, account(), &service, &events);
    GetParam().setup(operation);

    EXPECT_EQ(operation.type(), NIMB::OperationKind::Account);
    EXPECT_EQ(operation.persistenceOperation(), GetParam().code);
    operation.execute();

    EXPECT_EQ(service.log.only(), GetParam().call);
    EXPECT_EQ(service.lastCallback, &events);
    EXPECT_TRUE(events.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(EverySetup, AccountOperationDispatch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccountOperation, WithoutSetupSendsNothingAndReportsTheRefusal) {
    FakeAccountService service;
    RecordingAccountEvents events;
    AccountOperation operation(77, account(), &service, &events);

    // In every build type: a Debug build refuses it too instead of aborting.
    EXPECT_NO_THROW(operation.execute());
    EXPECT_EQ(service.log.size(), 0u);
    EXPECT_EQ(events.sequence(), (std::vector<std::string>{"onAccountStatusChanged(3)", "onError"}));
    EXPECT_EQ(events.calls().back().code, 400u);
}

// The status change announces the error; a delegate that throws from it still gets the
// error, the report the caller waits for.
TEST(AccountOperation, RefusalReachesADelegateWhoseStatusChangeThrows) {
    FakeAccountService service;
    RecordingAccountEvents events;
    events.throwOnStatusChange = true;
    AccountOperation operation(77, account(), &service, &events);

    EXPECT_NO_THROW(operation.execute());
    EXPECT_EQ(events.sequence(), (std::vector<std::string>{"onAccountStatusChanged(3)", "onError"}));
}

TEST(AccountOperation, ThrowingServiceIsReportedOnce) {
    FakeAccountService service;
    service.throwOnCall = true;
    RecordingAccountEvents events;
    AccountOperation operation(77, account(), &service, &events);
    operation.setupLogin();
    EXPECT_NO_THROW(operation.execute());
    ASSERT_EQ(events.sequence(), (std::vector<std::string>{"onAccountStatusChanged(3)", "onError"}));
    EXPECT_EQ(events.calls().back().message, "fake login failed");
}

// Answered without being sent (purged with the work held before a failed log-in, say), an
// account request still owes its caller the one report a failed request makes.
TEST(AccountOperation, AnUnsentRequestIsReportedOnceAsAFailedOne) {
    FakeAccountService service;
    RecordingAccountEvents events;
    AccountOperation operation(77, account(), &service, &events);
    operation.setupLogin();
    operation.failUnsent(NIMB::UnsentFailure{401, "Unauthorized", "log-in failed", "", 0, "", ""});
    EXPECT_EQ(service.log.size(), 0u);
    ASSERT_EQ(events.sequence(), (std::vector<std::string>{"onAccountStatusChanged(3)", "onError"}));
    EXPECT_EQ(events.calls().back().code, 401u);
    EXPECT_EQ(events.calls().back().message, "log-in failed");
}

}  // namespace
