/*
 * Checks what RequestManager puts on the wire by sending through real connections to a local
 * service and then reading that service's request log. The fixture points the connection factory
 * at the service, each test takes a connection from it and hands it to the manager, and the logged
 * method, address, headers and body are compared with literals. The logs are read straight after
 * each call, so the tests count on sending being synchronous.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Network/ConnectionFactory.h"
#include "Network/RequestManager.h"
#include "support/LocalServiceFixture.h"

namespace {

// The envelope is compared byte for byte: the service matches it literally.
TEST(RequestManagerEnvelopeTest, PrefixAndSuffixAreByteExact) {
    const RequestManager* manager = RequestManager::getInstance();
    const std::string prefix =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\"><SOAP-ENV:Body>";
    EXPECT_EQ(manager->soapPrefix, prefix);
    EXPECT_EQ(manager->soapPrefix.size(), 259u);
    EXPECT_EQ(manager->soapSuffix, "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    // 16 characters close the body and 20 close the envelope. The sizes are pinned apart from the
    // text, so an edit made alike to the code and the expected literal still fails here.
    EXPECT_EQ(manager->soapSuffix.size(), 36u);
    EXPECT_EQ(manager->pageSize, 1000u);
    EXPECT_EQ(RequestManager::getInstance(), manager);
}

using vt::testing::Reply;
using vt::testing::RequestMatch;

class RequestManagerTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // The host has to be set before connection() is first called, because the factory builds
        // on it. The base set-up goes first, as the address comes from its service.
        ConnectionFactory::getInstance().setHost(service().address());
    }

    std::shared_ptr<Connection> connection() { return ConnectionFactory::getInstance().getSecureConnection("", ""); }

    // Not owned by the fixture: it is the same instance in every test, so a change made to it in
    // one test would be seen by the next.
    RequestManager* manager = RequestManager::getInstance();
};

TEST_F(RequestManagerTest, SendSoapPostsTheEnvelopeAndReturnsAfterTheCallback) {
    service().onRequest(RequestMatch::soap("deleteFolder"), Reply{200, "<done/>", "text/xml", {}});
    auto soap = connection();
    const std::string body = manager->soapPrefix + "<deleteFolder><folder id='5'/></deleteFolder>" + manager->soapSuffix;
    soap->setBody(body);
    std::string reply;
    // The callback writes to a local by reference, so it must run before the test ends. Checking
    // the reply right after sendSoap, with no wait, is what shows that it ran before the return.
    soap->setCallback([&reply](bool, std::string text, unsigned int, NIMB::EventProtocol*) { reply = text; });

    EXPECT_TRUE(manager->sendSoap(soap, "deleteFolder"));

    EXPECT_EQ(reply, "<done/>");
    // ASSERT rather than EXPECT, because back() on an empty log would be undefined behaviour.
    ASSERT_EQ(service().requestCount(RequestMatch::soap("deleteFolder")), 1u);
    const auto request = service().requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.uri, "/v1/");
    EXPECT_EQ(request.headerValues("soapAction"), std::vector<std::string>{"deleteFolder"});
    EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("text/xml"));
    EXPECT_EQ(request.body, body);
    // A search with rfind from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(request.body.rfind("<SOAP-ENV:Envelope", 0), 0u);
}

// The REST requests send their address exactly as built: no encoding at this level.
TEST_F(RequestManagerTest, RestRequestsSendTheirAddressUnchanged) {
    struct Case {
        const char* name;
        std::function<void(RequestManager&, std::shared_ptr<Connection>)> send;
        std::string uri;
    };
    // Pages count from zero and the offset is page times count: page 2 with the default 1000 gives
    // 2000, page 3 with 20 gives 60. In the first row a second encoding would show up as %2520.
    const Case cases[] = {
        {"RestGetWithQuery",
         [](RequestManager& m, std::shared_ptr<Connection> c) { m.restRequestGet(c, "/v1/search?q=a%20b&x=%2F"); },
         "/v1/search?q=a%20b&x=%2F"},
        {"FavoritesPageTwo", [](RequestManager& m, std::shared_ptr<Connection> c) { m.getFavorites(c, 2); },
         "/v1/users/0/favorites/?count=1000&offset=2000&extended=true&resources=true"},
        {"WebsharesCounted", [](RequestManager& m, std::shared_ptr<Connection> c) { m.getWebshares(c, 3, 20); },
         "/v1/users/0/webshares/?count=20&offset=60&extended=true&resources=true"},
        {"Devices", [](RequestManager& m, std::shared_ptr<Connection> c) { m.listDevices(c); }, "/v1/users/0/devices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rest = connection();  // the first one probes the host
        // Must follow connection(), or the probe would be counted along with the request under
        // test.
        service().clearLog();
        c.send(*manager, rest);
        ASSERT_EQ(service().requestCount(), 1u);
        const auto request = service().requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.uri, c.uri);
        EXPECT_EQ(request.header("Content-Type"), std::optional<std::string>("text/xml"));
        EXPECT_EQ(request.header("Content-Length"), std::optional<std::string>("0"));
    }
}

TEST_F(RequestManagerTest, SyncFolderNamesDeviceAndFolder) {
    auto sync = connection();
    service().clearLog();
    // Two different ids, so that a swap of device and folder shows in the body.
    manager->syncFoldersCreate(sync, 11, 22);
    ASSERT_EQ(service().requestCount(), 1u);
    const auto request = service().requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.uri, "/v1/syncfolders");
    EXPECT_EQ(request.body, "<syncfolder><device_id>11</device_id><folder_id>22</folder_id></syncfolder>");
}

}  // namespace
