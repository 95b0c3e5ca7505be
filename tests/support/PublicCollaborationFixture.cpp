/*
 * Builds the shared world from the bottom up. Each step keeps the id it gets back and later steps
 * use it, so the folder exists before its web share and its share with bob. The log-ins come last,
 * on finished data.
 */
#include "support/PublicCollaborationFixture.h"

#include <gtest/gtest.h>

void PublicCollaborationTest::SetUp() {
    StorageServiceTest::SetUp();
    endpoints_ = std::make_unique<CollaborationEndpoints>(service(), model(), kTenant);
    walkersId_ = endpoints_->addBobsGroup("Walkers", "open");
    readersId_ = endpoints_->addBobsGroup("Readers", "open");
    councilId_ = endpoints_->addBobsGroup("Council", "review");
    groups().addMember(walkersId_, {userId(), kUser});

    tripsId_ = model().addContainer(homeId(), "Trips");
    model().addDocument(tripsId_, {"plan.txt"});
    tripsShareId_ = endpoints_->publishTrips(tripsId_, userId(), kUser);
    vt::testing::ShareEndpoints::Share withBob;
    withBob.ownerId = userId();
    withBob.folders = {{homeId(), tripsId_}};
    withBob.users = {bobId()};
    shares().addShare(withBob);

    // A failed ASSERT leaves SetUp at once, so bob_ can still be the empty handle of its
    // initializer when TearDown runs.
    vtr::Vantrel::LogInError error;
    ann_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(ann_) << "ann's log-in failed: " << error;
    bob_ = vtr::Vantrel::logIn(kBob, kBobPassword, kTenant, error);
    ASSERT_TRUE(bob_) << "bob's log-in failed: " << error;
}

void PublicCollaborationTest::TearDown() {
    for (vtr::Vantrel* session : {&ann_, &bob_}) {
        // A handle that never logged in is false and has nothing to terminate.
        if (*session) session->terminate();
        *session = vtr::Vantrel(vtr::DefaultCtor{});
    }
    StorageServiceTest::TearDown();
}
