/*
 * Checks what XmlParser makes of Atom replies against values written out by hand. Nearly all
 * replies are fixtures loaded through atomReply(), and the tables pair a fixture with the expected
 * records, totals or page numbers. Documents, folders and streams come back as records, while
 * totals and session ids go into variables of the caller. Those tests fill the variables
 * beforehand, so that a value left alone can be told from one that was read.
 */
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "records/KeyValues.h"
#include "support/Fixtures.h"

namespace {

using NIMB::Document;
using NIMB::DocumentStream;
using NIMB::Folder;
using NIMB::KeyValue;
using NIMB::KeyValueMap;
using NIMB::XmlParser;
using NIMB::XmlReading;

// The largest 64-bit number, expected in two ways: the text -1 wraps round to it, and a number too
// big for the type is held at it.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNoon = 1577880000;  // 2020-01-01T12:00:00Z

std::string atomReply(const char* fixture) {
    return vt::testing::loadFixture(std::string("atom/") + fixture);
}

// --- Documents ----------------------------------------------------------------------------

struct ExpectedDocument {
    const char* name;
    std::uint64_t id;
    std::uint64_t folderId;
    // Stays at 1 where no document data was read, as for the childless entry and for the folder
    // entry taken as a document.
    std::int32_t objectType;
    std::uint64_t length;
    const char* mimeType;
    const char* link;
    // The flag beside each value depends on the namespace the key came from; in the table the
    // later of two equal names brings its own flag along with its value.
    KeyValueMap keyValues;
};

struct DocumentsCase {
    const char* name;
    const char* fixture;  // under atom/
    std::vector<ExpectedDocument> expected;
};

void PrintTo(const DocumentsCase& c, std::ostream* out) { *out << c.name; }

// Rows list the fields in the order of ExpectedDocument, and zeros and empty texts are
// expectations too. For link lengths the number rule reads leading digits and stops, so digits
// followed by letters give 12 and letters alone give 0.
const DocumentsCase kDocumentFeeds[] = {
    {"Document", "entry-document.xml",
     {{"report.pdf", 42, 5, 0, 2048, "application/pdf", "https://host/v1/docs/42", {}}}},
    // nodeToDocument takes a folder entry as a document: empty name, no ids, only the keys.
    {"FolderEntryAsDocument", "entry-folder.xml",
     {{"", 0, 0, 1, 0, "", "", {{"colour", KeyValue("red", true)}}}}},
    {"ChildFolderZeroEmptyOrMissingIsDocument", "entries-childfolder-not-folder.xml",
     {{"Zero", 1, 0, 0, 0, "", "", {}},
      {"Empty", 2, 0, 0, 0, "", "", {}},
      {"Missing", 3, 0, 0, 0, "", "", {}}}},
    {"CategoryAfterTitleIsAppended", "entry-category-after-title.xml",
     {{"photo.jpg", 1, 0, 2, 0, "", "", {}}}},
    // The title replaces the name read so far, the appended term with it.
    {"CategoryBeforeTitleIsDropped", "entry-category-before-title.xml",
     {{"photo", 1, 0, 2, 0, "", "", {}}}},
    {"CategoryWithoutTerm", "entry-category-without-term.xml", {{"photo", 0, 0, 0, 0, "", "", {}}}},
    // Every link counts: a later attribute overwrites, a missing one keeps the earlier value.
    {"TwoLinks", "entry-two-links.xml",
     {{"two links", 0, 0, 0, 100, "text/plain", "https://host/first", {}}}},
    // Keys by namespace whatever the prefix; the later of two same-named keys wins across
    // namespaces; the named "dc:" elements and a third namespace are no keys.
    {"MetadataNamespaces", "entry-metadata-namespaces.xml",
     {{"keys", 8, 0, 0, 0, "", "",
       {{"colour", KeyValue("blue", true)},
        {"note", KeyValue("private", false)},
        {"size", KeyValue("large", false)},
        {"shared", KeyValue("not indexed later", false)}}}}},
    {"LinkLengthNumberRule", "entries-link-length-text.xml",
     {{"digits then letters", 0, 0, 0, 12, "", "", {}},
      {"letters", 0, 0, 0, 0, "", "", {}},
      {"minus one", 0, 0, 0, kMaxId, "", "", {}},
      {"too big", 0, 0, 0, kMaxId, "", "", {}}}},
    {"EntryWithoutChildren", "entry-without-children.xml", {{"", 0, 0, 1, 0, "", "", {}}}},
    {"NoEntries", "feed-without-entries.xml", {}},
};

class DocumentFeedTest : public ::testing::TestWithParam<DocumentsCase> {};

TEST_P(DocumentFeedTest, ReadsEveryEntryAsADocument) {
    const DocumentsCase& c = GetParam();
    const std::vector<Document> documents = XmlParser::xmlToDocuments(atomReply(c.fixture));
    // Has to be an ASSERT: the loop indexes the expected rows by the number of documents read, and
    // a surplus document would reach past their end.
    ASSERT_EQ(documents.size(), c.expected.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Document& d = documents[i];
        const ExpectedDocument& e = c.expected[i];
        EXPECT_EQ(d.name, e.name);
        // This field, itemType and ownerId have no column in the table, because they are the same
        // for every entry. The owner is 0 as xmlToDocuments is given none.
        EXPECT_EQ(d.lowerName, "");
        EXPECT_EQ(d.itemType, 4);
        EXPECT_EQ(d.id, e.id);
        EXPECT_EQ(d.folderId, e.folderId);
        EXPECT_EQ(d.objectType, e.objectType);
        EXPECT_EQ(d.length, e.length);
        EXPECT_EQ(d.mimeType, e.mimeType);
        EXPECT_EQ(d.link, e.link);
        EXPECT_EQ(d.ownerId, 0u);
        EXPECT_EQ(d.keyValues(), e.keyValues);
    }
}

INSTANTIATE_TEST_SUITE_P(Feeds, DocumentFeedTest, ::testing::ValuesIn(kDocumentFeeds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentEntry, DatesChecksumAndAtomId) {
    const std::vector<Document> documents = XmlParser::xmlToDocuments(atomReply("entry-document.xml"));
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].created, kNoon);
    // 86400 seconds are one day, so the update is expected at noon on 2 January 2020.
    EXPECT_EQ(documents[0].updated, kNoon + 86400);
    EXPECT_EQ(documents[0].md5, "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(documents[0].atomId, "urn:document:42");
    // Dates follow the shared date rule of every reader.
    const std::vector<Document> offset = XmlParser::xmlToDocuments(atomReply("entry-date-with-offset.xml"));
    ASSERT_EQ(offset.size(), 1u);
    // Compares with the shared function instead of a fixed number, so it pins that the same rule
    // is used and leaves open what the offset does to the result.
    EXPECT_EQ(offset[0].created, XmlReading::toSeconds("2020-01-01T12:00:00+02:00"));
}

TEST(DocumentEntry, FolderEntryFillsTheFolder) {
    // The parsed tree has to be kept in a variable, as the entries taken from it below are nodes
    // of that tree and must not outlive it.
    XmlReading::DocumentPtr parsed = XmlReading::parseUtf8(atomReply("entry-folder.xml"));
    const auto entries = XmlReading::elementsByName(parsed.get(), "atom:entry");
    ASSERT_EQ(entries.size(), 1u);
    Folder folder;
    Document document;
    // A marker: the folder entry has a title, and if that were written to the document as well,
    // this text would be gone.
    document.name = "untouched";
    // The result true says that the entry was a folder and that folder, not document, was filled.
    // The last argument is the owner, which the reply does not carry.
    ASSERT_TRUE(XmlParser::nodeToFolderDocument(entries[0], folder, document, 77));
    EXPECT_EQ(folder.name, "Projects");
    EXPECT_EQ(folder.id, 17u);
    EXPECT_EQ(folder.parentId, 5u);
    EXPECT_EQ(folder.ownerId, 77u);
    EXPECT_EQ(folder.created, kNoon);
    EXPECT_EQ(folder.updated, kNoon + 86400);
    EXPECT_EQ(document.name, "untouched");
    EXPECT_EQ(document.keyValues().size(), 1u);  // keys land on the document regardless
}

TEST(DocumentEntry, SplitsFoldersFromDocumentsAndLosesFolderKeys) {
    const auto [folders, documents] =
        XmlParser::xmlToFolderDocuments(atomReply("folder-and-documents.xml"), 77);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, "Sub");
    EXPECT_EQ(folders[0].id, 6u);
    EXPECT_EQ(folders[0].parentId, 5u);
    EXPECT_EQ(folders[0].ownerId, 77u);
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(documents[0].name, "a.txt");
    EXPECT_EQ(documents[1].name, "b.txt");
    // The owner passed in goes to documents as well as to folders.
    EXPECT_EQ(documents[1].ownerId, 77u);
    EXPECT_TRUE(documents[1].keyValues().empty());
    // The childless entry: a fresh document.
    EXPECT_EQ(documents[2].name, "");
    EXPECT_EQ(documents[2].objectType, 1);
    // The owner is set only on entries that are read, so the childless one keeps 0 although 77 was
    // passed.
    EXPECT_EQ(documents[2].ownerId, 0u);

