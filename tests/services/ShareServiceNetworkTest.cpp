/*
 * Runs share and access-list requests of ShareServiceNetwork against a test service and compares
 * the XML sent and the reports logged. The fixture signs in, attaches the share endpoints and
 * creates a folder and a document whose ids the cases use. Two tables hold one sending function
 * per row: kShareExchanges checks bodies and success reports, kRequests puts its requests through
 * the same set of failures. Single tests cover read-back, listings, a stale tag and a share answer
 * without an id. The last test feeds XML straight to readAccessList and needs no service.
 */
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "Network/RequestManager.h"
#include "model/ShareEndpoints.h"
#include "services/ShareServiceNetwork.h"
#include "support/RecordingCollaborationEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using NIMB::AclMap;
using NIMB::AclScope;
using NIMB::ShareServiceNetwork;
using vt::testing::Reply;
using vt::testing::RequestMatch;
using vt::testing::ShareEndpoints;

// Request id passed to most calls and found again in their reports, usually as the first number
// but last in onCreateShare and onDeleteShare. It has nothing to do with the access-list entry
// that also has id 7.
constexpr std::uint64_t kShareRequest = 7;
// Stands for a second person where a bare id is enough. The createShare rows of the success table
// use ids.other instead, which SetUp adds to the model.
constexpr std::uint64_t kOtherUser = 4242;

// The ids a case needs: the user, the home folder, a folder below it and a document there,
// and a second user of the service to share with.
struct ShareIds {
    std::uint64_t user = 0;
    std::uint64_t other = 0;
    std::uint64_t home = 0;
    std::uint64_t projects = 0;
    std::uint64_t document = 0;
    // These functions give the ids as decimal text, so that expected XML and reports can be put
    // together by plain concatenation.
    std::string u() const { return std::to_string(user); }
    std::string h() const { return std::to_string(home); }
    std::string p() const { return std::to_string(projects); }
    std::string d() const { return std::to_string(document); }
    std::string o() const { return std::to_string(other); }
};

using ShareSend = std::function<void(ShareServiceNetwork&, RecordingShareEvents&, const ShareIds&)>;

class ShareServiceNetworkTest : public StorageServiceTest {
protected:
    // The order matters: the user and home ids are read after signing in, and each container must
    // exist before something is put into it.
    void SetUp() override {
        StorageServiceTest::SetUp();
        signIn();
        shares = ShareEndpoints::attach(service(), model().shared_from_this());
        ids.user = userId();
        ids.other = model().addUser(kTenant, "bob", "hunter2");
        ids.home = homeId();
        ids.projects = model().addContainer(ids.home, "Projects");
        vt::testing::StorageModel::NewDocument plan;
        plan.name = "plan.txt";
        ids.document = model().addDocument(ids.projects, plan);
    }

    std::shared_ptr<ShareEndpoints> shares;
    ShareServiceNetwork network;
    RecordingShareEvents events;
    ShareIds ids;
};

// --- Bodies and success reports ----------------------------------------------------------

struct ShareExchangeCase {
    const char* name;
    const char* action;
    std::function<void(ShareEndpoints&, const ShareIds&)> prepare;  // server state before the call
    ShareSend send;
    // Functions instead of strings, because the table is built before a fixture exists and the ids
    // are only known once SetUp has run.
    std::function<std::string(const ShareIds&)> element;  // the body element, byte for byte
    std::function<std::string(const ShareIds&)> report;
};

// Test names come from `name`; print that instead of the bytes.
void PrintTo(const ShareExchangeCase& value, std::ostream* out) { *out << value.name; }

const auto kNothing = [](ShareEndpoints&, const ShareIds&) {};

