#include "support/StorageServiceFixture.h"

#include "Network/ConnectionFactory.h"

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
}

void StorageServiceTest::signIn() {
    ConnectionFactory& factory = ConnectionFactory::getInstance();
    factory.addCredential(userId_, kUser, vt::testing::StorageModel::digestKeyOf(kUser, kPassword));
    factory.addTenantSource(userId_, kTenant);
}
