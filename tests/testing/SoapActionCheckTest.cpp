#include <gtest/gtest.h>

#include <string>

#include "EchoEndpoint.h"
#include "LocalService.h"
#include "support/HttpsTestClient.h"
#include "support/LocalServiceFixture.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;
using vt::testing::soapEnvelope;

struct BodyCase {
    const char* name;
    std::string body;
    int status;  // 200: the route answered; 400: the service refused the request
};

const BodyCase kBodyCases[] = {
    {"MatchingElementInEnvelope", soapEnvelope("<login><user name='ann'/></login>"), 200},
    {"MatchingElementWithPrefix", soapEnvelope("<m:login xmlns:m='urn:x'/>"), 200},
    {"MatchingElementWithoutEnvelope", "<login/>", 200},
    {"NoBodyAtAll", "", 200},
    {"OtherElementInEnvelope", soapEnvelope("<logout/>"), 400},
    {"OtherElementWithoutEnvelope", "<logout/>", 400},
    {"EmptyEnvelopeBody", soapEnvelope(""), 400},
    {"NotXml", "<login", 400},
    // The first element of the body decides, not one nested in it or one after it.
    {"FirstOfTwoElementsMatching", soapEnvelope("<login/><logout/>"), 200},
    {"MatchingElementNestedInAnother", soapEnvelope("<logout><login/></logout>"), 400},
    // Only the envelope's first Body counts; a header's element does not.
    {"MatchingElementInTheHeader",
     "<s:Envelope xmlns:s='urn:e'><s:Header><login/></s:Header><s:Body><logout/></s:Body>"
     "</s:Envelope>",
     400},
    {"MatchingElementInASecondBody",
     "<s:Envelope xmlns:s='urn:e'><s:Body/><s:Body><login/></s:Body></s:Envelope>", 400},
    // The whole body is read: a fault after the matching element still refuses it.
    {"NotXmlAfterTheMatchingElement", soapEnvelope("<login/>") + "<", 400},
    {"UnboundPrefix", soapEnvelope("<m:login/>"), 400},
};

class SoapActionCheck : public LocalServiceTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(SoapActionCheck, RefusesABodyElementOtherThanTheAction) {
    service().onRequest(RequestMatch::soap("login"), Reply{200, "<ok/>"});
    const auto reply = HttpsTestClient(service().address()).soap("login", GetParam().body);
    EXPECT_EQ(GetParam().status, reply.status);
    if (GetParam().status == 400) {
        EXPECT_NE(std::string::npos, reply.body.find("<SOAP-ENV:Fault>")) << reply.body;
        EXPECT_NE(std::string::npos, reply.body.find("code=\"400\"")) << reply.body;
    }
}

INSTANTIATE_TEST_SUITE_P(LocalService, SoapActionCheck, ::testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalServiceTest, EchoActionTakesAnyBody) {
    vt::testing::EchoEndpoint::attach(service());
    const auto reply = HttpsTestClient(service().address()).soap("echo", soapEnvelope("<ping/>"));
    EXPECT_EQ(200, reply.status);
}

}  // namespace