// Inserted unsorted; holds the requesting user (read only), a scope-0 group, a value 5 and 16.
AclMap mixedMap(const ShareIds& ids) {
    AclMap acl;
    // The first number is a sum of rights: read 1, write 2, delete 4, changeACL 8. This entry is
    // therefore read only, and 5 below means read and delete.
    acl[ids.user] = {1, AclScope::User};
    // 16 contains none of the four rights, so the entry is sent with four zeros and comes back as
    // 0.
    acl[9] = {16, AclScope::Group};
    acl[7] = {5, AclScope::User};
    // A scope that is neither User nor Group is written as a group element, and so it reads back
    // as AclScope::Group.
    acl[2] = {15, static_cast<AclScope>(0)};
    return acl;
}

// The entry both set requests append for the requester after those of the map, even if the map is
// empty or already lists that user with fewer rights.
std::string fullEntry(const ShareIds& ids) {
    return "<user id='" + ids.u() + "' read='1' write='1' delete='1' changeACL='1' />";
}

const ShareExchangeCase kShareExchanges[] = {
    {"SetFolderAclWithEmptyMapSendsOnlyTheRequestersFullEntry", "setFolderACL", kNothing,
     [](auto& n, auto& e, const ShareIds& i) { n.setFolderACL(i.user, {}, i.home, i.projects, "v0", &e, kShareRequest); },
     [](const ShareIds& i) {
         // The blanks before the closing brackets belong to the comparison, as do the quote style
         // and the attribute order.
         return "<setFolderACL><folder id='" + i.h() + "' /><childFolder id='" + i.p() +
                "' /><acl tag='v0' >" + fullEntry(i) + "</acl></setFolderACL>";
     },
     [](const ShareIds&) { return R"(onSetAcl(7,"v1"))"; }},
    {"SetFolderAclWritesEntriesInIdOrderThenTheRequesterAgain", "setFolderACL", kNothing,
     [](auto& n, auto& e, const ShareIds& i) {
         // The tag holds an ampersand and a less-than sign to show that attribute values are
         // escaped on the way out.
         n.setFolderACL(i.user, mixedMap(i), i.home, i.projects, "a&b<", &e, kShareRequest);
     },
     [](const ShareIds& i) {
         // The entries come out as 2, 7, 9 and then the user, so the expected text relies on a
         // user id above 9. The user appears twice: first read only, as in the map, then with full
         // rights.
         return "<setFolderACL><folder id='" + i.h() + "' /><childFolder id='" + i.p() +
                "' /><acl tag='a&amp;b&lt;' >"
                "<group id='2' read='1' write='1' delete='1' changeACL='1' />"
                "<user id='7' read='1' write='0' delete='1' changeACL='0' />"
                "<group id='9' read='0' write='0' delete='0' changeACL='0' />"
                "<user id='" + i.u() + "' read='1' write='0' delete='0' changeACL='0' />" +
                fullEntry(i) + "</acl></setFolderACL>";
     },
     [](const ShareIds&) { return R"(onSetAcl(7,"v1"))"; }},
    {"SetFolderAclWithoutChildLeavesTheChildOut", "setFolderACL", kNothing,
     [](auto& n, auto& e, const ShareIds& i) { n.setFolderACL(i.user, {}, i.projects, 0, "", &e, kShareRequest); },
     [](const ShareIds& i) {
         // A child id of 0 means no child: the childFolder element is dropped altogether, not sent
         // with id 0.
         return "<setFolderACL><folder id='" + i.p() + "' /><acl tag='' >" + fullEntry(i) +
                "</acl></setFolderACL>";
     },
     [](const ShareIds&) { return R"(onSetAcl(7,"v1"))"; }},
    {"SetDocumentAclPutsTheDocumentAfterTheList", "setDocumentACL", kNothing,
     [](auto& n, auto& e, const ShareIds& i) {
         // Rights 3 are read 1 plus write 2, hence the two ones and two zeros in the expected
         // entry.
         n.setDocumentACL(i.user, {{7, {3, AclScope::User}}}, i.projects, i.document, "t", &e, kShareRequest);
     },
     [](const ShareIds& i) {
         return "<setDocumentACL><folder id='" + i.p() + "' /><acl tag='t' >"
                "<user id='7' read='1' write='1' delete='0' changeACL='0' />" + fullEntry(i) +
                "</acl><document id='" + i.d() + "' /></setDocumentACL>";
     },
     [](const ShareIds&) { return R"(onSetAcl(7,"v1"))"; }},
    {"GetFolderAclOfAChild", "getFolderACL", kNothing,
     [](auto& n, auto& e, const ShareIds& i) { n.getFolderACL(i.user, i.home, i.projects, &e, kShareRequest); },
     [](const ShareIds& i) {
         return "<getFolderACL><folder id='" + i.h() + "' /><childFolder id='" + i.p() +
                "' /></getFolderACL>";
     },
     [](const ShareIds& i) { return "onGetAcl(7,[1],\"v0\",{" + i.u() + ":15/1})"; }},
    {"GetFolderAclWithoutChildLeavesTheChildOut", "getFolderACL",
     [](ShareEndpoints& s, const ShareIds& i) {
         // Entries go in as 30, then 8, but the report prints the map in id order as
         // id:rights/scope, after the number of ids in brackets. Id 8 has read, write and delete,
         // 1 + 2 + 4 = 7, with scope 1 for a user. Id 30 keeps only read, its empty write value
         // counting as 0, with scope 2 for a group.
         s.setFolderAccessList(i.projects, {"v5", {{false, 30, "1", "", "0", "0"},
                                                    {true, 8, "1", "1", "1", "0"}}});
     },
     [](auto& n, auto& e, const ShareIds& i) { n.getFolderACL(i.user, i.projects, 0, &e, kShareRequest); },
     [](const ShareIds& i) { return "<getFolderACL><folder id='" + i.p() + "' /></getFolderACL>"; },
     [](const ShareIds&) { return R"(onGetAcl(7,[2],"v5",{8:7/1,30:1/2}))"; }},
    {"GetDocumentAcl", "getDocumentACL", kNothing,
     [](auto& n, auto& e, const ShareIds& i) { n.getDocumentACL(i.user, i.projects, i.document, &e, kShareRequest); },
     [](const ShareIds& i) {
         return "<getDocumentACL><folder id='" + i.p() + "' /><document id='" + i.d() +
                "' /></getDocumentACL>";
     },
     [](const ShareIds& i) { return "onGetAcl(7,[1],\"v0\",{" + i.u() + ":15/1})"; }},
    {"CreateShareOfAFolder", "createShare", kNothing,
     [](auto& n, auto& e, const ShareIds& i) {
         // The item comes before its parent in the call, while the XML names the parent first.
         // Item type 8 places the pair in the folders list.
         n.createShare(i.user, i.other, i.projects, i.home, 8, "Q&A <draft>", &e, kShareRequest);
     },
     [](const ShareIds& i) {
         // The description is element text and must be escaped too. The 5001 in the report is the
         // id the endpoints give to the first share, which the DeleteShare row relies on as well.
         return "<createShare><description>Q&amp;A &lt;draft&gt;</description><folders>"
                "<folder parent='" + i.h() + "' child='" + i.p() + "' /></folders><documents>"
                "</documents><users><user id='" + i.o() + "' /></users></createShare>";
     },
     [](const ShareIds& i) { return "onCreateShare(5001," + i.o() + ",7)"; }},
    {"CreateShareOfADocument", "createShare", kNothing,
     [](auto& n, auto& e, const ShareIds& i) {
         // Item type 4 places the pair in the documents list, where the parent is written as the
         // folder attribute and the item as id.
         n.createShare(i.user, i.other, i.document, i.projects, 4, "", &e, kShareRequest);
     },
     [](const ShareIds& i) {
         return "<createShare><description></description><folders></folders><documents>"
                "<document folder='" + i.p() + "' id='" + i.d() + "' /></documents><users>"
                "<user id='" + i.o() + "' /></users></createShare>";
     },
     [](const ShareIds& i) { return "onCreateShare(5001," + i.o() + ",7)"; }},
    // Nothing is shared, and the service says so.
    {"CreateShareOfAnotherItemTypeSendsEmptyLists", "createShare", kNothing,
     [](auto& n, auto& e, const ShareIds& i) {
         n.createShare(i.user, i.other, i.document, i.projects, 2, "x", &e, kShareRequest);
     },
     [](const ShareIds& i) {
         return std::string("<createShare><description>x</description><folders></folders>"
                            "<documents></documents><users><user id='" + i.o() + "' /></users></createShare>");
     },
     [](const ShareIds&) {
         // The request is still sent with both lists empty, and the service's refusal becomes the
         // single report. That report carries item type 8 although the call passed 2.
         return R"(onShareError(7,8,14,3,400,"Nothing to share","The share names no folder and no document"))";
     }},
    {"DeleteShare", "deleteShare",
     [](ShareEndpoints& s, const ShareIds& i) { s.addShare({0, i.user, "", {{i.home, i.projects}}, {}, {kOtherUser}, {}}); },
     [](auto& n, auto& e, const ShareIds& i) { n.deleteShare(i.user, 5001, &e, kShareRequest); },
     [](const ShareIds&) { return std::string("<deleteShare><share id='5001' /></deleteShare>"); },
     [](const ShareIds&) { return R"(onDeleteShare(5001,"Share",7))"; }},
    {"ListMyShares", "listMyShares",
     [](ShareEndpoints& s, const ShareIds& i) { s.addShare({0, i.user, "", {{i.home, i.projects}}, {}, {kOtherUser}, {}}); },
     [](auto& n, auto& e, const ShareIds& i) { n.listMyShares(i.user, &e, kShareRequest); },
     [](const ShareIds&) { return std::string("<listMyShares></listMyShares>"); },
     [](const ShareIds& i) { return "onListMyShares(7,3," + i.u() + ",[0],[1])"; }},
    {"ListAvailableShares", "listAvailableShares",
     [](ShareEndpoints& s, const ShareIds& i) {
         // Here the signed-in user is the recipient and somebody else the owner, the reverse of
         // the ListMyShares row. The counts at the end of the report are documents, then folders,
         // so one shared document gives [1],[0].
         s.addShare({0, kOtherUser, "", {}, {{i.projects, i.document}}, {i.user}, {}});
     },
     [](auto& n, auto& e, const ShareIds& i) { n.listAvailableShares(i.user, &e, kShareRequest); },
     [](const ShareIds&) { return std::string("<listAvailableShares></listAvailableShares>"); },
     [](const ShareIds& i) { return "onListAvailableShares(7,3," + i.u() + ",[1],[0])"; }},
};

