/*
 * Gives each test case a fresh local service and checks what the library sent to it.
 * soapEnvelope() wraps an element in the prefix and suffix held by RequestManager, and
 * sentElement() takes the same two strings off a recorded request, so both follow the library's
 * envelope.
 */
#include "support/LocalServiceFixture.h"

#include <vector>

#include "Network/RequestManager.h"

namespace vt::testing {

std::string soapEnvelope(const std::string& element) {
    const RequestManager* manager = RequestManager::getInstance();
    return manager->soapPrefix + element + manager->soapSuffix;
}

}  // namespace vt::testing

void LocalServiceTest::SetUp() {
    service_ = std::make_unique<vt::testing::LocalService>(vt::testing::uniqueLoopbackAddress());
}

void LocalServiceTest::TearDown() { service_.reset(); }

std::string LocalServiceTest::sentElement(const std::string& action) {
    std::vector<std::string> bodies;
    for (const auto& request : service().requests()) {
        if (request.soapAction() == action) {
            bodies.push_back(request.body);
        }
    }
    // No request and several requests both end here, with the count in the message, and the caller
    // gets an empty string.
    if (bodies.size() != 1) {
        ADD_FAILURE() << bodies.size() << " " << action << " requests";
        return {};
    }
    const RequestManager* manager = RequestManager::getInstance();
    const std::string& body = bodies.front();
    const auto& prefix = manager->soapPrefix;
    const auto& suffix = manager->soapSuffix;
    // The size check comes first: it keeps body.size() - suffix.size() from wrapping below zero
    // and stops prefix and suffix from overlapping in a short body.
    if (body.size() < prefix.size() + suffix.size() ||
        body.compare(0, prefix.size(), prefix) != 0 ||
        body.compare(body.size() - suffix.size(), suffix.size(), suffix) != 0) {
        ADD_FAILURE() << "not in the envelope: " << body;
        return body;
    }
    return body.substr(prefix.size(), body.size() - prefix.size() - suffix.size());
}
