/*
 * Sends SOAP and REST requests under the demo service's accounts and checks how they are answered.
 * Folders and documents are prepared directly in the model, while the actions under test go over
 * HTTP with digest credentials. The first test goes through a table of accepted and refused
 * requests; the second follows a publication until its document is deleted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DemoService.h"
#include "support/HttpsTestClient.h"
#include "support/LocalServiceFixture.h"

// What the local service refuses as the service does, so that the library's reports of those
// failures are exercised: shares and publications of items that are not the caller's or name
// users and groups that do not exist, and searches below groups that do not exist.
namespace {

using vt::testing::StorageModel;

class ServiceRefusalsTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // Built on the service that the base SetUp provides, hence after it.
        demo_ = std::make_unique<vt::testing::DemoService>(service());
    }
    void TearDown() override {
        // Destroyed before the base tears down, because it was built on that service.
        demo_.reset();
        LocalServiceTest::TearDown();
    }

    StorageModel& model() { return demo_->model(); }
    std::string id(std::uint64_t value) { return std::to_string(value); }
    std::string demoHome() { return id(model().user("demo")->homeFolderId); }
    std::string club() { return id(clubId()); }
    // "Demo club", the one group the demo service starts with.
    std::uint64_t clubId() {
        // The id is searched for rather than fixed: the first one from 9001 to 9099 that the group
        // directory knows is taken.
        for (std::uint64_t candidate = 9001; candidate < 9100; ++candidate) {
            if (demo_->groups().knows(candidate)) return candidate;
        }
        // Zero tells the caller that no group was found; the test asserts against it before
        // sharing with the club.
        return 0;
    }

    // Prepares a POST signed as the given user. The demo accounts have their own name as password,
    // so the name goes into the digest key twice.
    HttpsTestClient::Request as(const std::string& user) {
        HttpsTestClient::Request request;
        request.method = "POST";
        request.digestUser = user;
        request.digestPassword = StorageModel::digestKeyOf(user, user);
        request.digestChallenge = service().challengeParameters();
        return request;
    }
    // Gives back the status alone, which is what the table of cases compares.
    int soap(const std::string& user, const std::string& action, const std::string& element) {
        HttpsTestClient::Request request = as(user);
        request.headers = {{"soapAction", action}};
        request.contentType = "text/xml";
        request.body = vt::testing::soapEnvelope(element);
        return HttpsTestClient(service().address()).send(request).status;
    }
    // Gives back the whole reply, since the publication test searches the body. A request without
    // a body, such as a GET, is sent with an empty content type.
    HttpsTestClient::Reply rest(const std::string& user, const std::string& method, const std::string& uri,
                                const std::string& body = "") {
        HttpsTestClient::Request request = as(user);
        request.method = method;
        request.uri = uri;
        request.contentType = body.empty() ? "" : "text/xml";
        request.body = body;
        return HttpsTestClient(service().address()).send(request);
    }
    // The last argument is a ready-made XML element naming the user or the group to share with, so
    // one helper serves both kinds of share.
    std::string share(const std::string& folder, const std::string& parent, const std::string& with) {
        return "<createShare><description>d</description><folder parent='" + parent + "' child='" + folder +
               "'/>" + with + "</createShare>";
    }

private:
    std::unique_ptr<vt::testing::DemoService> demo_;
};

TEST_F(ServiceRefusalsTest, EachRefusalHasItsCode) {
    // Made through the model, without a request, so the preparation does not depend on the
    // endpoints being tested.
    const std::string demoFolder = id(model().addContainer(model().user("demo")->homeFolderId, "mine"));
    const std::string friendHome = id(model().user("friend")->homeFolderId);
    const std::string friendFolder = id(model().addContainer(model().user("friend")->homeFolderId, "theirs"));
    const std::string friendId = id(model().user("friend")->id);
    const std::string tenantGroup = id(model().tenant("demo")->groupId);
    // The address belongs to the demo user in both publication cases. In the refused one only the
    // folder is another user's, so the 403 comes from the item and not from the address.
    const std::string demoShares = "/v1/users/" + id(model().user("demo")->id) + "/webshares";
    // With an id of 0 the case of sharing with a group would ask for an unknown one and fail for a
    // misleading reason.
    ASSERT_NE(clubId(), 0u);
    struct Case {
        const char* what;
        // Wrapped in a function so that the request is sent inside the loop, under the trace
        // naming its case. The lambdas refer to the ids above, which outlive the loop.
        std::function<int()> request;
        int status;
    } cases[] = {
        {"a share with a user", [&] { return soap("demo", "createShare", share(demoFolder, demoHome(), "<user id='" + friendId + "'/>")); }, 200},
        {"a share with a user that does not exist",
         [&] { return soap("demo", "createShare", share(demoFolder, demoHome(), "<user id='999999'/>")); }, 404},
        {"a share of another user's container",
         [&] { return soap("demo", "createShare", share(friendFolder, friendHome, "<user id='" + friendId + "'/>")); },
         403},
        {"a share with the tenant's group",
         [&] { return soap("demo", "createShare", share(demoFolder, demoHome(), "<group id='" + tenantGroup + "'/>")); },
         200},
        {"a share with a group",
         [&] { return soap("demo", "createShare", share(demoFolder, demoHome(), "<group id='" + club() + "'/>")); },
         200},
        {"a share with a group that does not exist",
         [&] { return soap("demo", "createShare", share(demoFolder, demoHome(), "<group id='424242'/>")); }, 404},
        {"a publication of one's own container",
         [&] { return rest("demo", "POST", demoShares, "<webshare name='w'><folder id='" + demoFolder + "'/></webshare>").status; },
         200},
        {"a publication of another user's container",
         [&] { return rest("demo", "POST", demoShares, "<webshare name='w'><folder id='" + friendFolder + "'/></webshare>").status; },
         403},
        {"a search below the tenant's group",
         [&] { return soap("demo", "queryGroupDB", "<queryGroupDB><group id='" + tenantGroup + "'/><query></query></queryGroupDB>"); },
         200},
        {"a search below a group that does not exist",
         [&] { return soap("demo", "queryGroupDB", "<queryGroupDB><group id='424242'/><query></query></queryGroupDB>"); },
         404},
    };
    // Refusals stand beside accepted requests that differ in one respect, so a failure points to
    // its cause: sharing with the friend's id gives 200, with user 999999 it gives 404, and
    // sharing the friend's folder gives 403.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request(), c.status);
    }
}

// A removed document's publications go with it: nobody can reach them any more.
TEST_F(ServiceRefusalsTest, ARemovedDocumentsPublicationsGoWithIt) {
    const std::uint64_t home = model().user("demo")->homeFolderId;
    // Only the name is given; the other fields keep their defaults.
    const std::string document = id(model().addDocument(home, {"published.txt"}));
    const std::string shares = "/v1/users/" + id(model().user("demo")->id) + "/webshares";
    const auto published = rest("demo", "POST", shares,
                                "<webshare name='gone soon'><document id='" + document + "' folder='" + id(home) +
                                    "'/></webshare>");
    ASSERT_EQ(published.status, 200) << published.body;
    // The publication has to be listed first, or its absence at the end would prove nothing.
    // Listing uses the address with a trailing slash, publishing the one without.
    ASSERT_NE(rest("demo", "GET", shares + "/").body.find("gone soon"), std::string::npos);
    // The deletion goes through the service as the owner's request, and the publication itself is
    // never withdrawn explicitly.
    ASSERT_EQ(soap("demo", "deleteDocument",
                   "<deleteDocument><folder id='" + id(home) + "'/><document id='" + document + "'/></deleteDocument>"),
              200);
    EXPECT_EQ(rest("demo", "GET", shares + "/").body.find("gone soon"), std::string::npos);
}

}  // namespace