// The fixture already derives from a gtest test class, so the parameter is added through
// WithParamInterface instead of TestWithParam.
class ShareExchange : public ShareServiceNetworkTest,
                      public ::testing::WithParamInterface<ShareExchangeCase> {};

TEST_P(ShareExchange, SendsItsBodyByteForByteAndReportsOnce) {
    // Server state has to be in place before the call, since the reply is made from it.
    GetParam().prepare(*shares, ids);
    GetParam().send(network, events, ids);

    EXPECT_EQ(sentElement(GetParam().action), GetParam().element(ids));
    // One entry is expected in the whole log, so a second report or an additional error would fail
    // the row as well.
    EXPECT_EQ(events.log.only(), GetParam().report(ids));
}

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EveryRequest, ShareExchange, ::testing::ValuesIn(kShareExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareServiceNetworkTest, AccessListReadBackKeepsTheFirstEntryOfARepeatedId) {
    // Separate request ids keep the two calls apart; the second reads back what the first stored.
    network.setFolderACL(ids.user, mixedMap(ids), ids.home, ids.projects, "", &events, 1);
    network.getFolderACL(ids.user, ids.home, ids.projects, &events, 2);

    // Nothing waits here, so both calls must have reported by the time they return.
    ASSERT_EQ(events.log.size(), 2u);
    // The requester is listed twice as sent; the map keeps the read-only entry that came first.
    EXPECT_EQ(events.ids, (std::vector<std::uint64_t>{2, 7, 9, ids.user, ids.user}));
    // Two values differ from what was put in: the 16 of id 9 has become 0, and the scope 0 of id 2
    // has become Group.
    const AclMap expected = {{2, {15, AclScope::Group}},
                             {7, {5, AclScope::User}},
                             {9, {0, AclScope::Group}},
                             {ids.user, {1, AclScope::User}}};
    EXPECT_EQ(events.acl, expected);
}

