#include "support/GroupSessionFixture.h"

#include <thread>

#include "internal/GroupManagerInternal.h"
#include "internal/Vantrel.h"
#include "support/Latch.h"

void GroupSessionTest::beforeLogIn() {
    endpoints_ = std::make_unique<CollaborationEndpoints>(service(), model(), kTenant);
    walkersId_ = endpoints_->addBobsGroup("Walkers", "open");
    readersId_ = endpoints_->addBobsGroup("Readers", "open");
    councilId_ = endpoints_->addBobsGroup("Council", "review");
    chessId_ = endpoints_->addBobsGroup("Chess", "invite");
    endpoints_->groups().addMember(walkersId_, {userId(), kUser});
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
