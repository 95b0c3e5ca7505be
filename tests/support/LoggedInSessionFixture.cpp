/*
 * Logs a session in before each test body and ends it before the service goes away. SetUp starts
 * the service, runs the hook and calls logInAgain(), which blocks on a latch until the delegate
 * has heard an outcome; the accessors then reach the library's internal types through that
 * session.
 */
#include "support/LoggedInSessionFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "internal/model/AccountEventProtocol.h"
#include "internal/session/AccountInternal.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "support/Latch.h"

namespace {

// Waits for the one report of a log-in.
class LogInWaiter : public VTN::AccountEventProtocol {
public:
    Latch reported;
    std::atomic<bool> loggedIn{false};
    // Written before the count goes down, so a test that has seen the latch open reads the
    // finished text.
    std::string reason;

    void onLogin(std::shared_ptr<VTN::Vantrel>) override {
        loggedIn = true;
        reported.countDown();
    }
    // Leaves loggedIn false, so this report ends the wait at once and fails the log-in check.
    void onCreated() override { reported.countDown(); }
    void onError(std::uint32_t, std::string r, std::string) override {
        reason = std::move(r);
        reported.countDown();
    }
};

}  // namespace

void LoggedInSessionTest::SetUp() {
    StorageServiceTest::SetUp();
    beforeLogIn();
    session_ = logInAgain();
}

void LoggedInSessionTest::TearDown() {
    // Drops only this fixture's handle; a handle that a test still holds keeps the session alive
    // past this point.
    session_.reset();
    afterSessionEnds();
    StorageServiceTest::TearDown();
}

std::shared_ptr<VTN::Vantrel> LoggedInSessionTest::logInAgain() {
    auto waiter = std::make_shared<LogInWaiter>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, waiter);
    // EXPECT rather than ASSERT, because the function returns a value; the session is handed back
    // even after a failure.
    EXPECT_TRUE(waiter->reported.wait()) << "the log-in was never answered";
    EXPECT_TRUE(waiter->loggedIn.load()) << "the log-in failed: " << waiter->reason;
    return session;
}

VTN::VantrelInternal& LoggedInSessionTest::hub() {
    // Needs a session: after endSession() there is nothing to dereference. A session of another
    // type throws std::bad_cast, whereas account() would return null for a mismatch.
    return dynamic_cast<VTN::VantrelInternal&>(*session_);
}

std::shared_ptr<VTN::AccountInternal> LoggedInSessionTest::account() {
    return std::dynamic_pointer_cast<VTN::AccountInternal>(session_->account());
}

std::shared_ptr<VTN::DirectoryCache> LoggedInSessionTest::cache() {
    return hub().sharedDirectoryCache();
}
