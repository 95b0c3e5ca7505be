/*
 * Fills the local service with groups before the log-in, so that they already exist when the
 * session starts, and gives tests the session's internal group manager.
 */
#include "support/GroupSessionFixture.h"

#include <thread>

#include "internal/collaboration/GroupManagerInternal.h"
#include "internal/session/Vantrel.h"
#include "support/Latch.h"
#include "support/WaitBounds.h"

void GroupSessionTest::beforeLogIn() {
    endpoints_ = std::make_unique<CollaborationEndpoints>(service(), model(), kTenant);
    walkersId_ = endpoints_->addBobsGroup("Walkers", "open");
    readersId_ = endpoints_->addBobsGroup("Readers", "open");
    councilId_ = endpoints_->addBobsGroup("Council", "review");
    chessId_ = endpoints_->addBobsGroup("Chess", "invite");
    endpoints_->groups().addMember(walkersId_, {userId(), kUser});
}

VTN::GroupManagerInternal& GroupSessionTest::manager() {
    // The reference cast throws std::bad_cast for a manager of another type; the session must
    // already have a manager.
    return dynamic_cast<VTN::GroupManagerInternal&>(*session()->groupManager());
}

bool GroupSessionTest::waitUntil(const std::function<bool()>& condition) {
    return vt::testing::eventually(condition);
}
