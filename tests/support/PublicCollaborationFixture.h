#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/CollaborationEndpoints.h"
#include "support/StorageServiceFixture.h"
#include "vtr/Vantrel.h"

// Two public sessions against the local service's storage, groups and web shares: "ann" and
// "bob" (password "hunter2"), both logged in through vtr::Vantrel::logIn before the test body
// runs. Below the tenant's group bob owns "Walkers" (open; ann is a member, so her log-in
// lists it), "Readers" (open) and "Council" (review). Ann owns the folder "Trips" holding
// "plan.txt", which she published as the web share "Trips" (password "pw") and shared with bob
// before logging in.
// Both sessions are terminated in TearDown, before the service stops.
class PublicCollaborationTest : public StorageServiceTest {
protected:
    static constexpr const char* kBob = CollaborationEndpoints::kBob;
    static constexpr const char* kBobPassword = CollaborationEndpoints::kBobPassword;
    static constexpr const char* kSharePassword = CollaborationEndpoints::kSharePassword;

    void SetUp() override;
    void TearDown() override;

    vtr::Vantrel& ann() { return ann_; }
    vtr::Vantrel& bob() { return bob_; }
    vt::testing::GroupEndpoints& groups() { return endpoints_->groups(); }
    vt::testing::WebShareEndpoints& webShares() { return endpoints_->webShares(); }
    vt::testing::ShareEndpoints& shares() { return endpoints_->shares(); }

    std::uint64_t bobId() const { return endpoints_->bobId(); }
    std::uint64_t tenantGroupId() const { return endpoints_->tenantGroupId(); }
    std::uint64_t walkersId() const { return walkersId_; }
    std::uint64_t readersId() const { return readersId_; }
    std::uint64_t councilId() const { return councilId_; }
    std::uint64_t tripsId() const { return tripsId_; }
    // The web share of "Trips".
    std::uint64_t tripsShareId() const { return tripsShareId_; }

private:
    std::unique_ptr<CollaborationEndpoints> endpoints_;
    vtr::Vantrel ann_{vtr::DefaultCtor{}};
    vtr::Vantrel bob_{vtr::DefaultCtor{}};
    std::uint64_t walkersId_ = 0;
    std::uint64_t readersId_ = 0;
    std::uint64_t councilId_ = 0;
    std::uint64_t tripsId_ = 0;
    std::uint64_t tripsShareId_ = 0;
};