    const auto empty = XmlParser::xmlToFolderDocuments(atomReply("feed-without-entries.xml"), 77);
    EXPECT_TRUE(empty.first.empty());
    EXPECT_TRUE(empty.second.empty());
}

TEST(DocumentEntry, UnreadableInputThrows) {
    // The root is never closed, so this fails as XML. The next reply is well formed and fails on
    // the date instead, and the null node gives a third type, so callers can tell the three apart.
    EXPECT_THROW(XmlParser::xmlToDocuments("<atom:feed>"), Poco::XML::XMLException);
    EXPECT_THROW(XmlParser::xmlToDocuments(
                     "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'><atom:entry>"
                     "<atom:updated>soon</atom:updated></atom:entry></atom:feed>"),
                 Poco::SyntaxException);
    EXPECT_THROW(XmlParser::nodeToDocument(nullptr), Poco::NullPointerException);
}

// --- Streams ------------------------------------------------------------------------------

TEST(StreamFeed, ReadsStreamFieldsOnly) {
    const std::vector<DocumentStream> streams = XmlParser::xmlToStreams(atomReply("streams.xml"));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].name, "thumbnail");
    EXPECT_EQ(streams[0].itemType, 1);
    EXPECT_EQ(streams[0].link, "https://host/v1/streams/3");
    EXPECT_EQ(streams[0].mimeType, "image/png");
    EXPECT_EQ(streams[0].length, 512u);
    EXPECT_EQ(streams[0].created, kNoon);
    EXPECT_EQ(streams[0].updated, kNoon + 86400);
    EXPECT_EQ(streams[0].atomId, "urn:stream:3");
    EXPECT_EQ(streams[0].streamId, 3u);
    EXPECT_EQ(streams[1].name, "preview");
    EXPECT_EQ(streams[1].streamId, kMaxId);  // the id rule wraps "-1"
    // A feed without entries is a valid reply with an empty result, not an error.
    EXPECT_TRUE(XmlParser::xmlToStreams(atomReply("feed-without-entries.xml")).empty());
}

