#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "push/PushPorts.h"
#include "support/StorageServiceFixture.h"
#include "vtr/Vantrel.h"

// A public session of "ann" logged in against the local service's storage model, with the
// push port the log-in asked for already polled: a test hands the session pushed changes
// with `push`. The session is dropped in TearDown, then the ports, then the service.
class PushedSessionTest : public StorageServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    vtr::Vantrel& session() { return session_; }
    // One answer of the session's port, carrying `messages` (see vt::testing::PushMessages).
    void push(const std::vector<std::string>& messages);

private:
    std::unique_ptr<vt::testing::PushPorts> ports_;
    std::uint64_t port_ = 0;
    vtr::Vantrel session_{vtr::DefaultCtor{}};
};