TEST_F(ShareServiceNetworkTest, ListingsCarryTheItemsAndWhomTheyAreSharedWith) {
    // The last two lists name the recipients, users first and then groups. The returned id is the
    // key under which the folder keeps them.
    const std::uint64_t shareId =
        shares->addShare({0, ids.user, "team", {{ids.home, ids.projects}}, {}, {kOtherUser}, {31}});
    network.listMyShares(ids.user, &events, kShareRequest);

    // Must be an ASSERT: going on with an empty list would make front() undefined. The checks on
    // the iterator and the recipient count below stop the test for the same reason.
    ASSERT_EQ(events.folders.size(), 1u);
    const NIMB::Folder& folder = events.folders.front();
    EXPECT_EQ(folder.id, ids.projects);
    EXPECT_EQ(folder.parentId, ids.home);
    EXPECT_EQ(folder.name, "Projects");
    // The folder's description is taken from the share.
    EXPECT_EQ(folder.description, "team");
    const auto shared = folder.shares.find(shareId);
    ASSERT_NE(shared, folder.shares.end());
    ASSERT_EQ(shared->second.size(), 2u);
    // Groups are listed ahead of users, whatever their ids, so 31 is at index 0 and the user
    // follows.
    EXPECT_EQ(shared->second[0].id, 31u);
    EXPECT_FALSE(shared->second[0].isUser);
    EXPECT_EQ(shared->second[1].id, kOtherUser);
    EXPECT_TRUE(shared->second[1].isUser);
}

