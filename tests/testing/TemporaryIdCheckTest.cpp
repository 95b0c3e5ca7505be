/*
 * Looks for ids of 2^63 and above, first in plain strings and then in requests to a running local
 * service. There a request naming such an id gets status 400 and raises the alarm. The alarm
 * handler is static state, so the second test swaps in its own and puts the earlier one back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LocalService.h"
#include "TemporaryIdCheck.h"
#include "support/HttpsTestClient.h"
#include "support/LocalServiceFixture.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;
using vt::testing::soapEnvelope;
using vt::testing::TemporaryIdCheck;

// Tries both ends of the range, 9223372036854775808 (2^63) and 18446744073709551615 (2^64 - 1),
// and the neighbours just outside. Read as unsigned 64 bits, -9223372036854775807 is
// 9223372036854775809 and is found, whereas small negatives such as -1 must be passed over
// although that reading would put them in the range too.
TEST(TemporaryIdCheck, FindsNumbersOfTheMarkedRangeOnly) {
    const struct {
        const char* text;
        const char* found;  // nullptr: nothing
    } cases[] = {
        {"<folder id='9223372036854775807'/>", nullptr},          // the highest server id
        {"<folder id='9223372036854775808'/>", "9223372036854775808"},
        {"/v1/documents/9223372036854775809/12/", "9223372036854775809"},
        {"/v1/documents/12/18446744073709551615", "18446744073709551615"},
        {"<x>18446744073709551616</x>", nullptr},                 // past 64 bits: no id
        {"<x>-9223372036854775807</x>", "-9223372036854775807"},  // the signed spelling
        {"<x>-1</x><y>-42</y>", nullptr},
        {"<x>00009223372036854775808</x>", "00009223372036854775808"},
        {"<folder id='12' parentId='3'/>", nullptr},
    };
    for (const auto& c : cases) {
        const auto found = TemporaryIdCheck::findIn(c.text);
        if (c.found == nullptr) {
            EXPECT_FALSE(found.has_value()) << c.text;
        } else {
            // A miss has to end the test here, since the next line dereferences the optional.
            ASSERT_TRUE(found.has_value()) << c.text;
            EXPECT_EQ(*found, c.found);
        }
    }
}

// The alarm goes off and the request gets a fault, whether the id is in the body or the
// address, and whatever the test scripted for the route.
TEST_F(LocalServiceTest, ARequestNamingATemporaryIdIsRefusedAndRaisesTheAlarm) {
    std::vector<std::string> alarms;
    const TemporaryIdCheck::Alarm before =
        TemporaryIdCheck::setAlarm([&alarms](const std::string& what) { alarms.push_back(what); });
    // Scripted to answer 200, so a 400 for the same action shows that the check overrides the
    // script.
    service().onRequest(RequestMatch::soap("getFolder"), Reply{200, "<ok/>"});
    HttpsTestClient client(service().address());
    const auto inBody =
        client.soap("getFolder", soapEnvelope("<getFolder><folder id='9223372036854775811'/></getFolder>"));
    const auto fine = client.soap("getFolder", soapEnvelope("<getFolder><folder id='11'/></getFolder>"));
    HttpsTestClient::Request inAddress;
    inAddress.uri = "/v1/documents/12/9223372036854775812/session";
    const auto addressed = client.send(inAddress);
    // Put back before the assertions: a failing ASSERT returns at once, and the handler would be
    // left referring to the local vector.
    TemporaryIdCheck::setAlarm(before);

    EXPECT_EQ(inBody.status, 400);
    EXPECT_NE(inBody.body.find("9223372036854775811"), std::string::npos) << inBody.body;
    EXPECT_EQ(fine.status, 200);
    EXPECT_EQ(addressed.status, 400);
    // Two alarms for three requests: the one naming id 11 raised none. The size is asserted before
    // the vector is indexed.
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_NE(alarms[0].find("9223372036854775811"), std::string::npos) << alarms[0];
    EXPECT_NE(alarms[1].find("9223372036854775812"), std::string::npos) << alarms[1];
}

}  // namespace
