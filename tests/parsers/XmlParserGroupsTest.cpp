/*
 * Checks the XmlParser readers for groups: join answers, group trees and listings, members, join
 * requests and the path lookups. Trees are reduced by idsOf to pairs of id and parent, which is
 * enough to pin both order and nesting, and selected entries are then checked field by field.
 * Tables of function pointers run several readers through one test body. An answer that lacks the
 * wanted element mostly reads as empty, while text that is not XML and times that cannot be read
 * throw.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "support/Fixtures.h"

namespace {

using NIMB::Group;
using NIMB::XmlParser;
using NIMB::XmlReading;
using vt::testing::loadFixture;

std::string groups(const std::string& name) { return loadFixture("groups/" + name); }

// --- Join answers ----------------------------------------------------------------------

struct MessageCase {
    const char* name;
    const char* fixture;
    std::string expected;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class GroupMessageTest : public ::testing::TestWithParam<MessageCase> {};

// A line feed is removed with nothing put in its place, so the words on either side run together
// as in "requestaccepted". A missing response element or SOAP body gives an empty text, not an
// error.
TEST_P(GroupMessageTest, ReadsTheResponseTextWithoutLineFeeds) {
    EXPECT_EQ(XmlParser::parseGroupMessage(groups(GetParam().fixture)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GroupMessageTest,
    ::testing::Values(MessageCase{"LineFeedRemoved", "join-line-feed.xml", "Group requestaccepted"},
                      // Written as a character reference: the parser turns a literal CR LF
                      // into a line feed before any reader sees it.
                      MessageCase{"CarriageReturnKept", "join-carriage-return.xml",
                                  "Request\rpending"},
                      MessageCase{"NoResponseElement", "join-without-response.xml", ""},
                      MessageCase{"NoSoapBody", "join-without-body.xml", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Group trees -----------------------------------------------------------------------

struct GroupIds {
    std::uint64_t id;
    std::uint64_t parentId;
};

std::vector<GroupIds> idsOf(const std::vector<Group>& list) {
    std::vector<GroupIds> ids;
    for (const Group& group : list) {
        ids.push_back({group.id, group.parentId});
    }
    return ids;
}

// EXPECT_EQ on two vectors of GroupIds needs this operator, and PrintTo below makes a mismatch
// readable; both are found through the namespace of GroupIds.
bool operator==(const GroupIds& a, const GroupIds& b) {
    return a.id == b.id && a.parentId == b.parentId;
}

void PrintTo(const GroupIds& ids, std::ostream* out) {
    *out << "{" << ids.id << ", parent " << ids.parentId << "}";
}

// Indented and compact forms of one tree must read alike: white space never counts as a node.
class GroupTreeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GroupTreeTest, NodeToGroupsListsThePreOrderWithParents) {
    // The node found below is a plain pointer into this document, so the document has to live
    // until nodeToGroups returns.
    XmlReading::DocumentPtr document = XmlReading::parse(groups(GetParam()));
    const auto* first = XmlReading::firstElementByName(document.get(), "group");
    const std::vector<Group> list = XmlParser::nodeToGroups(first, 9);

    // The given parent 9 applies to the starting group and to its sibling 5, so the walk does not
    // stop at the first subtree. Group 3 lies inside 2, and 4 follows as the second child of 1.
    const std::vector<GroupIds> expected = {{1, 9}, {2, 1}, {3, 2}, {4, 1}, {5, 9}};
    EXPECT_EQ(idsOf(list), expected);

    // EXPECT_EQ above does not stop the test, so at() is used: a list that is too short throws
    // instead of being read out of bounds.
    const Group& one = list.at(0);
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(one.driveId, 11u);
    EXPECT_EQ(one.folderId, 12u);
    EXPECT_EQ(one.memberId, 13u);
    EXPECT_EQ(one.alias, "a1");
    EXPECT_EQ(one.role, "admin");
    EXPECT_TRUE(one.owner);
    EXPECT_TRUE(one.tenantGroup);
    // Only the exact word "true" sets a flag.
    EXPECT_FALSE(list.at(3).owner);
    EXPECT_FALSE(list.at(3).tenantGroup);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GroupTreeTest,
                         ::testing::Values("group-tree-indented.xml", "group-tree-compact.xml"));

// Null is accepted as "nothing to list", so the result of a search that found no group may be
// passed on unchecked.
TEST(NodeToGroupsTest, NullNodeGivesNoGroups) {
    EXPECT_TRUE(XmlParser::nodeToGroups(nullptr, 1).empty());
}

TEST(NodeToGroupsTest, NestingBeyondTheCapIsRefused) {
    // Built as a document so that the parser's own cap does not stop it first.
    XmlReading::DocumentPtr document = XmlReading::parse("<group id='1'/>");
    Poco::XML::Element* inner = document->documentElement();
    // Adds kMaxDepth + 1 levels below the root, so the chain is over the cap even if the root is
    // not counted.
    for (std::size_t level = 0; level < XmlReading::kMaxDepth + 1; ++level) {
        // createElement hands over a reference that the AutoPtr releases at the end of each round.
        // appendChild makes the tree hold its own, which keeps the plain pointer in inner valid.
        Poco::AutoPtr<Poco::XML::Element> child = document->createElement("group");
        inner->appendChild(child);
        inner = child;
    }
    EXPECT_THROW(XmlParser::nodeToGroups(document->documentElement(), 0),
                 Poco::XML::XMLException);
}

// The pointer type fits parseGroupXml, newGroupId and parseSearchGroups alike, so one test body
// serves all three.
struct GroupListCase {
    const char* name;
    const char* fixture;
    std::vector<Group> (*read)(const std::string&);
    std::vector<GroupIds> expected;
};

void PrintTo(const GroupListCase& c, std::ostream* out) { *out << c.name; }

class GroupListTest : public ::testing::TestWithParam<GroupListCase> {};

TEST_P(GroupListTest, ListsTheExpectedGroups) {
    EXPECT_EQ(idsOf(GetParam().read(groups(GetParam().fixture))), GetParam().expected);
}

// Top-level groups get parent 0 and nested ones their real parent, as with 43 below 42.
// parseGroupXml goes on to the siblings of a lone group, giving 60 and 61, whereas newGroupId
// stops after the first.
INSTANTIATE_TEST_SUITE_P(
    Readers, GroupListTest,
    ::testing::Values(
        // The container itself is not listed; its children start at parent 0.
        GroupListCase{"RoleListing", "role-listing.xml", &XmlParser::parseGroupXml,
                      {{41, 0}, {42, 0}, {43, 42}}},
        // A group holding only white space is a lone group, read with its siblings.
        GroupListCase{"LoneGroupIndented", "lone-groups-indented.xml", &XmlParser::parseGroupXml,
                      {{60, 0}, {61, 0}}},
        GroupListCase{"NoGroupForParseGroupXml", "join-without-body.xml",
                      &XmlParser::parseGroupXml, {}},
        GroupListCase{"NewGroupFirstOnly", "new-group-two.xml", &XmlParser::newGroupId, {{70, 0}}},
        GroupListCase{"NoGroupForNewGroupId", "join-without-body.xml", &XmlParser::newGroupId, {}},
        GroupListCase{"SearchDropsEntriesWithoutId", "search-feed.xml",
                      &XmlParser::parseSearchGroups, {{12, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewGroupIdTest, ReadsOnlyTheCreationFields) {
    const std::vector<Group> list = XmlParser::newGroupId(groups("new-group-two.xml"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "made");
    EXPECT_EQ(list[0].driveId, 71u);
    EXPECT_EQ(list[0].folderId, 72u);
    EXPECT_EQ(list[0].memberId, 73u);
    EXPECT_EQ(list[0].alias, "me");
    EXPECT_TRUE(list[0].owner);
    // This reader leaves role and tenantGroup at their defaults, although nodeToGroups fills them
    // in.
    EXPECT_EQ(list[0].role, "");
    EXPECT_FALSE(list[0].tenantGroup);
}

// A missing id reads as 0 and the group is still returned, so a non-empty list does not prove that
// there is a usable id. The search reader, in contrast, drops entries without one.
TEST(NewGroupIdTest, GroupWithoutAttributesIsStillOneGroup) {
    const std::vector<Group> list = XmlParser::newGroupId("<a><group/></a>");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 0u);
}

TEST(ParseSearchGroupsTest, ReadsAuthorAndTimes) {
    const std::vector<Group> list = XmlParser::parseSearchGroups(groups("search-feed.xml"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Climbers");
    EXPECT_EQ(list[0].authorName, "Ann");
    EXPECT_EQ(list[0].authorEmail, "ann@example.org");
    EXPECT_EQ(list[0].published, 1577934245u);
    // Written two hours ahead of UTC, it is the same instant.
    EXPECT_EQ(list[0].updated, 1577934245u);
}

// --- Members and join requests ---------------------------------------------------------

TEST(ParseGroupMembersTest, KeepsBansOnlyWithTheBanningUser) {
    // Being listed and being banned are separate: user 8 stays in the list, but without a banning
    // user the date and reason are left at 0 and empty.
    const auto members = XmlParser::parseGroupMembers(groups("members-mixed.xml"));
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].id, 7u);
    EXPECT_EQ(members[0].name, "ann");
    EXPECT_EQ(members[0].visibility, "public");
    EXPECT_EQ(members[0].bannedBy, 3u);
    EXPECT_EQ(members[0].bannedDate, 1614834367u);
    EXPECT_EQ(members[0].bannedReason, "spam");
    EXPECT_EQ(members[1].id, 8u);
    EXPECT_EQ(members[1].bannedDate, 0u);
    EXPECT_EQ(members[1].bannedReason, "");
    EXPECT_EQ(members[2].id, 9u);  // "user" elements are taken at any depth
}

// The readers return different types, so each row wraps its call in a lambda that drops the
// result; without captures it converts to this plain function pointer.
struct FailureCase {
    const char* name;
    std::string answer;
    void (*read)(const std::string&);
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class GroupReaderFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Only the common base is checked, because the rows fail in different ways: some on a time that
// cannot be read, others on text that is not XML.
TEST_P(GroupReaderFailureTest, ThrowsAPocoException) {
    EXPECT_THROW(GetParam().read(GetParam().answer), Poco::Exception);
}

// The fixtures named here are loaded while the tests are being registered, before any test body
// runs. The first row shows that a ban date is parsed even for a user who is not banned, so one
// bad date fails the whole answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, GroupReaderFailureTest,
    ::testing::Values(
        FailureCase{"UnreadableBanDateOfAnUnbannedUser", groups("members-unreadable-ban-date.xml"),
                    [](const std::string& a) { XmlParser::parseGroupMembers(a); }},
        FailureCase{"EmptyPublishedTime", groups("search-empty-published.xml"),
                    [](const std::string& a) { XmlParser::parseSearchGroups(a); }},
        FailureCase{"NotXml", "<html><p>502</html",
                    [](const std::string& a) { XmlParser::parseGroupXml(a); }},
        FailureCase{"EmptyAnswer", "", [](const std::string& a) { XmlParser::parseRequest(a); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Optional parts that are absent read as empty strings, so the first request is complete with only
// a user and a date.
TEST(ParseRequestTest, ReadsTheRequestChildrenOfTheFirstList) {
    const auto requests = XmlParser::parseRequest(groups("join-requests.xml"));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].userId, 5u);
    EXPECT_EQ(requests[0].date, 1557126489u);
    EXPECT_EQ(requests[0].alias, "");
    EXPECT_EQ(requests[0].comment, "");
    EXPECT_EQ(requests[1].userId, 8u);
    EXPECT_EQ(requests[1].alias, "al");
    EXPECT_EQ(requests[1].comment, "please");
}

// Well-formed XML without requests is a valid empty result, while an empty text throws, as the
// EmptyAnswer row above shows; callers can tell the two apart.
TEST(ParseRequestTest, NoListOrEmptyListGivesNoRequests) {
    EXPECT_TRUE(XmlParser::parseRequest("<a/>").empty());
    EXPECT_TRUE(XmlParser::parseRequest("<a><requests/></a>").empty());
}

// --- Paths -----------------------------------------------------------------------------

struct PathCase {
    const char* name;
    const char* path;
    std::string expected;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class ValueByXPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ValueByXPathTest, SelectsTheNodeText) {
    // The text of an element includes that of its descendants: "Team " and the "A" inside b give
    // "Team A" for both "." and "name". The bracket form reads an attribute of the starting node,
    // and a path without a match gives the default "none".
    XmlReading::DocumentPtr document =
        XmlReading::parse("<g id='4'><name>Team <b>A</b></name></g>");
    EXPECT_EQ(XmlParser::getValueByXPath<std::string>(document->documentElement(),
                                                      GetParam().path, std::string("none")),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ValueByXPathTest,
    ::testing::Values(PathCase{"Self", ".", "Team A"}, PathCase{"Attribute", "[@id]", "4"},
                      PathCase{"Child", "name", "Team A"}, PathCase{"Grandchild", "name/b", "A"},
                      PathCase{"Missing", "nothing", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimestampByXPathTest, MissingPathIsTheEpochAndATimeIsRead) {
    XmlReading::DocumentPtr document =
        XmlReading::parse("<g when='2019-05-06T07:08:09Z' bad='soon'/>");
    const auto* root = document->documentElement();
    EXPECT_EQ(XmlParser::getTimestampByXPath(root, "[@missing]"), 0);
    // 07:08:09 is 25689 seconds into the day, and 1557100800 + 25689 = 1557126489.
    EXPECT_EQ(XmlParser::getTimestampByXPath(root, "[@when]"), 1557126489);
    // A value that is present but no time throws, so 0 stands for a missing path and does not hide
    // a malformed time.
    EXPECT_THROW(XmlParser::getTimestampByXPath(root, "[@bad]"), Poco::SyntaxException);
}

}  // namespace
