#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Network/RequestManager.h"
#include "model/EndpointXml.h"
#include "records/ItemType.h"
#include "services/FolderServiceNetwork.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;
using vt::testing::Reply;
using vt::testing::RequestMatch;

using vt::testing::soapEnvelope;

class FolderServiceNetworkTest : public StorageServiceTest {
protected:
    // An override replaces the base SetUp, so the base one has to be called by hand, and before
    // signIn, which works on the fixture it prepares.
    void SetUp() override {
        StorageServiceTest::SetUp();
        signIn();
    }

    NIMB::FolderServiceNetwork folders;
    RecordingItemEvents events;
};

TEST_F(FolderServiceNetworkTest, CreateSendsTheEscapedNameAndReportsTheNewId) {
    folders.create(userId(), homeId(), "a<b & c", &events, 11);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onFolderAdded");
    EXPECT_EQ(report.requestId, 11u);
    EXPECT_EQ(report.state, 3u);
    ASSERT_EQ(model().children(homeId()).size(), 1u);
    // The service allots the id while it handles the request, so the expected value can only be
    // read from the model afterwards.
    EXPECT_EQ(report.folderId, model().children(homeId())[0].id);
    // The model holds the plain name again. A name escaped twice on the way out would show up here
    // as text with entities in it.
    EXPECT_EQ(model().children(homeId())[0].name, "a<b & c");

    const auto request = onlyRequest();
    EXPECT_EQ(request.soapAction(), "newFolder");
    EXPECT_TRUE(request.authenticated);
    // The comparison is byte for byte, so the single quotes and the blank before the slash count
    // as well. In the element text "a<b & c" has to become "a&lt;b &amp; c".
    EXPECT_EQ(request.body,
              soapEnvelope("<newFolder><folder id='" + std::to_string(homeId()) +
                       "' /><childFolder>a&lt;b &amp; c</childFolder></newFolder>"));
}

TEST_F(FolderServiceNetworkTest, MoveRenameRemoveAndRestoreChangeTheModel) {
    const auto source = model().addContainer(homeId(), "source");
    const auto target = model().addContainer(homeId(), "target");
    // The folder starts below source, so the move has a real origin. The later calls name target
    // as the parent, because that is where the move leaves it.
    const auto folder = model().addContainer(source, "folder");

    folders.move(userId(), source, folder, target, "moved", &events, 1);
    folders.rename(userId(), target, folder, "renamed", &events, 2);
    folders.remove(userId(), target, folder, &events, 3);
    // This has to be checked between the two calls: the restore clears the flag, and the final
    // state would no longer show that the removal took effect.
    EXPECT_TRUE(model().container(folder)->deleted);
    folders.restore(userId(), target, folder, "back \"again\"", &events, 4);

    // Callback name, request id and state are folded into one text, such as "onFolderMoved/1/3",
    // so a single comparison also checks the order and the number of callbacks.
    std::vector<std::string> names;
    for (const auto& call : events.calls()) {
        names.push_back(call.name + "/" + std::to_string(call.requestId) + "/" +
                        std::to_string(call.state));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"onFolderMoved/1/3", "onFolderRenamed/2/3",
                                               "onFolderRemoved/3/3", "onFolderRestored/4/3"}));
    const auto result = model().container(folder);
    // The parent still comes from the move, while the name comes from the restore, which replaced
    // the two names given before it.
    EXPECT_EQ(result->parentId, target);
    EXPECT_EQ(result->name, "back \"again\"");
    EXPECT_FALSE(result->deleted);
}

