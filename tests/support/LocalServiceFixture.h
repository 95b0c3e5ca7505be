#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "LocalService.h"

// Starts a local service on this process's own loopback address for each test case.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    vt::testing::LocalService& service() { return *service_; }

private:
    std::unique_ptr<vt::testing::LocalService> service_;
};
