#include "support/PublicCollaborationFixture.h"

#include <gtest/gtest.h>

void PublicCollaborationTest::SetUp() {
    StorageServiceTest::SetUp();
    groups_ = vt::testing::GroupEndpoints::attach(service(), model().shared_from_this());
    documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    webShares_ = vt::testing::WebShareEndpoints::attach(service(), model().shared_from_this());
    shares_ = vt::testing::ShareEndpoints::attach(service(), model().shared_from_this());

    bobId_ = model().addUser(kTenant, kBob, kBobPassword, "Bob", "Ray");
    tenantGroupId_ = model().tenant(kTenant)->groupId;
    const auto add = [&](const std::string& name, const std::string& application) {
        vt::testing::GroupEndpoints::Group group;
        group.parentId = tenantGroupId_;
        group.name = name;
        group.ownerId = bobId_;
        group.ownerAlias = kBob;
        group.application = application;
        return groups_->addGroup(std::move(group));
    };
    walkersId_ = add("Walkers", "open");
    readersId_ = add("Readers", "open");
    councilId_ = add("Council", "review");
    groups_->addMember(walkersId_, {userId(), kUser});

    tripsId_ = model().addContainer(homeId(), "Trips");
    model().addDocument(tripsId_, {"plan.txt"});
    vt::testing::WebShareEndpoints::WebShare trips;
    trips.ownerId = userId();
    trips.ownerName = kUser;
    trips.name = "Trips";
    trips.description = "where we go";
    trips.password = kSharePassword;
    trips.itemId = tripsId_;
    tripsShareId_ = webShares_->addWebShare(trips);
    vt::testing::ShareEndpoints::Share withBob;
    withBob.ownerId = userId();
    withBob.folders = {{homeId(), tripsId_}};
    withBob.users = {bobId_};
    shares_->addShare(withBob);

    vtr::Vantrel::LogInError error;
    ann_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(ann_) << "ann's log-in failed: " << error;
    bob_ = vtr::Vantrel::logIn(kBob, kBobPassword, kTenant, error);
    ASSERT_TRUE(bob_) << "bob's log-in failed: " << error;
}

void PublicCollaborationTest::TearDown() {
    for (vtr::Vantrel* session : {&ann_, &bob_}) {
        if (*session) session->terminate();
        *session = vtr::Vantrel(vtr::DefaultCtor{});
    }
    StorageServiceTest::TearDown();
}
