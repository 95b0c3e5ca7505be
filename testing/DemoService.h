#pragma once

#include <chrono>
#include <memory>

#include "LocalService.h"
#include "content/ContentStore.h"
#include "model/DocumentEndpoints.h"
#include "model/GroupEndpoints.h"
#include "model/ShareEndpoints.h"
#include "model/StorageModel.h"
#include "model/WebShareEndpoints.h"
#include "push/PushPorts.h"

namespace vt::testing {

// Everything the standalone service answers, on `service`: the storage model's demo tenant
// (StorageModel::attachDemo), whose user "demo" owns the group "Demo club", content both ways,
// documents, shares, web shares, groups and push ports on which every change the model makes
// is pushed to every client (each client passes over its own changes).
//
// Destroying it stops the pushes and lets the held polls go; `service` must outlive it.
//
// Thread safety: the parts are each safe for concurrent use.
class DemoService {
public:
    // `forgetPortsAfter`: how long a port goes unpolled before it is forgotten (PushPorts).
    explicit DemoService(LocalService& service,
                         std::chrono::milliseconds forgetPortsAfter = PushPorts::kForgetAfter);
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    StorageModel& model() { return *model_; }
    GroupEndpoints& groups() { return *groups_; }
    PushPorts& ports() { return *ports_; }

private:
    std::shared_ptr<StorageModel> model_;
    std::shared_ptr<ContentStore> content_;
    std::shared_ptr<DocumentEndpoints> documents_;
    std::shared_ptr<ShareEndpoints> shares_;
    std::shared_ptr<WebShareEndpoints> webShares_;
    std::shared_ptr<GroupEndpoints> groups_;
    std::unique_ptr<PushPorts> ports_;
};

}  // namespace vt::testing
