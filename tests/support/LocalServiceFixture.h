#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LocalService.h"

namespace vt::testing {
// A reply head the client cannot read (its status is not a number), for a transport failure
// whose wording is the same every time: "Syntax error", "Not a valid integer: two".
inline constexpr const char* kGarbledHead = "HTTP/1.1 two hundred OK\r\n\r\n";
inline constexpr const char* kGarbledHeadName = "Syntax error";
inline constexpr const char* kGarbledHeadMessage = "Not a valid integer: two";

// `element` inside the envelope the library writes around every SOAP request.
std::string soapEnvelope(const std::string& element);
}  // namespace vt::testing

// Starts a local service on this process's own loopback address for each test case.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    vt::testing::LocalService& service() { return *service_; }
    // The body element of the only request with that SOAP action, without its envelope; a
    // test failure when there is not exactly one such request or it is not in the envelope.
    std::string sentElement(const std::string& action);

private:
    std::unique_ptr<vt::testing::LocalService> service_;
};
