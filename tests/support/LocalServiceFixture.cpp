#include "support/LocalServiceFixture.h"

void LocalServiceTest::SetUp() {
    service_ = std::make_unique<vt::testing::LocalService>(vt::testing::uniqueLoopbackAddress());
}

void LocalServiceTest::TearDown() { service_.reset(); }
