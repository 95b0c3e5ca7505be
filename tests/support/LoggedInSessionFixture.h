#pragma once

#include <cstdint>
#include <memory>

#include "support/StorageServiceFixture.h"

namespace VTN {
class AccountInternal;
class DirectoryCache;
class Vantrel;
class VantrelInternal;
}  // namespace VTN

// A session of "ann" logged in against the local service's storage model: the log-in has been
// answered (root and drives carry their server ids) before the test body runs. The session
// ends in TearDown, before the service stops.
class LoggedInSessionTest : public StorageServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Hooks around the session's life: what the service needs before the log-in, and what
    // must end after the session but before the service.
    virtual void beforeLogIn() {}
    virtual void afterSessionEnds() {}

    const std::shared_ptr<VTN::Vantrel>& session() { return session_; }
    VTN::VantrelInternal& hub();
    std::shared_ptr<VTN::AccountInternal> account();
    // The session's current cache (a `clearCache` replaces it).
    std::shared_ptr<VTN::DirectoryCache> cache();
    // A second session of the same user, with its own client id, logged in the same way.
    std::shared_ptr<VTN::Vantrel> logInAgain();
    // Ends the session now, as dropping its last handle does.
    void endSession() { session_.reset(); }

private:
    std::shared_ptr<VTN::Vantrel> session_;
};
