#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/DeflatingStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include "Network/ReplyBody.h"
#include "Network/Transfer.h"
#include "Network/TransferManager.h"
#include "Network/TransferStop.h"
#include "support/FailureCause.h"
#include "support/Latch.h"
#include "support/SanitizerBuild.h"
#include "support/TransferRecorder.h"
#include "support/TransferServiceFixture.h"
#include "support/WaitBounds.h"

namespace {

using vt::testing::ContentStore;
using vt::testing::Reply;
using vt::testing::RequestMatch;

constexpr std::uint64_t kRequestId = 7;
// Failures without an answer, their causes left out (`calls`).
const std::string kUploadFailed = R"(uploadFailed(7,430,"Unknown Error","Upload failed due to unknown error."))";
const std::string kDownloadFailed =
    R"(downloadFailed(7,430,"Unknown Error","Download failed due to unknown error."))";
// Content past the caller's limit for a download into memory.
const std::string kDownloadTooLarge =
    R"(downloadFailed(7,413,"Payload too large","Payload exeeds' size limit"))";

class TransferManagerTest : public TransferServiceTest {
protected:
    NIMB::Transfer uploadJob(const std::string& name, std::int64_t size) {
        NIMB::Transfer job;
        job.userId = userId();
        job.requestId = kRequestId;
        job.uploadEvents = &receiver;
        job.fileName = name;
        job.path = localFile(name);
        job.size = size;
        job.uri = "/v1/documents/" + std::to_string(homeId()) + "/";
        return job;
    }

    NIMB::Transfer downloadJob(const ContentStore::Stored& stored, const std::string& name) {
        NIMB::Transfer job;
        job.direction = 2;
        job.userId = userId();
        job.requestId = kRequestId;
        job.downloadEvents = &receiver;
        job.document.id = stored.documentId;
        job.document.folderId = stored.folderId;
        job.fileName = name;
        job.path = localFile(name);
        job.size = static_cast<std::int64_t>(stored.length);
        return job;
    }

    std::string downloadCompleted(const std::string& name) const {
        return "downloadCompleted(" + std::to_string(userId()) + ",\"" + localFile(name) + "\",7)";
    }
    // Every notice, failures without their causes.
    static std::vector<std::string> calls(const TransferRecorder& recorder) {
        std::vector<std::string> all;
        for (const auto& call : recorder.log.calls()) all.push_back(vt::testing::withoutCause(call));
        return all;
    }
    // The notices that end a transfer, progress left out: a transfer owes exactly one.
    static std::vector<std::string> reports(const TransferRecorder& recorder) {
        std::vector<std::string> ending;
        for (const auto& call : calls(recorder)) {
            if (call.rfind("chunkSent(", 0) != 0 && call.rfind("chunkReceived(", 0) != 0) ending.push_back(call);
        }
        return ending;
    }
    std::size_t contentRequests() const {
        RequestMatch content;
        content.path = "/v1/documents/";
        content.pathIsPrefix = true;
        return const_cast<TransferManagerTest*>(this)->service().requestCount(content);
    }

    // Runs in a child process: downloads onto a 64 KiB tmpfs mounted in a mount namespace of
    // the child's own, so the disk fills up part-way. Returns "ok", "skip: ..." or what went wrong.
    std::string downloadOntoFullDisk(const ContentStore::Stored& stored, const std::string& mountPoint,
                                     bool existingTarget) {
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return "skip: cannot make the mounts private";
        }
        if (::mount("vt-full-disk", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return "skip: cannot mount a tmpfs";
        }
        const std::string target = mountPoint + "/target";
        if (existingTarget) writeFile(target, "old content");
        NIMB::Transfer job = downloadJob(stored, "target");
        job.path = target;
        engine.downloadDocument(job);
        const auto ending = reports(receiver);
        if (ending != std::vector<std::string>{kDownloadFailed}) {
            std::string text = "reports:";
            for (const auto& call : ending) text += " " + call;
            return text;
        }
        if (existingTarget && readFile(target) != "old content") return "the target changed";
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(mountPoint)) {
            entries.push_back(entry.path().filename().string());
        }
        const auto expected = existingTarget ? std::vector<std::string>{"target"} : std::vector<std::string>{};
        if (entries != expected) {
            std::string text = "entries left:";
            for (const auto& entry : entries) text += " " + entry;
            return text;
        }
        return "ok";
    }

    TransferRecorder receiver;
    NIMB::TransferManager& engine = NIMB::TransferManager::getInstance();
};

