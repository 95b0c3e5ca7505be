#include "support/StorageServiceFixture.h"

#include <utility>

#include <gtest/gtest.h>

#include "Network/ConnectionFactory.h"
#include "operations/OperationHandler.h"

void StorageServiceTest::SetUp() {
    LocalServiceTest::SetUp();
    ConnectionFactory::getInstance().setHost(service().address());
    model_ = vt::testing::StorageModel::attach(service());
    model_->addTenant(kTenant);
    userId_ = model_->addUser(kTenant, kUser, kPassword, "Ann", "Lee");
    homeId_ = model_->user(kUser)->homeFolderId;
}

void StorageServiceTest::TearDown() {
    model_.reset();
    LocalServiceTest::TearDown();
    // A session sends requests of its own (the log-in's listing of web shares) that may still
    // be on their way. With the service gone they fail at once; waiting for them keeps the
    // test's process from ending in the middle of an exchange, whose TLS state would then
    // show as leaked.
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
}

void StorageServiceTest::signIn() {
    ConnectionFactory& factory = ConnectionFactory::getInstance();
    factory.addCredential(userId_, kUser, vt::testing::StorageModel::digestKeyOf(kUser, kPassword));
    factory.addTenantSource(userId_, kTenant);
}

std::vector<vt::testing::RecordedRequest> StorageServiceTest::sent() {
    std::vector<vt::testing::RecordedRequest> requests;
    for (auto& request : service().requests()) {
        if (request.method != "HEAD") {
            requests.push_back(std::move(request));
        }
    }
    return requests;
}

vt::testing::RecordedRequest StorageServiceTest::onlyRequest() {
    const std::vector<vt::testing::RecordedRequest> requests = sent();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? vt::testing::RecordedRequest() : requests.back();
}

void StorageServiceTest::settle() {
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
}