// The service refuses a second child of one name in a container; what frees a name (a
// rename, a move, a removal) frees it, and what takes one (a creation, a rename, a move, a
// restore) takes it.
TEST_F(FolderServiceNetworkTest, CreationIsRefusedExactlyWhileTheNameIsTakenInTheContainer) {
    const auto other = model().addContainer(homeId(), "other");
    const auto first = model().addContainer(homeId(), "taken");
    std::vector<std::string> outcomes;
    // Creates a folder, notes the outcome and returns the id from the report, which later steps
    // use to rename, move or remove the folder.
    const auto create = [&](std::uint64_t parent, const std::string& name) {
        // The recorder also collects the callbacks of the renames, moves and removals in between,
        // so a creation is judged by the growth of the list and not by its total size.
        const std::size_t before = events.calls().size();
        folders.create(userId(), parent, name, &events, 1);
        const auto calls = events.calls();
        if (calls.size() != before + 1) {
            // The fatal ASSERT macros need a function that returns void, and this lambda returns
            // an id. It therefore adds a failure and hands back 0.
            ADD_FAILURE() << "expected one report of creating " << name;
            return std::uint64_t{0};
        }
        const auto& report = calls.back();
        // A success is noted as "taken:added", a refusal with its code as "taken:409".
        outcomes.push_back(name + ":" + (report.name == "onFolderAdded" ? "added" : std::to_string(report.code)));
        return report.folderId;
    };
    create(homeId(), "taken");
    // The rename frees "taken" and occupies "renamed", so of the next two creations the first
    // succeeds and the second is refused.
    folders.rename(userId(), homeId(), first, "renamed", &events, 2);
    const auto second = create(homeId(), "taken");
    create(homeId(), "renamed");
    // Removing the second folder frees "taken" for a third one. The id of the removed folder is
    // kept, as it is restored further down.
    folders.remove(userId(), homeId(), second, &events, 3);
    const auto third = create(homeId(), "taken");
    // The move takes the name out of home and into the other container: the next creation in home
    // succeeds and the one in other gets 409.
    folders.move(userId(), homeId(), third, other, "", &events, 4);
    create(homeId(), "taken");
    create(other, "taken");
    // By now another folder in home is called "taken", so the removed one comes back under a new
    // name, and that name is then refused to a creation.
    folders.restore(userId(), homeId(), second, "back", &events, 5);
    create(homeId(), "back");

    // There is one entry for each of the seven creations. The calls between them leave no entry
    // and show only in what the next creations are answered.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"taken:409", "taken:added", "renamed:409",
                                                  "taken:added", "taken:added", "taken:409",
                                                  "back:409"}));
}

// One row of the byte comparison: how to send the request, and the method, address, content type
// and body that must result.
struct FolderBodyCase {
    const char* name;
    std::function<void(NIMB::FolderServiceNetwork&, NIMB::ItemEventProtocol*)> send;
    std::string method;
    std::string uri;
    std::string contentType;
    std::string body;
};

// GoogleTest finds this overload through the parameter's type and prints the case name in
// messages; without it the struct would be dumped as raw bytes.
void PrintTo(const FolderBodyCase& c, std::ostream* out) { *out << c.name; }

class FolderBodyTest : public FolderServiceNetworkTest,
                       public ::testing::WithParamInterface<FolderBodyCase> {};

// Bytes only: the service answers whatever it likes (here 404 for unknown folders).
TEST_P(FolderBodyTest, SendsTheExactRequest) {
    // The rows are built before a fixture exists, so they use small fixed ids and not those of the
    // signed-in user.
    GetParam().send(folders, &events);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, GetParam().method);
    EXPECT_EQ(request.uri, GetParam().uri);
    // A missing header compares as an empty text, so it shows up as a mismatch with the expected
    // type.
    EXPECT_EQ(request.header("Content-Type").value_or(""), GetParam().contentType);
    EXPECT_EQ(request.body, GetParam().body);
}

