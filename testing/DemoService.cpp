#include "DemoService.h"

#include <string>

namespace vt::testing {

DemoService::DemoService(LocalService& service, std::chrono::milliseconds forgetPortsAfter)
    : model_(StorageModel::attachDemo(service)),
      content_(ContentStore::attach(service, model_)),
      documents_(DocumentEndpoints::attach(service, model_)),
      shares_(ShareEndpoints::attach(service, model_)),
      webShares_(WebShareEndpoints::attach(service, model_)),
      groups_(GroupEndpoints::attach(service, model_)) {
    GroupEndpoints::Group club;
    club.parentId = model_->tenant("demo")->groupId;
    club.name = "Demo club";
    club.ownerId = model_->user("demo")->id;
    club.ownerAlias = "demo";
    groups_->addGroup(club);
    shares_->checkGroupsWith(
        [groups = groups_](std::uint64_t groupId) { return groups->knows(groupId); });
    // Newest, so that "createPorts" reaches the ports before a model route refuses it.
    ports_ = std::make_unique<PushPorts>(service, PushPorts::kLongestHold, forgetPortsAfter);
    PushPorts* ports = ports_.get();
    model_->announceChangesTo([ports](const std::string& message) { ports->pushToAll({message}); });
}

DemoService::~DemoService() {
    // The ports end before the service, letting their held polls go.
    model_->announceChangesTo({});
    ports_.reset();
}

}  // namespace vt::testing
