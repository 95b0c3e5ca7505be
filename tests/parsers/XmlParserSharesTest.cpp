#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "support/Fixtures.h"

namespace {

using NIMB::BXData;
using NIMB::Document;
using NIMB::Folder;
using NIMB::XmlParser;

std::string shareFixture(const std::string& name) {
    return vt::testing::loadFixture("shares/" + name);
}

// "10:1u,9u 11:32g": each share id with its entries in order, u for a user, g for a group.
std::string sharesOf(const BXData& item) {
    std::ostringstream out;
    const char* separator = "";
    for (const auto& [shareId, entries] : item.shares) {
        out << separator << shareId << ':';
        const char* comma = "";
        for (const NIMB::ShareData& entry : entries) {
            out << comma << entry.id << (entry.isUser ? 'u' : 'g');
            comma = ",";
        }
        separator = " ";
    }
    return out.str();
}

struct ExpectedShareFolder {
    std::uint64_t id;
    std::uint64_t parentId;
    std::uint64_t ownerId;
    const char* name;
    const char* description;
    const char* shares;
};

struct ShareListingCase {
    const char* name;
    const char* fixture;
    std::uint64_t me;
    std::vector<ExpectedShareFolder> folders;
};

void PrintTo(const ShareListingCase& c, std::ostream* out) { *out << c.name; }

const ExpectedShareFolder kPlans{200, 2, 1, "Plans", "team", "20:30g,8u"};
const ExpectedShareFolder kBudget{201, 2, 1, "Budget", "team", "20:30g,8u"};

const ShareListingCase kShareListings[] = {
    // Folder 100 is listed once; each share records the requesting user, and user 7 of the
    // later share is not added to the folder the earlier share already listed.
    {"MergeByIdFirstShareWins", "listing-merge-two-shares.xml", 1,
     {{100, 50, 5, "Photos", "from five", "10:1u 11:1u"}}},
    // Own share: no entry for me, neither as the sharer nor as a listed user.
    {"OwnShareCompact", "listing-own-share-compact.xml", 1, {kPlans, kBudget}},
    {"OwnShareIndented", "listing-own-share-indented.xml", 1, {kPlans, kBudget}},
    // An item in two of one's own shares carries both, each with its own groups and users.
    {"OwnItemInTwoSharesCarriesBoth", "listing-own-item-in-two-shares.xml", 1,
     {{200, 2, 1, "Plans", "team", "20:30g,8u 21:9u"}, {201, 2, 1, "Budget", "again", "21:9u"}}},
    // Seen by user 8, the same share records 8 under it and lists 1 as another user.
    {"OwnShareSeenByInvitee", "listing-own-share-indented.xml", 8,
     {{200, 2, 1, "Plans", "team", "20:8u,30g,1u"}, {201, 2, 1, "Budget", "team", "20:8u,30g,1u"}}},
    {"DeletedNamesSkippedAnywhereInTheName", "listing-deleted-names.xml", 1,
     {{303, 3, 1, "__deleted__ab__Kept", "", ""}, {305, 3, 1, "Ordinary", "", ""}}},
    {"GroupsAndUsersBeforeFoldersAddNothing", "listing-groups-before-folders.xml", 1,
     {{400, 4, 1, "Late", "late", ""}}},
    {"ShareWithEmptyFirstElementContributesNothing", "listing-empty-first-element.xml", 1,
     {{500, 5, 5, "Kept", "something", "51:1u"}}},
};

class ShareFolderListingTest : public ::testing::TestWithParam<ShareListingCase> {};

TEST_P(ShareFolderListingTest, ReadsMergedFolders) {
    const ShareListingCase& c = GetParam();
    const std::vector<Folder> folders =
        XmlParser::parseListShareFoldersXml(shareFixture(c.fixture), c.me);
    ASSERT_EQ(folders.size(), c.folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const ExpectedShareFolder& expected = c.folders[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(folders[i].id, expected.id);
        EXPECT_EQ(folders[i].parentId, expected.parentId);
        EXPECT_EQ(folders[i].ownerId, expected.ownerId);
        EXPECT_EQ(folders[i].name, expected.name);
        EXPECT_EQ(folders[i].folderName, expected.name);
        EXPECT_EQ(folders[i].itemType, NIMB::ItemType::Folder);
        EXPECT_EQ(folders[i].description, expected.description);
        EXPECT_EQ(sharesOf(folders[i]), expected.shares);
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, ShareFolderListingTest, ::testing::ValuesIn(kShareListings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareDocumentListing, MergesEntriesOfEveryFeedById) {
    const std::vector<Document> documents =
        XmlParser::parseListShareDocumentsXml(shareFixture("documents-listing.xml"), 1);
    ASSERT_EQ(documents.size(), 3u);
    const struct {
        std::uint64_t id;
        const char* name;
        const char* description;
        const char* shares;
    } expected[] = {
        {600, "q1.pdf", "reports", "60:1u,9u"},
        {601, "q2.pdf", "reports", "60:1u,9u"},  // the own share 61 adds nothing to it
        {602, "q3.pdf", "mine", "61:32g"},
    };
    for (std::size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(documents[i].id, expected[i].id);
        EXPECT_EQ(documents[i].name, expected[i].name);
        EXPECT_EQ(documents[i].folderId, 6u);
        EXPECT_EQ(documents[i].ownerId, 0u);  // unlike folders, not the share's owner
        EXPECT_EQ(documents[i].description, expected[i].description);
        EXPECT_EQ(sharesOf(documents[i]), expected[i].shares);
    }
}

TEST(ShareListing, TextThatIsNotXmlThrows) {
    EXPECT_THROW(XmlParser::parseListShareFoldersXml("<share", 1), Poco::XML::XMLException);
    EXPECT_THROW(XmlParser::parseListShareDocumentsXml("", 1), Poco::XML::XMLException);
}

TEST(ShareListing, MissingAttributesReadAsEmpty) {
    const std::vector<Folder> folders = XmlParser::parseListShareFoldersXml(
        "<r><share><folders><f name='x'/>text<!-- c --></folders><users><u/></users></share></r>",
        1);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].id, 0u);
    EXPECT_EQ(folders[0].ownerId, 0u);
    // Share 0, owner 0 (not me): me is recorded; the id-less user names nobody.
    EXPECT_EQ(sharesOf(folders[0]), "0:1u");
}

// How the groups and users of one share reach its items, read by both listings. `parts` are
// the children of share 10 (owner 5, read by user 1); "F(n)" and "D(n)" stand for a
// "folders" and a "documents" element holding one item of id n.
struct EntryCase {
    const char* name;
    const char* parts;
    const char* expected;  // "<item id>=<shares>" per item, in listing order
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

const EntryCase kEntryCases[] = {
    {"EveryItemGetsEveryEntryInOrder", "F(1)D(1)<users><u id='7'/><u id='8'/></users>",
     "1=10:1u,7u,8u"},
    // Users listed again after more items reach only the items that lack them.
    {"LaterItemsCatchUpWithRepeatedUsers",
     "F(1)D(1)<users><u id='7'/></users>F(2)D(2)<users><u id='7'/><u id='8'/></users>",
     "1=10:1u,7u,8u 2=10:1u,7u,8u"},
    // An id keeps the kind it was first recorded with, on each item by itself.
    {"RepeatedIdKeepsItsFirstKindPerItem",
     "F(1)D(1)<users><u id='7'/></users>F(2)D(2)<groups><g id='7'/></groups>",
     "1=10:1u,7u 2=10:1u,7g"},
    {"RepeatedIdWithinOneListIsRecordedOnce",
     "F(1)D(1)<groups><g id='30'/><g id='30'/></groups><users><u id='30'/></users>",
     "1=10:1u,30g"},
    // Entries without a usable id name nobody, as in an access list: neither user nor
    // group 0 is recorded.
    {"EntriesWithoutIdAreSkipped",
     "F(1)D(1)<users><u/><u id='0'/><u id='x'/><u id='7'/></users><groups><g/><g id=''/>"
     "</groups>",
     "1=10:1u,7u"},
    {"ReaderNeverListedAsEntry", "F(1)D(1)<users><u id='1'/></users><groups><g id='1'/></groups>",
     "1=10:1u"},
    // Items between the same entries form one group; one after every entry records only me.
    {"ItemsAfterTheLastEntryRecordOnlyTheReader",
     "F(1)D(1)F(2)D(2)<users><u id='7'/></users>F(3)D(3)<groups><g id='30'/></groups>F(4)D(4)",
     "1=10:1u,7u,30g 2=10:1u,7u,30g 3=10:1u,30g 4=10:1u"},
};

std::string entryListing(const std::string& parts) {
    std::string xml = parts;
    const auto expand = [&xml](char kind, const std::string& open, const std::string& item,
                               const std::string& close) {
        for (std::string::size_type at; (at = xml.find(std::string(1, kind) + "(")) !=
                                        std::string::npos;) {
            const std::string::size_type end = xml.find(')', at);
            const std::string id = xml.substr(at + 2, end - at - 2);
            std::string element = item;
            for (std::string::size_type mark; (mark = element.find('#')) != std::string::npos;) {
                element.replace(mark, 1, id);
            }
            xml.replace(at, end + 1 - at, open + element + close);
        }
    };
    expand('F', "<folders>", "<f child='#' parent='2' name='n#'/>", "</folders>");
    expand('D', "<documents><atom:feed>",
           "<atom:entry><atom:title>n#</atom:title><dc:document>#</dc:document></atom:entry>",
           "</atom:feed></documents>");
    return "<r xmlns:atom='http://www.w3.org/2005/Atom' "
           "xmlns:dc='http://ns.vantrel.net/2011/directory'><share id='10' owner='5'>" +
           xml + "</share></r>";
}

template <typename Item>
std::string entriesOf(const std::vector<Item>& items) {
    std::string text;
    for (const Item& item : items) {
        text += (text.empty() ? "" : " ") + std::to_string(item.id) + "=" + sharesOf(item);
    }
    return text;
}

class ShareEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ShareEntryTest, FolderAndDocumentListingsRecordTheSame) {
    const std::string listing = entryListing(GetParam().parts);
    EXPECT_EQ(entriesOf(XmlParser::parseListShareFoldersXml(listing, 1)), GetParam().expected);
    EXPECT_EQ(entriesOf(XmlParser::parseListShareDocumentsXml(listing, 1)), GetParam().expected);
    const auto [documents, folders] = XmlParser::parseListSharesXml(listing, 1);
    EXPECT_EQ(entriesOf(documents), GetParam().expected);
    EXPECT_EQ(entriesOf(folders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Shares, ShareEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A share's items hold one list of its users between them, so a listing costs its size and
// not its items times its users; to each item the list still reads, and changes, as its own.
TEST(ShareListing, ItemsOfOneShareHoldOneListThatEachChangesAlone) {
    const std::string listing =
        entryListing("F(1)F(2)D(3)D(4)<users><u id='7'/><u id='8'/></users>");
    auto [documents, folders] = XmlParser::parseListSharesXml(listing, 1);
    ASSERT_EQ(folders.size(), 2u);
    ASSERT_EQ(documents.size(), 2u);
    const NIMB::ShareList& first = folders[0].shares.at(10);
    EXPECT_TRUE(first.sharesEntriesWith(folders[1].shares.at(10)));
    EXPECT_TRUE(documents[0].shares.at(10).sharesEntriesWith(documents[1].shares.at(10)));

    folders[1].addShareId(10, 9, true);
    folders[1].shares.at(10)[0].isUser = false;
    EXPECT_EQ(sharesOf(folders[0]), "10:1u,7u,8u");
    EXPECT_EQ(sharesOf(folders[1]), "10:1g,7u,8u,9u");
    EXPECT_FALSE(first.sharesEntriesWith(folders[1].shares.at(10)));
}

TEST(ConvertACL, AddsWeightedFlagTexts) {
    const struct {
        const char* read;
        const char* write;
        const char* remove;
        const char* changeACL;
        std::int32_t bits;
    } cases[] = {
        {"1", "1", "0", "1", 11},
        {"true", "1", "", "0", 2},  // words count 0
        {"3", "0", "0", "0", 3},    // nothing is validated
        {"0", "0", "0", "0", 0},
        {"-1", "0", "0", "0", -1},
        // strtol saturates; the weighted sum keeps its low 32 bits instead of overflowing.
        {"0", "0", "0", "99999999999999999999", -8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlParser::convertACL(c.read, c.write, c.remove, c.changeACL), c.bits)
            << c.read << ' ' << c.write << ' ' << c.remove << ' ' << c.changeACL;
    }
}

TEST(ParseACLTag, FirstAttributeOfFirstAcl) {
    EXPECT_EQ(XmlParser::parseACLTag(shareFixture("set-acl-response.xml")), "v17");
    EXPECT_EQ(XmlParser::parseACLTag("<r><acl/><acl tag='later'/></r>"), "");
    EXPECT_EQ(XmlParser::parseACLTag("<r><other tag='x'/></r>"), "");
}

TEST(ParseShareId, LeadingDigitsOfTheResponse) {
    EXPECT_EQ(XmlParser::parseShareId(shareFixture("create-share-response.xml")), 42u);
    const std::string body =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV='urn:s' xmlns:nmb='urn:n'><SOAP-ENV:Body>"
        "<nmb:createShareResponse>%s</nmb:createShareResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const auto with = [&body](const std::string& text) {
        std::string reply = body;
        return reply.replace(reply.find("%s"), 2, text);
    };
    EXPECT_EQ(XmlParser::parseShareId(with("abc")), 0u);
    EXPECT_EQ(XmlParser::parseShareId(with("")), 0u);
    EXPECT_EQ(XmlParser::parseShareId(with("17 shares")), 17u);
    // No body: the response alone is not read.
    EXPECT_EQ(XmlParser::parseShareId(
                  "<r xmlns:nmb='urn:n'><nmb:createShareResponse>42</nmb:createShareResponse></r>"),
              0u);
    EXPECT_THROW(XmlParser::parseShareId("42"), Poco::XML::XMLException);
}

TEST(ParseMessage, FirstWordOfTheResponse) {
    EXPECT_EQ(XmlParser::parseMessage(shareFixture("delete-share-response.xml")), "Share");
    EXPECT_EQ(XmlParser::parseMessage(
                  "<SOAP-ENV:Body xmlns:SOAP-ENV='urn:s' xmlns:nmb='urn:n'>"
                  "<nmb:deleteShareResponse> \n </nmb:deleteShareResponse></SOAP-ENV:Body>"),
              "");
    EXPECT_EQ(XmlParser::parseMessage("<SOAP-ENV:Body xmlns:SOAP-ENV='urn:s'/>"), "");
}

TEST(NodeToShareFolder, ReadsFolderSiblingsOnly) {
    const auto document = NIMB::XmlReading::parse(
        "<r xmlns:fs='urn:f'>"
        "<fs:folder id='3' name='A' system='inbox'><fs:folder id='4'/></fs:folder>"
        " <other id='9'/><fs:folder name='B'/></r>");
    const std::vector<Folder> folders =
        XmlParser::nodeToShareFolder(document->documentElement()->firstChild(), 2, 5);
    ASSERT_EQ(folders.size(), 2u);  // the nested folder 4 is not visited
    EXPECT_EQ(folders[0].id, 3u);
    EXPECT_EQ(folders[0].name, "A");
    EXPECT_EQ(folders[0].system, "inbox");
    EXPECT_EQ(folders[1].id, 2u);  // no "id": the parent's
    EXPECT_EQ(folders[1].folderName, "B");
    for (const Folder& folder : folders) {
        EXPECT_EQ(folder.parentId, 2u);
        EXPECT_EQ(folder.ownerId, 5u);
        EXPECT_EQ(folder.itemType, NIMB::ItemType::Folder);
    }
    EXPECT_TRUE(XmlParser::nodeToShareFolder(nullptr, 2, 5).empty());
}

}  // namespace
