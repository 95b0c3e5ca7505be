/*
 * Sets up the collaboration side of a test service: endpoints attached over one shared storage
 * model, then bob as a second user. The constructor keeps bob's id and the tenant's group id,
 * which later groups take as owner and parent.
 */
#include "support/CollaborationEndpoints.h"

#include <utility>

#include "model/StorageModel.h"

CollaborationEndpoints::CollaborationEndpoints(vt::testing::LocalService& service,
                                               vt::testing::StorageModel& model,
                                               const std::string& tenant) {
    // The model must already be owned by a shared_ptr, or this throws.
    const auto shared = model.shared_from_this();
    documents_ = vt::testing::DocumentEndpoints::attach(service, shared);
    groups_ = vt::testing::GroupEndpoints::attach(service, shared);
    shares_ = vt::testing::ShareEndpoints::attach(service, shared);
    webShares_ = vt::testing::WebShareEndpoints::attach(service, shared);
    // The lambda holds its own reference to the group endpoints, so they live as long as the check
    // does.
    shares_->checkGroupsWith(
        [groups = groups_](std::uint64_t groupId) { return groups->knows(groupId); });
    bobId_ = model.addUser(tenant, kBob, kBobPassword, "Bob", "Ray");
    // The result is dereferenced unchecked: `tenant` must already exist in the model.
    tenantGroupId_ = model.tenant(tenant)->groupId;
}

std::uint64_t CollaborationEndpoints::addBobsGroup(const std::string& name,
                                                   const std::string& application) {
    vt::testing::GroupEndpoints::Group group;
    group.parentId = tenantGroupId_;
    group.name = name;
    group.ownerId = bobId_;
    group.ownerAlias = kBob;
    group.application = application;
    return groups_->addGroup(std::move(group));
}

std::uint64_t CollaborationEndpoints::publishTrips(std::uint64_t folderId, std::uint64_t ownerId,
                                                   const std::string& ownerName) {
    vt::testing::WebShareEndpoints::WebShare trips;
    trips.ownerId = ownerId;
    trips.ownerName = ownerName;
    trips.name = "Trips";
    trips.description = "where we go";
    trips.password = kSharePassword;
    trips.itemId = folderId;
    return webShares_->addWebShare(std::move(trips));
}