TEST_F(ShareServiceNetworkTest, StaleTagIsRefusedWithTheServicesErrorPair) {
    // The list is put at v9 first, so the v8 sent below is out of date. The refusal has to arrive
    // as one error carrying code, reason and message, with no onSetAcl beside it.
    shares->setFolderAccessList(ids.projects, {"v9", {}});
    network.setFolderACL(ids.user, {}, ids.home, ids.projects, "v8", &events, kShareRequest);
    EXPECT_EQ(events.log.only(),
              R"(onACLError(7,8,19,3,409,"Access list changed","The access list is at v9, not v8"))");
}

// --- Failures, one table of every request --------------------------------------------------

struct Request {
    const char* name;
    const char* action;
    ShareSend send;
    // Only the start of the report, ending in a comma. ShareFailure::error adds the code, both
    // texts and the closing bracket.
    const char* errorReport;  // report, item type, operation code as the log writes them
    bool transportDetail = false;  // a transport failure reports its status, name and message
};

// Test names come from `name`; print that instead of the bytes.
void PrintTo(const Request& value, std::ostream* out) { *out << value.name; }

// No server state is prepared for these rows. The tests stage the reply by action, so neither
// share 5001 nor user 4242 has to exist.
const Request kRequests[] = {
    {"CreateShare", "createShare",
     [](auto& n, auto& e, const ShareIds& i) { n.createShare(i.user, kOtherUser, i.projects, i.home, 8, "", &e, kShareRequest); },
     "onShareError(7,8,14,3,"},
    {"DeleteShare", "deleteShare",
     [](auto& n, auto& e, const ShareIds& i) { n.deleteShare(i.user, 5001, &e, kShareRequest); },
     "onShareError(7,1,18,3,"},
    {"ListAvailableShares", "listAvailableShares",
     [](auto& n, auto& e, const ShareIds& i) { n.listAvailableShares(i.user, &e, kShareRequest); },
     "onShareError(7,8,15,3,"},
    {"ListMyShares", "listMyShares",
     [](auto& n, auto& e, const ShareIds& i) { n.listMyShares(i.user, &e, kShareRequest); },
     "onShareError(7,8,16,3,"},
    {"SetFolderAcl", "setFolderACL",
     [](auto& n, auto& e, const ShareIds& i) { n.setFolderACL(i.user, {}, i.home, i.projects, "", &e, kShareRequest); },
     "onACLError(7,8,19,3,"},
    {"SetDocumentAcl", "setDocumentACL",
     [](auto& n, auto& e, const ShareIds& i) { n.setDocumentACL(i.user, {}, i.projects, i.document, "", &e, kShareRequest); },
     "onACLError(7,4,20,3,"},
    {"GetFolderAcl", "getFolderACL",
     [](auto& n, auto& e, const ShareIds& i) { n.getFolderACL(i.user, i.home, i.projects, &e, kShareRequest); },
     "onACLError(7,8,21,3,", true},
    {"GetDocumentAcl", "getDocumentACL",
     [](auto& n, auto& e, const ShareIds& i) { n.getDocumentACL(i.user, i.projects, i.document, &e, kShareRequest); },
     "onACLError(7,4,22,3,", true},
};

