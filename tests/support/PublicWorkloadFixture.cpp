/*
 * Fills the service in steps that feed each other, then logs in: the push ports are connected
 * before the group and the folder are made, and the ids those steps return serve the later calls
 * and the getters. TearDown goes in reverse and skips the ports if set-up never made them. The
 * lookup helpers share one uncached listing, searched by name, and cast what it finds.
 */
#include "support/PublicWorkloadFixture.h"

#include <gtest/gtest.h>

#include "vtr/Account.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"

void PublicWorkloadTest::SetUp() {
    TransferServiceTest::SetUp();
    // A fatal failure in the base only returns from the base's own SetUp, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    endpoints_ = std::make_unique<CollaborationEndpoints>(service(), model(), kTenant);
    // Newer than the model's routes, which refuse actions they do not know.
    ports_ = std::make_unique<vt::testing::PushPorts>(service());
    vt::testing::PushPorts* ports = ports_.get();
    model().announceChangesTo([ports](const std::string& message) { ports->pushToAll({message}); });

    walkersId_ = endpoints_->addBobsGroup("Walkers", "open");
    groups().addMember(walkersId_, {userId(), kUser});

    tripsId_ = model().addContainer(homeId(), "Trips");
    planId_ = store().put(tripsId_, "plan.txt", kPlanContent).documentId;
    tripsShareId_ = endpoints_->publishTrips(tripsId_, userId(), kUser);

    vtr::Vantrel::LogInError error;
    session_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(session_) << "the log-in failed: " << error;
}

void PublicWorkloadTest::TearDown() {
    session_ = vtr::Vantrel(vtr::DefaultCtor{});
    // The ports end before the service, letting their held polls go.
    if (ports_) {
        // The callback holds a raw pointer to the ports, so it is replaced before they are
        // destroyed.
        model().announceChangesTo({});
        ports_.reset();
    }
    endpoints_.reset();
    TransferServiceTest::TearDown();
}

vtr::Item PublicWorkloadTest::itemIn(vtr::Container parent, const std::string& name) {
    vtr::Filter filter;
    filter.setByPassCache(true);
    const vtr::QueryResult listing = parent.query(filter).getQueryResult();
    for (const vtr::Item& item : listing.getItemsSnapshot()) {
        if (item.name() == name) return item;
    }
    // A non-fatal failure: the test is marked as failed but goes on with the empty handle returned
    // below.
    ADD_FAILURE() << parent.name() << " holds no item " << name;
    return vtr::Item(vtr::DefaultCtor{});
}

vtr::Container PublicWorkloadTest::containerIn(vtr::Container parent, const std::string& name) {
    return vtr::Vantrel::castContainer(itemIn(std::move(parent), name));
}

vtr::Object PublicWorkloadTest::objectIn(vtr::Container parent, const std::string& name) {
    return vtr::Vantrel::castObject(itemIn(std::move(parent), name));
}

