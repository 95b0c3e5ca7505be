#include "support/GroupSessionFixture.h"

#include <thread>

#include "internal/GroupManagerInternal.h"
#include "internal/Vantrel.h"
#include "support/Latch.h"

void GroupSessionTest::beforeLogIn() {
    groups_ = vt::testing::GroupEndpoints::attach(service(), model().shared_from_this());
    documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    bobId_ = model().addUser(kTenant, "bob", "hunter2", "Bob", "Ray");
    tenantGroupId_ = model().tenant(kTenant)->groupId;
    const auto add = [&](const std::string& name, const std::string& application) {
        vt::testing::GroupEndpoints::Group group;
        group.parentId = tenantGroupId_;
        group.name = name;
        group.ownerId = bobId_;
        group.ownerAlias = "bob";
        group.application = application;
        return groups_->addGroup(std::move(group));
    };
    walkersId_ = add("Walkers", "open");
    readersId_ = add("Readers", "open");
    councilId_ = add("Council", "review");
    chessId_ = add("Chess", "invite");
    groups_->addMember(walkersId_, {userId(), "ann"});
}

VTN::GroupManagerInternal& GroupSessionTest::manager() {
    return dynamic_cast<VTN::GroupManagerInternal&>(*session()->groupManager());
}

bool GroupSessionTest::waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + Latch::kGenerousTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