// A page number becomes an offset by multiplying with the page size: page 2 of 50 gives offset=100
// and page 0 gives offset=0. In the link request the first id, 8, is the child and the second, 9,
// the parent, and the name passed in does not appear in the body. Restore puts its name in a
// double-quoted attribute, so the quote is escaped as well. The last argument turns the case name
// into the test name, which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Requests, FolderBodyTest,
    ::testing::Values(
        FolderBodyCase{"Move", [](auto& f, auto* e) { f.move(0, 1, 2, 3, "n&m", e, 1); }, "POST", "/v1/",
                 "text/xml",
                 soapEnvelope("<moveFolder><srcFolder id='1' /><srcChildFolder id='2' />"
                              "<dstFolder id='3' /><name>n&amp;m</name></moveFolder>")},
        FolderBodyCase{"Rename", [](auto& f, auto* e) { f.rename(0, 5, 6, "<x>", e, 1); }, "POST", "/v1/",
                 "text/xml",
                 soapEnvelope("<modifyFolder><folder id='5' /><childFolder id='6' />"
                              "<name>&lt;x&gt;</name></modifyFolder>")},
        // The child comes before the parent here, the reverse of the rename.
        FolderBodyCase{
            "Remove", [](auto& f, auto* e) { f.remove(0, 5, 6, e, 1); }, "POST", "/v1/", "text/xml",
            soapEnvelope("<deleteFolder><childFolder id='6' /><folder id='5' /></deleteFolder>")},
        FolderBodyCase{"Link", [](auto& f, auto* e) { f.linkFolder(0, 8, 9, "unsent", e, 1); }, "POST",
                 "/v1/", "text/xml",
                 soapEnvelope("<splitFolderXML><folder id='9'/><childFolder id='8'/>"
                              "</splitFolderXML>")},
        FolderBodyCase{"Restore", [](auto& f, auto* e) { f.restore(0, 5, 7, "a&\"b", e, 1); }, "POST",
                 "/v1/folders/5/7", "application/xml",
                 "<restoreFolder newName=\"a&amp;&quot;b\"/>"},
        FolderBodyCase{"ListPageTwo", [](auto& f, auto* e) { f.getFolders(0, 5, 2, 50, e, 1); }, "GET",
                 "/v1/folders/5/?tags=true&count=50&offset=100", "text/xml", ""},
        FolderBodyCase{"ListPageZero", [](auto& f, auto* e) { f.getFolders(0, 5, 0, 50, e, 1); }, "GET",
                 "/v1/folders/5/?tags=true&count=50&offset=0", "text/xml", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderServiceNetworkTest, LoadListsTheSubContainersOfTheFirstContainer) {
    // The folders are added as b, then a, so the order of the listing below cannot be mistaken for
    // the order of creation.
    model().addContainer(homeId(), "b");
    model().addContainer(homeId(), "a");
    events.ownerId = 77;
    NIMB::ItemFilter filter;
    filter.dataIds = {homeId()};
    filter.count = 10;
    filter.offset = 20;  // two whole pages of ten
    folders.load(userId(), filter, &events, 5);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onFoldersLoaded");
    // Offset 20 lies beyond the two folders that exist. That is still a successful listing with
    // nothing in it, not an error.
    EXPECT_TRUE(report.folders.empty());
    // This check comes before the second listing, which sends another request.
    EXPECT_EQ(onlyRequest().uri,
              "/v1/folders/" + std::to_string(homeId()) + "/?tags=true&count=10&offset=20");

    // A second recorder keeps the two reports apart, since the first one already holds a callback.
    RecordingItemEvents first;
    first.ownerId = 77;
    folders.getFolders(userId(), homeId(), 0, 10, &first, 6);
    const auto listing = first.only();
    ASSERT_EQ(listing.folders.size(), 2u);
    EXPECT_EQ(listing.folders[0].name, "a");  // the service's order, not sorted again
    EXPECT_EQ(listing.folders[0].parentId, homeId());
    // The 77 was set on the recorder alone, so the owner of a listed folder is taken from the
    // listener and not from the service's reply.
    EXPECT_EQ(listing.folders[0].ownerId, 77u);
}

// One row of the failure tests. The user is passed to send at run time, because the id of the
// signed-in user is not known when the table is built.
struct FolderErrorCase {
    const char* name;
    RequestMatch match;
    std::function<void(NIMB::FolderServiceNetwork&, std::uint64_t user, NIMB::ItemEventProtocol*)>
        send;
    // The operation number that onItemError must carry for this request. It does not identify the
    // request by itself: Restore and List both expect 7.
    std::uint32_t operation;
};

void PrintTo(const FolderErrorCase& c, std::ostream* out) { *out << c.name; }

// The failures are injected, so folders 1, 2 and 3 are not created anywhere. The request id 9 in
// the rows must agree with the one expectOneError compares.
const FolderErrorCase kFolderErrorCases[] = {
    {"Create", RequestMatch::soap("newFolder"), [](auto& f, auto u, auto* e) { f.create(u, 1, "n", e, 9); }, 2},
    {"Move", RequestMatch::soap("moveFolder"), [](auto& f, auto u, auto* e) { f.move(u, 1, 2, 3, "n", e, 9); }, 4},
    {"Remove", RequestMatch::soap("deleteFolder"), [](auto& f, auto u, auto* e) { f.remove(u, 1, 2, e, 9); }, 5},
    {"Rename", RequestMatch::soap("modifyFolder"), [](auto& f, auto u, auto* e) { f.rename(u, 1, 2, "n", e, 9); }, 6},
    {"Restore", RequestMatch::rest("POST", "/v1/folders/1/2"), [](auto& f, auto u, auto* e) { f.restore(u, 1, 2, "n", e, 9); }, 7},
    {"List", RequestMatch::rest("GET", "/v1/folders/1/"), [](auto& f, auto u, auto* e) { f.getFolders(u, 1, 0, 10, e, 9); }, 7},
};

class FolderErrorTest : public FolderServiceNetworkTest,
                        public ::testing::WithParamInterface<FolderErrorCase> {
protected:
    RequestMatch match() const { return GetParam().match; }
    void expectOneError(std::uint32_t code, const std::string& reason,
                        const std::string& message) {
        const auto report = events.only();
        EXPECT_EQ(report.name, "onItemError");
        EXPECT_EQ(report.requestId, 9u);
        EXPECT_EQ(report.itemType, NIMB::ItemType::Folder);
        EXPECT_EQ(report.operation, GetParam().operation);
        EXPECT_EQ(report.state, 3u);
        EXPECT_EQ(report.code, code);
        EXPECT_EQ(report.reason, reason);
        // An empty message leaves the text unchecked; code and reason are compared in either case.
        if (!message.empty()) {
            EXPECT_EQ(report.message, message);
        }
    }
};

TEST_P(FolderErrorTest, FaultReportsCodeDescriptionAndDetail) {
    // The reply has HTTP status 500 but its fault says 404, and the fault's code is the one
    // reported. Its description becomes the reason and its detail the message, while "Missing"
    // does not appear.
    service().failWith(match(), Reply{500, vt::testing::soapFault(404, "Missing", "Not here",
                                                                  "no folder 2")});
    GetParam().send(folders, userId(), &events);
    expectOneError(404, "Not here", "no folder 2");
}

TEST_P(FolderErrorTest, ErrorPageWithoutFaultReportsTheHttpStatus) {
    // With no fault to read, the HTTP status supplies both code and reason, and the body is passed
    // on whole as the message.
    service().failWith(match(), Reply{502, "<html><body>Bad gateway</body></html>", "text/html"});
    GetParam().send(folders, userId(), &events);
    expectOneError(502, "HTTP status 502", "<html><body>Bad gateway</body></html>");
}

TEST_P(FolderErrorTest, TransportFailureReportsCodeZeroWithTheExceptionsNameAndMessage) {
    // Raw bytes take the place of a valid response head, so there is no status to report and the
    // code is 0.
    service().sendRaw(match(), vt::testing::kGarbledHead);
    GetParam().send(folders, userId(), &events);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.operation, GetParam().operation);
    EXPECT_EQ(report.code, 0u);
    EXPECT_EQ(report.reason, vt::testing::kGarbledHeadName);
    EXPECT_EQ(report.message, vt::testing::kGarbledHeadMessage);
}

