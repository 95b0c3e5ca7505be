#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/AcceptCertificateHandler.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>

#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "content/ContentStore.h"
#include "support/FreshProcess.h"
#include "support/LocalServiceFixture.h"
#include "support/ScopedTransportBounds.h"

namespace {

struct MethodCase {
    unsigned int type;
    const char* method;
};

void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.method << "_for_" << c.type; }

class HttpTypeTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(HttpTypeTest, SelectsTheMethod) {
    Connection connection(0);
    connection.setHttpType(GetParam().type);
    EXPECT_EQ(connection.getRequest().getMethod(), GetParam().method);
}

INSTANTIATE_TEST_SUITE_P(Connection, HttpTypeTest,
                         ::testing::Values(MethodCase{0, "GET"}, MethodCase{1, "GET"}, MethodCase{2, "POST"},
                                           MethodCase{3, "PUT"}, MethodCase{4, "DELETE"}, MethodCase{5, "HEAD"},
                                           MethodCase{7, "GET"}));

TEST(ConnectionTest, StartsAsAnHttp11GetWithTenAttempts) {
    Connection connection(42);
    EXPECT_EQ(connection.getRequest().getMethod(), "GET");
    EXPECT_EQ(connection.getRequest().getVersion(), "HTTP/1.1");
    EXPECT_EQ(connection.getUserId(), 42u);
    EXPECT_EQ(connection.getRetriesCount(), 0u);
    EXPECT_FALSE(connection.getCallback());
    EXPECT_TRUE(connection.getUnderlyingSession().isNull());
}

// Header values come from callers (tenant, client id, user names); a line break in one must
// never start a header of its own.
TEST(ConnectionTest, HeadersLoseLineBreaks) {
    Connection connection(0);
    connection.setHeader("TENANT", "acme\r\nX-Injected: yes");
    connection.setHeader("X-Na\r\nme", "v\n");
    EXPECT_EQ(connection.getRequest().get("TENANT"), "acmeX-Injected: yes");
    EXPECT_FALSE(connection.getRequest().has("X-Injected"));
    EXPECT_EQ(connection.getRequest().get("X-Name"), "v");
}

TEST(ConnectionTest, SameHeaderTwiceIsSentTwice) {
    Connection connection(0);
    connection.setHeader("soapAction", "a");
    connection.setHeader("soapAction", "b");
    std::vector<std::string> values;
    for (const auto& header : connection.getRequest()) {
        if (header.first == "soapAction") values.push_back(header.second);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
}

struct Report {
    int calls = 0;
    bool ok = true;
    std::string body;
    unsigned int status = 0;
    NIMB::EventProtocol* delegate = nullptr;
};

TEST(ConnectionTest, FailureReportComposesTextAndStatusOnce) {
    struct Case {
        int code;
        unsigned int status;
    };
    for (const Case c : {Case{0, 9000u}, Case{5, 9005u}, Case{-1, 8999u}}) {
        Connection connection(0);
        NIMB::EventProtocol delegate;
        connection.setDelegate(&delegate);
        Report report;
        connection.setCallback([&report](bool ok, std::string body, unsigned int status, NIMB::EventProtocol* d) {
            ++report.calls;
            report.ok = ok;
            report.body = body;
            report.status = status;
            report.delegate = d;
        });
        connection.ErrorHandler("Timeout", "Timeout", c.code);
        connection.ErrorHandler("Timeout", "Timeout", c.code);  // the callback is one-shot
        EXPECT_EQ(report.calls, 1);
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.body, "name:Timeout;message:Timeout;retries:0");
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.delegate, &delegate);
    }
}

TEST(ConnectionTest, ReceiveStreamWithoutSessionThrows) {
    Connection connection(0);
    EXPECT_THROW(connection.getReceiveStream(), Poco::NullPointerException);
}

// Exchanges with the local service.

using vt::testing::Reply;
using vt::testing::RequestMatch;

// Every result callback call, in order (the callback runs on the sending thread).
struct Reports {
    struct Call {
        bool ok;
        std::string body;
        unsigned int status;
        NIMB::EventProtocol* delegate;
    };
    std::vector<Call> calls;

