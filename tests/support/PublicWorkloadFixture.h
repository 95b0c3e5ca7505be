#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "push/PushPorts.h"
#include "support/CollaborationEndpoints.h"
#include "support/TransferServiceFixture.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"

// A public session of "ann" against a local service that answers every kind of request the
// public interface sends: listings and documents, content both ways, groups, shares and
// access lists, web shares and favourites, and push ports on which the storage model
// announces each change it makes (the session passes over its own).
//
// Before the log-in: "bob" (password "hunter2") is a second user of the tenant and owns the
// open group "Walkers", of which ann is a member; ann's home holds the folder "Trips", which
// holds the document "plan.txt" with content and is ann's web share "Trips" (password "pw").
// The log-in has been answered before the test body runs. TearDown ends the session (without
// the one-second terminate() unless the test calls it), then the push ports, then the service.
class PublicWorkloadTest : public TransferServiceTest {
protected:
    static constexpr const char* kBob = CollaborationEndpoints::kBob;
    static constexpr const char* kBobPassword = CollaborationEndpoints::kBobPassword;
    static constexpr const char* kSharePassword = CollaborationEndpoints::kSharePassword;
    static constexpr const char* kPlanContent = "walk to the lake, then back";

    void SetUp() override;
    void TearDown() override;

    vtr::Vantrel& session() { return session_; }
    vt::testing::PushPorts& ports() { return *ports_; }
    vt::testing::DocumentEndpoints& documents() { return endpoints_->documents(); }
    vt::testing::GroupEndpoints& groups() { return endpoints_->groups(); }
    vt::testing::WebShareEndpoints& webShares() { return endpoints_->webShares(); }
    vt::testing::ShareEndpoints& shares() { return endpoints_->shares(); }

    std::uint64_t bobId() const { return endpoints_->bobId(); }
    std::uint64_t walkersId() const { return walkersId_; }
    std::uint64_t tripsId() const { return tripsId_; }
    std::uint64_t planId() const { return planId_; }
    std::uint64_t tripsShareId() const { return tripsShareId_; }

    vtr::Container home() { return session_.account().rootContainer(); }
    // Handles from a fresh listing of the container; a false handle (and a test failure) when
    // it holds no item of that name.
    vtr::Container containerIn(vtr::Container parent, const std::string& name);
    vtr::Object objectIn(vtr::Container parent, const std::string& name);

private:
    vtr::Item itemIn(vtr::Container parent, const std::string& name);

    std::unique_ptr<CollaborationEndpoints> endpoints_;
    std::unique_ptr<vt::testing::PushPorts> ports_;
    vtr::Vantrel session_{vtr::DefaultCtor{}};
    std::uint64_t walkersId_ = 0;
    std::uint64_t tripsId_ = 0;
    std::uint64_t planId_ = 0;
    std::uint64_t tripsShareId_ = 0;
};
