#include "support/PublicWorkloadFixture.h"

#include <gtest/gtest.h>

#include "vtr/Account.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"

void PublicWorkloadTest::SetUp() {
    TransferServiceTest::SetUp();
    if (HasFatalFailure()) return;
    const auto model = this->model().shared_from_this();
    documents_ = vt::testing::DocumentEndpoints::attach(service(), model);
    groups_ = vt::testing::GroupEndpoints::attach(service(), model);
    shares_ = vt::testing::ShareEndpoints::attach(service(), model);
    webShares_ = vt::testing::WebShareEndpoints::attach(service(), model);
    // Newer than the model's routes, which refuse actions they do not know.
    ports_ = std::make_unique<vt::testing::PushPorts>(service());
    vt::testing::PushPorts* ports = ports_.get();
    this->model().announceChangesTo(
        [ports](const std::string& message) { ports->pushToAll({message}); });

    bobId_ = this->model().addUser(kTenant, kBob, kBobPassword, "Bob", "Ray");
    vt::testing::GroupEndpoints::Group walkers;
    walkers.parentId = this->model().tenant(kTenant)->groupId;
    walkers.name = "Walkers";
    walkers.ownerId = bobId_;
    walkers.ownerAlias = kBob;
    walkers.application = "open";
    walkersId_ = groups_->addGroup(std::move(walkers));
    groups_->addMember(walkersId_, {userId(), kUser});

    tripsId_ = this->model().addContainer(homeId(), "Trips");
    planId_ = store().put(tripsId_, "plan.txt", kPlanContent).documentId;
    vt::testing::WebShareEndpoints::WebShare trips;
    trips.ownerId = userId();
    trips.ownerName = kUser;
    trips.name = "Trips";
    trips.description = "where we go";
    trips.password = kSharePassword;
    trips.itemId = tripsId_;
    tripsShareId_ = webShares_->addWebShare(trips);

    vtr::Vantrel::LogInError error;
    session_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(session_) << "the log-in failed: " << error;
}

void PublicWorkloadTest::TearDown() {
    session_ = vtr::Vantrel(vtr::DefaultCtor{});
    // The ports end before the service, letting their held polls go.
    if (ports_) {
        model().announceChangesTo({});
        ports_.reset();
    }
    webShares_.reset();
    shares_.reset();
    groups_.reset();
    documents_.reset();
    TransferServiceTest::TearDown();
}

vtr::Item PublicWorkloadTest::itemIn(vtr::Container parent, const std::string& name) {
    vtr::Filter filter;
    filter.setByPassCache(true);
    const vtr::QueryResult listing = parent.query(filter).getQueryResult();
    for (const vtr::Item& item : listing.getItemsSnapshot()) {
        if (item.name() == name) return item;
    }
    ADD_FAILURE() << parent.name() << " holds no item " << name;
    return vtr::Item(vtr::DefaultCtor{});
}

vtr::Container PublicWorkloadTest::containerIn(vtr::Container parent, const std::string& name) {
    return vtr::Vantrel::castContainer(itemIn(std::move(parent), name));
}

vtr::Object PublicWorkloadTest::objectIn(vtr::Container parent, const std::string& name) {
    return vtr::Vantrel::castObject(itemIn(std::move(parent), name));
}

