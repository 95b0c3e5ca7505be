#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/CollaborationEndpoints.h"
#include "support/LoggedInSessionFixture.h"

namespace VTN {
class GroupManagerInternal;
}  // namespace VTN

// A logged-in session of "ann" with the local service's collaboration endpoints attached. Below
// the tenant's group, "bob" owns four public groups, one of each way of joining: "Walkers" (open; ann is a
// member, so the log-in lists it), "Readers" (open), "Council" (review) and "Chess"
// (invitation only).
class GroupSessionTest : public LoggedInSessionTest {
protected:
    void beforeLogIn() override;

    vt::testing::GroupEndpoints& groups() { return endpoints_->groups(); }
    VTN::GroupManagerInternal& manager();
    std::uint64_t bobId() const { return endpoints_->bobId(); }
    std::uint64_t tenantGroupId() const { return endpoints_->tenantGroupId(); }
    std::uint64_t walkersId() const { return walkersId_; }
    std::uint64_t readersId() const { return readersId_; }
    std::uint64_t councilId() const { return councilId_; }
    std::uint64_t chessId() const { return chessId_; }

    // Waits until `condition` holds, checking it every few milliseconds; false when it still
    // does not after the generous timeout. For state that changes without a report to wait on.
    static bool waitUntil(const std::function<bool()>& condition);

private:
    std::unique_ptr<CollaborationEndpoints> endpoints_;
    std::uint64_t walkersId_ = 0;
    std::uint64_t readersId_ = 0;
    std::uint64_t councilId_ = 0;
    std::uint64_t chessId_ = 0;
};
