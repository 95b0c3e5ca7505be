#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/StorageModel.h"
#include "support/LocalServiceFixture.h"

// A local service with the storage model attached and the connection factory pointed at it,
// holding one tenant "acme" and one user "ann" (password "secret").
class StorageServiceTest : public LocalServiceTest {
protected:
    static constexpr const char* kTenant = "acme";
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "secret";

    void SetUp() override;
    void TearDown() override;

    vt::testing::StorageModel& model() { return *model_; }
    std::uint64_t userId() const { return userId_; }
    std::uint64_t homeId() const { return homeId_; }
    // Registers the user's digest key and tenant with the connection factory, as a
    // successful log-in does, without sending one.
    void signIn();
    // The requests the service received, without the HEAD probes the first request for a
    // host makes for its challenge.
    std::vector<vt::testing::RecordedRequest> sent();
    // The one request sent; fails the test when there is not exactly one.
    vt::testing::RecordedRequest onlyRequest();
    // Returns once no request of the process runs (push polls are not requests): what a
    // log-in or an earlier step started has then been sent and answered.
    static void settle();

private:
    std::shared_ptr<vt::testing::StorageModel> model_;
    std::uint64_t userId_ = 0;
    std::uint64_t homeId_ = 0;
};