// One notice per read, the read that meets the end included, so a download's full last
// chunk is reported twice. An upload's read of its last chunk looks one byte past it (to find
// a file that grew before that chunk goes), so it meets the end itself and reports once.
struct ProgressCase {
    const char* name;
    std::size_t size;
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> sentCounts = counts;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class TransferProgressTest : public TransferManagerTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(TransferProgressTest, OneNoticePerChunkBothWays) {
    const ProgressCase& c = GetParam();
    const std::string size = std::to_string(c.size);
    writeFile(localFile("source"), randomContent(c.size));

    engine.uploadDocument(uploadJob("source", static_cast<std::int64_t>(c.size)), "");
    std::vector<std::string> expected;
    for (auto count : c.sentCounts) expected.push_back("chunkSent(" + std::to_string(count) + "," + size + ",7)");
    const auto stored = store().all().at(0);
    expected.push_back("uploadCompleted(" + std::to_string(stored.documentId) + "," + std::to_string(userId()) + ",7)");
    EXPECT_EQ(receiver.log.calls(), expected);

    TransferRecorder downloads;
    NIMB::Transfer job = downloadJob(stored, "target");
    job.downloadEvents = &downloads;
    engine.downloadDocument(job);
    expected.clear();
    for (auto count : c.counts) expected.push_back("chunkReceived(" + std::to_string(count) + "," + size + ",7)");
    expected.push_back("downloadCompleted(" + std::to_string(userId()) + ",\"" + localFile("target") + "\",7)");
    EXPECT_EQ(downloads.log.calls(), expected);
    EXPECT_EQ(summary(readFile(localFile("target"))), summary(readFile(localFile("source"))));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferProgressTest,
                         ::testing::Values(ProgressCase{"empty", 0, {0}},
                                           ProgressCase{"one_chunk", 32768, {32768, 32768}, {32768}},
                                           ProgressCase{"one_chunk_and_a_byte", 32769, {32768, 32769}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferManagerTest, FilesAndBuffersRoundTripUnchanged) {
    const std::string content = randomContent(3 * 1024 * 1024 + 17);
    writeFile(localFile("source"), content);

    engine.uploadDocument(uploadJob("source", static_cast<std::int64_t>(content.size())), "");
    const auto stored = store().all().at(0);
    EXPECT_EQ(stored.md5, md5(content));
    EXPECT_EQ(stored.name, "source");
    // The receiver sees the document as the service describes it.
    const NIMB::Document uploaded = receiver.document();
    EXPECT_EQ(uploaded.id, stored.documentId);
    EXPECT_EQ(uploaded.folderId, homeId());
    EXPECT_EQ(uploaded.md5, md5(content));
    EXPECT_EQ(uploaded.localPath, localFile("source"));
    EXPECT_EQ(uploaded.transferredLength, content.size());

    // A download replaces an existing target once the new content is complete.
    writeFile(localFile("target"), "old content");
    engine.downloadDocument(downloadJob(stored, "target"));
    EXPECT_EQ(receiver.log.calls().back(), downloadCompleted("target"));
    EXPECT_EQ(md5(readFile(localFile("target"))), md5(content));
    EXPECT_EQ(receiver.document().localPath, localFile("target"));
    EXPECT_EQ(receiver.document().transferredLength, content.size());

    TransferRecorder memory;
    NIMB::Transfer fromMemory = uploadJob("buffer", static_cast<std::int64_t>(content.size()));
    fromMemory.path.clear();
    fromMemory.uploadEvents = &memory;
    std::vector<unsigned char> bytes(content.begin(), content.end());
    fromMemory.buffer = bytes.data();
    engine.uploadDocumentData(fromMemory, "");
    const NIMB::Document inMemory = memory.document();
    EXPECT_EQ(memory.log.calls().front(), "chunkSent(" + std::to_string(content.size()) + "," +
                                              std::to_string(content.size()) + ",7)");
    EXPECT_EQ(memory.log.size(), 2u);
    EXPECT_EQ(store().find(homeId(), inMemory.id)->md5, md5(content));

    NIMB::Transfer toMemory = downloadJob(*store().find(homeId(), inMemory.id), "");
    toMemory.downloadEvents = &memory;
    toMemory.path.clear();
    engine.downloadDocumentData(toMemory);
    EXPECT_EQ(memory.log.calls().back(), "downloadCompletedData(" + std::to_string(userId()) + ",7)");
    EXPECT_EQ(md5(memory.received()), md5(content));
}

// HTTP takes any coding as acceptable when a request names none: a download names the one it
// takes, the content as stored.
TEST_F(TransferManagerTest, DownloadsAskForTheContentAsStored) {
    const auto stored = store().put(homeId(), "remote", randomContent(1000));
    engine.downloadDocument(downloadJob(stored, "target"));
    NIMB::Transfer toMemory = downloadJob(stored, "");
    toMemory.path.clear();
    engine.downloadDocumentData(toMemory);
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(request.header("Accept-Encoding").value_or(""), "identity");
}

TEST_F(TransferManagerTest, UploadHeadCarriesNameClientIdAndTheFileLength) {
    writeFile(localFile("source"), "twelve bytes");
    receiver.clientId = "device-1";
    // The job was made for a file of 99 bytes, which has changed since: the request's length
    // and the progress total are both the file's as it is sent.
    engine.uploadDocument(uploadJob("source", 99), receiver.clientId);
    engine.uploadDocument(uploadJob("source", 12), "");

    const auto uploads = service().requests();
    std::vector<vt::testing::RecordedRequest> posts;
    for (const auto& request : uploads) {
        if (request.method == "POST") posts.push_back(request);
    }
    ASSERT_EQ(posts.size(), 2u);
    for (const auto& post : posts) {
        EXPECT_EQ(post.uri, "/v1/documents/" + std::to_string(homeId()) + "/");
        EXPECT_EQ(post.header("X-File-Name"), "source");
        EXPECT_EQ(post.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(post.header("Content-Length"), "12");
    }
    EXPECT_EQ(posts[0].headerValues("X-Client-Id"), std::vector<std::string>{"device-1"});
    EXPECT_TRUE(posts[1].headerValues("X-Client-Id").empty());
    EXPECT_EQ(receiver.log.calls().front(), "chunkSent(12,12,7)");
}

// A download that fails in any way reports once, leaves the existing target as it was and
// leaves no temporary file; the same fault into memory reports once and frees its buffer.
struct DownloadFaultCase {
    const char* name;
    std::function<void(vt::testing::LocalService&, ContentStore&)> script;
    std::string report = kDownloadFailed;
};

void PrintTo(const DownloadFaultCase& c, std::ostream* out) { *out << c.name; }

class DownloadFaultTest : public TransferManagerTest, public ::testing::WithParamInterface<DownloadFaultCase> {};

TEST_P(DownloadFaultTest, ReportsOnceAndLeavesTheTargetAlone) {
    const auto stored = store().put(homeId(), "remote", randomContent(300000));
    writeFile(localFile("target"), "old content");

    GetParam().script(service(), store());
    engine.downloadDocument(downloadJob(stored, "target"));
    EXPECT_EQ(calls(receiver).back(), GetParam().report);
    EXPECT_EQ(reports(receiver), std::vector<std::string>{GetParam().report});
    EXPECT_EQ(summary(readFile(localFile("target"))), "old content");
    EXPECT_EQ(localEntries(), std::vector<std::string>{"target"});

    TransferRecorder memory;
    NIMB::Transfer toMemory = downloadJob(stored, "");
    toMemory.downloadEvents = &memory;
    toMemory.path.clear();
    GetParam().script(service(), store());
    engine.downloadDocumentData(toMemory);
    EXPECT_EQ(calls(memory).back(), GetParam().report);
    EXPECT_EQ(reports(memory), std::vector<std::string>{GetParam().report});
}

const std::string kErrorPage = "<html><body><h1>Something went wrong</h1></body></html>";

// `text` as a gzip stream, as a front that compresses what it passes on sends it.
std::string gzipped(const std::string& text) {
    std::ostringstream out;
    Poco::DeflatingOutputStream deflating(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    deflating << text;
    deflating.close();
    return out.str();
}
// What a refusal of the service with the error page reports.
std::string refused(const char* notice, int status) {
    return std::string(notice) + "(7," + std::to_string(status) + ",\"HTTP status " + std::to_string(status) +
           "\",\"" + kErrorPage + "\")";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    ::testing::Values(
        DownloadFaultCase{"body_cut_short",
                          [](auto&, ContentStore& store) { store.scriptDownload(ContentStore::Fault::CutShort); }},
        DownloadFaultCase{"length_overstated",
                          [](auto&, ContentStore& store) {
                              store.scriptDownload(ContentStore::Fault::OverstatedLength);
                          }},
        // No length to compare with: only the missing last chunk tells the body is incomplete.
        DownloadFaultCase{"chunked_body_ends_early",
                          [](auto&, ContentStore& store) {
                              store.scriptDownload(ContentStore::Fault::ChunkedCutShort);
                          }},
        DownloadFaultCase{"not_found_page",
                          [](vt::testing::LocalService& service, auto&) {
                              service.failWith(RequestMatch::rest("GET", ""), Reply(404, kErrorPage, "text/html"), 1);
                          },
                          refused("downloadFailed", 404)},
        DownloadFaultCase{"server_error_page",
                          [](vt::testing::LocalService& service, auto&) {
                              service.failWith(RequestMatch::rest("GET", ""), Reply(500, kErrorPage, "text/html"), 1);
                          },
                          refused("downloadFailed", 500)},
        DownloadFaultCase{"connection_dropped", [](vt::testing::LocalService& service, auto&) {
                              service.closeConnection(RequestMatch::rest("GET", ""), 1);
                          }},
        // The whole body goes out past the announced length: what was announced is not the
        // document the server meant.
        DownloadFaultCase{"longer_than_announced",
                          [](vt::testing::LocalService& service, auto&) {
                              service.announceLength(RequestMatch::rest("GET", ""),
                                                     Reply(200, std::string(300000, 'l'), "application/octet-stream"),
                                                     4096, 1);
                          }},
        // A front's page with status 200 in place of the content.
        DownloadFaultCase{"front_page",
                          [](vt::testing::LocalService& service, auto&) {
                              service.failWith(RequestMatch::rest("GET", ""), Reply(200, kErrorPage, "text/html"), 1);
                          }},
        // Content a front compressed is not the content as stored, whatever its length.
        DownloadFaultCase{"gzip_coded",
                          [](vt::testing::LocalService& service, ContentStore&) {
                              service.failWith(RequestMatch::rest("GET", ""),
                                               Reply(200, gzipped(std::string(300000, 'g')), "application/octet-stream",
                                                     {{"Content-Encoding", "gzip"}}),
                                               1);
                          }},
        DownloadFaultCase{"coded_to_the_documents_length",
                          [](vt::testing::LocalService& service, ContentStore&) {
                              service.failWith(RequestMatch::rest("GET", ""),
                                               Reply(200, std::string(300000, 'c'), "application/octet-stream",
                                                     {{"content-encoding", "br"}}),
                                               1);
                          }},
        // A small document announced as 2 GiB: the file gets no more than what came, and
        // memory is not taken on the announcement's word.
        DownloadFaultCase{"announced_two_gibibytes",
                          [](vt::testing::LocalService& service, auto&) {
                              service.announceLength(RequestMatch::rest("GET", ""),
                                                     Reply(200, std::string(4096, 'k'), "application/octet-stream"),
                                                     std::int64_t{2} << 30, 1);
                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts down once the first progress notice of its transfer arrives.
class StartedRecorder : public TransferRecorder {
public:
    void onChunkReceived(NIMB::Document& document, std::uint64_t transferred, std::uint64_t total,
                         std::uint64_t requestId) override {
        TransferRecorder::onChunkReceived(document, transferred, total, requestId);
        started.countDown();
    }
    Latch started;
};

// Same-named documents of two folders downloaded into one folder at once: each transfer
// writes a temporary file of its own, so the target ends up as one document, whole.
TEST_F(TransferManagerTest, TwoDownloadsToOneTargetEachKeepTheirOwnTemporaryFile) {
    const std::string first = randomContent(300000, 1);
    const std::string second = randomContent(300000, 2);
    const std::vector<ContentStore::Stored> documents{store().put(homeId(), "first", first),
                                                      store().put(homeId(), "second", second)};
    // Both stop half-way until released, so that they are surely under way together.
    store().scriptDownload(ContentStore::Fault::StallMidBody, 2, std::chrono::minutes(5));

    StartedRecorder receivers[2];
    std::vector<std::thread> downloads;
    for (int i = 0; i < 2; ++i) {
        NIMB::Transfer job = downloadJob(documents[i], "target");
        job.downloadEvents = &receivers[i];
        downloads.emplace_back([this, job] { engine.downloadDocument(job); });
    }
    const bool bothUnderWay = receivers[0].started.wait() && receivers[1].started.wait();
    std::vector<std::string> whileUnderWay = localEntries();
    store().releaseStalls();
    for (auto& download : downloads) download.join();
    ASSERT_TRUE(bothUnderWay);

    EXPECT_EQ(whileUnderWay.size(), 2u);
    for (const auto& name : whileUnderWay) {
        // A short hidden name of its own, whatever the target's name is.
        EXPECT_EQ(name.rfind('.', 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - NIMB::TransferManager::incomplete_suffix.size()),
                  NIMB::TransferManager::incomplete_suffix);
    }
    for (auto& receiver : receivers) {
        EXPECT_EQ(reports(receiver), std::vector<std::string>{downloadCompleted("target")});
    }
    const std::string target = summary(readFile(localFile("target")));
    EXPECT_TRUE(target == summary(first) || target == summary(second)) << target;
    EXPECT_EQ(localEntries(), std::vector<std::string>{"target"});
}

// A receiver whose transfers a stop can call off, as a session's are.
class StoppableRecorder : public TransferRecorder {
public:
    std::shared_ptr<NIMB::TransferStop> transferStop() override { return stop; }
    const std::shared_ptr<NIMB::TransferStop> stop = std::make_shared<NIMB::TransferStop>();
};

bool noticed(const TransferRecorder& recorder, const std::string& prefix) {
    for (const auto& call : recorder.log.calls()) {
        if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// A stopped transfer reports nothing (its stop's owner answers for it): the stop tells how far
// it had come. Stopped before it began, it sends nothing at all.
TEST_F(TransferManagerTest, TransferStoppedBeforeItBeginsSendsNothing) {
    StoppableRecorder stopped;
    EXPECT_TRUE(stopped.stop->stop().empty());
    const std::string content = "never sent";
    NIMB::Transfer job = uploadJob("never.txt", static_cast<std::int64_t>(content.size()));
    job.uploadEvents = &stopped;
    job.buffer = reinterpret_cast<unsigned char*>(const_cast<char*>(content.data()));
    engine.uploadDocumentData(job, "");
    EXPECT_TRUE(stopped.log.calls().empty());
    EXPECT_EQ(contentRequests(), 0u);
}

// Stopped half-way, a download leaves neither its target nor a temporary file.
TEST_F(TransferManagerTest, DownloadStoppedHalfWayLeavesNoFile) {
    const ContentStore::Stored stored = store().put(homeId(), "river", randomContent(300000, 3));
    store().scriptDownload(ContentStore::Fault::StallMidBody, 1, std::chrono::minutes(5));
    StoppableRecorder stopped;
    NIMB::Transfer job = downloadJob(stored, "river");
    job.downloadEvents = &stopped;
    std::thread download([this, job] { engine.downloadDocument(job); });
    const bool underWay = vt::testing::eventually([&] { return noticed(stopped, "chunkReceived("); });
    const NIMB::TransferStop::Outcomes outcomes = stopped.stop->stop();
    download.join();
    store().releaseStalls();
    ASSERT_TRUE(underWay);

    ASSERT_EQ(outcomes.count(kRequestId), 1u);
    EXPECT_EQ(outcomes.at(kRequestId).stage, NIMB::TransferStop::Stage::Sending);
    EXPECT_TRUE(reports(stopped).empty());
    EXPECT_TRUE(localEntries().empty()) << ::testing::PrintToString(localEntries());
}

// Stopped while the service holds it, an upload is known to have sent its last byte or not:
// only one that had not can be said to leave nothing behind.
struct StoppedUploadCase {
    const char* name;
    std::size_t size;
    NIMB::TransferStop::Stage stage;
};

void PrintTo(const StoppedUploadCase& c, std::ostream* out) { *out << c.name; }

class StoppedUploadTest : public TransferManagerTest,
                          public ::testing::WithParamInterface<StoppedUploadCase> {};

TEST_P(StoppedUploadTest, TheStopTellsWhetherTheLastByteWentOut) {
    const StoppedUploadCase& c = GetParam();
    // More than both ends' sockets buffer cannot go out whole while the service holds it.
    const std::string content = randomContent(c.size, 4);
    auto held = service().hold(RequestMatch::rest("POST", "/v1/documents/" + std::to_string(homeId()) + "/"));
    StoppableRecorder stopped;
    NIMB::Transfer job = uploadJob("held.bin", static_cast<std::int64_t>(content.size()));
    job.uploadEvents = &stopped;
    job.buffer = reinterpret_cast<unsigned char*>(const_cast<char*>(content.data()));
    std::thread upload([this, job] { engine.uploadDocumentData(job, ""); });
    bool ready = held->waitForHeld(1, Latch::kGenerousTimeout);
    if (c.stage == NIMB::TransferStop::Stage::LastByteOut) {
        ready = ready && vt::testing::eventually([&] { return noticed(stopped, "chunkSent("); });
    }
    const NIMB::TransferStop::Outcomes outcomes = stopped.stop->stop();
    upload.join();
    held->release();
    ASSERT_TRUE(ready);

    ASSERT_EQ(outcomes.count(kRequestId), 1u);
    EXPECT_EQ(outcomes.at(kRequestId).stage, c.stage);
    EXPECT_TRUE(reports(stopped).empty());
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedUploadTest,
                         ::testing::Values(StoppedUploadCase{"BeforeItsLastByte", 24u << 20,
                                                             NIMB::TransferStop::Stage::Sending},
                                           StoppedUploadCase{"AfterItsLastByte", 64u << 10,
                                                             NIMB::TransferStop::Stage::LastByteOut}),
                         [](const auto& info) { return std::string(info.param.name); });

// A download into memory is bounded by the caller's limit, not by the length recorded for the
// document (it may have changed since it was listed), and never by what the reply announces.
struct MemoryBoundCase {
    const char* name;
    bool announced;        // the reply carries a Content-Length
    std::int64_t size;     // the length recorded for the document
    std::int64_t limit;    // the caller's limit; 0: none
    bool completes;
};

void PrintTo(const MemoryBoundCase& c, std::ostream* out) { *out << c.name; }

class MemoryBoundTest : public TransferManagerTest, public ::testing::WithParamInterface<MemoryBoundCase> {};

constexpr std::int64_t kBoundedLength = 70000;

TEST_P(MemoryBoundTest, CompletesWithinTheLimitOnly) {
    const MemoryBoundCase& c = GetParam();
    const std::string content = randomContent(kBoundedLength);
    const auto stored = store().put(homeId(), "remote", content);
    if (!c.announced) store().scriptDownload(ContentStore::Fault::Unannounced);

    NIMB::Transfer job = downloadJob(stored, "");
    job.path.clear();
    job.size = c.size;
    job.limit = c.limit;
    engine.downloadDocumentData(job);
    if (!c.completes) {
        EXPECT_EQ(reports(receiver), std::vector<std::string>{kDownloadTooLarge});
        return;
    }
    EXPECT_EQ(reports(receiver), std::vector<std::string>{"downloadCompletedData(" + std::to_string(userId()) + ",7)"});
    EXPECT_EQ(summary(receiver.received()), summary(content));
    EXPECT_EQ(receiver.document().transferredLength, content.size());
    // The progress total is the announced length, else the recorded one.
    const std::string total = std::to_string(c.announced ? kBoundedLength : c.size);
    EXPECT_EQ(receiver.log.calls().front(), "chunkReceived(32768," + total + ",7)");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MemoryBoundTest,
    ::testing::Values(MemoryBoundCase{"recorded_shorter_unannounced", false, 65536, 0, true},
                      MemoryBoundCase{"recorded_shorter_announced", true, 5, 0, true},
                      MemoryBoundCase{"recorded_longer_unannounced", false, 1 << 20, 0, true},
                      MemoryBoundCase{"limit_met_exactly_unannounced", false, kBoundedLength, kBoundedLength, true},
                      MemoryBoundCase{"limit_met_exactly_announced", true, kBoundedLength, kBoundedLength, true},
                      MemoryBoundCase{"over_the_limit_unannounced", false, kBoundedLength, kBoundedLength - 1, false},
                      MemoryBoundCase{"over_the_limit_announced", true, kBoundedLength, kBoundedLength - 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a limit of the caller's, a download into memory is bounded by the transport's reply
// cap: a reply announced past it is refused before anything is taken. (A body that goes on
// without announcing its length meets the caller's limit the same way, above.)
TEST_F(TransferManagerTest, MemoryDownloadWithoutALimitIsBoundedByTheReplyCap) {
    const auto stored = store().put(homeId(), "remote", "content");
    service().sendOversized(RequestMatch::rest("GET", ""), NIMB::ReplyBody::kLargestReply + 1, 1);
    NIMB::Transfer job = downloadJob(stored, "");
    job.path.clear();
    engine.downloadDocumentData(job);
    EXPECT_EQ(reports(receiver), std::vector<std::string>{kDownloadFailed});
    EXPECT_EQ(receiver.log.size(), 1u);  // not a byte of progress
}

struct UploadFaultCase {
    const char* name;
    bool fileExists;
    std::function<void(vt::testing::LocalService&)> script;
    std::string report = kUploadFailed;
};

void PrintTo(const UploadFaultCase& c, std::ostream* out) { *out << c.name; }

class UploadFaultTest : public TransferManagerTest, public ::testing::WithParamInterface<UploadFaultCase> {};

TEST_P(UploadFaultTest, ReportsOnce) {
    const UploadFaultCase& c = GetParam();
    if (c.fileExists) writeFile(localFile("source"), randomContent(100000));
    c.script(service());
    engine.uploadDocument(uploadJob("source", 100000), "");
    EXPECT_EQ(calls(receiver).back(), c.report);
    EXPECT_EQ(reports(receiver), std::vector<std::string>{c.report});
}

const RequestMatch kPost = RequestMatch::rest("POST", "");

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFaultTest,
    ::testing::Values(
        UploadFaultCase{"missing_file", false, [](auto&) {}},
        UploadFaultCase{"server_error_page", true,
                        [](vt::testing::LocalService& service) {
                            service.failWith(kPost, Reply(500, kErrorPage, "text/html"), 1);
                        },
                        refused("uploadFailed", 500)},
        UploadFaultCase{"reply_not_xml", true,
                        [](vt::testing::LocalService& service) { service.sendMalformed(kPost, 1); }},
        UploadFaultCase{"reply_without_entry", true,
                        [](vt::testing::LocalService& service) {
                            service.failWith(kPost, Reply(200, "<feed/>", "application/atom+xml"), 1);
                        }},
        UploadFaultCase{"connection_dropped", true,
                        [](vt::testing::LocalService& service) { service.closeConnection(kPost, 1); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure says why, whichever kind of transfer it ends: a refusal of the service carries
// its status and the fault's description and detail (or "HTTP status <n>" and the page); a
// failure without a whole answer carries 430 "Unknown Error" and, after the direction's
// message, the exception that ended it.
struct CauseCase {
    const char* name;
    // Scripts the service for the transfer's request; `upload` tells which way it goes.
    std::function<void(vt::testing::LocalService&, ContentStore&, bool upload)> script;
    std::string status;  // what the notice says after the request id, up to the message
    std::string message;  // all of it; for a failure without an answer its start
    bool answered;
};

const RequestMatch kContent = [] {
    RequestMatch content;
    content.path = "/v1/documents/";
    content.pathIsPrefix = true;
    return content;
}();

const CauseCase kCauseCases[] = {
    {"FaultForbidden",
     [](auto& service, auto&, bool) {
         service.failWith(kContent, Reply(403, vt::testing::soapFault(77, "Client", "Forbidden", "Not yours")), 1);
     },
     R"(403,"Forbidden",)", "Not yours", true},
    {"ServerErrorPage",
     [](auto& service, auto&, bool) { service.failWith(kContent, Reply(500, kErrorPage, "text/html"), 1); },
     R"(500,"HTTP status 500",)", kErrorPage, true},
    {"ConnectionDropped", [](auto& service, auto&, bool) { service.closeConnection(kContent, 1); },
     R"(430,"Unknown Error",)", "failed due to unknown error. name:", false},
    {"ShortBody",
     [](auto& service, ContentStore& store, bool upload) {
         if (upload) {
             service.announceLength(kContent, Reply(200, "<feed/>", "application/atom+xml"), 4096, 1);
         } else {
             store.scriptDownload(ContentStore::Fault::OverstatedLength);
         }
     },
     R"(430,"Unknown Error",)", "failed due to unknown error. name:", false},
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class FailureCauseTest : public TransferManagerTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(FailureCauseTest, EveryKindOfTransferReportsIt) {
    const CauseCase& c = GetParam();
    writeFile(localFile("source"), randomContent(100000));
    const auto stored = store().put(homeId(), "remote", randomContent(100000));
    std::string bytes = "content";
    const struct Kind {
        const char* name;
        bool upload;
        std::function<void(TransferRecorder&)> run;
    } kinds[] = {
        {"UploadFromFile", true,
         [&](TransferRecorder& r) {
             NIMB::Transfer job = uploadJob("source", 100000);
             job.uploadEvents = &r;
             engine.uploadDocument(job, "");
         }},
        {"UploadFromMemory", true,
         [&](TransferRecorder& r) {
             NIMB::Transfer job = uploadJob("buffer", static_cast<std::int64_t>(bytes.size()));
             job.path.clear();
             job.buffer = reinterpret_cast<unsigned char*>(bytes.data());
             job.uploadEvents = &r;
             engine.uploadDocumentData(job, "");
         }},
        {"DownloadToFile", false,
         [&](TransferRecorder& r) {
             NIMB::Transfer job = downloadJob(stored, "target");
             job.downloadEvents = &r;
             engine.downloadDocument(job);
         }},
        {"DownloadToMemory", false,
         [&](TransferRecorder& r) {
             NIMB::Transfer job = downloadJob(stored, "");
             job.path.clear();
             job.downloadEvents = &r;
             engine.downloadDocumentData(job);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        service().clearScripts();
        c.script(service(), store(), kind.upload);
        TransferRecorder recorder;
        kind.run(recorder);

        const std::vector<std::string> ending = reports(recorder);
        ASSERT_EQ(ending.size(), 1u);
        const std::string report = recorder.log.calls().back();
        const std::string direction = kind.upload ? "Upload" : "Download";
        const std::string notice = (kind.upload ? "uploadFailed(7," : "downloadFailed(7,") + c.status + "\"";
        if (c.answered) {
            EXPECT_EQ(report, notice + c.message + "\")");
        } else {
            EXPECT_EQ(report.rfind(notice + direction + " " + c.message, 0), 0u) << report;
            EXPECT_EQ(report.find("name:;"), std::string::npos) << report;
            EXPECT_EQ(report.find(";message:\")"), std::string::npos) << report;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, FailureCauseTest, ::testing::ValuesIn(kCauseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts of a refusal are bounded, however much the service sends.
TEST_F(TransferManagerTest, CausesAreBounded) {
    const auto stored = store().put(homeId(), "remote", "content");
    const std::string huge(10000, 'w');
    service().failWith(kContent, Reply(403, vt::testing::soapFault(77, "Client", huge, huge)), 1);
    NIMB::Transfer job = downloadJob(stored, "target");
    engine.downloadDocument(job);
    const std::string expected = R"(downloadFailed(7,403,")" + std::string(512, 'w') + R"(",")" +
                                 std::string(512, 'w') + R"("))";
    EXPECT_EQ(receiver.log.calls(), std::vector<std::string>{expected});
}

// Appends to the file being uploaded at its first progress notice.
class GrowingSource : public TransferRecorder {
public:
    explicit GrowingSource(std::string path) : path_(std::move(path)) {}
    void onChunkSent(NIMB::Document& document, std::uint64_t transferred, std::uint64_t size,
                     std::uint64_t requestId) override {
        TransferRecorder::onChunkSent(document, transferred, size, requestId);
        if (!grown_) {
            std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(50000, 'x');
            grown_ = true;
        }
    }

private:
    std::string path_;
    bool grown_ = false;
};

// A file that grows while it is sent fails before anything past the announced length goes
// out, so the service, short of the announced length, stores nothing.
TEST_F(TransferManagerTest, FileGrowingWhileSentFailsWithinItsAnnouncedLength) {
    writeFile(localFile("source"), randomContent(100000));
    GrowingSource growing(localFile("source"));
    NIMB::Transfer job = uploadJob("source", 100000);
    job.uploadEvents = &growing;
    engine.uploadDocument(job, "");
    EXPECT_EQ(reports(growing), std::vector<std::string>{kUploadFailed});
    for (const auto& call : growing.log.calls()) {
        if (call.rfind("chunkSent(", 0) != 0) continue;
        EXPECT_LE(std::stoull(call.substr(10)), 100000u) << call;
    }
    EXPECT_TRUE(store().all().empty());
}

// A file that grows by a byte once its first chunk has gone, for lengths of whole chunks and
// not: the report always tells what the service holds. The growth is seen before the last
// byte goes (nothing stored, the upload fails), or the whole file had gone before it grew
// (stored as it was, the upload succeeds); a failure is never an object stored.
TEST_F(TransferManagerTest, FileGrowingAtAnyChunkBoundaryFailsOnlyWhenNothingWasStored) {
    class GrowsByAByte : public TransferRecorder {
    public:
        explicit GrowsByAByte(std::string path) : path_(std::move(path)) {}
        void onChunkSent(NIMB::Document& document, std::uint64_t transferred, std::uint64_t size,
                         std::uint64_t requestId) override {
            TransferRecorder::onChunkSent(document, transferred, size, requestId);
            if (!grown_) std::ofstream(path_, std::ios::binary | std::ios::app) << 'x';
            grown_ = true;
        }

    private:
        std::string path_;
        bool grown_ = false;
    };
    constexpr std::size_t kChunk = static_cast<std::size_t>(NIMB::TransferManager::CHUNK_SIZE);
    const struct Case {
        std::size_t size;
        bool storedWhole;  // the last byte had gone before the first notice
    } cases[] = {{kChunk, true},      {2 * kChunk, false},      {3 * kChunk, false},
                 {kChunk - 1, true},  {2 * kChunk - 1, false},  {3 * kChunk - 1, false},
                 {kChunk + 1, false}, {2 * kChunk + 1, false},  {3 * kChunk + 1, false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string name = "grows" + std::to_string(++round);
        const std::string content = randomContent(c.size, static_cast<unsigned>(round));
        writeFile(localFile(name), content);
        GrowsByAByte growing(localFile(name));
        NIMB::Transfer job = uploadJob(name, static_cast<std::int64_t>(c.size));
        job.uploadEvents = &growing;
        engine.uploadDocument(job, "");
        // The service may still be storing what it received whole.
        ASSERT_TRUE(vt::testing::eventually([&] { return service().inFlightRequests().empty(); }));

        std::optional<ContentStore::Stored> stored;
        for (const auto& each : store().all()) {
            if (each.name == name) stored = each;
        }
        const auto ending = reports(growing);
        ASSERT_EQ(ending.size(), 1u);
        if (c.storedWhole) {
            EXPECT_EQ(ending[0].rfind("uploadCompleted(", 0), 0u) << ending[0];
            EXPECT_TRUE(stored);
            if (stored) EXPECT_EQ(stored->md5, md5(content));
        } else {
            EXPECT_EQ(ending[0], kUploadFailed);
            EXPECT_FALSE(stored) << "stored " << stored->length << " bytes";
        }
    }
}

// A download that replaces a file keeps the file's mode, so a private file stays private;
// a new file gets the mode any new file gets.
TEST_F(TransferManagerTest, ADownloadKeepsTheModeOfTheFileItReplaces) {
    const auto stored = store().put(homeId(), "doc", "fresh content");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const struct Case {
        const char* name;
        bool existing;
        mode_t mode;      // of the existing file
        mode_t expected;  // of the file downloaded
    } cases[] = {{"private", true, 0600, 0600},
                 {"group readable", true, 0640, 0640},
                 {"everyone may write", true, 0666, 0666},
                 {"new", false, 0, 0666 & ~mask}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = localFile("target");
        std::filesystem::remove(target);
        if (c.existing) {
            writeFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        }
        TransferRecorder done;
        NIMB::Transfer job = downloadJob(stored, "target");
        job.downloadEvents = &done;
        engine.downloadDocument(job);
        ASSERT_EQ(reports(done), std::vector<std::string>{downloadCompleted("target")});
        EXPECT_EQ(readFile(target), "fresh content");
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.expected);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
}

// A name that would break the request head, or put a download outside its folder, is refused
// before anything is sent.
TEST_F(TransferManagerTest, UnsafeNamesAreRefusedWithoutARequest) {
    writeFile(localFile("source"), "content");
    for (const std::string& name : {std::string("a\r\nX-Injected: yes"), std::string("line\nfeed"),
                                   std::string("tab\tname"), std::string("nul\0byte", 8)}) {
        TransferRecorder upload;
        NIMB::Transfer job = uploadJob("source", 7);
        job.fileName = name;
        job.uploadEvents = &upload;
        engine.uploadDocument(job, "");
        NIMB::Transfer fromMemory = job;
        fromMemory.path.clear();
        std::string bytes = "content";
        fromMemory.buffer = reinterpret_cast<unsigned char*>(bytes.data());
        engine.uploadDocumentData(fromMemory, "");
        EXPECT_EQ(calls(upload), (std::vector<std::string>{kUploadFailed, kUploadFailed})) << name;
    }
    const auto stored = store().put(homeId(), "remote", "content");
    for (const char* name : {".", "..", "../escaped", "sub/name", "/etc/passwd"}) {
        TransferRecorder download;
        NIMB::Transfer job = downloadJob(stored, "x");
        job.fileName = name;
        job.path = directory() + std::string(name);
        job.downloadEvents = &download;
        engine.downloadDocument(job);
        EXPECT_EQ(calls(download), std::vector<std::string>{kDownloadFailed}) << name;
    }
    EXPECT_EQ(contentRequests(), 0u);
    EXPECT_EQ(localEntries(), std::vector<std::string>{"source"});
}

TEST_F(TransferManagerTest, ReceiverExceptionsEndInOneReport) {
    writeFile(localFile("source"), "content");
    // A progress handler that throws ends the transfer with the failure notice.
    receiver.throwOnProgress = true;
    engine.uploadDocument(uploadJob("source", 7), "");
    EXPECT_EQ(calls(receiver), (std::vector<std::string>{"chunkSent(7,7,7)", kUploadFailed}));

    // A completion handler that throws has had its report: no failure notice follows.
    TransferRecorder completing;
    completing.throwOnCompletion = true;
    NIMB::Transfer job = uploadJob("source", 7);
    job.uploadEvents = &completing;
    engine.uploadDocument(job, "");
    ASSERT_EQ(completing.log.size(), 2u);
    EXPECT_EQ(completing.log.calls().back().rfind("uploadCompleted(", 0), 0u);

    TransferRecorder downloading;
    downloading.throwOnCompletion = true;
    NIMB::Transfer download = downloadJob(store().all().at(0), "target");
    download.downloadEvents = &downloading;
    engine.downloadDocument(download);
    EXPECT_EQ(downloading.log.calls().back(), downloadCompleted("target"));
    EXPECT_EQ(summary(readFile(localFile("target"))), "content");
}

// Keeps the text of every message logged to it.
class RecordingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& message) override { texts.push_back(message.getText()); }
    std::vector<std::string> texts;
};

TEST_F(TransferManagerTest, FailuresAreLoggedUnderTheEnginesName) {
    Poco::AutoPtr<RecordingChannel> channel(new RecordingChannel);
    Poco::Logger& logger = Poco::Logger::get("NIMB::TransferManager");
    logger.setChannel(channel);
    const auto stored = store().put(homeId(), "remote", "content");
    service().failWith(RequestMatch::rest("GET", ""), Reply(404, kErrorPage, "text/html"), 1);
    engine.downloadDocument(downloadJob(stored, "target"));
    NIMB::Transfer fromMemory = uploadJob("buffer", 7);
    fromMemory.path.clear();  // and no buffer: refused
    engine.uploadDocumentData(fromMemory, "");
    logger.setChannel(nullptr);

    ASSERT_EQ(channel->texts.size(), 2u);
    EXPECT_EQ(channel->texts[0].rfind("downloadFile() caught exception: ", 0), 0u) << channel->texts[0];
    EXPECT_EQ(channel->texts[1].rfind("uploadDocumentData() caught exception: ", 0), 0u) << channel->texts[1];
}

TEST_F(TransferManagerTest, JobWithoutReceiverStillRuns) {
    writeFile(localFile("source"), "content");
    NIMB::Transfer job = uploadJob("source", 7);
    job.uploadEvents = nullptr;
    engine.uploadDocument(job, "");
    ASSERT_EQ(store().all().size(), 1u);
    EXPECT_EQ(store().content(homeId(), store().all()[0].documentId), "content");

    NIMB::Transfer toMemory = downloadJob(store().all()[0], "");
    toMemory.downloadEvents = nullptr;
    engine.downloadDocumentData(toMemory);  // the content has no taker and is freed
    EXPECT_EQ(receiver.log.size(), 0u);
}

// Without a Content-Length nothing but the write checks can tell a file cut short by a full
// disk from a complete one.
struct FullDiskCase {
    const char* name;
    bool announced;       // the reply carries a Content-Length
    bool existingTarget;  // a file of that name is there before the download
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDiskTest : public TransferManagerTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, FailsCleanly) {
#if defined(VT_UNDER_THREAD_SANITIZER)
    // The download runs in a forked child, and a transfer starts its watch thread there;
    // ThreadSanitizer ends any child of a threaded process that starts a thread. This is a
    // disk-space case, not a threading one: the plain and AddressSanitizer runs cover it.
    GTEST_SKIP() << "a forked child cannot start threads under ThreadSanitizer";
#endif
    const FullDiskCase& c = GetParam();
    const auto stored = store().put(homeId(), "remote", randomContent(1024 * 1024));
    const std::string mountPoint = localFile("small");
    std::filesystem::create_directory(mountPoint);
    // The service runs in this process, so the fault is scripted before the child downloads.
    if (!c.announced) store().scriptDownload(ContentStore::Fault::Unannounced);

    int verdict[2];
    ASSERT_EQ(::pipe(verdict), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(verdict[0]);
        const std::string text = downloadOntoFullDisk(stored, mountPoint, c.existingTarget);
        (void)!::write(verdict[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(verdict[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(verdict[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(verdict[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
    EXPECT_EQ(text, "ok");
}

INSTANTIATE_TEST_SUITE_P(Replies, FullDiskTest,
                         ::testing::Values(FullDiskCase{"announced_over_a_target", true, true},
                                           FullDiskCase{"unannounced_over_a_target", false, true},
                                           FullDiskCase{"unannounced_new_file", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