class ShareFailure : public ShareServiceNetworkTest,
                     public ::testing::WithParamInterface<Request> {
protected:
    void send() { GetParam().send(network, events, ids); }
    // The same match stages the failure and counts the requests, so the sign-in made by SetUp is
    // not counted.
    RequestMatch match() const { return RequestMatch::soap(GetParam().action); }
    // For CreateShare and the 502 page this gives onShareError(7,8,14,3,502,"HTTP status 502","bad
    // gateway").
    std::string error(const std::string& rest) const { return GetParam().errorReport + rest; }
};

TEST_P(ShareFailure, FaultReportsItsCodeDescriptionAndDetail) {
    // The HTTP status is 500, but the code reported is the 503 inside the fault. Its "Busy" text
    // is not reported, and the ampersand comes back unescaped.
    service().failWith(match(), Reply{500, vt::testing::soapFault(503, "Busy", "Try later", "Quota & more")});
    send();
    EXPECT_EQ(events.log.only(), error(R"(503,"Try later","Quota & more"))"));
}

// Every request names the transport's exception and its message; the access-list reads keep
// the transport's status (9000 + its code), the other requests report code 0.
TEST_P(ShareFailure, TransportFailureIsReportedOnceWithTheExceptionsNameAndMessage) {
    service().sendRaw(match(), vt::testing::kGarbledHead);
    send();
    const std::string report = events.log.only();
    // Requests without transportDetail have a fixed report that can be compared whole, so their
    // check ends here.
    if (!GetParam().transportDetail) {
        EXPECT_EQ(report, error(R"(0,"Syntax error","Not a valid integer: two"))"));
        return;
    }
    // Only the leading 90 of the code is fixed, which leaves the transport's own code open; the
    // texts are then looked for separately.
    ASSERT_EQ(report.rfind(error("90"), 0), 0u) << report;
    EXPECT_NE(report.find(R"("Syntax error","Not a valid integer: two")"), std::string::npos)
        << report;
}

TEST_P(ShareFailure, ErrorPageWithoutFaultReportsItsStatus) {
    service().failWith(match(), Reply{502, "bad gateway", "text/plain"});
    send();
    // With no fault to read, the reason is made from the status and the body serves as the
    // message.
    EXPECT_EQ(events.log.only(), error(R"(502,"HTTP status 502","bad gateway"))"));
    EXPECT_EQ(service().requestCount(match()), 1u);
}