    Connection::ResultCallback callback() {
        return [this](bool ok, std::string body, unsigned int status, NIMB::EventProtocol* delegate) {
            calls.push_back({ok, std::move(body), status, delegate});
        };
    }
};

class ClientIdDelegate : public NIMB::EventProtocol {
public:
    explicit ClientIdDelegate(std::string id) : id_(std::move(id)) {}
    std::string getXClientId() override { return id_; }

private:
    std::string id_;
};

// A service of the test's own, set as the caller's host (unverified TLS).
class ConnectionExchangeTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        ConnectionFactory::getInstance().setHost(service().address());
    }

    std::shared_ptr<Connection> connectionTo(const std::string& uri) {
        auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
        connection->setUri(uri);
        return connection;
    }

    const RequestMatch page = RequestMatch::rest("GET", "/v1/page");
};

TEST_F(ConnectionExchangeTest, ErrorStatusIsAReplyNotAFailure) {
    const std::string html = "<html><body>Not here</body></html>";
    service().onRequest(page, Reply{404, html, "text/html", {}});
    auto connection = connectionTo("/v1/page");
    ClientIdDelegate delegate("c1");
    connection->setDelegate(&delegate);
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_TRUE(connection->send());

    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_TRUE(reports.calls[0].ok);
    EXPECT_EQ(reports.calls[0].body, html);
    EXPECT_EQ(reports.calls[0].status, 404u);
    EXPECT_EQ(reports.calls[0].delegate, &delegate);
    EXPECT_FALSE(connection->getCallback());
}

TEST_F(ConnectionExchangeTest, GetWithoutBodyAnnouncesLengthZero) {
    EXPECT_TRUE(connectionTo("/v1/page")->send());  // no callback: the reply is dropped
    ASSERT_EQ(service().requestCount(page), 1u);
    EXPECT_EQ(service().requests().back().header("Content-Length"), std::optional<std::string>("0"));
}

TEST_F(ConnectionExchangeTest, ClientIdHeaderPerDelegate) {
    struct Case {
        std::vector<std::string> ids;
    };
    for (const Case& c : {Case{{""}}, Case{{"first", "second"}}}) {
        service().clearLog();
        auto connection = connectionTo("/v1/page");
        std::vector<std::unique_ptr<ClientIdDelegate>> delegates;
        for (const std::string& id : c.ids) {
            delegates.push_back(std::make_unique<ClientIdDelegate>(id));
            connection->setDelegate(delegates.back().get());
        }
        ASSERT_TRUE(connection->send());
        ASSERT_EQ(service().requestCount(page), 1u);
        EXPECT_EQ(service().requests().back().headerValues("X-Client-Id"), c.ids);
    }
}

// What the transport reports when the service drops the connection: the exception's name and
// code depend on whether the client saw the reset or only the end of the stream.
unsigned int expectedStatusFor(const std::string& failureText) {
    if (failureText.rfind("name:Connection reset by peer;", 0) == 0) return 9000u + ECONNRESET;
    return 9000u;
}