// --- OpenSearch totals ----------------------------------------------------------------------

struct TotalsCase {
    const char* name;
    const char* fixture;  // under atom/
    // Tells whether all three elements were present, not whether they held usable numbers: an
    // empty total still counts as complete, though it leaves the caller's value alone.
    bool complete;
    std::uint64_t total;
    std::uint64_t start;
    std::uint64_t perPage;
};

void PrintTo(const TotalsCase& c, std::ostream* out) { *out << c.name; }

// Must differ from every number the fixtures hold and from 0, since text without digits is read as
// 0 and has to stay distinguishable from a value that was not touched.
constexpr std::uint64_t kUnset = 12345;  // what the caller held before the call

const TotalsCase kTotals[] = {
    {"Complete", "totals-complete.xml", true, 41, 40, 20},
    // What was read stays read; the start keeps the caller's value.
    {"PartialKeepsWhatWasRead", "totals-partial.xml", false, 40, kUnset, 20},
    // By namespace URI: "search:" counts, an "os:" bound elsewhere does not.
    {"PrefixBoundToOtherUri", "totals-other-prefixes.xml", true, 7, 1, 5},
    // Empty keeps the caller's value, text without digits gives 0.
    {"EmptyAndNonNumeric", "totals-empty-element.xml", true, kUnset, 0, 20},
    {"NoFeed", "reply-without-feed.xml", false, kUnset, kUnset, kUnset},
    {"FeedWithoutTotals", "entry-document.xml", false, kUnset, kUnset, kUnset},
};

