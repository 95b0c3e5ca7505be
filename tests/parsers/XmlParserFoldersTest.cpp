/*
 * Checks how folder XML is flattened into a list by the two forms of XmlParser::parseFolderXml,
 * and how newFolderId reads a single number. The listing form takes a parent and an owner, leaves
 * out an outer folder that has content and drops nameless folders; the event form keeps both and
 * also sets a root id. Expected lists are compared by position, so order counts as much as
 * content. Generated nesting and broken replies show which failures reach the caller as
 * exceptions.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "support/Fixtures.h"

namespace {

using NIMB::Folder;
using NIMB::XmlParser;

struct ExpectedFolder {
    std::uint64_t id;
    std::uint64_t parentId;
    const char* name;
    const char* system;
};

struct TreeCase {
    const char* name;
    const char* fixture;  // under folders/
    std::vector<ExpectedFolder> expected;
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

std::string folderReply(const char* fixture) {
    return vt::testing::loadFixture(std::string("folders/") + fixture);
}

// Differs from every id written in the tables below, so an id or parent filled in from the
// argument stands out, as in the row {kParent, kParent, "NoId"}.
constexpr std::uint64_t kParent = 1000;
constexpr std::uint64_t kOwner = 77;

const TreeCase kListings[] = {
    // Pre-order: every folder before its descendants, siblings in document order. The outer
    // element (id 1, "listed") is the folder that was listed and never appears itself.
    {"PreOrderWithParentIds", "tree-nested.xml",
     {{10, kParent, "Alpha", ""}, {20, kParent, "Beta", "inbox"}, {21, 20, "Gamma", ""},
      {30, kParent, "Delta", ""}}},
    {"OuterWithoutChildrenIsItself", "outer-without-children.xml", {{7, kParent, "Alone", "trash"}}},
    {"OuterWithOnlyWhiteSpaceIsEmpty", "outer-whitespace-only.xml", {}},
    // A nameless folder is dropped, its children stay under its id; an id-less one takes its
    // parent's id.
    {"NamelessDroppedIdlessTakesParentId", "nameless-and-idless.xml",
     {{41, 40, "Kept", ""}, {kParent, kParent, "NoId", ""}, {51, kParent, "UnderNoId", ""}}},
    // Matched by qualified name as written: "folder" and "x:folder" are skipped with their
    // subtrees even when bound to the same namespace.
    {"OtherNamesSkippedWithSubtree", "other-folder-names.xml", {{80, kParent, "Kept", ""}}},
    {"OuterFoundBelowResponse", "wrapped-in-response.xml", {{31, kParent, "Only", ""}}},
};

class FolderTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FolderTreeTest, FlattensTheListing) {
    const TreeCase& c = GetParam();
    const std::vector<Folder> folders = XmlParser::parseFolderXml(folderReply(c.fixture), kParent, kOwner);
    // Stops on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(folders.size(), c.expected.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE("folder " + std::to_string(i));
        const Folder& f = folders[i];
        EXPECT_EQ(f.id, c.expected[i].id);
        EXPECT_EQ(f.parentId, c.expected[i].parentId);
        EXPECT_EQ(f.name, c.expected[i].name);
        EXPECT_EQ(f.folderName, c.expected[i].name);
        EXPECT_EQ(f.system, c.expected[i].system);
        EXPECT_EQ(f.ownerId, kOwner);
        EXPECT_EQ(f.itemType, 8);
        // The listing form has no root argument and leaves this at 0; the event form below fills
        // it in.
        EXPECT_EQ(f.rootFolderId, 0u);
        // Times are sent but not read.
        EXPECT_EQ(f.created, 0u);
        EXPECT_EQ(f.updated, 0u);
        EXPECT_EQ(f.deleted, 0u);
        // The result is flat: nesting is told by parentId alone.
        EXPECT_TRUE(f.children.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, FolderTreeTest, ::testing::ValuesIn(kListings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderTreeEventForm, KeepsNamelessUnderDefaultNameAndStartsAtTheOuterElement) {
    // The argument order differs from the listing form: here the parent comes third, whereas there
    // it comes second and the owner third.
    const std::vector<Folder> folders =
        XmlParser::parseFolderXml(folderReply("nameless-and-idless.xml"), 0, kParent, 9, "home");
    // Same fixture as the NamelessDroppedIdlessTakesParentId row. Folder 40 now stays, named
    // "home". The id-less folder takes 1, the id of the outer element, so 51 below it has parent
    // 1; in the listing form both values were kParent, because the outer element's children are
    // placed under the argument.
    const std::vector<ExpectedFolder> expected = {
        {1, kParent, "listed", ""}, {40, 1, "home", ""},    {41, 40, "Kept", ""},
        {1, 1, "NoId", ""},         {51, 1, "UnderNoId", ""}};
    ASSERT_EQ(folders.size(), expected.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE("folder " + std::to_string(i));
        EXPECT_EQ(folders[i].id, expected[i].id);
        EXPECT_EQ(folders[i].parentId, expected[i].parentId);
        EXPECT_EQ(folders[i].name, expected[i].name);
        EXPECT_EQ(folders[i].rootFolderId, 9u);
        EXPECT_EQ(folders[i].ownerId, 0u);
    }
}

// Builds a single chain in which folder i holds folder i + 1, so the id of a folder equals its
// depth, counted from 1.
std::string nestedFolders(std::size_t depth) {
    std::string xml;
    for (std::size_t i = 1; i <= depth; ++i) {
        xml += "<fs:folder";
        // The prefix is bound once on the outermost folder and inherited by the rest; without it
        // "fs" would be undeclared.
        if (i == 1) {
            xml += " xmlns:fs='urn:fs'";
        }
        xml += " id='" + std::to_string(i) + "' name='n'>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        xml += "</fs:folder>";
    }
    return xml;
}

TEST(FolderTreeDepth, NestingUpToTheCapIsReadWhole) {
    const std::vector<Folder> folders = XmlParser::parseFolderXml(nestedFolders(250), kParent, kOwner);
    ASSERT_EQ(folders.size(), 249u);  // the outer element is the listed folder
    // Folder 1 is left out, so the list runs from 2 to 250: the first entry gets the argument as
    // its parent, and the last keeps the real one, 249.
    EXPECT_EQ(folders.front().parentId, kParent);
    EXPECT_EQ(folders.back().id, 250u);
    EXPECT_EQ(folders.back().parentId, 249u);
}

TEST(FolderTreeDepth, HostileNestingIsAReaderErrorNotAStackOverflow) {
    // Both forms must refuse the text with an exception, because their callers receive no partial
    // list.
    EXPECT_THROW(XmlParser::parseFolderXml(nestedFolders(100000), kParent, kOwner),
                 Poco::XML::XMLException);
    EXPECT_THROW(XmlParser::parseFolderXml(nestedFolders(100000), 0, kParent, 9, "home"),
                 Poco::XML::XMLException);
}

TEST(FolderTreeFailures, NoFolderElementOrNoXmlThrows) {
    // Readable XML without a folder and unreadable text throw different types; Poco::Exception is
    // a base of both.
    EXPECT_THROW(XmlParser::parseFolderXml(folderReply("no-folder-element.xml"), kParent, kOwner),
                 Poco::NullPointerException);
    EXPECT_THROW(XmlParser::parseFolderXml("<fs:folder", kParent, kOwner), Poco::XML::XMLException);
}

TEST(NewFolderId, ReadsTheNumberOrZero) {
    EXPECT_EQ(XmlParser::newFolderId(folderReply("new-folder-id.xml")), 4711u);
    // Unlike parseFolderXml, which throws on this same fixture, a missing folder element gives 0
    // here, so a caller has to check for 0 as well as catch the exception for text that is not
    // XML.
    EXPECT_EQ(XmlParser::newFolderId(folderReply("no-folder-element.xml")), 0u);
    EXPECT_THROW(XmlParser::newFolderId("SUCCESS"), Poco::XML::XMLException);
}

}  // namespace