TEST_F(ConnectionExchangeTest, ClosedConnectionsAreRetriedUntilTheTenthAttempt) {
    struct Case {
        const char* name;
        int closures;
        bool answered;
        unsigned int retries;
    };
    const Case cases[] = {
        {"AllTenAttemptsFail", 10, false, 10},
        {"ThirdAttemptAnswers", 2, true, 2},
    };
    service().onRequest(page, Reply{200, "<ok/>", "text/xml", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        service().clearScripts();
        service().closeConnection(page, c.closures);
        auto connection = connectionTo("/v1/page");
        Reports reports;
        connection->setCallback(reports.callback());

        EXPECT_EQ(connection->send(), c.answered);

        EXPECT_EQ(service().requestCount(page), static_cast<std::size_t>(c.closures + (c.answered ? 1 : 0)));
        EXPECT_EQ(connection->getRetriesCount(), c.retries);
        ASSERT_EQ(reports.calls.size(), 1u);
        const Reports::Call& call = reports.calls[0];
        EXPECT_EQ(call.ok, c.answered);
        if (c.answered) {
            EXPECT_EQ(call.body, "<ok/>");
            EXPECT_EQ(call.status, 200u);
        } else {
            EXPECT_EQ(call.body.rfind("name:", 0), 0u) << call.body;
            EXPECT_NE(call.body.find(";message:"), std::string::npos) << call.body;
            const std::string suffix = ";retries:10";
            ASSERT_GE(call.body.size(), suffix.size());
            EXPECT_EQ(call.body.substr(call.body.size() - suffix.size()), suffix);
            EXPECT_EQ(call.status, expectedStatusFor(call.body)) << call.body;
        }
    }
}

// A reply that breaks off after its status line has still reached the service's side of the
// exchange: it is one failure, reported at once, and the request is not sent again.
TEST_F(ConnectionExchangeTest, ReplyCutShortIsReportedWithoutResending) {
    const vt::testing::ContentStore::Fault faults[] = {
        vt::testing::ContentStore::Fault::CutShort,
        vt::testing::ContentStore::Fault::OverstatedLength,
        vt::testing::ContentStore::Fault::ChunkedCutShort,
    };
    auto store = vt::testing::ContentStore::attach(service());
    const auto stored = store->put(5, "report.txt", std::string(100000, 'x'));
    const std::string uri = "/v1/documents/5/" + std::to_string(stored.documentId) + "/1";
    const RequestMatch download = RequestMatch::rest("GET", uri);
    for (const auto fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        service().clearLog();
        store->scriptDownload(fault);
        auto connection = connectionTo(uri);
        Reports reports;
        connection->setCallback(reports.callback());

        EXPECT_FALSE(connection->send());

        EXPECT_EQ(service().requestCount(download), 1u);
        EXPECT_EQ(connection->getRetriesCount(), 1u);
        ASSERT_EQ(reports.calls.size(), 1u);
        EXPECT_FALSE(reports.calls[0].ok);
        const std::string& text = reports.calls[0].body;
        EXPECT_EQ(text.substr(text.rfind(';')), ";retries:1") << text;
        EXPECT_GE(reports.calls[0].status, 9000u);
    }
}

// Servers that stall, trickle, drop or garble: each exchange ends in one failure report, and
// the request is sent again only where that cannot repeat what the service carried out
// (never a POST that went out, never after a reply began) and another attempt may change
// the outcome (never a reply head that makes no sense). The bounds are short, so the stalled
// cases wait seconds; nothing here measures time.
struct HostileCase {
    const char* name;
    const char* method;  // "GET" or "POST"
    std::function<void(vt::testing::LocalService&, const RequestMatch&)> script;
    const char* failure;  // the start of the failure text
    std::size_t leastRequests;
    std::size_t mostRequests;
};

const RequestMatch kAnyPage = RequestMatch::rest("", "/v1/page");

const HostileCase kHostileCases[] = {
    {"StallBeforeTls", "GET", [](auto& s, const auto&) { s.stallHandshakes(); },
     "name:Timeout;", 0, 0},
    {"StallAfterRequestPost", "POST", [](auto& s, const auto& m) { s.neverAnswer(m); },
     "name:Timeout;", 1, 1},
    // Tried again until the exchange's time is up.
    {"StallAfterRequestGet", "GET", [](auto& s, const auto& m) { s.neverAnswer(m); },
     "name:Timeout;", 2, 10},
    {"TricklePost", "POST", [](auto& s, const auto& m) { s.trickle(m, std::chrono::milliseconds(100)); },
     "name:Timeout;message:The reply stalled;", 1, 1},
    {"TrickleGet", "GET", [](auto& s, const auto& m) { s.trickle(m, std::chrono::milliseconds(100)); },
     "name:Timeout;message:The reply stalled;", 1, 1},
    {"DropAfterRequestPost", "POST", [](auto& s, const auto& m) { s.closeConnection(m); },
     "name:", 1, 1},
    {"DropAfterRequestGet", "GET", [](auto& s, const auto& m) { s.closeConnection(m); },
     "name:", 10, 10},
    {"MalformedHeadGet", "GET",
     [](auto& s, const auto& m) { s.sendRaw(m, "HTTP/1.1 two hundred OK\r\n\r\n"); },
     "name:", 1, 1},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileServerTest : public ConnectionExchangeTest,
                          public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServerTest, EndsInOneFailureAndResendsOnlyWhatIsSafe) {
    const HostileCase& c = GetParam();
    ScopedTransportBounds brief(ScopedTransportBounds::brief());
    service().onRequest(kAnyPage, Reply{200, std::string(4000, 'x'), "text/plain", {}});
    c.script(service(), kAnyPage);
    auto connection = connectionTo("/v1/page");
    connection->setHttpType(std::string(c.method) == "POST" ? 2 : 1);
    connection->setBody(std::string(c.method) == "POST" ? "<create/>" : "");
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_FALSE(connection->send());

    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_FALSE(reports.calls[0].ok);
    const std::string& text = reports.calls[0].body;
    EXPECT_EQ(text.rfind(c.failure, 0), 0u) << text;
    // The failure names the exception and says what it was, whatever it was.
    EXPECT_EQ(text.find("name:;"), std::string::npos) << text;
    EXPECT_EQ(text.find(";message:;"), std::string::npos) << text;
    const std::size_t requests = service().requestCount(kAnyPage);
    EXPECT_GE(requests, c.leastRequests);
    EXPECT_LE(requests, c.mostRequests) << text;
}

INSTANTIATE_TEST_SUITE_P(Connection, HostileServerTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A POST whose connection never carried a byte of it (the handshake was dropped, the
// connection refused) cannot have been carried out: it is tried again as any request is, and
// goes out once when an attempt gets through. (A POST dropped after it went out is reported
// at once: DropAfterRequestPost above.)
TEST_F(ConnectionExchangeTest, PostIsRetriedUntilItsFirstByteGoesOut) {
    struct Case {
        const char* name;
        int droppedHandshakes;
    };
    service().onRequest(kAnyPage, Reply{200, "<ok/>", "text/xml", {}});
    for (const Case& c : {Case{"OneDroppedHandshake", 1}, Case{"ThreeDroppedHandshakes", 3}}) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        auto connection = connectionTo("/v1/page");  // the host's challenge is known by now
        connection->setHttpType(2);
        connection->setBody("<create/>");
        Reports reports;
        connection->setCallback(reports.callback());
        service().dropHandshakes(c.droppedHandshakes);

        EXPECT_TRUE(connection->send());

        ASSERT_EQ(reports.calls.size(), 1u);
        EXPECT_TRUE(reports.calls[0].ok) << reports.calls[0].body;
        EXPECT_EQ(reports.calls[0].body, "<ok/>");
        EXPECT_EQ(service().requestCount(RequestMatch::rest("POST", "/v1/page")), 1u);
        EXPECT_EQ(connection->getRetriesCount(), static_cast<unsigned int>(c.droppedHandshakes));
    }
}

TEST_F(ConnectionExchangeTest, RefusedPostKeepsItsTenAttempts) {
    // Nothing listens on this process's second address.
    ConnectionFactory::getInstance().setHost(vt::testing::uniqueLoopbackAddress(1));
    auto connection = connectionTo("/v1/page");
    connection->setHttpType(2);
    connection->setBody("<create/>");
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_FALSE(connection->send());

    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_FALSE(reports.calls[0].ok);
    EXPECT_EQ(reports.calls[0].body, "name:Connection refused;message:Connection refused;retries:10");
    EXPECT_EQ(reports.calls[0].status, 9000u + ECONNREFUSED);
}

// A caller's text in the request target must never start a header line of its own, nor
// split the request line: such a target is refused, with one report and nothing sent.
struct TargetCase {
    const char* name;
    std::string target;
};

const TargetCase kHostileTargets[] = {
    {"CarriageReturnLineFeed", "/v1/page\r\nX-Injected: yes"},
    {"LineFeed", "/v1/page\nX-Injected: yes"},
    {"CarriageReturn", "/v1/page\rX-Injected: yes"},
    {"Blank", "/v1/page HTTP/1.0\r\nX-Injected: yes"},
    {"Tab", "/v1/page\tmore"},
    {"Nul", std::string("/v1/page\0more", 13)},
    {"Delete", "/v1/page\x7f"},
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class HostileTargetTest : public ConnectionExchangeTest,
                          public ::testing::WithParamInterface<TargetCase> {};

TEST_P(HostileTargetTest, IsRefusedWithOneReportAndNothingSent) {
    auto connection = connectionTo(GetParam().target);
    service().clearLog();  // the host's challenge probe
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_FALSE(connection->send());

    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_FALSE(reports.calls[0].ok);
    EXPECT_EQ(reports.calls[0].body.rfind("name:Invalid argument;", 0), 0u) << reports.calls[0].body;
    EXPECT_EQ(reports.calls[0].body.find('\n'), std::string::npos) << "the report is one line";
    EXPECT_EQ(connection->getRetriesCount(), 1u) << "refused once, not tried again";
    EXPECT_EQ(service().requestCount(), 0u);

    // The streaming path refuses it as well, before it connects.
    auto streaming = connectionTo(GetParam().target);
    EXPECT_THROW(streaming->getSendStream(), Poco::InvalidArgumentException);
    EXPECT_EQ(service().requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Connection, HostileTargetTest, ::testing::ValuesIn(kHostileTargets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionExchangeTest, ATargetSetAfterARefusedOneIsSent) {
    auto connection = connectionTo("/v1/pa ge");
    connection->setUri("/v1/page");
    EXPECT_TRUE(connection->send());
    EXPECT_EQ(service().requestCount(page), 1u);
}

// User names go into the quoted "username" of the digest authorisation: whatever they hold,
// they stay inside it, and the service finds the user they name.
struct UserNameCase {
    const char* name;
    std::string userName;
    std::string asSent;  // what the service sees: line breaks never leave the client
};

const UserNameCase kHostileUserNames[] = {
    {"Quote", "ann\"x", "ann\"x"},
    {"QuoteThatClosesTheParameter", "ann\", realm=\"other", "ann\", realm=\"other"},
    {"Backslash", "ann\\", "ann\\"},
    {"Blank", "ann lee", "ann lee"},
    {"CarriageReturnLineFeed", "ann\r\nX-Injected: yes", "annX-Injected: yes"},
    {"LineFeed", "ann\nX-Injected: yes", "annX-Injected: yes"},
};

void PrintTo(const UserNameCase& c, std::ostream* out) { *out << c.name; }

class HostileUserNameTest : public ConnectionExchangeTest,
                            public ::testing::WithParamInterface<UserNameCase> {};

TEST_P(HostileUserNameTest, StaysInsideTheAuthorisation) {
    // It needs the host's challenge: an earlier case's stalled probe keeps the host from being
    // probed again for a while, and the request would go unsigned.
    if (vt::testing::rerunInFreshProcess()) return;
    service().addUser(GetParam().asSent, "digest-key");
    auto connection = ConnectionFactory::getInstance().getSecureConnection(GetParam().userName, "digest-key");
    connection->setUri("/v1/page");
    service().clearLog();

    EXPECT_TRUE(connection->send());

    ASSERT_EQ(service().requestCount(), 1u);
    const vt::testing::RecordedRequest sent = service().requests().back();
    EXPECT_FALSE(sent.header("X-Injected").has_value());
    EXPECT_EQ(sent.headerValues("Authorization").size(), 1u);
    EXPECT_TRUE(sent.authenticated) << sent.header("Authorization").value_or("");
    EXPECT_EQ(sent.authenticatedUser, GetParam().asSent);
}

INSTANTIATE_TEST_SUITE_P(Connection, HostileUserNameTest, ::testing::ValuesIn(kHostileUserNames),
                         [](const auto& info) { return std::string(info.param.name); });

// An application may use POCO's process-wide client TLS defaults for its own HTTPS: the
// library's exchanges hand their sessions contexts of their own and leave the defaults as
// the application set them.
TEST_F(ConnectionExchangeTest, ExchangesLeaveTheProcessTlsDefaultsAlone) {
    if (vt::testing::rerunInFreshProcess()) return;
    Poco::Net::Context::Ptr applications = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_RELAXED, 9, true,
        "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
    Poco::Net::SSLManager::InvalidCertificateHandlerPtr handler(new Poco::Net::RejectCertificateHandler(false));
    Poco::Net::SSLManager::instance().initializeClient(nullptr, handler, applications);

    EXPECT_TRUE(connectionTo("/v1/page")->send());

    EXPECT_EQ(Poco::Net::SSLManager::instance().defaultClientContext().get(), applications.get());
    EXPECT_EQ(Poco::Net::SSLManager::instance().clientCertificateHandler().get(), handler.get());
    EXPECT_FALSE(Connection::_ssl_manager_initialized.load());
}

// Once a reply is in, the request has been carried out: whatever the callback throws, it is
// neither sent again nor called again.
TEST_F(ConnectionExchangeTest, ThrowingCallbackIsNotResent) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"PocoException", [] { throw Poco::DataFormatException("not XML"); }},
        {"StandardException", [] { throw std::runtime_error("reader failed"); }},
        {"AnythingElse", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearLog();
        auto connection = connectionTo("/v1/page");
        int calls = 0;
        connection->setCallback([&](bool, std::string, unsigned int, NIMB::EventProtocol*) {
            ++calls;
            c.raise();
        });
        EXPECT_TRUE(connection->send());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(service().requestCount(page), 1u);
        EXPECT_EQ(connection->getRetriesCount(), 0u);
    }
}

// The service's default host is verified against the system's CAs. Each case runs in a
// process of its own, so the CA store can be chosen before the first TLS set-up, and no
// earlier case has set a host (which would stay relaxed) or cached the host's challenge.
class DefaultHostTlsTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        ConnectionFactory::HOSTNAME = service().address();  // customHost stays false
    }
};

TEST_F(DefaultHostTlsTest, CertificateFromUnknownCaIsRejected) {
    if (vt::testing::rerunInFreshProcess()) return;
    unsetenv("SSL_CERT_FILE");
    auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
    connection->setUri("/v1/page");
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_FALSE(connection->send());

    EXPECT_EQ(service().requestCount(), 0u) << "no request may pass an unverified handshake";
    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_FALSE(reports.calls[0].ok);
    // Another attempt would meet the same certificate: it is not tried again.
    EXPECT_NE(reports.calls[0].body.find(";retries:1"), std::string::npos) << reports.calls[0].body;
    EXPECT_TRUE(ConnectionFactory::getInstance().getAuthParams(service().address()).empty());
}

TEST_F(DefaultHostTlsTest, CertificateFromTrustedCaIsAccepted) {
    if (vt::testing::rerunInFreshProcess()) return;
    ASSERT_EQ(setenv("SSL_CERT_FILE", service().caCertificatePath().c_str(), 1), 0);
    auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
    connection->setUri("/v1/page");
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_TRUE(connection->send());

    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_TRUE(reports.calls[0].ok);
    EXPECT_EQ(reports.calls[0].status, 404u);
    EXPECT_EQ(connection->getRetriesCount(), 0u);
    EXPECT_EQ(ConnectionFactory::getInstance().getAuthParams(service().address()), service().challengeParameters());
}

// A certificate from a trusted CA is still refused when it names another host. In a process
// of its own, like the cases above.
TEST(DefaultHostNameTest, CertificateForAnotherHostIsRejected) {
    if (vt::testing::rerunInFreshProcess()) return;
    const std::string address = vt::testing::uniqueLoopbackAddress();
    vt::testing::LocalService service(address, "127.0.0.2");
    ConnectionFactory::HOSTNAME = address;  // customHost stays false
    ASSERT_EQ(setenv("SSL_CERT_FILE", service.caCertificatePath().c_str(), 1), 0);
    auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
    connection->setUri("/v1/page");
    Reports reports;
    connection->setCallback(reports.callback());

    EXPECT_FALSE(connection->send());

    EXPECT_EQ(service.requestCount(), 0u) << "no request may pass a handshake with the wrong host";
    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_FALSE(reports.calls[0].ok);
    // Another attempt would meet the same certificate: it is not tried again.
    EXPECT_NE(reports.calls[0].body.find(";retries:1"), std::string::npos) << reports.calls[0].body;
}

// An application that gives POCO a certificate handler of its own, for its own HTTPS, changes
// nothing of the library's verification of the default host: neither a handler that accepts
// every certificate nor one that decides by itself is ever asked about the library's
// handshakes, whether it came before the library's first exchange or between two. The
// application's own sessions still go by its handler. Each case runs in a process of its own:
// the handler and the CA store are the process's.

// An application's own rule for certificates that fail verification: here it accepts them,
// and counts how often it was asked.
class CountingHandler : public Poco::Net::InvalidCertificateHandler {
public:
    CountingHandler() : Poco::Net::InvalidCertificateHandler(false) {}
    void onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& error) override {
        ++asked;
        error.setIgnoreError(true);
    }
    int asked = 0;
};