class OpenSearchTotalsTest : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(OpenSearchTotalsTest, ReadsTheFeedTotals) {
    const TotalsCase& c = GetParam();
    std::uint64_t total = kUnset;
    std::uint64_t start = kUnset;
    std::uint64_t perPage = kUnset;
    // The outputs are checked below even where the call returns false, because an incomplete feed
    // still stores the totals it has.
    EXPECT_EQ(XmlParser::fetchOpenSearchTotals(atomReply(c.fixture), total, start, perPage),
              c.complete);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(perPage, c.perPage);
}

INSTANTIATE_TEST_SUITE_P(Feeds, OpenSearchTotalsTest, ::testing::ValuesIn(kTotals),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Paging -------------------------------------------------------------------------------

struct PagingCase {
    const char* fixture;  // under atom/
    std::uint64_t totalSize;
    // Counted from 0: a start of 40 with 20 per page is page 2, the last of three.
    std::int32_t currentPage;
    // Rounded up: 41 results at 20 per page need 3 pages, while 40 fill exactly 2.
    std::int32_t totalPages;
};

const PagingCase kPaging[] = {
    {"totals-complete.xml", 41, 2, 3},
    {"feed-without-entries.xml", 0, 0, 1},  // no pages still counts as one
    {"totals-partial.xml", 40, 0, 2},
    {"entry-document.xml", 0, 0, 1},        // no totals at all
    {"totals-items-per-page-zero.xml", 41, 40, 41},  // 0 per page counts as 1
};

TEST(Paging, Table) {
    for (const PagingCase& c : kPaging) {
        const std::string reply = atomReply(c.fixture);
        // These calls have no caller's value to keep, so a missing total reads as 0, where
        // fetchOpenSearchTotals would leave its argument as it was.
        EXPECT_EQ(XmlParser::getTotalSize(reply), c.totalSize) << c.fixture;
        EXPECT_EQ(XmlParser::getCurrentPage(reply), c.currentPage) << c.fixture;
        EXPECT_EQ(XmlParser::getTotalPages(reply), c.totalPages) << c.fixture;
    }
}

// --- Document sessions --------------------------------------------------------------------

TEST(DocumentSession, ReadsTheAttributes) {
    std::uint64_t folderId = 0;
    std::uint64_t documentId = 0;
    std::string sessionId;
    XmlParser::parseSessionResult(atomReply("session-result.xml"), folderId, documentId, sessionId);
    EXPECT_EQ(folderId, 5u);
    EXPECT_EQ(documentId, 42u);
    EXPECT_EQ(sessionId, "s-123");
}

// The starting values 1, 2 and kept are markers. Neither fixture gives a session to read, and a
// call that cleared its outputs first would lose them.
TEST(DocumentSession, NoSessionOrNoAttributesLeavesOutputs) {
    for (const char* fixture : {"session-without-attributes.xml", "entry-document.xml"}) {
        std::uint64_t folderId = 1;
        std::uint64_t documentId = 2;
        std::string sessionId = "kept";
        XmlParser::parseSessionResult(atomReply(fixture), folderId, documentId, sessionId);
        EXPECT_EQ(folderId, 1u) << fixture;
        EXPECT_EQ(documentId, 2u) << fixture;
        EXPECT_EQ(sessionId, "kept") << fixture;
    }
}

// A bad id must surface as a POCO exception, the kind reply handlers catch and report; the
// standard conversion's own exceptions would escape them.
TEST(DocumentSession, BadIdIsAReaderError) {
    // Covers an id that is no number and one too large for the type. Session ids are read strictly
    // here, unlike link lengths, where the same faults quietly give 0 or the largest number.
    for (const char* fixture : {"session-non-numeric-id.xml", "session-id-too-large.xml"}) {
        std::uint64_t folderId = 0;
        std::uint64_t documentId = 0;
        std::string sessionId;
        EXPECT_THROW(XmlParser::parseSessionResult(atomReply(fixture), folderId, documentId,
                                                   sessionId),
                     Poco::SyntaxException)
            << fixture;
    }
}

}  // namespace
