/*
 * Checks that a response finds address records by type and exact name, and that stored names stay
 * readable as more are added. A helper stores the name, then the record that refers to it; the
 * cases look records up or read the stored strings directly.
 */
#include "discovery/QueryResponse.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using VTN::mdns::mdns_record_t;
using VTN::mdns::mdns_record_type;
using VTN::mdns::mdns_string_t;
using VTN::mdns::QueryResponse;

mdns_record_t addressRecord(QueryResponse& response, const std::string& name, const char* ipv4) {
    mdns_record_t record;
    // Clears the fields not set below too, such as the port beside the address.
    std::memset(&record, 0, sizeof record);
    response.add_string(std::string(name), record.name);
    record.type = mdns_record_type::a;
    record.data.a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ipv4, &record.data.a.sin_addr);
    record.rclass = 1;
    record.ttl = 120;
    response.add_record(record);
    return record;
}

bool allZero(const mdns_record_t& record) {
    // Compares raw bytes, padding included, so a record with only its named fields cleared could
    // fail.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(QueryResponseTest, FindsTheFirstRecordOfTheTypeAndExactName) {
    QueryResponse response;
    addressRecord(response, "node.local.", "192.0.2.1");
    addressRecord(response, "node.local.", "192.0.2.2");
    mdns_record_t found;

    ASSERT_TRUE(response.get_record(mdns_record_type::a, std::string("node.local."), found));
    EXPECT_EQ(found.data.a.sin_addr.s_addr, htonl(0xC0000201));
    EXPECT_EQ(std::string(found.name.str, found.name.length), "node.local.");
    EXPECT_EQ(found.ttl, 120u);

    for (const char* other : {"node.local", "Node.local.", "node.local.x", ""}) {
        EXPECT_FALSE(response.get_record(mdns_record_type::a, std::string(other), found)) << other;
    }
}

TEST(QueryResponseTest, ANameKnownOnlyUnderAnotherTypeGivesAZeroedRecord) {
    QueryResponse response;
    addressRecord(response, "node.local.", "192.0.2.1");
    mdns_record_t found;
    // A nonzero fill proves that the zeros come from the failed lookup.
    std::memset(&found, 0xAB, sizeof found);

    EXPECT_FALSE(response.get_record(mdns_record_type::aaaa, std::string("node.local."), found));
    EXPECT_TRUE(allZero(found));
}

TEST(QueryResponseTest, ManyShortNamesStayReadableWhileTheStoreGrows) {
    QueryResponse response;
    std::vector<std::string> texts;
    std::vector<mdns_string_t> stored;
    for (int i = 0; i < 5000; ++i) {
        texts.push_back("n" + std::to_string(i) + ".local.");  // short: held inside the string
        mdns_string_t out{};
        response.add_string(std::string(texts.back()), out);
        stored.push_back(out);
    }
    // Read only after all 5000 additions: had the store moved a short string, its earlier pointer
    // would dangle.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(std::string(stored[i].str, stored[i].length), texts[i]) << i;
    }
}

}  // namespace
