#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/DocumentEndpoints.h"
#include "model/GroupEndpoints.h"
#include "model/ShareEndpoints.h"
#include "model/WebShareEndpoints.h"

namespace vt::testing {
class LocalService;
class StorageModel;
}  // namespace vt::testing

// The local service's document, group, share and web-share endpoints over one storage model,
// and the people and things the public collaboration tests start from: "bob" (password
// "hunter2"), a second user of the tenant who owns the groups added here, and the web share
// "Trips" (password "pw").
class CollaborationEndpoints {
public:
    static constexpr const char* kBob = "bob";
    static constexpr const char* kBobPassword = "hunter2";
    static constexpr const char* kSharePassword = "pw";

    // Attaches the four endpoints to the service and adds bob to the tenant.
    CollaborationEndpoints(vt::testing::LocalService& service, vt::testing::StorageModel& model,
                           const std::string& tenant);

    std::uint64_t bobId() const { return bobId_; }
    std::uint64_t tenantGroupId() const { return tenantGroupId_; }

    // A group below the tenant's own group, owned by bob; returns its id.
    std::uint64_t addBobsGroup(const std::string& name, const std::string& application);
    // Publishes the owner's folder as the web share "Trips"; returns the share's id.
    std::uint64_t publishTrips(std::uint64_t folderId, std::uint64_t ownerId,
                               const std::string& ownerName);

    vt::testing::DocumentEndpoints& documents() { return *documents_; }
    vt::testing::GroupEndpoints& groups() { return *groups_; }
    vt::testing::ShareEndpoints& shares() { return *shares_; }
    vt::testing::WebShareEndpoints& webShares() { return *webShares_; }

private:
    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
    std::shared_ptr<vt::testing::GroupEndpoints> groups_;
    std::shared_ptr<vt::testing::ShareEndpoints> shares_;
    std::shared_ptr<vt::testing::WebShareEndpoints> webShares_;
    std::uint64_t bobId_ = 0;
    std::uint64_t tenantGroupId_ = 0;
};
