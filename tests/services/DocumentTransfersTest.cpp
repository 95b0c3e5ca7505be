/*
 * Runs uploads and downloads of document content through the network client and checks which
 * address each one uses and what the receiver is told. A table of calls feeds one test that seeds
 * the store and a local file, clears the request log, makes the call and then compares the content
 * requests and the last notice. Two further tests look at the upload headers and at the full list
 * of notices of a download into memory. Results are read right after each call, so a transfer must
 * be finished when its method returns.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/DocumentServiceNetwork.h"
#include "support/TransferRecorder.h"
#include "support/TransferServiceFixture.h"

namespace {

using vt::testing::RecordedRequest;

// The table below spells this id out as /42/ in its expected addresses, so both have to change
// together.
constexpr std::uint64_t kDocumentId = 42;
constexpr std::uint64_t kRequestId = 9;
// Has 27 bytes, the number that the chunk notice in the last test expects.
const std::string kContent = "the content of the document";

class DocumentTransfersTest : public TransferServiceTest {
protected:
    // Describes the document as the client sees it and stores nothing, so tests that download have
    // to put the content into the store themselves.
    NIMB::Document document(std::uint64_t streamId) const {
        NIMB::Document document("report.txt");
        document.id = kDocumentId;
        document.folderId = homeId();
        document.streamId = streamId;
        document.length = kContent.size();
        return document;
    }

    // "METHOD path" of every content request, with the folder id written as {F}.
    std::vector<std::string> contentRequests() {
        std::vector<std::string> lines;
        // The closing slash keeps folder 5 from also matching the addresses of folder 57.
        const std::string folder = "/v1/documents/" + std::to_string(homeId()) + "/";
        for (const RecordedRequest& request : service().requests()) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Requests to other addresses are skipped.
            if (request.uri.rfind(folder, 0) != 0) continue;
            // With home folder 5, "/v1/documents/5/42/1" is listed as "GET
            // /v1/documents/{F}/42/1", which lets the table do without the actual id.
            lines.push_back(request.method + " /v1/documents/{F}/" + request.uri.substr(folder.size()));
        }
        return lines;
    }

    NIMB::DocumentServiceNetwork documents;
    TransferRecorder receiver;
};

// Which address each method uses, for the main content and for other streams.
struct AddressCase {
    const char* name;
    // 0 stands for the main content, which the service knows as stream 1.
    std::uint64_t streamId;
    // (documents, user id, local folder ending in "/", document, receiver)
    std::function<void(NIMB::DocumentServiceNetwork&, std::uint64_t, const std::string&, NIMB::Document,
                       TransferRecorder&)>
        call;
    // The one content request the call may make, in the form that contentRequests returns.
    std::string request;
    std::string outcome;  // the first word of the receiver's last notice
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class TransferAddressTest : public DocumentTransfersTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(TransferAddressTest, UsesTheDocumentsAddress) {
    const AddressCase& c = GetParam();
    // Content for downloads, under the stream the service calls it (the main content is 1).
    store().put(homeId(), kDocumentId, c.streamId != 0 ? c.streamId : 1, "report.txt", kContent);
    // Serves the row that downloads by name. It is stored under another id, so the document with
    // id 42 cannot answer in its place.
    store().put(homeId(), 7, 1, "my report #1.txt", kContent);
    // Source for the rows that upload from a file.
    writeFile(localFile("source.txt"), kContent);
    // Drops what was logged during preparation, so that the comparison sees only the requests of
    // the call.
    service().clearLog();

    c.call(documents, userId(), directory(), document(c.streamId), receiver);
    // Comparing whole lists also fails on a second request, such as a repeat.
    EXPECT_EQ(contentRequests(), std::vector<std::string>{c.request});
    const std::string last = receiver.log.calls().back();
    // Cuts "downloadCompleted(...)" at the bracket. Comparing the whole word keeps it apart from
    // downloadCompletedData, which starts the same way.
    EXPECT_EQ(last.substr(0, last.find('(')), c.outcome) << last;
}

// Cut to 32 bits this would become 0, the main content, and the request would end in /1 and not in
// /4294967296.
const std::uint64_t kHighStream = std::uint64_t{1} << 32;  // low 32 bits all 0

INSTANTIATE_TEST_SUITE_P(
    Methods, TransferAddressTest,
    ::testing::Values(
        AddressCase{"download_main_content", 0,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        d.download(user, doc, folder, "copy.txt", doc.length, &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/42/1", "downloadCompleted"},
        AddressCase{"download_stream", 7,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        d.download(user, doc, folder, "copy.txt", doc.length, &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/42/7", "downloadCompleted"},
        AddressCase{"download_stream_beyond_32_bits", kHighStream,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        d.download(user, doc, folder, "copy.txt", doc.length, &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/42/4294967296", "downloadCompleted"},
        AddressCase{"by_name_without_id", 0,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        // Changes only the lambda's own copy. Without an id the name goes into the
                        // address, where the blank becomes %20 and the # becomes %23; a bare #
                        // would end the path.
                        doc.id = 0;
                        d.downloadByName(user, doc, folder, "my report #1.txt", &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/my%20report%20%231.txt/1", "downloadCompleted"},
        AddressCase{"by_name_with_id_goes_by_id", 0,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        // No stored document is called "copy.txt", so the download can succeed
                        // only by going through the id.
                        d.downloadByName(user, doc, folder, "copy.txt", &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/42/1", "downloadCompleted"},
        AddressCase{"into_memory", 7,
                    [](auto& d, std::uint64_t user, const std::string& /*folder*/, NIMB::Document doc, auto& r) {
                        d.download(user, doc, "", doc.length, &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/42/7", "downloadCompletedData"},
        AddressCase{"into_memory_with_a_buffer", 0,
                    [](auto& d, std::uint64_t user, const std::string& /*folder*/, NIMB::Document doc, auto& r) {
                        unsigned char unused[4] = {};
                        // The content's 27 bytes would not fit into these 4, so the row relies on
                        // the method leaving the buffer alone and handing the data to the
                        // receiver.
                        d.download(user, doc, unused, "", doc.length, &r, kRequestId);
                    },
                    "GET /v1/documents/{F}/42/1", "downloadCompletedData"},
        AddressCase{"upload_file_main_content", 0,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        d.upload(user, doc, folder, "source.txt", doc.length, &r, kRequestId);
                    },
                    "POST /v1/documents/{F}/", "uploadCompleted"},
        AddressCase{"upload_file_stream", 7,
                    [](auto& d, std::uint64_t user, const std::string& folder, NIMB::Document doc, auto& r) {
                        d.upload(user, doc, folder, "source.txt", doc.length, &r, kRequestId);
                    },
                    "POST /v1/documents/{F}/42/7", "uploadCompleted"},
        AddressCase{"upload_memory_always_to_the_folder", 7,
                    [](auto& d, std::uint64_t user, const std::string& /*folder*/, NIMB::Document doc, auto& r) {
                        // A copy that can be changed, because the method takes a non-const
                        // pointer. It lives until the lambda ends, so the upload must be done with
                        // the bytes by then.
                        std::string bytes = kContent;
                        d.upload(user, reinterpret_cast<unsigned char*>(bytes.data()), doc, &r, kRequestId);
                    },
                    "POST /v1/documents/{F}/", "uploadCompleted"},
        AddressCase{"upload_named_memory_always_to_the_folder", 7,
                    [](auto& d, std::uint64_t user, const std::string& /*folder*/, NIMB::Document doc, auto& r) {
                        std::string bytes = kContent;
                        d.upload(user, doc, reinterpret_cast<unsigned char*>(bytes.data()), "named.txt",
                                 doc.length, &r, kRequestId);
                    },
                    "POST /v1/documents/{F}/", "uploadCompleted"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty name leaves the path to the directory argument alone but names the upload after
// the document.
TEST_F(DocumentTransfersTest, EmptyNameFallsBackToTheDocumentsNameInTheHeaderOnly) {
    writeFile(localFile("on-disk.bin"), kContent);
    // Has to be set before the upload, as the receiver's id is sent along in a header.
    receiver.clientId = "device-7";
    // The directory argument is the full path of the file here, and the name is empty.
    documents.upload(userId(), document(0), localFile("on-disk.bin"), "", kContent.size(), &receiver, kRequestId);

    const RecordedRequest post = service().requests().back();
    EXPECT_EQ(post.header("X-File-Name"), "report.txt");
    EXPECT_EQ(post.header("X-Client-Id"), "device-7");
    // Takes the id from the receiver's document and not from kDocumentId, so it finds what this
    // upload stored.
    const auto stored = store().find(homeId(), receiver.document().id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->name, "report.txt");
    EXPECT_EQ(store().content(homeId(), stored->documentId), kContent);
    EXPECT_EQ(receiver.log.calls().back(), "uploadCompleted(" + std::to_string(stored->documentId) + "," +
                                               std::to_string(userId()) + ",9)");
}

TEST_F(DocumentTransfersTest, DownloadIntoMemoryHandsTheContentOver) {
    // Stored as stream 1, while the document passed below says 0; both mean the main content.
    store().put(homeId(), kDocumentId, 1, "report.txt", kContent);
    documents.download(userId(), document(0), "report.txt", kContent.size(), &receiver, kRequestId);
    EXPECT_EQ(receiver.received(), kContent);
    EXPECT_EQ(receiver.document().transferredLength, kContent.size());
    // The full list is compared, so the content must come in a single chunk followed by one
    // closing notice, with nothing else reported.
    EXPECT_EQ(receiver.log.calls(),
              (std::vector<std::string>{"chunkReceived(27,27,9)", "downloadCompletedData(" + std::to_string(userId()) + ",9)"}));
}

}  // namespace