struct ApplicationTlsCase {
    const char* name;
    bool countingHandler;    // else POCO's AcceptCertificateHandler
    bool certifiesAnother;   // the server's certificate, from a trusted CA, names another host;
                             // else it comes from a CA nobody trusts
};

const ApplicationTlsCase kApplicationTlsCases[] = {
    {"AcceptAllHandlerUntrustedCa", false, false},
    {"AcceptAllHandlerWrongName", false, true},
    {"OwnHandlerUntrustedCa", true, false},
    {"OwnHandlerWrongName", true, true},
};

void PrintTo(const ApplicationTlsCase& c, std::ostream* out) { *out << c.name; }

class ApplicationTlsSettingsTest : public ::testing::TestWithParam<ApplicationTlsCase> {};

TEST_P(ApplicationTlsSettingsTest, LeaveTheDefaultHostVerified) {
    if (vt::testing::rerunInFreshProcess()) return;
    const ApplicationTlsCase& c = GetParam();
    const std::string address = vt::testing::uniqueLoopbackAddress();
    std::unique_ptr<vt::testing::LocalService> service =
        c.certifiesAnother ? std::make_unique<vt::testing::LocalService>(address, "127.0.0.2")
                           : std::make_unique<vt::testing::LocalService>(address);
    if (c.certifiesAnother) {
        ASSERT_EQ(setenv("SSL_CERT_FILE", service->caCertificatePath().c_str(), 1), 0);
    } else {
        unsetenv("SSL_CERT_FILE");
    }
    ConnectionFactory::HOSTNAME = address;  // the default host: customHost stays false

    CountingHandler* counting = nullptr;
    const auto installApplicationDefaults = [&] {
        Poco::Net::SSLManager::InvalidCertificateHandlerPtr handler;
        if (c.countingHandler) {
            counting = new CountingHandler;
            handler = counting;
        } else {
            handler = new Poco::Net::AcceptCertificateHandler(false);
        }
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::TLS_CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_RELAXED, 9, true);
        Poco::Net::SSLManager::instance().initializeClient(nullptr, handler, context);
    };
    const auto libraryExchange = [&](const char* when) {
        SCOPED_TRACE(when);
        const int askedBefore = counting != nullptr ? counting->asked : 0;
        const std::size_t requestsBefore = service->requestCount();
        auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
        connection->setHttpType(2);
        connection->setBody("<login/>");
        connection->setUri("/v1/");
        Reports reports;
        connection->setCallback(reports.callback());
        EXPECT_FALSE(connection->send());
        ASSERT_EQ(reports.calls.size(), 1u);
        EXPECT_FALSE(reports.calls[0].ok);
        EXPECT_EQ(service->requestCount(), requestsBefore) << "no request may pass the handshake";
        if (counting != nullptr) {
            EXPECT_EQ(counting->asked, askedBefore) << "the application's handler was asked";
        }
    };
    // The application's own HTTPS goes by its own settings, and its handler takes what
    // verification refuses.
    const auto applicationExchange = [&] {
        Poco::Net::HTTPSClientSession session(address, 443);
        session.setTimeout(Poco::Timespan(30, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/v1/page",
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        Poco::NullOutputStream ignored;
        Poco::StreamCopier::copyStream(session.receiveResponse(response), ignored);
        EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
    };

    installApplicationDefaults();
    libraryExchange("handler installed before the library's first exchange");
    ASSERT_NO_THROW(applicationExchange());
    installApplicationDefaults();
    libraryExchange("handler installed between the library's exchanges");
    ASSERT_NO_THROW(applicationExchange());
    EXPECT_EQ(service->requestCount(RequestMatch::rest("GET", "/v1/page")), 2u);
    if (counting != nullptr && !c.certifiesAnother) {
        EXPECT_GT(counting->asked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Connection, ApplicationTlsSettingsTest, ::testing::ValuesIn(kApplicationTlsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
