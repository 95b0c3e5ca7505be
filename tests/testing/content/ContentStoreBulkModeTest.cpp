#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "content/ContentStore.h"
#include "support/HttpsTestClient.h"
#include "support/LocalServiceFixture.h"

namespace {

using vt::testing::ContentStore;

class ContentStoreBulkMode : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        store_ = ContentStore::attach(service());
    }

    ContentStore& store() { return *store_; }

    HttpsTestClient::Reply upload(const std::string& name, const std::string& content) {
        HttpsTestClient::Request request;
        request.method = "POST";
        request.uri = "/v1/documents/5/";
        request.contentType = "application/octet-stream";
        request.headers.emplace_back("X-File-Name", name);
        request.body = content;
        return HttpsTestClient(service().address()).send(request);
    }

    HttpsTestClient::Reply download(std::uint64_t documentId) {
        HttpsTestClient::Request request;
        request.uri = "/v1/documents/5/" + std::to_string(documentId) + "/1";
        return HttpsTestClient(service().address()).send(request);
    }

    static std::string content(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
        return bytes;
    }

private:
    std::shared_ptr<ContentStore> store_;
};

// Bulk downloads bypass the reply stream: the head must still go first, and every byte once,
// whether the content ends inside a record, on its edge or just past it.
TEST_F(ContentStoreBulkMode, DownloadsDeliverExactlyTheStoredBytes) {
    store().setBulkMode(true);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16383}, std::size_t{16384},
                                   std::size_t{16385}, std::size_t{3 * 16384 + 5}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string bytes = content(size);
        const ContentStore::Stored stored = store().put(5, "file-" + std::to_string(size), bytes);

        const HttpsTestClient::Reply reply = download(stored.documentId);

        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headerValues("Content-Length"), std::vector<std::string>{std::to_string(size)});
        EXPECT_TRUE(reply.body == bytes) << "got " << reply.body.size() << " bytes";
    }
}

// Repeated rounds of a benchmark upload under one name: bulk mode keeps one document (and one
// copy), without a checksum; the ordinary mode makes a new document each time and sums it.
TEST_F(ContentStoreBulkMode, RepeatedUploadUnderOneNameReplacesOnlyInBulkMode) {
    struct Case {
        bool bulk;
        bool sameDocument;
        bool checksummed;
    };
    for (const Case& c : {Case{true, true, false}, Case{false, false, true}}) {
        SCOPED_TRACE(c.bulk ? "bulk" : "ordinary");
        store().setBulkMode(c.bulk);
        const std::string name = c.bulk ? "bulk.bin" : "ordinary.bin";
        ASSERT_EQ(upload(name, "first").status, 200);
        ASSERT_EQ(upload("other.bin", "unrelated").status, 200);
        ASSERT_EQ(upload(name, "second").status, 200);

        std::vector<ContentStore::Stored> named;
        for (const ContentStore::Stored& stored : store().all()) {
            if (stored.name == name) named.push_back(stored);
        }
        ASSERT_EQ(named.size(), c.sameDocument ? 1u : 2u);
        const ContentStore::Stored& newest = named.back().updated > named.front().updated ? named.back() : named.front();
        EXPECT_EQ(store().content(5, newest.documentId), "second");
        EXPECT_EQ(newest.md5.empty(), !c.checksummed);
        EXPECT_EQ(download(newest.documentId).body, "second");
    }
}

// A name XML cannot carry would break every listing of its folder once stored: the upload is
// refused with a fault, and nothing is stored.
TEST_F(ContentStoreBulkMode, UploadNamesXmlCannotCarryAreRefusedWithAFault) {
    const std::string names[] = {"\xff\xfe invalid", "over\xC0\xAFlong", "cut \xE2\x82",
                                 "surrogate \xED\xA0\x80", "bell\x07", "x\xEF\xBF\xBF"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const HttpsTestClient::Reply reply = upload(name, "content");
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.body.find("faultstring"), std::string::npos) << reply.body;
    }
    EXPECT_TRUE(store().all().empty());
    EXPECT_EQ(upload("caf\xC3\xA9 \xF0\x9F\x98\x80", "content").status, 200);
    EXPECT_EQ(store().all().size(), 1u);
}

}  // namespace
