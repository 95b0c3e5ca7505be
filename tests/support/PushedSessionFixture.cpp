/*
 * Logs in and then waits in stages until the session polls its push port, so that a test can push
 * right away. The ports are created before the log-in because the log-in asks for one. TearDown
 * drops the session while ports and service still exist.
 */
#include "support/PushedSessionFixture.h"

#include <gtest/gtest.h>

#include "support/Latch.h"

void PushedSessionTest::SetUp() {
    StorageServiceTest::SetUp();
    ports_ = std::make_unique<vt::testing::PushPorts>(service());
    vtr::Vantrel::LogInError error;
    session_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(session_) << "the log-in failed: " << error;
    // A poll comes only after the port was handed out.
    vt::testing::RequestMatch polls = vt::testing::RequestMatch::rest("GET", "/push/");
    polls.pathIsPrefix = true;
    ASSERT_TRUE(service().waitForRequests(polls, 1, Latch::kGenerousTimeout));
    // Read only after the wait above, since the poll shows that a port has been handed out by now.
    port_ = ports_->lastPort();
    ASSERT_NE(port_, 0u);
    ASSERT_TRUE(ports_->waitForPolls(port_, 1, Latch::kGenerousTimeout));
}

void PushedSessionTest::TearDown() {
    session_ = vtr::Vantrel(vtr::DefaultCtor{});
    ports_.reset();
    StorageServiceTest::TearDown();
}

void PushedSessionTest::push(const std::vector<std::string>& messages) {
    ports_->push(port_, messages);
}
