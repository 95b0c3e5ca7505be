/*
 * Wraps the base fixture's set-up and tear-down around one log-in; a failed log-in is a fatal
 * failure, so GoogleTest skips the test body but still runs TearDown.
 */
#include "support/PublicSessionFixture.h"

#include <gtest/gtest.h>

void PublicSessionTest::SetUp() {
    StorageServiceTest::SetUp();
    vtr::Vantrel::LogInError error;
    session_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(session_) << "the log-in failed: " << error;
}

void PublicSessionTest::TearDown() {
    session_ = vtr::Vantrel(vtr::DefaultCtor{});
    StorageServiceTest::TearDown();
}
