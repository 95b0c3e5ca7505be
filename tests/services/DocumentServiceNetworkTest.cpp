/*
 * Drives the document calls of a network client against a service backed by a model and checks
 * both sides: the request that goes out and the item event that comes back. A shared fixture
 * attaches the document endpoints and signs in, then each test makes its calls and reads the
 * recorded events on the next lines, so a call must have reported before it returns. Tables of
 * cases run every call through the same checks, first for the exact request bodies, then for each
 * kind of failure. The remaining tests compare events with the model's state or plant a reply in
 * place of the service's own.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Network/RequestManager.h"
#include "ServiceContract.h"
#include "model/DocumentEndpoints.h"
#include "model/EndpointXml.h"
#include "records/ItemType.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;
using Service = NIMB::DocumentServiceNetwork;

using vt::testing::soapEnvelope;

// Uses single quotes to match the other attributes of the entry tags below. Nothing is escaped, so
// the URI must not contain an apostrophe.
std::string quoted(const char* uri) { return std::string("'") + uri + "'"; }

// The opening tag only; each expected body appends its children and the closing tag. Bodies are
// compared as text, so the order of the namespace declarations and the kind of quotes count.
const std::string kCreateEntry =
    "<atom:entry xmlns:atom='http://www.w3.org/2005/Atom' xmlns:fi=" +
    quoted(ServiceContract::kFileInformationNamespace) + " xmlns:dc=" +
    quoted(ServiceContract::kDirectoryNamespace) + " xmlns:ni=" +
    quoted(ServiceContract::kNoIndexNamespace) + ">";
// Differs from kCreateEntry in lacking the fi namespace. The two cannot be merged, because an
// extra declaration would fail the text comparison.
const std::string kMetadataEntry = "<atom:entry xmlns:atom='http://www.w3.org/2005/Atom' xmlns:dc=" +
                                   quoted(ServiceContract::kDirectoryNamespace) + " xmlns:ni=" +
                                   quoted(ServiceContract::kNoIndexNamespace) + ">";

// Expected with code 0 when a reply can be read but lacks the element or attribute the caller
// needs. For create and saveMetaData it stands in both the reason and the message.
const std::string kNoEntry = "Could not parse xml response";

// Builds a document for the model in which only the name and the metadata vary between tests.
vt::testing::StorageModel::NewDocument newDocument(
    std::string name, vt::testing::StorageModel::Metadata metadata = {}) {
    vt::testing::StorageModel::NewDocument made;
    made.name = std::move(name);
    // The test that saves metadata sends the length 99, so a length that was not updated would
    // still show as 3.
    made.length = 3;
    made.metadata = std::move(metadata);
    return made;
}

// Keys and values that the writer must change: "." in a key, markup in values.
const NIMB::KeyValueMap kMetadata = {{"x.y", {"1<2", true}}, {"note", {"n&m", false}}};

// GoogleTest builds a new fixture object for each test, so the recorder starts empty and the
// counts of events below refer to one test alone.
class DocumentServiceNetworkTest : public StorageServiceTest {
protected:
    // The base set-up has to run first, since the service and the model are used straight after
    // it. Signing in must leave nothing in the request log: a later test expects a count of 0
    // after its calls, and others expect exactly one request.
    void SetUp() override {
        StorageServiceTest::SetUp();
        // shared_from_this needs a model that a shared_ptr already owns, otherwise it throws. The
        // endpoints then work on the same model that the tests fill and inspect.
        endpoints_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
        signIn();
    }

    // Dereferences the pointer unchecked, so it may be used only once SetUp has run.
    vt::testing::DocumentEndpoints& endpoints() { return *endpoints_; }

    Service documents;
    RecordingItemEvents events;

private:
    // Kept after attaching so that tests can add streams to a document and read back the sessions
    // that were granted.
    std::shared_ptr<vt::testing::DocumentEndpoints> endpoints_;
};

// --- Bodies ------------------------------------------------------------------------------

struct BodyCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Takes no user id: the cases pass 0 themselves, because only the bytes of the request matter
    // here.
    std::function<void(Service&, NIMB::ItemEventProtocol*)> send;
    std::string action;
    // The content of the envelope, compared byte for byte once soapEnvelope has wrapped it.
    std::string element;
};

// GoogleTest finds this overload through the argument's type and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

// Adds only the parameter interface. TestWithParam would bring in a second Test base beside the
// one the fixture already has.
class DocumentBodyTest : public DocumentServiceNetworkTest,
                         public ::testing::WithParamInterface<BodyCase> {};

// Bytes only: the service answers whatever it likes (here 404 for unknown documents).
TEST_P(DocumentBodyTest, SendsTheExactEnvelope) {
    GetParam().send(documents, &events);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.uri, "/v1/");
    EXPECT_EQ(request.soapAction(), GetParam().action);
    EXPECT_EQ(request.header("Content-Type").value_or(""), "text/xml");
    // One comparison covers escaping, the order of attributes and children, and blanks, so a
    // harmless change of layout in the writer fails here too.
    EXPECT_EQ(request.body, soapEnvelope(GetParam().element));
    // Only the number is checked, since the kind of event depends on ids that need not exist in
    // the model.
    EXPECT_EQ(events.calls().size(), 1u);
}

// In kMetadata the value flagged true is expected under dc: and the one flagged false under ni:.
// The note comes before x_y although the initialiser lists "x.y" first, so the expected text
// follows the map's order and not the order of writing.
INSTANTIATE_TEST_SUITE_P(
    Requests, DocumentBodyTest,
    ::testing::Values(
        BodyCase{"Create", [](auto& d, auto* e) { d.create(0, 5, "a<b&c", kMetadata, e, 1); },
                 "createDocument",
                 "<createDocument><folder id='5' /><overwrite>1</overwrite>" + kCreateEntry +
                     "<atom:title>a&lt;b&amp;c</atom:title><ni:note>n&amp;m</ni:note>"
                     "<dc:x_y>1&lt;2</dc:x_y></atom:entry></createDocument>"},
        BodyCase{"CreateWithoutMetadata", [](auto& d, auto* e) { d.create(0, 5, "plain", {}, e, 1); },
                 "createDocument",
                 "<createDocument><folder id='5' /><overwrite>1</overwrite>" + kCreateEntry +
                     "<atom:title>plain</atom:title></atom:entry></createDocument>"},
        BodyCase{"SaveMetadata",
                 [](auto& d, auto* e) { d.saveMetaData(0, 5, 6, "it's", 42, "a/b&c", kMetadata, e, 1); },
                 "saveMetadata",
                 "<saveMetadata><folder id='5' /><document id='6' /><content>" + kMetadataEntry +
                     "<atom:title>it&apos;s</atom:title><atom:link rel='alternate' "
                     "type='a/b&amp;c' length='42'/><dc:folder>5</dc:folder><dc:document>6"
                     "</dc:document><ni:note>n&amp;m</ni:note><dc:x_y>1&lt;2</dc:x_y>"
                     "</atom:entry></content></saveMetadata>"},
        BodyCase{"SaveMetadataWithoutMetadata",
                 [](auto& d, auto* e) { d.saveMetaData(0, 5, 6, "n", 0, "", {}, e, 1); },
                 "saveMetadata",
                 "<saveMetadata><folder id='5' /><document id='6' /><content>" + kMetadataEntry +
                     "<atom:title>n</atom:title><atom:link rel='alternate' type='' length='0'/>"
                     "<dc:folder>5</dc:folder><dc:document>6</dc:document></atom:entry>"
                     "</content></saveMetadata>"},
        BodyCase{"Rename", [](auto& d, auto* e) { d.rename(0, 5, 6, "<x>", e, 1); },
                 "renameDocument",
                 "<renameDocument><folder id='5' /><document id='6' /><newName>&lt;x&gt;"
                 "</newName></renameDocument>"},
        // No blank before "/>" from here on, unlike the bodies above.
        BodyCase{"Remove", [](auto& d, auto* e) { d.remove(0, 5, 6, e, 1); }, "deleteDocument",
                 "<deleteDocument><folder id='5'/><document id='6'/></deleteDocument>"},
        BodyCase{"GetStreams", [](auto& d, auto* e) { d.getStreams(0, 5, 6, e, 1); }, "getStreams",
                 "<getStreams><folder id='5'/><document id='6'/></getStreams>"},
        BodyCase{"Move", [](auto& d, auto* e) { d.move(0, 5, "a&b", 7, "\"c\"", e, 1); },
                 "moveDocument",
                 "<moveDocument><srcFolder id='5'/><srcDocument>a&amp;b</srcDocument>"
                 "<dstFolder id='7'/><dstDocument>&quot;c&quot;</dstDocument></moveDocument>"},
        BodyCase{"Copy", [](auto& d, auto* e) { d.copy(0, 5, "<a>", 7, "b", e, 1); },
                 "copyDocument",
                 "<copyDocument><srcFolder id='5'/><srcDocument>&lt;a&gt;</srcDocument>"
                 "<dstFolder id='7'/><dstDocument>b</dstDocument></copyDocument>"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Against the model ---------------------------------------------------------------------

TEST_F(DocumentServiceNetworkTest, MetadataRoundTripsThroughCreateAndAListing) {
    documents.create(userId(), homeId(), "report & notes", kMetadata, &events, 4);
    const auto added = events.only();
    // Asserted, not merely expected, because the lines below index the reported documents and an
    // error report may carry none.
    ASSERT_EQ(added.name, "onDocumentAdded");
    EXPECT_EQ(added.requestId, 4u);
    EXPECT_EQ(added.state, 3u);
    ASSERT_EQ(added.documents.size(), 1u);
    const NIMB::Document& document = added.documents[0];
    EXPECT_EQ(document.name, "report & notes");
    EXPECT_EQ(document.folderId, homeId());
    ASSERT_TRUE(model().document(document.id));
    // Read back, "x.y" is the key the writer made of it.
    const NIMB::KeyValueMap stored = {{"x_y", {"1<2", true}}, {"note", {"n&m", false}}};
    EXPECT_EQ(document.keyValues(), stored);

    // A second recorder is needed because events already holds the report of the create, and
    // only() is meant for a single one.
    RecordingItemEvents listed;
    NIMB::ItemFilter filter;
    filter.dataIds = {homeId()};
    // Asking another client for the folder's contents shows that the metadata was stored, and not
    // just echoed in the answer to the create.
    NIMB::FolderDocumentServiceNetwork().load(userId(), filter, &listed, 5);
    const auto listing = listed.only();
    ASSERT_EQ(listing.name, "onFolderDocumentsLoaded");
    ASSERT_EQ(listing.documents.size(), 1u);
    EXPECT_EQ(listing.documents[0].id, document.id);
    EXPECT_EQ(listing.documents[0].keyValues(), stored);
}

TEST_F(DocumentServiceNetworkTest, CreateOverwritesTheMetadataOfADocumentOfThatName) {
    const auto existing =
        model().addDocument(homeId(), newDocument("same", {{"old", {"1", true}}}));
    // The name matches the seeded document, so the service keeps its id. The metadata is replaced
    // and not merged: "old" must be gone and only "new" remain.
    documents.create(userId(), homeId(), "same", {{"new", {"2", false}}}, &events, 1);
    const auto added = events.only();
    ASSERT_EQ(added.name, "onDocumentAdded");
    EXPECT_EQ(added.documents[0].id, existing);
    EXPECT_EQ(added.documents[0].keyValues(), (NIMB::KeyValueMap{{"new", {"2", false}}}));
}

TEST_F(DocumentServiceNetworkTest, SaveMetadataReportsTheDocumentAsStored) {
    const auto id = model().addDocument(homeId(), newDocument("a.txt", {{"old", {"1", true}}}));
    // The name, the length and the metadata all differ from the seeded ones, so a report built
    // from the old state would fail the checks below.
    documents.saveMetaData(userId(), homeId(), id, "b.txt", 99, "text/markdown",
                           {{"k", {"v", false}}}, &events, 2);
    const auto saved = events.only();
    ASSERT_EQ(saved.name, "onMetadataAdded");
    EXPECT_EQ(saved.state, 3u);
    ASSERT_EQ(saved.documents.size(), 1u);
    EXPECT_EQ(saved.documents[0].id, id);
    EXPECT_EQ(saved.documents[0].name, "b.txt");
    EXPECT_EQ(saved.documents[0].length, 99u);
    EXPECT_EQ(saved.documents[0].mimeType, "text/markdown");
    // The entry's own folder and document elements are not keys.
    EXPECT_EQ(saved.documents[0].keyValues(), (NIMB::KeyValueMap{{"k", {"v", false}}}));
}

TEST_F(DocumentServiceNetworkTest, RenameMoveCopyAndRemoveChangeTheModel) {
    const auto target = model().addContainer(homeId(), "target");
    const auto id = model().addDocument(homeId(), newDocument("a<1>"));

    // The order matters. The rename creates the name "b&2", by which copy and move then find their
    // source, and the copy has to come first because the move takes that name out of the home
    // folder.
    documents.rename(userId(), homeId(), id, "b&2", &events, 1);
    documents.copy(userId(), homeId(), "b&2", target, "copy", &events, 2);
    documents.move(userId(), homeId(), "b&2", target, "moved", &events, 3);
    // The move keeps the id, which is why the same id still finds the document under its new
    // folder and name.
    EXPECT_EQ(model().document(id)->folderId, target);
    EXPECT_EQ(model().document(id)->name, "moved");
    // The two are the copy and the moved original.
    EXPECT_EQ(model().documentsIn(target).size(), 2u);
    // Names the target folder, because the document no longer lies in the home folder after the
    // move.
    documents.remove(userId(), target, id, &events, 4);
    EXPECT_FALSE(model().document(id));

    // Each report is flattened to name/request id/state, so that one comparison checks content,
    // number and order together. Rename and remove report state 3, while copy and move report 0.
    std::vector<std::string> reports;
    for (const auto& call : events.calls()) {
        reports.push_back(call.name + "/" + std::to_string(call.requestId) + "/" +
                          std::to_string(call.state));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"onDocumentRenamed/1/3", "onDocumentCopied/2/0",
                                                 "onDocumentMoved/3/0", "onDocumentRemoved/4/3"}));
    const auto left = model().documentsIn(target);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].fields.name, "copy");
}

TEST_F(DocumentServiceNetworkTest, GetStreamsListsTheDocumentsStreams) {
    const auto id = model().addDocument(homeId(), newDocument("photo.jpg"));
    // Added streams get their ids in order, here 2 and then 3, and the listing returns them in
    // that same order. The listing holds just these two entries. The ampersand in the name checks
    // that the reply's escaping is undone on reading.
    endpoints().addStream(id, {"preview & thumb", "image/png", 512});
    endpoints().addStream(id, {"original", "image/jpeg", 40960});
    documents.getStreams(userId(), homeId(), id, &events, 6);
    const auto loaded = events.only();
    ASSERT_EQ(loaded.name, "onStreamsLoaded");
    ASSERT_EQ(loaded.streams.size(), 2u);
    EXPECT_EQ(loaded.streams[0].name, "preview & thumb");
    EXPECT_EQ(loaded.streams[0].streamId, 2u);
    EXPECT_EQ(loaded.streams[0].mimeType, "image/png");
    EXPECT_EQ(loaded.streams[0].length, 512u);
    EXPECT_EQ(loaded.streams[1].streamId, 3u);
}

TEST_F(DocumentServiceNetworkTest, CreateReplyWithTwoEntriesReportsTheFirst) {
    // failWith simply replaces the service's reply, so it can also plant a well-formed answer like
    // this one. The second entry must neither replace the first nor turn the report into an error.
    service().failWith(RequestMatch::soap("createDocument"),
                       vt::testing::EndpointXml::soapAnswer(
                           "createDocument", "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'>"
                                             "<atom:entry><atom:title>first</atom:title></atom:entry>"
                                             "<atom:entry><atom:title>second</atom:title></atom:entry>"
                                             "</atom:feed>"));
    documents.create(userId(), homeId(), "x", {}, &events, 1);
    const auto added = events.only();
    ASSERT_EQ(added.name, "onDocumentAdded");
    EXPECT_EQ(added.documents[0].name, "first");
}

// --- Errors ----------------------------------------------------------------------------------

struct DocumentErrorCase {
    const char* name;
    // Picks out this call's requests, both for planting a reply and for counting how often the
    // call was sent.
    RequestMatch match;
    // Unlike the body cases, these take the signed-in user's id, which DocumentErrorTest::send
    // supplies.
    std::function<void(Service&, std::uint64_t user, NIMB::ItemEventProtocol*)> send;
    std::int32_t itemType;
    std::uint32_t operation;
    bool readsReply;  // a reader looks at a successful reply (so a malformed one is an error)
};

void PrintTo(const DocumentErrorCase& c, std::ostream* out) { *out << c.name; }

// The two numbers after each lambda are the item type and the operation expected in the error
// report. All rows use request id 9, which expectOneError checks, and the ids 1 and 2, which the
// model does not know, so that the unplanted calls end in a 404.
const DocumentErrorCase kErrorCases[] = {
    {"Create", RequestMatch::soap("createDocument"),
     [](auto& d, auto u, auto* e) { d.create(u, 1, "n", {}, e, 9); }, 4, 2, true},
    {"SaveMetadata", RequestMatch::soap("saveMetadata"),
     [](auto& d, auto u, auto* e) { d.saveMetaData(u, 1, 2, "n", 0, "t", {}, e, 9); }, 4, 13, true},
    {"Rename", RequestMatch::soap("renameDocument"),
     [](auto& d, auto u, auto* e) { d.rename(u, 1, 2, "n", e, 9); }, 4, 6, false},
    {"Remove", RequestMatch::soap("deleteDocument"),
     [](auto& d, auto u, auto* e) { d.remove(u, 1, 2, e, 9); }, 4, 5, false},
    // Move and copy errors name the folder item type; stream listings operation 0.
    {"Move", RequestMatch::soap("moveDocument"),
     [](auto& d, auto u, auto* e) { d.move(u, 1, "n", 2, "n", e, 9); }, 8, 4, false},
    {"Copy", RequestMatch::soap("copyDocument"),
     [](auto& d, auto u, auto* e) { d.copy(u, 1, "n", 2, "n", e, 9); }, 8, 1, false},
    {"GetStreams", RequestMatch::soap("getStreams"),
     [](auto& d, auto u, auto* e) { d.getStreams(u, 1, 2, e, 9); }, 4, 0, true},
};

class DocumentErrorTest : public DocumentServiceNetworkTest,
                          public ::testing::WithParamInterface<DocumentErrorCase> {
protected:
    void send() { GetParam().send(documents, userId(), &events); }
    // Checks what all error reports share against the current row and leaves code, reason and
    // message to the caller. It also fails when the call reported more or less than once.
    void expectOneError(std::uint32_t code, const std::string& reason,
                        const std::string& message) {
        const auto report = events.only();
        EXPECT_EQ(report.name, "onItemError");
        EXPECT_EQ(report.requestId, 9u);
        EXPECT_EQ(report.itemType, GetParam().itemType);
        EXPECT_EQ(report.operation, GetParam().operation);
        EXPECT_EQ(report.state, 3u);
        EXPECT_EQ(report.code, code);
        EXPECT_EQ(report.reason, reason);
        EXPECT_EQ(report.message, message);
    }
    // Counts only requests that match this row, so a result of 1 after a failure shows that the
    // call was not repeated.
    std::size_t requestsSent() { return service().requestCount(GetParam().match); }
};

TEST_P(DocumentErrorTest, FaultReportsCodeDescriptionAndDetail) {
    // The fault's own code wins over the HTTP status: the reply comes with 500, but the report
    // must say 404. The third argument arrives as the reason and the fourth as the message, while
    // "Missing" appears in neither.
    service().failWith(GetParam().match,
                       Reply{500, vt::testing::soapFault(404, "Missing", "Not here", "no document 2")});
    send();
    expectOneError(404, "Not here", "no document 2");
}

// The service's own faults reach the caller the same way.
TEST_P(DocumentErrorTest, UnknownItemsGiveTheServicesFault) {
    // No reply is planted, so the request reaches the endpoints and fails on the unknown ids.
    send();
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.itemType, GetParam().itemType);
    EXPECT_EQ(report.operation, GetParam().operation);
    EXPECT_EQ(report.code, 404u);
}

TEST_P(DocumentErrorTest, HtmlErrorPageIsOneErrorWithTheStatus) {
    const std::string page = "<html><body><h1>Internal error</h1></body></html>";
    service().failWith(GetParam().match, Reply{500, page, "text/html"});
    send();
    // Without a fault to read, the code falls back to the HTTP status, the reason is made from it
    // and the whole page becomes the message.
    expectOneError(500, "HTTP status 500", page);
    EXPECT_EQ(requestsSent(), 1u);
}

TEST_P(DocumentErrorTest, MalformedReplyIsReportedOnceAndNeverResent) {
    service().sendMalformed(GetParam().match);
    send();
    const auto report = events.only();
    // Read or not, a reply that is not the service's envelope is not its answer.
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.operation, GetParam().operation);
    // The code is the HTTP status, so it reads 200 although the call is reported as failed.
    // Callers cannot tell success from the code alone.
    EXPECT_EQ(report.code, 200u);
    EXPECT_EQ(report.reason, "Not the service's answer: not XML, not a SOAP envelope");
    // Several of these calls change data, and sending one again could apply the change twice.
    EXPECT_EQ(requestsSent(), 1u);
}

TEST_P(DocumentErrorTest, TransportFailureReportsCodeZeroWithTheExceptionsNameAndMessage) {
    // The reply's head cannot be read, so there is no HTTP status to report and the code stays 0.
    service().sendRaw(GetParam().match, vt::testing::kGarbledHead);
    send();
    expectOneError(0, vt::testing::kGarbledHeadName, vt::testing::kGarbledHeadMessage);
}

// Each of the 7 rows runs through the 5 tests above, which makes 35 tests. A new row is covered by
// all of them without further code.
INSTANTIATE_TEST_SUITE_P(Requests, DocumentErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentServiceNetworkTest, ReplyWithoutEntryCannotBeParsed) {
    // A well-formed feed with no entry in it, which sets this case apart from a malformed reply.
    const std::string empty = "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'/>";
    service().failWith(RequestMatch::soap("createDocument"),
                       vt::testing::EndpointXml::soapAnswer("createDocument", empty));
    service().failWith(RequestMatch::soap("saveMetadata"),
                       vt::testing::EndpointXml::soapAnswer("saveMetadata", empty));
    documents.create(userId(), homeId(), "x", {}, &events, 1);
    // Document 2 need not exist, because the planted reply answers before the model is asked.
    documents.saveMetaData(userId(), homeId(), 2, "x", 0, "t", {}, &events, 2);
    const auto calls = events.calls();
    ASSERT_EQ(calls.size(), 2u);
    // Pairs each report with its operation, 2 for create and 13 for saveMetaData, the same numbers
    // as in kErrorCases.
    for (const auto& [call, operation] : {std::pair{calls[0], 2u}, std::pair{calls[1], 13u}}) {
        EXPECT_EQ(call.name, "onItemError");
        EXPECT_EQ(call.itemType, NIMB::ItemType::Document);
        EXPECT_EQ(call.operation, operation);
        EXPECT_EQ(call.state, 3u);
        // Code 0, whereas a reply that is no envelope at all is reported with 200.
        EXPECT_EQ(call.code, 0u);
        EXPECT_EQ(call.reason, kNoEntry);
        EXPECT_EQ(call.message, kNoEntry);
    }
}

// --- Sessions, load and search ---------------------------------------------------------------

std::string sessionPath(std::uint64_t folderId, std::uint64_t documentId) {
    // For folder 5 and document 6 this gives "/v1/documents/5/6/session". Digits need no encoding,
    // so the same text serves as the argument, as the match for planted replies and as the
    // expected request address.
    return "/v1/documents/" + std::to_string(folderId) + "/" + std::to_string(documentId) +
           "/session";
}

TEST_F(DocumentServiceNetworkTest, SessionReportsTheGrantedTokenAndBothIds) {
    const auto id = model().addDocument(homeId(), newDocument("shared.odt"));
    documents.getObjectSessionURL(userId(), sessionPath(homeId(), id), &events, 8);
    const auto loaded = events.only();
    ASSERT_EQ(loaded.name, "onDocumentSessionLoaded");
    EXPECT_EQ(loaded.requestId, 8u);
    EXPECT_EQ(loaded.folderId, homeId());
    EXPECT_EQ(loaded.documentId, id);
    const auto granted = endpoints().sessions();
    ASSERT_EQ(granted.size(), 1u);
    // The report has no field of its own for the token here; it travels in the message.
    EXPECT_EQ(loaded.message, granted[0].token);
    // The session must belong to the user who signed in, which depends on the request having
    // carried the sign-in, as checked below.
    EXPECT_EQ(granted[0].userName, kUser);

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.uri, sessionPath(homeId(), id));
    EXPECT_TRUE(request.authenticated);
}

// The session address is encoded part by part like every caller's path, and one that climbs
// out of where it points is refused with one load error and nothing sent.
TEST_F(DocumentServiceNetworkTest, SessionAddressIsEncodedOrRefused) {
    documents.getObjectSessionURL(userId(), "/v1/documents/1/2/session\r\nX-Injected: yes", &events, 4);
    EXPECT_EQ(events.only().name, "onLoadError");
    const auto request = onlyRequest();
    // The line break becomes %0D%0A and the blank %20, while slashes and the colon stay. The text
    // therefore remains part of the address and cannot start a header line of its own.
    EXPECT_EQ(request.uri, "/v1/documents/1/2/session%0D%0AX-Injected:%20yes");
    EXPECT_FALSE(request.header("X-Injected").has_value());

    // A new recorder, since events already holds the first report.
    RecordingItemEvents refused;
    documents.getObjectSessionURL(userId(), "/v1/documents/1/../2/session", &refused, 5);
    const auto report = refused.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.requestId, 5u);
    // The one request is the first call's; the refused address added none.
    EXPECT_EQ(sent().size(), 1u);
}

struct SessionFailure {
    const char* name;
    Reply reply;
    // Holds the fault's code or the HTTP status, or 0 when the reply could be read but had no
    // session in it.
    std::uint32_t code;
    std::string reason;
};

void PrintTo(const SessionFailure& c, std::ostream* out) { *out << c.name; }

class SessionFailureTest : public DocumentServiceNetworkTest,
                           public ::testing::WithParamInterface<SessionFailure> {};

// Each failure is one load error carrying the session address, never silence.
TEST_P(SessionFailureTest, IsOneLoadError) {
    // Document 77 need not exist, because the planted reply stands in for the service's answer.
    const std::string path = sessionPath(homeId(), 77);
    service().failWith(RequestMatch::rest("GET", path), GetParam().reply);
    documents.getObjectSessionURL(userId(), path, &events, 3);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onLoadError");
    EXPECT_EQ(report.requestId, 3u);
    EXPECT_EQ(report.operation, 10u);
    // Carrying the address in the filter lets a caller tell which load failed.
    EXPECT_EQ(report.filter.path, path);
    EXPECT_EQ(report.code, GetParam().code);
    EXPECT_EQ(report.reason, GetParam().reason);
    EXPECT_EQ(service().requestCount(RequestMatch::rest("GET", path)), 1u);
}

// A missing attribute and a missing element both give code 0 with the parse message. A documentId
// of 'x' is there but is no number, so that row expects the HTTP status 200 with "Syntax error".
INSTANTIATE_TEST_SUITE_P(
    Replies, SessionFailureTest,
    ::testing::Values(
        SessionFailure{"Fault", Reply{404, vt::testing::soapFault(404, "Gone", "Gone", "d")}, 404, "Gone"},
        SessionFailure{"NoSessionId", Reply{200, "<document-session documentId='1' folderId='2'/>"},
                       0, kNoEntry},
        SessionFailure{"NoSessionElement", Reply{200, "<ok/>"}, 0, kNoEntry},
        SessionFailure{"UnreadableId",
                       Reply{200, "<document-session sessionId='s' documentId='x' folderId='2'/>"},
                       200, "Syntax error"},
        SessionFailure{"ErrorPage", Reply{503, "<html>busy</html>", "text/html"}, 503,
                       "HTTP status 503"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentServiceNetworkTest, LoadAndSearchReportAnErrorWithoutSending) {
    NIMB::ItemFilter filter;
    // A valid session address, so the refusal comes from the methods themselves and not from a bad
    // path.
    filter.path = sessionPath(homeId(), 1);
    documents.load(userId(), filter, &events, 4);
    documents.search(userId(), filter, &events, 5);
    const auto calls = events.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "onLoadError");
    EXPECT_EQ(calls[0].requestId, 4u);
    EXPECT_EQ(calls[0].operation, 10u);
    EXPECT_EQ(calls[0].filter.path, filter.path);
    EXPECT_EQ(calls[1].name, "onLoadError");
    EXPECT_EQ(calls[1].requestId, 5u);
    // Called without a match, so it counts requests of every kind.
    EXPECT_EQ(service().requestCount(), 0u);
}

}  // namespace