TEST_P(ShareFailure, MalformedReplyIsReportedOnceAndNeverSentAgain) {
    service().sendMalformed(match());
    send();
    const std::string report = events.log.only();
    // The HTTP exchange itself succeeded, so the code is 200 although this is an error. The
    // wording after it is left open.
    EXPECT_EQ(report.rfind(error("200,"), 0), 0u) << report;
    // A request that was answered may already have taken effect; sending createShare again could
    // leave two shares.
    EXPECT_EQ(service().requestCount(match()), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, ShareFailure, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareServiceNetworkTest, CreateShareAnswerWithoutAnIdIsAnErrorNotShareZero) {
    // The envelope and the response element are those of a proper createShare answer, so the only
    // thing wrong with the reply is the absent id.
    service().onRequest(RequestMatch::soap("createShare"),
                        Reply{200, "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                   "<SOAP-ENV:Body><nmb:createShareResponse xmlns:nmb=\"urn:x\">"
                                   "</nmb:createShareResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"});
    network.createShare(ids.user, kOtherUser, ids.projects, ids.home, 8, "", &events, kShareRequest);

    const std::string report = events.log.only();
    // Code 200 shows that the error comes from reading the answer and not from the HTTP status.
    EXPECT_EQ(report.rfind("onShareError(7,8,14,3,200,", 0), 0u) << report;
    EXPECT_NE(report.find("the reply names no share id"), std::string::npos) << report;
    EXPECT_EQ(service().requestCount(RequestMatch::soap("createShare")), 1u);
}

// --- The access-list walk, without a service ---------------------------------------------

TEST(ShareServiceNetworkAccessList, ReadsEntriesAsTheWalkMeetsThem) {
    struct Case {
        const char* name;
        const char* reply;
        std::vector<std::uint64_t> ids;
        AclMap acl;
        const char* tag;
    };
    // Rights add up as in the requests: read and write give 3, delete and changeACL 4 + 8 = 12,
    // and read, delete and changeACL 1 + 4 + 8 = 13. In the repeated-id row the group entry is
    // listed in ids, but neither its scope nor its write right reaches the map.
    const Case cases[] = {
        {"group before user keeps each scope",
         "<r><acl tag='t1'><group id='4' read='1' write='1' delete='0' changeACL='0'/>"
         "<user id='5' read='0' write='0' delete='1' changeACL='1'/></acl></r>",
         {4, 5}, {{4, {3, AclScope::Group}}, {5, {12, AclScope::User}}}, "t1"},
        {"no id or id 0 adds nothing; missing write counts 0",
         "<r><acl tag='t'><user read='1'/><user id='0' read='1'/>"
         "<user id='6' read='1' delete='1' changeACL='1'/></acl></r>",
         {6}, {{6, {13, AclScope::User}}}, "t"},
        {"a repeated id is listed again but keeps its first entry",
         "<r><acl tag='t'><user id='6' read='1'/><group id='6' write='1'/></acl></r>",
         {6, 6}, {{6, {1, AclScope::User}}}, "t"},
        {"the first attribute is the tag and a later acl replaces it",
         "<r><acl owner='9' tag='t'/><acl tag='t2'/></r>", {}, {}, "t2"},
        {"prefixed names are other elements", "<r><x:acl xmlns:x='urn:x' tag='t'/><x:user xmlns:x='urn:x' id='3'/></r>",
         {}, {}, ""},
    };
    // All rows share one test, so the row name is added to each check to tell which one failed.
    for (const Case& c : cases) {
        const auto read = ShareServiceNetwork::readAccessList(c.reply);
        EXPECT_EQ(read.ids, c.ids) << c.name;
        EXPECT_EQ(read.acl, c.acl) << c.name;
        EXPECT_EQ(read.tag, c.tag) << c.name;
    }
    // Text that is not XML must throw; an empty result would look like an access list without
    // entries.
    EXPECT_THROW(ShareServiceNetwork::readAccessList("SUCCESS"), Poco::Exception);
}

}  // namespace
