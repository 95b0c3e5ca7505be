#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/DocumentEndpoints.h"
#include "model/GroupEndpoints.h"
#include "model/ShareEndpoints.h"
#include "model/WebShareEndpoints.h"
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
    static constexpr const char* kBob = "bob";
    static constexpr const char* kBobPassword = "hunter2";
    static constexpr const char* kSharePassword = "pw";

    void SetUp() override;
    void TearDown() override;

    vtr::Vantrel& ann() { return ann_; }
    vtr::Vantrel& bob() { return bob_; }
    vt::testing::GroupEndpoints& groups() { return *groups_; }
    vt::testing::WebShareEndpoints& webShares() { return *webShares_; }
    vt::testing::ShareEndpoints& shares() { return *shares_; }

    std::uint64_t bobId() const { return bobId_; }
    std::uint64_t tenantGroupId() const { return tenantGroupId_; }
    std::uint64_t walkersId() const { return walkersId_; }
    std::uint64_t readersId() const { return readersId_; }
    std::uint64_t councilId() const { return councilId_; }
    std::uint64_t tripsId() const { return tripsId_; }
    // The web share of "Trips".
    std::uint64_t tripsShareId() const { return tripsShareId_; }

private:
    std::shared_ptr<vt::testing::GroupEndpoints> groups_;
    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
    std::shared_ptr<vt::testing::WebShareEndpoints> webShares_;
    std::shared_ptr<vt::testing::ShareEndpoints> shares_;
    vtr::Vantrel ann_{vtr::DefaultCtor{}};
    vtr::Vantrel bob_{vtr::DefaultCtor{}};
    std::uint64_t bobId_ = 0;
    std::uint64_t tenantGroupId_ = 0;
    std::uint64_t walkersId_ = 0;
    std::uint64_t readersId_ = 0;
    std::uint64_t councilId_ = 0;
    std::uint64_t tripsId_ = 0;
    std::uint64_t tripsShareId_ = 0;
};
