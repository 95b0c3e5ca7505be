/*
 * Checks log-in and user creation from the call to the callback, with the request that was sent in
 * between. Some tests let the service's model answer; the table tests plant a reply first and
 * check that it leads to the right sequence of callbacks. A failure is a status change followed by
 * one error, and the request count shows that it was not sent again. A successful log-in also
 * registers the user with the ConnectionFactory, which later requests use to authenticate, so the
 * failure tests for log-in check that no credential was left there.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Network/ConnectionFactory.h"
#include "Network/ReplyBody.h"
#include "Network/RequestManager.h"
#include "model/EndpointXml.h"
#include "services/AccountServiceNetwork.h"
#include "support/RecordingAccountEvents.h"
#include "support/StorageServiceFixture.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;

// An expected empty string is a real expectation and must match exactly; only nullopt relaxes the
// check to non-empty text.
void expectMessage(const std::string& actual, const std::optional<std::string>& expected) {
    if (expected) {
        EXPECT_EQ(actual, *expected);
    } else {
        EXPECT_FALSE(actual.empty());
    }
}

// The recorded sequence spells out the value of a status change but gives just the name of the
// other callbacks, so the error's code and texts are checked separately.
const std::vector<std::string> kFailed = {"onAccountStatusChanged(3)", "onError"};

using vt::testing::soapEnvelope;

// GoogleTest builds a new fixture object for each test, so account and events start fresh.
// Credentials live in the ConnectionFactory singleton instead, outside this object, so checks for
// an absent user depend on state that this class does not reset itself.
class AccountServiceNetworkTest : public StorageServiceTest {
protected:
    // Searches the log from its start and returns the first request with this action. If there is
    // none, the test is marked as failed but goes on with an empty request, so the checks that
    // follow may fail as well.
    vt::testing::RecordedRequest lastRequest(const std::string& action) {
        for (const auto& request : service().requests()) {
            if (request.soapAction() == action) {
                return request;
            }
        }
        ADD_FAILURE() << "no " << action << " request";
        return {};
    }

    NIMB::AccountServiceNetwork account;
    RecordingAccountEvents events;
};

TEST(DigestKeyTest, IsTheLowerHexMd5OfUserRealmAndPassword) {
    // MD5("ann:VantrelService:secret"), computed independently.
    EXPECT_EQ(NIMB::AccountServiceNetwork::digestKey("ann", "secret"),
              vt::testing::StorageModel::digestKeyOf("ann", "secret"));
    // An MD5 digest has 16 bytes, written as two hex digits each.
    EXPECT_EQ(NIMB::AccountServiceNetwork::digestKey("ann", "secret").size(), 32u);
}

TEST_F(AccountServiceNetworkTest, LoginSendsTheBodyAndTenantAndRegistersTheUser) {
    // The client text holds an ampersand and angle brackets so that the body check below can show
    // they are escaped.
    account.login(kUser, kPassword, kTenant, "desk & <top>", &events, 7);

    // An assertion that stops the test, because the next line takes the last call and needs it to
    // be the log-in.
    ASSERT_EQ(events.sequence(),
              (std::vector<std::string>{"onAccountStatusChanged(2)", "onAccountLogin"}));
    const auto login = events.calls().back();
    EXPECT_EQ(login.value, 3u);
    EXPECT_EQ(login.account.userId, userId());
    EXPECT_EQ(login.account.userName, kUser);
    EXPECT_EQ(login.account.firstName, "Ann");
    EXPECT_EQ(login.account.lastName, "Lee");
    EXPECT_EQ(login.account.logins, 1u);
    EXPECT_EQ(login.account.homeFolderId, homeId());
    EXPECT_EQ(login.account.libraryFolderId, model().user(kUser)->libraryFolderId);
    EXPECT_EQ(login.account.tenantFolderId, model().tenant(kTenant)->folderId);
    // The service indents its answer: white space between drives is no drive.
    // home, library, incoming, outgoing and the tenant's drive.
    EXPECT_EQ(login.account.drives.size(), 5u);
    EXPECT_EQ(login.account.drives.count(""), 0u);
    EXPECT_EQ(login.account.drives.at("home").folderId, homeId());
    EXPECT_EQ(login.account.drives.at("tenant").driveId, model().tenant(kTenant)->driveId);
    // The size check must stop the test, since the next line reads element 0.
    ASSERT_EQ(login.account.groups.size(), 1u);
    EXPECT_TRUE(login.account.groups[0].tenantGroup);

    const auto request = lastRequest("login");
    // The one client text fills both elements, escaped in each. The tenant is not in the body; it
    // travels in the TENANT header.
    EXPECT_EQ(request.body, soapEnvelope("<login><client>desk &amp; &lt;top&gt;</client>"
                                     "<tenant_client>desk &amp; &lt;top&gt;</tenant_client></login>"));
    EXPECT_EQ(request.header("TENANT").value_or(""), kTenant);
    // login() leaves the user name and the digest key on the callback object. The key is stored
    // there, not the password.
    EXPECT_EQ(events.userName, kUser);
    EXPECT_EQ(events.digestKey, vt::testing::StorageModel::digestKeyOf(kUser, kPassword));

    // The next request for the user authenticates with the digest key by itself.
    EXPECT_TRUE(ConnectionFactory::getInstance().doesCredentialExist(userId()));
    // Drops the log-in traffic, so the request read back further down belongs to the follow-up.
    service().clearLog();
    auto connection = ConnectionFactory::getInstance().getSecureConnection(userId());
    connection->setUri("/v1/folders/" + std::to_string(homeId()) + "/?tags=true&count=10&offset=0");
    unsigned int status = 0;
    // The lambda writes to a local by reference, so it must run before this test returns. The
    // check right after send() relies on it having run by then.
    connection->setCallback([&status](bool, std::string, unsigned int s, NIMB::EventProtocol*) {
        status = s;
    });
    ASSERT_TRUE(connection->send());
    EXPECT_EQ(status, 200u);
    const auto followUp = service().requests().back();
    // The test set neither credentials nor a tenant on this connection; both came with the user id
    // given to getSecureConnection().
    EXPECT_TRUE(followUp.authenticated);
    EXPECT_EQ(followUp.authenticatedUser, kUser);
    EXPECT_EQ(followUp.header("TENANT").value_or(""), kTenant);
}

TEST_F(AccountServiceNetworkTest, ThreeTextLoginSendsEmptyClientsAndStillTheTenant) {
    // This overload takes no client text. Both elements are still sent, only empty.
    account.login(kUser, kPassword, kTenant, &events, 1);
    EXPECT_EQ(events.calls().back().name, "onAccountLogin");
    const auto request = lastRequest("login");
    EXPECT_EQ(request.body,
              soapEnvelope("<login><client></client><tenant_client></tenant_client></login>"));
    EXPECT_EQ(request.header("TENANT").value_or(""), kTenant);
}

TEST_F(AccountServiceNetworkTest, WrongPasswordIsOneErrorAndRegistersNothing) {
    account.login(kUser, "wrong", kTenant, &events, 1);
    EXPECT_EQ(events.sequence(), kFailed);
    // The error carries the service's 401, which tells a refused password apart from a reply that
    // could not be read.
    EXPECT_EQ(events.calls().back().code, 401u);
    EXPECT_FALSE(ConnectionFactory::getInstance().doesCredentialExist(userId()));
}

struct LoginReplyCase {
    const char* name;
    Reply reply;
    // The fault's own code if the reply is a fault, otherwise the HTTP status. It can therefore be
    // 200 on a failed log-in.
    std::uint32_t code;
    std::string reason;
    std::optional<std::string> message;  // nullopt: any non-empty text (a parser's message)
};

void PrintTo(const LoginReplyCase& c, std::ostream* out) { *out << c.name; }

class LoginReplyTest : public AccountServiceNetworkTest,
                       public ::testing::WithParamInterface<LoginReplyCase> {};

TEST_P(LoginReplyTest, EndsInOneStatusChangeAndOneError) {
    // The planted reply takes the place of the model's answer, so correct credentials still end in
    // a failure.
    service().failWith(RequestMatch::soap("login"), GetParam().reply);
    account.login(kUser, kPassword, kTenant, &events, 1);
    ASSERT_EQ(events.sequence(), kFailed);
    const auto error = events.calls().back();
    EXPECT_EQ(error.value, 3u);
    EXPECT_EQ(error.code, GetParam().code);
    EXPECT_EQ(error.reason, GetParam().reason);
    expectMessage(error.message, GetParam().message);
    EXPECT_FALSE(ConnectionFactory::getInstance().doesCredentialExist(userId()));
    // A reply, however bad, is never asked for again.
    EXPECT_EQ(service().requestCount(RequestMatch::soap("login")), 1u);
}

// A well-formed answer that lacks the user id. With nothing better to report, the error gives the
// whole body as both reason and message.
const std::string kNoUserId =
    vt::testing::EndpointXml::soapAnswer("login", "<firstname>Ann</firstname>").body;
// The walk stops at "faultcode", so a later user id is not seen.
const std::string kFaultCodeFirst =
    vt::testing::EndpointXml::soapAnswer("login", "<faultcode>SOAP-ENV:Server</faultcode><userid>5</userid>").body;

// A long answer reaches the caller as a short prefix only, not once per text.
const std::string kLongNoUserId =
    vt::testing::EndpointXml::soapAnswer("login", "<note>" + std::string(100000, 'x') + "</note>").body;
// Tests the same limit on a page with an error status. The report keeps the first 512 characters:
// the 9 of "<html><p>" and 503 of the letter.
const std::string kLongPage = "<html><p>" + std::string(100000, 'y') + "</p></html>";

// A fault's second text becomes the reason and its last the message: a 403 fault inside a 500
// reply gives 403, "Locked" and "ask". Replies that are not a SOAP envelope differ by status: with
// 200 the reason says what was wrong and the message quotes the reply, while with 502 both quote
// the page.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplyTest,
    ::testing::Values(
        LoginReplyCase{"Fault",
                       Reply{500, vt::testing::soapFault(403, "Locked", "Account locked", "ask")},
                       403, "Locked", "ask"},
        LoginReplyCase{"NoUserId", Reply{200, kNoUserId}, 200, kNoUserId, kNoUserId},
        LoginReplyCase{"FaultCodeBeforeUserId", Reply{200, kFaultCodeFirst}, 200, kFaultCodeFirst,
                       kFaultCodeFirst},
        LoginReplyCase{"NotXml", Reply{200, "<userid>5"}, 200,
                       "Not the service's answer: not XML, not a SOAP envelope", "<userid>5"},
        LoginReplyCase{"FrontPage", Reply{200, "<html><p>Back soon</p></html>", "text/html"}, 200,
                       "Not the service's answer: a reply of type text/html, not a SOAP envelope",
                       "<html><p>Back soon</p></html>"},
        LoginReplyCase{"ErrorPage", Reply{502, "<html><p>Bad gateway</p></html>", "text/html"},
                       502, "<html><p>Bad gateway</p></html>", "<html><p>Bad gateway</p></html>"},
        LoginReplyCase{"LongReplyWithoutUserId", Reply{200, kLongNoUserId}, 200, kLongNoUserId.substr(0, 512),
                       kLongNoUserId.substr(0, 512)},
        LoginReplyCase{"LongErrorPage", Reply{502, kLongPage, "text/html"}, 502, kLongPage.substr(0, 512),
                       kLongPage.substr(0, 512)}),
    [](const auto& info) { return std::string(info.param.name); });

// A status change announces the result; a delegate that throws from it still gets the result.
TEST_F(AccountServiceNetworkTest, ResultFollowsAStatusChangeThatThrows) {
    // The cases run in order on the same service, so the wrong password is tried after a log-in
    // that succeeded and must fail all the same.
    const struct {
        const char* password;
        std::vector<std::string> sequence;
    } cases[] = {
        {kPassword, {"onAccountStatusChanged(2)", "onAccountLogin"}},
        {"wrong", kFailed},
    };
    for (const auto& c : cases) {
        // A new receiver for each case keeps the calls of the first out of the second's sequence.
        RecordingAccountEvents throwing;
        throwing.throwOnStatusChange = true;
        account.login(kUser, c.password, kTenant, &throwing, 1);
        EXPECT_EQ(throwing.sequence(), c.sequence) << c.password;
    }
}

// A reply past the transport's cap is one clear error with the status it came with; it is
// not asked for again and is not read (the reader itself is shown against endless bodies by
// its own tests, where the peer stops after all).
TEST_F(AccountServiceNetworkTest, ReplyPastTheCapIsOneClearError) {
    // Four times the cap, so the size is well past the limit and not a test of its exact edge.
    service().sendOversized(RequestMatch::soap("login"), 4 * NIMB::ReplyBody::kLargestReply, 1);
    account.login(kUser, kPassword, kTenant, &events, 1);
    ASSERT_EQ(events.sequence(), kFailed);
    const auto error = events.calls().back();
    // Searches for the phrase anywhere in the reason, so text around it may change. The reason is
    // printed on failure because the comparison alone would show only a position.
    EXPECT_NE(error.reason.find("reply too large: status 200"), std::string::npos) << error.reason;
    EXPECT_EQ(service().requestCount(RequestMatch::soap("login")), 1u);
}

TEST_F(AccountServiceNetworkTest, TransportFailureReportsTheFailureText) {
    service().closeConnection(RequestMatch::soap("login"));
    account.login(kUser, kPassword, kTenant, &events, 1);
    ASSERT_EQ(events.sequence(), kFailed);
    const auto error = events.calls().back();
    // HTTP statuses have three digits, so a code from 9000 up cannot be mistaken for one.
    EXPECT_GE(error.code, 9000u);
    // Checks that the text starts with "name:"; what follows depends on the failure and is left
    // open.
    EXPECT_EQ(error.reason.rfind("name:", 0), 0u);
    EXPECT_EQ(error.reason, error.message);
}

TEST_F(AccountServiceNetworkTest, CreateUserSendsTheBodyAndTheSourceAsTenant) {
    // The password contains an ampersand, which must be escaped in the body and still reach the
    // service as one character. The tenant is sent twice, as the source element and as the TENANT
    // header.
    account.create("bob", "pw&1", "bob@example.org", "Bob", "Stone", kTenant, "cli", 3, &events);
    // An XML answer reports the creation alone, without a status change before it; a plain-text
    // one gives both.
    ASSERT_EQ(events.sequence(), std::vector<std::string>{"onAccountCreated"});
    const auto created = events.calls().back();
    // Guards the next line, which reads the user through this result.
    ASSERT_TRUE(model().user("bob"));
    EXPECT_EQ(created.account.userId, model().user("bob")->id);

    const auto request = lastRequest("createUser");
    EXPECT_EQ(request.body,
              soapEnvelope("<createUser><username>bob</username><password>pw&amp;1</password>"
                       "<first>Bob</first><last>Stone</last><email>bob@example.org</email>"
                       "<source>acme</source><client>cli</client><eulaVersion>1</eulaVersion>"
                       "</createUser>"));
    EXPECT_EQ(request.header("TENANT").value_or(""), kTenant);

    // The new user logs in with the password it was created with.
    RecordingAccountEvents loginEvents;
    // Succeeds only if the service stored "pw&1" itself and not its escaped form.
    account.login("bob", "pw&1", kTenant, &loginEvents, 4);
    EXPECT_EQ(loginEvents.calls().back().name, "onAccountLogin");
}

struct CreationCase {
    const char* name;
    Reply reply;
    std::vector<std::string> sequence;
    // Has two meanings: the expected error code if the sequence ends in an error, otherwise the
    // expected id of the new user.
    std::uint32_t code;
    std::string reason;
    std::optional<std::string> message;  // nullopt: any non-empty text (a parser's message)
};

void PrintTo(const CreationCase& c, std::ostream* out) { *out << c.name; }

class CreationReplyTest : public AccountServiceNetworkTest,
                          public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationReplyTest, ReportsAsTheReplySays) {
    service().failWith(RequestMatch::soap("createUser"), GetParam().reply);
    // The overload without a client text.
    account.create("bob", "pw", "bob@example.org", "Bob", "Stone", kTenant, 1, &events);
    ASSERT_EQ(events.sequence(), GetParam().sequence);
    const auto last = events.calls().back();
    EXPECT_EQ(last.value, 3u);
    // The last callback's name decides which meaning of the code applies. The sequence was
    // asserted above, so an unexpected callback cannot slip into the wrong branch.
    if (last.name == "onError") {
        EXPECT_EQ(last.code, GetParam().code);
        EXPECT_EQ(last.reason, GetParam().reason);
        expectMessage(last.message, GetParam().message);
    } else {
        EXPECT_EQ(last.account.userId, GetParam().code);  // the created user's id
    }
    EXPECT_EQ(service().requestCount(RequestMatch::soap("createUser")), 1u);
}

// The accepted form: a SUCCESS status followed by the user's id, which is reported as 42.
const std::string kAccepted =
    "<r xmlns:dc='urn:d'><status>SUCCESS</status><dc:user>42</dc:user></r>";
// The same two elements in reverse order. The id counts only after the status, so this is a
// failure and the whole text is reported.
const std::string kUserBeforeStatus =
    "<r xmlns:dc='urn:d'><dc:user>42</dc:user><status>SUCCESS</status></r>";
// std::stoul throws on text without a leading number, and the exception's text becomes both reason
// and message. GNU's standard library says just "stoul"; another library may word it differently.
const std::string kLettersForId =
    "<r xmlns:dc='urn:d'><status>SUCCESS</status><dc:user>abc</dc:user></r>";
// Two paragraphs, to show that only the first is reported.
const std::string kAccountPage = "<html><body><p>Name taken</p><p>Try another</p></body></html>";
// Without a paragraph to quote, the whole page is reported.
const std::string kNoParagraph = "<html><body>Oops</body></html>";
// Well-formed, but neither a SUCCESS status nor a fault; it is reported in full.
const std::string kNeither = "<r><status>PENDING</status></r>";
// For the bare text SUCCESS. It holds no id, so its case expects user id 0.
const std::vector<std::string> kCreatedPlain = {"onAccountStatusChanged(1)", "onAccountCreated"};
const std::vector<std::string> kCreatedXml = {"onAccountCreated"};

// The word INVALID_REQUEST is a failure even with status 200, and the code follows the status: 200
// in one case, 400 in the other. An empty reply gets a fixed reason and leaves the message empty.
// For text that is not XML the reason is the exception's name, and only the presence of a message
// is checked, since its wording is the parser's.
INSTANTIATE_TEST_SUITE_P(
    Replies, CreationReplyTest,
    ::testing::Values(
        CreationCase{"PlainSuccess", Reply{200, "SUCCESS", "text/plain"}, kCreatedPlain, 0, "", ""},
        CreationCase{"XmlAccepted", Reply{200, kAccepted}, kCreatedXml, 42, "", ""},
        CreationCase{"InvalidRequest", Reply{200, "INVALID_REQUEST", "text/plain"}, kFailed, 200,
                     "INVALID_REQUEST", "INVALID_REQUEST"},
        CreationCase{"InvalidRequestWith400", Reply{400, "INVALID_REQUEST", "text/plain"},
                     kFailed, 400, "INVALID_REQUEST", "INVALID_REQUEST"},
        CreationCase{"Empty", Reply{200, ""}, kFailed, 200, "unknown error", ""},
        CreationCase{"UserBeforeStatus", Reply{200, kUserBeforeStatus}, kFailed, 200,
                     kUserBeforeStatus, kUserBeforeStatus},
        CreationCase{"LettersForUserId", Reply{200, kLettersForId}, kFailed, 200, "stoul", "stoul"},
        CreationCase{"ParagraphPage", Reply{200, kAccountPage, "text/html"}, kFailed, 200, "Name taken",
                     "Name taken"},
        CreationCase{"ParagraphPageWithErrorStatus", Reply{409, kAccountPage, "text/html"}, kFailed, 409,
                     "Name taken", "Name taken"},
        CreationCase{"ErrorPageWithoutParagraph", Reply{500, kNoParagraph, "text/html"}, kFailed,
                     500, kNoParagraph, kNoParagraph},
        CreationCase{"ErrorStatusWithText", Reply{503, "busy", "text/plain"}, kFailed, 503, "busy",
                     "busy"},
        CreationCase{"Fault", Reply{500, vt::testing::soapFault(409, "Exists", "d", "taken")},
                     kFailed, 409, "Exists", "taken"},
        CreationCase{"NeitherAcceptedNorFault", Reply{200, kNeither}, kFailed, 200, kNeither,
                     kNeither},
        CreationCase{"NotXml", Reply{200, "<r"}, kFailed, 200, "SAXParseException", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds request values and not a reply, because here the service itself decides to refuse.
struct ServiceRefusalCase {
    const char* name;
    const char* userName;
    const char* email;
    const char* tenant;
    std::uint32_t code;
    std::string reason;
};

void PrintTo(const ServiceRefusalCase& c, std::ostream* out) { *out << c.name; }

class CreationRefusalTest : public AccountServiceNetworkTest,
                            public ::testing::WithParamInterface<ServiceRefusalCase> {};

// The model's own refusals, end to end.
TEST_P(CreationRefusalTest, IsOneError) {
    account.create(GetParam().userName, "pw", GetParam().email, "F", "L", GetParam().tenant, 1,
                   &events);
    ASSERT_EQ(events.sequence(), kFailed);
    EXPECT_EQ(events.calls().back().code, GetParam().code);
    EXPECT_EQ(events.calls().back().reason, GetParam().reason);
}

// Each row breaks one thing: "ann" is already taken, the tenant is unknown, the address has no @
// sign or the name is empty. The code need not be an error status: the bad address is refused with
// 200, so callers must go by onError and not by the number.
INSTANTIATE_TEST_SUITE_P(
    Model, CreationRefusalTest,
    ::testing::Values(ServiceRefusalCase{"TakenName", "ann", "a@b.c", "acme", 409, "User exists"},
                      ServiceRefusalCase{"UnknownTenant", "carl", "a@b.c", "nowhere", 404,
                                         "Unknown tenant"},
                      ServiceRefusalCase{"BadEmail", "carl", "nomail", "acme", 200,
                                         "Invalid e-mail address"},
                      ServiceRefusalCase{"NoName", "", "a@b.c", "acme", 400, "INVALID_REQUEST"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