// Each of the three tests above runs for each of the six rows, which makes 18.
INSTANTIATE_TEST_SUITE_P(Requests, FolderErrorTest, ::testing::ValuesIn(kFolderErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderServiceNetworkTest, MalformedReplyIsOneErrorAndNeverResent) {
    service().sendMalformed(RequestMatch::soap("newFolder"));
    folders.create(userId(), homeId(), "once", &events, 3);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.operation, 2u);
    EXPECT_EQ(report.code, 200u);
    EXPECT_EQ(report.reason, "Not the service's answer: not XML, not a SOAP envelope");
    // Creating is not repeatable: the service may have made the folder although its reply was
    // unreadable, so a second attempt could be refused or make a duplicate.
    EXPECT_EQ(service().requestCount(RequestMatch::soap("newFolder")), 1u);
}

TEST_F(FolderServiceNetworkTest, CreateAnsweredWithoutNewFolderIdIsAnError) {
    // This answer is well formed and only lacks the id. The code 200 in the report is the status
    // of an exchange that worked, so a listener cannot take that code for success.
    service().failWith(RequestMatch::soap("newFolder"),
                       vt::testing::EndpointXml::soapAnswer("newFolder", "<done/>"));
    folders.create(userId(), homeId(), "x", &events, 3);
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.operation, 2u);
    EXPECT_EQ(report.code, 200u);
}

TEST_F(FolderServiceNetworkTest, LinkIsSilentOnSuccessAndReportsItsFailureOnce) {
    service().onRequest(RequestMatch::soap("splitFolderXML"),
                        vt::testing::EndpointXml::soapAnswer("splitFolderXML", "SUCCESS"));
    folders.linkFolder(userId(), 1, 2, "n", &events, 3);
    // Silence is the only sign of success here, so a caller who waits for a callback after linking
    // would wait in vain.
    EXPECT_TRUE(events.calls().empty());

    service().failWith(RequestMatch::soap("splitFolderXML"),
                       Reply{500, vt::testing::soapFault(500, "Broken", "Broken", "x")});
    folders.linkFolder(userId(), 1, 2, "n", &events, 4);
    // The successful call left nothing in the recorder, so the single report must belong to
    // request 4.
    const auto report = events.only();
    EXPECT_EQ(report.name, "onItemError");
    EXPECT_EQ(report.requestId, 4u);
    EXPECT_EQ(report.operation, 0u);
    EXPECT_EQ(report.code, 500u);
}

TEST_F(FolderServiceNetworkTest, SearchAndAContainerlessLoadReportWithoutSending) {
    NIMB::ItemFilter filter;
    filter.dataIds = {homeId()};
    // The filter does name a container, so the error comes from searching as such, whereas the
    // load below fails because its filter has none.
    folders.search(userId(), filter, &events, 4);
    folders.load(userId(), NIMB::ItemFilter(), &events, 5);
    const auto calls = events.calls();
    // A fatal check, since the lines below index into the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "onLoadError");
    EXPECT_EQ(calls[0].requestId, 4u);
    EXPECT_EQ(calls[0].operation, 10u);
    EXPECT_EQ(calls[1].name, "onLoadError");
    EXPECT_EQ(calls[1].requestId, 5u);
    // The count covers the whole test, so it also shows that signing in leaves no request behind
    // that would disturb the counts elsewhere.
    EXPECT_EQ(service().requestCount(), 0u);
}

}  // namespace
