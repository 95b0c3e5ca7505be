/*
 * Sends requests over HTTP to a local service backed by a storage model and examines the message
 * that the model announces for each change. A listener set before each test collects the messages
 * in a list guarded by a mutex, and the test compares the list before and after a request. The
 * cases share one model and run in order, so later ones see what earlier ones changed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ServiceContract.h"
#include "content/ContentStore.h"
#include "model/DocumentEndpoints.h"
#include "support/HttpsTestClient.h"
#include "support/StorageServiceFixture.h"

// What the storage model pushes of a document's changes: the whole entry, key values
// included, and a change of its data (a save, new content) as such, naming no client, so that
// no client takes it for a rename.
namespace {

using vt::testing::StorageModel;

class PushedDocumentChangesTest : public StorageServiceTest {
protected:
    // Sent as X-Client-Id by both request helpers, so whether a message names the client depends
    // on the kind of change and not on the request.
    static constexpr const char* kClient = "uploading-client";

    void SetUp() override {
        StorageServiceTest::SetUp();
        // The endpoints get a shared pointer to the model, which works only while a shared_ptr
        // already owns it; the base SetUp therefore has to come first.
        vt::testing::ContentStore::attach(service(), model().shared_from_this());
        vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
        model().announceChangesTo([this](const std::string& message) {
            std::lock_guard<std::mutex> lock(pushedMutex_);
            pushed_.push_back(message);
        });
    }
    void TearDown() override {
        // The listener holds a pointer to this fixture, so an empty function takes its place
        // before the fixture and its list are destroyed.
        model().announceChangesTo({});
        StorageServiceTest::TearDown();
    }

    // Returns a copy made under the lock, so the caller can go through it while further messages
    // arrive.
    std::vector<std::string> pushed() {
        std::lock_guard<std::mutex> lock(pushedMutex_);
        return pushed_;
    }

    // Signs the request with digest credentials. The digest password is a key derived from user
    // and password rather than the password itself, and the challenge parameters are taken
    // directly from the service object.
    HttpsTestClient::Reply soap(const std::string& action, const std::string& element) {
        HttpsTestClient::Request request;
        request.method = "POST";
        request.headers = {{"soapAction", action}, {"X-Client-Id", kClient}};
        request.contentType = "text/xml";
        request.body = vt::testing::soapEnvelope(element);
        request.digestUser = kUser;
        request.digestPassword = StorageModel::digestKeyOf(kUser, kPassword);
        request.digestChallenge = service().challengeParameters();
        return HttpsTestClient(service().address()).send(request);
    }
    // The path alone decides what the upload does: a folder's address makes a new document, while
    // one that goes on with a document id and a 1 replaces that document's content. The file name
    // header is the same in both cases.
    HttpsTestClient::Reply upload(const std::string& path, const std::string& content) {
        HttpsTestClient::Request request;
        request.method = "POST";
        request.uri = path;
        request.headers = {{"X-File-Name", "up.txt"}, {"X-Client-Id", kClient}};
        request.contentType = "application/octet-stream";
        request.body = content;
        return HttpsTestClient(service().address()).send(request);
    }
    // Declares the atom, dc and ni prefixes, without which the fragments given by the cases would
    // not be namespace-well-formed XML.
    static std::string entry(const std::string& inside) {
        return std::string("<atom:entry xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"") +
               ServiceContract::kDirectoryNamespace + "\" xmlns:ni=\"" + ServiceContract::kNoIndexNamespace +
               "\">" + inside + "</atom:entry>";
    }

private:
    // Guards the list below, which the listener may extend from another thread than the one
    // reading it.
    std::mutex pushedMutex_;
    std::vector<std::string> pushed_;
};

// The order of the cases matters. The document kept.txt starts with the colour blue, the save
// makes it green, and the later upload of content must still push green, which shows that new
// content leaves the key values alone. The rename comes last because the save still uses the old
// title.
TEST_F(PushedDocumentChangesTest, EachDocumentChangeIsPushedWithItsWholeEntry) {
    const std::string home = std::to_string(homeId());
    StorageModel::NewDocument fields{"kept.txt", "text/plain", 3, {}};
    fields.metadata["colour"] = {"blue", true};
    const std::uint64_t kept = model().addDocument(homeId(), fields);
    const std::string keptId = std::to_string(kept);
    struct Case {
        const char* what;
        std::function<int()> request;
        // Texts that must all occur in the message, and below them one that must not. The lengths
        // follow from the uploads: "hello" has 5 bytes and "new content" has 11.
        std::vector<std::string> pushedHolds;
        const char* pushedLacks;
    } cases[] = {
        {"a creation carrying key values, named as its client's",
         [&] {
             return soap("createDocument", "<createDocument><folder id='" + home + "'/>" +
                                               entry("<atom:title>made.txt</atom:title><dc:colour>red</dc:colour>"
                                                     "<ni:size>9</ni:size>") +
                                               "</createDocument>").status;
         },
         {"action=\"addEntry\"", std::string("client=\"") + kClient + "\"", "<dc:colour>red</dc:colour>",
          "<ni:size>9</ni:size>", "<atom:title>made.txt</atom:title>"},
         "moving"},
        {"a save of key values, as a change of the document's data",
         [&] {
             // The title stays as it was and only the colour changes. The message must not contain
             // "client=", even though the request names one.
             return soap("saveMetadata", "<saveMetadata><folder id='" + home + "'/><document id='" + keptId + "'/>" +
                                             entry("<atom:title>kept.txt</atom:title><dc:colour>green</dc:colour>") +
                                             "</saveMetadata>").status;
         },
         {"action=\"replaceEntry\"", "<dc:colour>green</dc:colour>", "<dc:document>" + keptId + "</dc:document>"},
         "client="},
        {"an upload making a document, named as its client's",
         [&] { return upload("/v1/documents/" + home + "/", "hello").status; },
         {"action=\"addEntry\"", std::string("client=\"") + kClient + "\"", "<atom:title>up.txt</atom:title>",
          "length='5'"},
         "moving"},
        {"an upload replacing a document's content, as a change of its data",
         [&] { return upload("/v1/documents/" + home + "/" + keptId + "/1", "new content").status; },
         {"action=\"replaceEntry\"", "<dc:document>" + keptId + "</dc:document>", "length='11'",
          "<dc:colour>green</dc:colour>"},
         "client="},
        {"a rename, named as its client's",
         [&] {
             // Like the save, this is pushed as a replaced entry, but here the client has to be
             // named.
             return soap("renameDocument", "<renameDocument><folder id='" + home + "'/><document id='" + keptId +
                                               "'/><newName>renamed.txt</newName></renameDocument>").status;
         },
         {"action=\"replaceEntry\"", std::string("client=\"") + kClient + "\"",
          "<atom:title>renamed.txt</atom:title>"},
         "moving"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each case, so messages from the preparation or from earlier cases do
        // not matter.
        const std::size_t before = pushed().size();
        ASSERT_EQ(c.request(), 200);
        const std::vector<std::string> after = pushed();
        // Exactly one message per request, and it must be there by the time the reply has arrived,
        // as nothing here waits for it.
        ASSERT_EQ(after.size(), before + 1);
        const std::string& message = after.back();
        for (const std::string& text : c.pushedHolds) {
            EXPECT_NE(message.find(text), std::string::npos) << text << " not in " << message;
        }
        EXPECT_EQ(message.find(c.pushedLacks), std::string::npos) << message;
    }
}

}  // namespace
