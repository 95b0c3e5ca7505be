/*
 * Checks that a new Group starts out empty and that a copy shares neither its nested groups nor
 * its requests with the original.
 */
#include <gtest/gtest.h>

#include "records/Group.h"

namespace {

TEST(Group, DefaultsAreEmpty) {
    const NIMB::Group group;
    EXPECT_EQ(group.id, 0u);
    EXPECT_TRUE(group.name.empty());
    EXPECT_FALSE(group.joined);
    EXPECT_FALSE(group.owner);
    EXPECT_FALSE(group.tenantGroup);
    EXPECT_TRUE(group.subGroups.empty());
    EXPECT_TRUE(group.requests.empty());
    EXPECT_EQ(group.member.id, 0u);
    EXPECT_TRUE(group.member.visibility.empty());
}

TEST(Group, CopiesAreDeep) {
    NIMB::Group group;
    group.subGroups.emplace_back();
    group.subGroups[0].name = "inner";
    // The third value fills comment, the field that is changed in the copy below.
    group.requests.push_back(NIMB::Request{5, "alias", "hello", 9});
    NIMB::Group copy = group;
    copy.subGroups[0].name = "changed";
    copy.requests[0].comment = "changed";
    EXPECT_EQ(group.subGroups[0].name, "inner");
    EXPECT_EQ(group.requests[0].comment, "hello");
}

}  // namespace
