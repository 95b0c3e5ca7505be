/*
 * Checks how update messages become RemoteEvent values, both through the two text readers,
 * xmlToFolderEvents and xmlToDocumentEvents, and through nodeToEvent on one element. Most tests
 * load a fixture, send it through folderEvents or documentEvents, which capture standard error
 * around the reader, and compare the events as well as the exact text written. folderOf and
 * documentOf then turn an event's item back into its concrete type. The direct calls to
 * nodeToEvent show the same failures as exceptions instead of as text.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/SAX/SAXException.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "support/Fixtures.h"

namespace {

using NIMB::Document;
using NIMB::Folder;
using NIMB::RemoteEvent;
using NIMB::XmlParser;

std::string eventFixture(const std::string& name) {
    return vt::testing::loadFixture("events/" + name);
}

// Runs a reader with standard error captured; the texts written there are part of the contract.
template <typename Read>
std::vector<RemoteEvent> readCapturing(Read read, std::string& message, std::string& errors) {
    ::testing::internal::CaptureStderr();
    // The reader gets the caller's own string as an lvalue, so whatever it does to the text can be
    // seen afterwards; TextIsLeftAsItWas and WrapsTheCallersText depend on that.
    std::vector<RemoteEvent> events = read(message);
    // Fetching the text also ends the capture. GoogleTest allows one capture of standard error at
    // a time, so each CaptureStderr needs this call before the next reader runs.
    errors = ::testing::internal::GetCapturedStderr();
    return events;
}

// Taking the message by value gives the reader a private copy, so callers may pass a temporary or
// a const string. The signature matches documentEvents so that one function pointer type can hold
// either.
std::vector<RemoteEvent> folderEvents(std::string message, std::string& errors) {
    return readCapturing(&XmlParser::xmlToFolderEvents, message, errors);
}

// The document reader rewrites its argument; the copy made here absorbs that, and a test
// interested in the change calls readCapturing itself.
std::vector<RemoteEvent> documentEvents(std::string message, std::string& errors) {
    return readCapturing(&XmlParser::xmlToDocumentEvents, message, errors);
}

// The cast yields null for an event without an item as well as for an item of another type, so
// both end the test with an exception instead of a null dereference. The reference points into the
// event's item and must not outlive it.
const Folder& folderOf(const RemoteEvent& event) {
    const auto* folder = dynamic_cast<const Folder*>(event.item.get());
    if (folder == nullptr) throw std::logic_error("event carries no folder");
    return *folder;
}

// Counterpart of folderOf for entry events, with the same lifetime rule for the returned
// reference.
const Document& documentOf(const RemoteEvent& event) {
    const auto* document = dynamic_cast<const Document*>(event.item.get());
    if (document == nullptr) throw std::logic_error("event carries no document");
    return *document;
}

struct FolderCase {
    const char* name;
    const char* fixture;
    const char* action;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FolderCase; otherwise failures would show the struct as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

const FolderCase kChangedFolder[] = {
    {"Compact", "folder-added.xml", "addFolder"},
    {"Indented", "folder-added-indented.xml", "addFolder"},
    // The outer folder has no name (it is read as "home"); the changed one is still found.
    {"OuterNameless", "folder-outer-nameless.xml", "replaceFolder"},
};

class FolderEventTest : public ::testing::TestWithParam<FolderCase> {};

// Every row expects the same folder 99 below folder 12, so neither the layout of the text nor a
// missing outer name may alter a field; only the action differs.
TEST_P(FolderEventTest, ChangedFolderIsTheSecondOfTheTree) {
    std::string errors;
    const std::vector<RemoteEvent> events = folderEvents(eventFixture(GetParam().fixture), errors);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, GetParam().action);
    EXPECT_EQ(events[0].itemType, NIMB::ItemType::Folder);
    const Folder& folder = folderOf(events[0]);
    EXPECT_EQ(folder.id, 99u);
    EXPECT_EQ(folder.parentId, 12u);
    EXPECT_EQ(folder.rootFolderId, 3u);
    EXPECT_EQ(folder.name, "Reports");
    EXPECT_EQ(folder.ownerId, 0u);
    EXPECT_EQ(errors, "");
}

// The name field becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Events, FolderEventTest, ::testing::ValuesIn(kChangedFolder),
                         [](const auto& info) { return std::string(info.param.name); });

// FolderChangeWithOneFolderIsOutOfRange reads the same fixture through nodeToEvent and gets an
// exception; the text reader turns that case into an empty list.
TEST(FolderEvents, SingleFolderGivesNoEventAndNoOutput) {
    std::string errors;
    EXPECT_TRUE(folderEvents(eventFixture("folder-single.xml"), errors).empty());
    EXPECT_EQ(errors, "");
}

// A change without a tree in the middle spoils neither of its neighbours. Only an element
// without any child node is worth a complaint; one holding white space alone is a tree with
// no changed folder, skipped silently like any other.
TEST(FolderEvents, ElementWithoutTreeIsSkipped) {
    const struct {
        const char* fixture;
        const char* errors;
    } cases[] = {
        {"folder-second-childless.xml", "[EventParser] Parse error\n"},
        {"folder-second-blank.xml", ""},
    };
    // Folder 99 must be followed directly by folder 140: the skipped change leaves no placeholder
    // between them.
    for (const auto& c : cases) {
        std::string errors;
        const std::vector<RemoteEvent> events = folderEvents(eventFixture(c.fixture), errors);
        ASSERT_EQ(events.size(), 2u) << c.fixture;
        EXPECT_EQ(folderOf(events[0]).id, 99u) << c.fixture;
        EXPECT_EQ(folderOf(events[1]).id, 140u) << c.fixture;
        EXPECT_EQ(errors, c.errors) << c.fixture;
    }
}

TEST(FolderEvents, TextThatIsNotXmlIsReportedAsEmpty) {
    const std::string message = "<response><updateFolderTree>";
    std::string expected;
    // The expected text is taken from the parser at run time, so the test does not depend on the
    // XML library's wording, only on the reader writing what() and a line feed.
    try {
        NIMB::XmlReading::parse(message);
    } catch (const std::exception& error) {
        expected = std::string(error.what()) + "\n";
    }
    ASSERT_FALSE(expected.empty());
    std::string errors;
    EXPECT_TRUE(folderEvents(message, errors).empty());
    EXPECT_EQ(errors, expected);
}

TEST(FolderEvents, NestingBeyondTheCapIsReportedNotWalked) {
    std::string tree;
    // Counting from 0 through kMaxDepth writes one folder more than the cap, and the two elements
    // around the tree add further levels.
    for (std::size_t i = 0; i <= NIMB::XmlReading::kMaxDepth; ++i) tree += "<fs:folder id='1'>";
    for (std::size_t i = 0; i <= NIMB::XmlReading::kMaxDepth; ++i) tree += "</fs:folder>";
    std::string errors;
    EXPECT_TRUE(folderEvents("<response xmlns:fs='urn:f'><updateFolderTree action='addFolder'>" +
                                 tree + "</updateFolderTree></response>",
                             errors)
                    .empty());
    EXPECT_FALSE(errors.empty());
}

TEST(FolderEvents, TextIsLeftAsItWas) {
    std::string message = eventFixture("folder-added.xml");
    const std::string original = message;
    std::string errors;
    // Called directly because folderEvents would pass a copy and hide any change to the text.
    readCapturing(&XmlParser::xmlToFolderEvents, message, errors);
    EXPECT_EQ(message, original);
}

TEST(EventAttributes, MovingAndClient) {
    // Each row sets one attribute, so the other must show its default. Only "1", "2" and
    // lower-case "true" mean moving.
    const struct {
        const char* attributes;
        bool moving;
        const char* client;
    } cases[] = {
        {"moving='2'", true, ""},
        {"moving='1'", true, ""},
        {"moving='true'", true, ""},
        {"moving='TRUE'", false, ""},
        {"moving='3'", false, ""},
        {"moving=''", false, ""},
        {"client='a'", false, ""},  // one character is no client
        {"client='ab'", false, "ab"},
    };
    for (const auto& c : cases) {
        // The tree needs its inner folder 2: with a single folder nodeToEvent throws
        // std::out_of_range and there would be no attributes to compare.
        const auto document = NIMB::XmlReading::parse(
            std::string("<updateFolderTree action='addFolder' folderId='1' ") + c.attributes +
            " xmlns:fs='urn:f'><fs:folder id='1'><fs:folder id='2'/></fs:folder>"
            "</updateFolderTree>");
        const RemoteEvent event = XmlParser::nodeToEvent(document->documentElement());
        EXPECT_EQ(event.moving, c.moving) << c.attributes;
        EXPECT_EQ(event.client, c.client) << c.attributes;
    }
}

TEST(EventNode, NotAnElementIsABadNode) {
    const auto document = NIMB::XmlReading::parse("<r>text</r>");
    // The first node exists but is text, the second is null; both must give the same error. The
    // cast gives the two list entries one type.
    for (const Poco::XML::Node* node : {document->documentElement()->firstChild(),
                                        static_cast<Poco::XML::Node*>(nullptr)}) {
        try {
            XmlParser::nodeToEvent(node);
            // Without this a call that returns normally would pass, since the only other check
            // sits in the catch block.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "[EventParser] Bad node");
        }
    }
}

TEST(EventNode, FolderChangeWithOneFolderIsOutOfRange) {
    const auto document = NIMB::XmlReading::parse(eventFixture("folder-single.xml"));
    EXPECT_THROW(XmlParser::nodeToEvent(
                     NIMB::XmlReading::firstElementByName(document.get(), "updateFolderTree")),
                 std::out_of_range);
}

TEST(DocumentEvents, EntryBecomesTheItem) {
    std::string errors;
    const std::vector<RemoteEvent> events =
        documentEvents(eventFixture("document-removed.xml"), errors);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, "removeEntry");
    EXPECT_TRUE(events[0].moving);
    EXPECT_EQ(events[0].client, "c1");
    // Entry events report 0 here, while folder events report ItemType::Folder.
    EXPECT_EQ(events[0].itemType, 0);
    const Document& document = documentOf(events[0]);
    EXPECT_EQ(document.id, 500u);
    EXPECT_EQ(document.folderId, 12u);
    EXPECT_EQ(document.name, "notes.txt");
    EXPECT_EQ(errors, "");
}

// The reader leaves its added event element in the caller's string, so a caller who still needs
// the original must copy it first, as done here.
TEST(DocumentEvents, WrapsTheCallersText) {
    std::string message = eventFixture("document-removed.xml");
    const std::string original = message;
    std::string errors;
    readCapturing(&XmlParser::xmlToDocumentEvents, message, errors);
    EXPECT_EQ(message, "<event>" + original + "</event>");
}

// The failing element costs one line of output and no event; entry 501 is still delivered.
TEST(DocumentEvents, ElementWithoutEntryIsABadNode) {
    std::string errors;
    const std::vector<RemoteEvent> events =
        documentEvents(eventFixture("document-without-entry.xml"), errors);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(documentOf(events[0]).id, 501u);
    EXPECT_EQ(errors, "[EventParser] updateFolderEntry, bad node\n");
}

TEST(DocumentEvents, TextThatIsNotXml) {
    const std::string message = "<response><updateFolderEntry>";
    std::string expected;
    try {
        // The reader wraps the text before parsing, so the expected error must come from the
        // wrapped text too; a position named in it would otherwise differ.
        NIMB::XmlReading::parse("<event>" + message + "</event>");
    } catch (const Poco::XML::SAXParseException& error) {
        // Four pieces in a fixed order, where the folder reader writes what() alone for the same
        // kind of failure.
        expected = std::string(error.what()) + "\n" +
                   "[EventParser] updateFolderEntry, parse error\n" +
                   "[eventParser] error message: " + error.message() + "\n" + "List  == NULL\n";
    }
    ASSERT_FALSE(expected.empty());
    std::string errors;
    EXPECT_TRUE(documentEvents(message, errors).empty());
    EXPECT_EQ(errors, expected);
}

// Both readers return an event whose action they do not know, without an item, so that the
// dispatcher can drop it; nothing may dereference that item.
TEST(Events, UnknownActionHasNoItemAndIsReported) {
    const struct {
        std::vector<RemoteEvent> (*read)(std::string, std::string&);
        const char* fixture;
        const char* action;
    } cases[] = {
        {&folderEvents, "folder-unknown-action.xml", "renameFolder"},
        {&documentEvents, "unknown-action.xml", "renameEntry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string errors;
        const std::vector<RemoteEvent> events = c.read(eventFixture(c.fixture), errors);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].action, c.action);
        EXPECT_EQ(events[0].client, "c1");
        EXPECT_EQ(events[0].item, nullptr);
        // The action itself comes first on its own line, so "renameFolder" is followed by a line
        // feed and then the fixed sentence.
        EXPECT_EQ(errors, std::string(c.action) +
                              "\n[EventImplParser] No idea what the event is, sorry\n");
    }
}

TEST(Events, EachReaderTakesItsOwnKindFromOneMessage) {
    std::string message = eventFixture("mixed-message.xml");
    std::string errors;
    // The folder reader goes first because both calls share one string: it leaves the text alone,
    // while the document reader wraps it in an event element.
    const std::vector<RemoteEvent> folders =
        readCapturing(&XmlParser::xmlToFolderEvents, message, errors);
    const std::vector<RemoteEvent> documents =
        readCapturing(&XmlParser::xmlToDocumentEvents, message, errors);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folderOf(folders[0]).id, 98u);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documentOf(documents[0]).id, 503u);
}

}  // namespace
