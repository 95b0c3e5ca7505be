#include "internal/session/HubTransfers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PrivateDirectory.h"
#include "content/ContentStore.h"
#include "internal/session/AccountInternal.h"
#include "internal/session/CacheRefusal.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/FileCache.h"
#include "internal/items/ItemInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "internal/session/VantrelInternal.h"
#include "model/DocumentEndpoints.h"
#include "operations/OperationHandler.h"
#include "records/ItemType.h"
#include "services/DocumentServiceNetwork.h"
#include "support/AwaitedUpload.h"
#include "support/CallLog.h"
#include "support/CountingItemEvents.h"
#include "support/Latch.h"
#include "support/LoggedInSessionFixture.h"
#include "support/TransferServiceFixture.h"
#include "support/WaitBounds.h"

namespace {

using vt::testing::RequestMatch;

// The transfer tests' file helpers.
struct Files : TransferServiceTest {
    using TransferServiceTest::randomContent;
    using TransferServiceTest::readFile;
    using TransferServiceTest::summary;
    using TransferServiceTest::writeFile;
};

std::string describe(const std::shared_ptr<VTN::Object>& object) {
    return object == nullptr ? "empty"
                             : std::to_string(object->id()) + "/" +
                                   std::to_string(object->parentId()) + "/" + object->name();
}

::testing::AssertionResult risesTo(const Progress& progress, std::uint64_t size) {
    if (progress.empty()) {
        return ::testing::AssertionFailure() << "no progress";
    }
    std::uint64_t before = 0;
    for (const auto& [sofar, total] : progress) {
        if (sofar < before || total != size) {
            return ::testing::AssertionFailure()
                   << "notice " << sofar << " of " << total << " after " << before;
        }
        before = sofar;
    }
    if (before != size) {
        return ::testing::AssertionFailure() << "ends at " << before << " of " << size;
    }
    return ::testing::AssertionSuccess();
}

class AwaitedDownload : public VTN::TransferDownloadEventProtocol {
public:
    CallLog log;
    Latch answered;
    Latch progressed;              // the first progress notice

    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t received,
                         std::uint64_t total) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_.emplace_back(received, total);
        }
        progressed.countDown();
    }
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, std::string path) override {
        log.add("onObjectDownloaded", describe(object), path);
        answered.countDown();
    }
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, unsigned char* data,
                            std::uint64_t length) override {
        std::unique_ptr<unsigned char[]> owned(data);
        log.add("onObjectDownloaded", describe(object),
                std::string(reinterpret_cast<const char*>(data), length));
        answered.countDown();
    }
    void onObjectDownloadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                                std::uint32_t code, std::string reason,
                                std::string message) override {
        log.add("onObjectDownloadFailed", name, id, parentId, code, reason, message);
        answered.countDown();
    }
    Progress progress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }

private:
    std::mutex mutex_;  // guards progress_
    Progress progress_;
};

// The session's document service with a pause in every transfer's final notice, after the
// transport has said the answer arrived and before the session takes it: what a thread that
// is slow there lets happen meanwhile. `beforeNotice` is set while no transfer runs.
class PausedTransferNotices : public NIMB::DocumentServiceNetwork {
public:
    std::function<void()> beforeNotice = [] {};

    bool download(std::uint64_t userId, NIMB::Document document, const std::string& directory,
                  const std::string& name, const std::uint64_t& length,
                  NIMB::TransferDownloadEventProtocol* receiver,
                  std::uint64_t requestId) override {
        Paused paused(*this, receiver, nullptr);
        return DocumentServiceNetwork::download(userId, std::move(document), directory, name,
                                                length, &paused, requestId);
    }
    bool download(std::uint64_t userId, NIMB::Document document, const std::string& name,
                  const std::uint64_t& length, NIMB::TransferDownloadEventProtocol* receiver,
                  std::uint64_t requestId, std::uint64_t sizeLimit) override {
        Paused paused(*this, receiver, nullptr);
        return DocumentServiceNetwork::download(userId, std::move(document), name, length, &paused,
                                                requestId, sizeLimit);
    }
    bool upload(std::uint64_t userId, NIMB::Document document, const std::string& directory,
                const std::string& name, std::uint64_t length,
                NIMB::TransferUploadEventProtocol* receiver, std::uint64_t requestId) override {
        Paused paused(*this, nullptr, receiver);
        return DocumentServiceNetwork::upload(userId, std::move(document), directory, name, length,
                                              &paused, requestId);
    }
    bool upload(std::uint64_t userId, unsigned char* buffer, NIMB::Document document,
                NIMB::TransferUploadEventProtocol* receiver, std::uint64_t requestId) override {
        Paused paused(*this, nullptr, receiver);
        return DocumentServiceNetwork::upload(userId, buffer, std::move(document), &paused,
                                              requestId);
    }

private:
    // Passes every notice on; a final one after the pause.
    class Paused : public NIMB::TransferDownloadEventProtocol,
                   public NIMB::TransferUploadEventProtocol {
    public:
        Paused(PausedTransferNotices& owner, NIMB::TransferDownloadEventProtocol* download,
               NIMB::TransferUploadEventProtocol* upload)
            : owner_(owner), download_(download), upload_(upload) {}

        void onDownloadCompleted(NIMB::Document& d, std::uint64_t user, std::string path,
                                 std::uint64_t id) override {
            owner_.beforeNotice();
            download_->onDownloadCompleted(d, user, std::move(path), id);
        }
        void onDownloadCompleted(NIMB::Document& d, std::uint64_t user, unsigned char* data,
                                 std::uint64_t id) override {
            owner_.beforeNotice();
            download_->onDownloadCompleted(d, user, data, id);
        }
        void onChunkReceived(NIMB::Document& d, std::uint64_t received, std::uint64_t total,
                             std::uint64_t id) override {
            download_->onChunkReceived(d, received, total, id);
        }
        void onDownloadFailed(NIMB::Document& d, std::uint64_t id, std::uint32_t code,
                              std::string reason, std::string message) override {
            owner_.beforeNotice();
            download_->onDownloadFailed(d, id, code, std::move(reason), std::move(message));
        }
        void onUploadCompleted(NIMB::Document& d, std::uint64_t user, std::uint64_t id) override {
            owner_.beforeNotice();
            upload_->onUploadCompleted(d, user, id);
        }
        void onChunkSent(NIMB::Document& d, std::uint64_t sent, std::uint64_t size,
                         std::uint64_t id) override {
            upload_->onChunkSent(d, sent, size, id);
        }
        void onUploadFailed(NIMB::Document& d, std::uint64_t id, std::uint32_t code,
                            std::string reason, std::string message) override {
            owner_.beforeNotice();
            upload_->onUploadFailed(d, id, code, std::move(reason), std::move(message));
        }
        std::string getXClientId() override { return upload_->getXClientId(); }
        std::shared_ptr<NIMB::TransferStop> transferStop() override {
            return upload_ != nullptr ? upload_->transferStop() : download_->transferStop();
        }

    private:
        PausedTransferNotices& owner_;
        NIMB::TransferDownloadEventProtocol* const download_;
        NIMB::TransferUploadEventProtocol* const upload_;
    };
};

// A logged-in session against a service that also stores content and answers document
// requests, and a private local folder for the files.
class HubTransfersTest : public LoggedInSessionTest {
protected:
    void SetUp() override {
        LoggedInSessionTest::SetUp();
        store_ = vt::testing::ContentStore::attach(service(), model().shared_from_this());
        documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
        local_ = std::make_unique<vt::testing::PrivateDirectory>("vt-hub-transfers");
    }
    void TearDown() override {
        store_->releaseStalls();
        LoggedInSessionTest::TearDown();
        store_.reset();
        documents_.reset();
        local_.reset();
    }

    vt::testing::ContentStore& store() { return *store_; }
    std::string directory() const { return local_->path() + "/"; }
    std::shared_ptr<VTN::ContainerInternal> root() {
        return std::dynamic_pointer_cast<VTN::ContainerInternal>(account()->rootContainer());
    }
    // Content the service holds, cached as a listing would have cached it.
    std::shared_ptr<VTN::ObjectInternal> storedObject(const std::string& name,
                                                      const std::string& content) {
        const auto stored = store().put(homeId(), name, content);
        NIMB::Document record(name);
        record.itemType = NIMB::ItemType::Document;
        record.id = stored.documentId;
        record.folderId = homeId();
        record.ownerId = userId();
        record.length = content.size();
        cache()->addDocument(record, false);
        auto object = cache()->getObject(record.id);
        object->idLoaded(true);
        return object;
    }
    static RequestMatch uploadsTo(std::uint64_t folderId) {
        return RequestMatch::rest("POST", "/v1/documents/" + std::to_string(folderId) + "/");
    }
    static RequestMatch anyUpload() {
        RequestMatch match = RequestMatch::rest("POST", "/v1/documents/");
        match.pathIsPrefix = true;
        return match;
    }
    // The session's transfers from now on go through it; it outlives the session.
    PausedTransferNotices& pausedNotices() {
        hub().fileCache().setDocumentService(&paused_);
        return paused_;
    }

private:
    PausedTransferNotices paused_;
    std::shared_ptr<vt::testing::ContentStore> store_;
    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
    std::unique_ptr<vt::testing::PrivateDirectory> local_;
};

TEST(HubTransfersPathTest, LocalPathIsCutAtItsLastSlash) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    const Case cases[] = {
        {"a/b/c.txt", "a/b/", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"/c.txt", "/", "c.txt"},
        {"a/b/", "a/b/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto [directory, name] = VTN::HubTransfers::splitPath(c.path);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

// From a file and from memory: the new document is cached and held by the caller at once,
// with its temporary id and its length; progress rises to that length; completion gives it
// the server's id, and a rename made meanwhile goes out under that id.
TEST_F(HubTransfersTest, UploadCreatesTheDocumentAndCompletionReKeysIt) {
    const std::string content = Files::randomContent(300000);
    Files::writeFile(directory() + "report.bin", content);
    struct Case {
        const char* name;
        bool fromFile;
    };
    for (const Case c : {Case{"file", true}, Case{"memory", false}}) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + "-report.bin";
        if (c.fromFile) {
            std::filesystem::copy_file(directory() + "report.bin", directory() + name);
        }
        auto held = service().hold(uploadsTo(homeId()));
        auto upload = std::make_shared<AwaitedUpload>();
        auto object =
            c.fromFile ? root()->upload(name, directory(), upload)
                       : root()->upload(name, content.size(),
                                        reinterpret_cast<unsigned char*>(
                                            const_cast<char*>(content.data())),
                                        upload);
        ASSERT_NE(object, nullptr);
        const std::uint64_t temporaryId = object->id();
        EXPECT_FALSE(object->idLoaded());
        EXPECT_EQ(object->length(), content.size());
        EXPECT_EQ(cache()->getObject(temporaryId), object);

        auto renamed = std::make_shared<CountingItemEvents>();
        object->rename("renamed-" + name, renamed);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        held->release();

        ASSERT_TRUE(upload->answered.wait());
        const std::uint64_t serverId = object->id();
        EXPECT_NE(serverId, temporaryId);
        EXPECT_TRUE(object->idLoaded());
        // The rename made meanwhile stands: the server's record of the upload predates it.
        EXPECT_EQ(upload->log.only(),
                  "onObjectUploaded(\"" + std::to_string(serverId) + "/" +
                      std::to_string(homeId()) + "/renamed-" + name + "\")");
        EXPECT_EQ(upload->uploaded(), object);
        EXPECT_TRUE(risesTo(upload->progress(), content.size()));
        EXPECT_EQ(store().content(homeId(), serverId).value_or("<none>"), content);
        EXPECT_EQ(cache()->getObject(temporaryId), nullptr);

        ASSERT_TRUE(renamed->waitFor(1));
        EXPECT_EQ(renamed->log.only(), "onObjectRenamed(\"" + std::to_string(serverId) + "/" +
                                           std::to_string(homeId()) + "/renamed-" + name + "\")");
        EXPECT_EQ(model().document(serverId)->name, "renamed-" + name);
    }
}

// Into a container the server has not confirmed: nothing goes until it is, then the upload
// goes into the container's server id. Into a container the cache does not hold: at once.
TEST_F(HubTransfersTest, UploadWaitsForItsContainerOnlyWhenTheCacheKnowsItAsPending) {
    auto heldFolder = service().hold(RequestMatch::soap("newFolder"));
    auto created = std::make_shared<CountingItemEvents>();
    auto pending = std::dynamic_pointer_cast<VTN::ContainerInternal>(
        hub().createContainer(root()->id(), "Inbox 2", created));
    ASSERT_NE(pending, nullptr);
    ASSERT_TRUE(heldFolder->waitForHeld(1, Latch::kGenerousTimeout));

    const std::string content = "into a folder still on its way";
    auto upload = std::make_shared<AwaitedUpload>();
    auto object = pending->upload("waiting.txt", content.size(),
                                  reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                                  upload);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(hub().queuedOperations().size(), 1u);
    EXPECT_EQ(service().requestCount(anyUpload()), 0u);

    heldFolder->release();
    ASSERT_TRUE(created->waitFor(1));
    ASSERT_TRUE(upload->answered.wait());
    const std::uint64_t folderId = pending->id();
    EXPECT_TRUE(pending->idLoaded());
    EXPECT_EQ(store().content(folderId, object->id()).value_or("<none>"), content);
    EXPECT_EQ(upload->log.only(), "onObjectUploaded(\"" + describe(object) + "\")");

    // A container of the server's that this session never listed.
    const std::uint64_t unlisted = model().addContainer(homeId(), "Unlisted");
    VTN::ContainerInternal elsewhere(&hub());
    elsewhere.id(unlisted);
    elsewhere.idLoaded(true);
    auto direct = std::make_shared<AwaitedUpload>();
    auto placed = elsewhere.upload("direct.txt", content.size(),
                                   reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                                   direct);
    ASSERT_TRUE(direct->answered.wait());
    EXPECT_EQ(store().content(unlisted, placed->id()).value_or("<none>"), content);
}

// A stream of a document the server has goes out at once, with the file's size as its
// progress total; a stream of a document still on its way waits for the document's id.
TEST_F(HubTransfersTest, StreamUploadGoesUnderItsDocumentsServerId) {
    const std::string preview = Files::randomContent(70000, 3);
    Files::writeFile(directory() + "preview.png", preview);

    auto confirmed = storedObject("plan.txt", "the plan");
    auto upload = std::make_shared<AwaitedUpload>();
    confirmed->uploadStream(directory() + "preview.png", 2, upload);
    ASSERT_TRUE(upload->answered.wait());
    EXPECT_EQ(upload->log.only(), "onObjectUploaded(\"" + describe(confirmed) + "\")");
    // The reply describes the stream; the document keeps its own name and length.
    EXPECT_EQ(confirmed->name(), "plan.txt");
    EXPECT_EQ(confirmed->length(), 8u);
    EXPECT_TRUE(risesTo(upload->progress(), preview.size()));
    EXPECT_EQ(store().content(homeId(), confirmed->id(), 2).value_or("<none>"), preview);

    auto heldNew = service().hold(uploadsTo(homeId()));
    auto first = std::make_shared<AwaitedUpload>();
    const std::string content = "new document";
    auto fresh = root()->upload("fresh.txt", content.size(),
                                reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                                first);
    ASSERT_TRUE(heldNew->waitForHeld(1, Latch::kGenerousTimeout));
    auto streamed = std::make_shared<AwaitedUpload>();
    fresh->uploadStream(directory() + "preview.png", 2, streamed);
    EXPECT_EQ(hub().queuedOperations().size(), 1u);
    heldNew->release();
    ASSERT_TRUE(first->answered.wait());
    ASSERT_TRUE(streamed->answered.wait());
    EXPECT_EQ(streamed->log.only(), "onObjectUploaded(\"" + describe(fresh) + "\")");
    EXPECT_EQ(fresh->name(), "fresh.txt");
    EXPECT_EQ(fresh->length(), content.size());
    EXPECT_EQ(store().content(homeId(), fresh->id(), 2).value_or("<none>"), preview);
}

// The service drops the upload: the new document leaves the cache, and what waited for it is
// answered once with the purge's error and never sent.
TEST_F(HubTransfersTest, FailedUploadUndoesTheNewDocumentAndPurgesWhatWaitedForIt) {
    auto held = service().hold(uploadsTo(homeId()));
    service().closeConnection(uploadsTo(homeId()));
    const std::string content = "doomed";
    auto upload = std::make_shared<AwaitedUpload>();
    auto object = root()->upload("doomed.txt", content.size(),
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                                 upload);
    const std::uint64_t temporaryId = object->id();
    auto renamed = std::make_shared<CountingItemEvents>();
    object->rename("never.txt", renamed);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    held->release();

    ASSERT_TRUE(upload->answered.wait());
    // The cause follows: the reset came while the upload was written or its reply awaited.
    const std::string failed = "onObjectUploadFailed(\"doomed.txt\"," + std::to_string(temporaryId) + "," +
                               std::to_string(homeId()) +
                               ",430,\"Unknown Error\",\"Upload failed due to unknown error. name:";
    EXPECT_EQ(upload->log.only().rfind(failed, 0), 0u) << upload->log.only();
    EXPECT_FALSE(cache()->objectInCache(temporaryId));
    ASSERT_TRUE(renamed->waitFor(1));
    EXPECT_EQ(renamed->count(), 1u);
    EXPECT_EQ(renamed->log.only(), "onItemError(\"" + std::to_string(temporaryId) + "/" +
                                       std::to_string(homeId()) +
                                       "/doomed.txt\",4,0,\"Queue Purge\",\"Dependant item failed, "
                                       "clearing Document operation\")");
    EXPECT_TRUE(hub().queuedOperations().empty());
    EXPECT_EQ(service().requestCount(RequestMatch::soap("renameDocument")), 0u);
}

// A reply that names no document cannot give the new document its id: the upload failed,
// and the document is not re-keyed to 0.
TEST_F(HubTransfersTest, UploadWhoseReplyNamesNoDocumentFails) {
    service().failWith(uploadsTo(homeId()),
                       vt::testing::Reply{200, "<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\">"
                                               "<atom:entry><atom:title>nameless.txt</atom:title>"
                                               "</atom:entry></atom:feed>"});
    const std::string content = "no id for me";
    auto upload = std::make_shared<AwaitedUpload>();
    auto object = root()->upload("nameless.txt", content.size(),
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                                 upload);
    const std::uint64_t temporaryId = object->id();
    ASSERT_TRUE(upload->answered.wait());
    EXPECT_EQ(upload->log.only(),
              "onObjectUploadFailed(\"nameless.txt\"," + std::to_string(temporaryId) + "," +
                  std::to_string(homeId()) +
                  ",430,\"Unknown Error\",\"Upload failed due to unknown error.\")");
    EXPECT_FALSE(cache()->objectInCache(temporaryId));
    EXPECT_FALSE(cache()->objectInCache(0));
}

// The session ends while a memory upload waits for its reply, its last byte sent: the end
// stops the transfer, and the one answer says that the service may have stored the document
// (never "Session has ended", which would say nothing was sent). It comes once the transfer has
// let go of the caller's buffer, without waiting for the service.
TEST_F(HubTransfersTest, MemoryUploadEndedAfterItsLastByteHearsTheOutcomeIsUnknown) {
    auto held = service().hold(uploadsTo(homeId()));
    auto upload = std::make_shared<AwaitedUpload>();
    std::string content = "still being sent";
    std::uint64_t temporaryId = 0;
    {
        auto other = logInAgain();
        auto otherRoot = std::dynamic_pointer_cast<VTN::ContainerInternal>(
            other->account()->rootContainer());
        auto object = otherRoot->upload(
            "late.txt", content.size(), reinterpret_cast<unsigned char*>(content.data()), upload);
        temporaryId = object->id();
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        ASSERT_TRUE(vt::testing::eventually([&] {
            const Progress progress = upload->progress();
            return !progress.empty() && progress.back().first == content.size();
        })) << "the upload's last byte never went out";
    }  // the other session ends here, its upload still held at the service
    const bool answered = upload->answered.wait();
    held->release();
    ASSERT_TRUE(answered) << "the stopped upload was not answered while the service held it";
    EXPECT_EQ(upload->log.only(),
              "onObjectUploadFailed(\"late.txt\"," + std::to_string(temporaryId) + "," +
                  std::to_string(homeId()) + R"(,430,"Unknown Error",)" +
                  R"("Upload failed due to unknown error. name:Session has ended;)" +
                  R"(message:The session ended after the last byte was sent: the service may )" +
                  R"(have stored the document"))");
}

// A stream upload that fails leaves its document, which the server has, where it was.
TEST_F(HubTransfersTest, FailedStreamUploadKeepsTheDocument) {
    Files::writeFile(directory() + "preview.png", "pixels");
    auto object = storedObject("plan.txt", "the plan");
    const std::uint64_t id = object->id();
    RequestMatch stream = RequestMatch::rest(
        "POST", "/v1/documents/" + std::to_string(homeId()) + "/" + std::to_string(id) + "/2");
    service().closeConnection(stream);
    auto upload = std::make_shared<AwaitedUpload>();
    object->uploadStream(directory() + "preview.png", 2, upload);
    ASSERT_TRUE(upload->answered.wait());
    const std::string failed = "onObjectUploadFailed(\"preview.png\"," + std::to_string(id) + "," +
                               std::to_string(homeId()) +
                               ",430,\"Unknown Error\",\"Upload failed due to unknown error. name:";
    EXPECT_EQ(upload->log.only().rfind(failed, 0), 0u) << upload->log.only();
    EXPECT_EQ(cache()->getObject(id), object);
    EXPECT_TRUE(object->idLoaded());
}

// A stream of a document the cache does not hold has nothing to be stored under: refused at
// once, nothing sent.
TEST_F(HubTransfersTest, StreamUploadOfAnUncachedDocumentIsRefused) {
    Files::writeFile(directory() + "preview.png", "pixels");
    VTN::ObjectInternal stranger(&hub());
    stranger.id(777);
    stranger.parentId(homeId());
    stranger.name("stranger.txt");
    auto upload = std::make_shared<AwaitedUpload>();
    stranger.uploadStream(directory() + "preview.png", 2, upload);
    EXPECT_EQ(upload->log.only(), "onObjectUploadFailed(\"preview.png\",777," +
                                      std::to_string(homeId()) +
                                      R"(,999,"Item not in cache","Object "stranger.txt" (id 777) )"
                                      R"(is not in the session's cache: no stream of it can be uploaded)" +
                                      VTN::CacheRefusal::kAdvice + "\")");
    EXPECT_EQ(service().requestCount(anyUpload()), 0u);
}

// Each download form ends in one completion with the content where it was asked for.
TEST_F(HubTransfersTest, DownloadsToAFileIntoMemoryOfAStreamAndByName) {
    const std::string content = Files::randomContent(100000, 5);
    const std::string preview = "a small preview";
    auto object = storedObject("plan.bin", content);
    store().put(homeId(), object->id(), 2, "preview", preview);
    const std::string path = directory() + "plan.bin";

    auto toFile = std::make_shared<AwaitedDownload>();
    object->download(directory(), toFile);
    ASSERT_TRUE(toFile->answered.wait());
    EXPECT_EQ(toFile->log.only(), "onObjectDownloaded(\"" + describe(object) + "\",\"" + path + "\")");
    EXPECT_EQ(Files::summary(Files::readFile(path)),
              Files::summary(content));
    EXPECT_TRUE(risesTo(toFile->progress(), content.size()));

    auto intoMemory = std::make_shared<AwaitedDownload>();
    object->download(std::uint64_t{1} << 30, intoMemory);
    ASSERT_TRUE(intoMemory->answered.wait());
    EXPECT_EQ(intoMemory->log.only(), "onObjectDownloaded(\"" + describe(object) + "\",\"" +
                                          std::string(content) + "\")");

    std::filesystem::remove(path);
    auto stream = std::make_shared<AwaitedDownload>();
    object->downloadStream(directory(), VTN::Stream(2, preview.size()), stream);
    ASSERT_TRUE(stream->answered.wait());
    EXPECT_EQ(Files::readFile(path), preview);
    EXPECT_TRUE(risesTo(stream->progress(), preview.size()));

    // By name: the service finds it, the cache is not asked, no object comes with it.
    store().put(homeId(), "unlisted.txt", "found by name");
    auto byName = std::make_shared<AwaitedDownload>();
    root()->download("unlisted.txt", directory(), byName);
    ASSERT_TRUE(byName->answered.wait());
    EXPECT_EQ(byName->log.only(),
              "onObjectDownloaded(\"empty\",\"" + directory() + "unlisted.txt\")");
    EXPECT_EQ(Files::readFile(directory() + "unlisted.txt"), "found by name");
}

// A document that changed since it was listed: the object handed over with the content says
// how much arrived, so that its reader stays inside the buffer.
TEST_F(HubTransfersTest, DownloadIntoMemoryGivesTheObjectTheLengthThatArrived) {
    struct Case {
        const char* name;
        std::string now;
    };
    const Case cases[] = {{"grown", "now a good deal longer than when it was listed"},
                          {"shrunk", "tiny"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = storedObject(std::string(c.name) + ".txt", "as it was listed");
        store().put(homeId(), object->id(), 1, object->name(), c.now);
        auto download = std::make_shared<AwaitedDownload>();
        object->download(1000, download);
        ASSERT_TRUE(download->answered.wait());
        EXPECT_EQ(download->log.only(),
                  "onObjectDownloaded(\"" + describe(object) + "\",\"" + c.now + "\")");
        EXPECT_EQ(object->length(), c.now.size());
    }
}

// An object that leaves the cache while it downloads still completes, without an object; a
// handle kept afterwards is taken again; one without a server id is refused at once.
TEST_F(HubTransfersTest, DownloadOfAnObjectTheCacheDropped) {
    const std::string content = Files::randomContent(200000, 7);
    auto object = storedObject("gone.bin", content);
    const std::uint64_t id = object->id();
    // Into memory: the request waits at the service while the object leaves the cache.
    {
        auto held = service().hold(RequestMatch::rest(
            "GET", "/v1/documents/" + std::to_string(homeId()) + "/" + std::to_string(id) + "/1"));
        auto intoMemory = std::make_shared<AwaitedDownload>();
        object->download(std::uint64_t{1} << 30, intoMemory);
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        cache()->removeItemFromCache(id);
        held->release();
        ASSERT_TRUE(intoMemory->answered.wait());
        EXPECT_EQ(intoMemory->log.only(), "onObjectDownloaded(\"empty\",\"" + content + "\")");
        service().clearScripts();
    }
    // To a file: half the content, then a pause while the object leaves the cache.
    {
        cache()->cacheObjectPtr(object);
        store().scriptDownload(vt::testing::ContentStore::Fault::StallMidBody, 1,
                               Latch::kGenerousTimeout);
        auto toFile = std::make_shared<AwaitedDownload>();
        object->download(directory(), toFile);
        ASSERT_TRUE(toFile->progressed.wait());
        cache()->removeItemFromCache(id);
        store().releaseStalls();
        ASSERT_TRUE(toFile->answered.wait());
        EXPECT_EQ(toFile->log.only(),
                  "onObjectDownloaded(\"empty\",\"" + directory() + "gone.bin\")");
    }
    EXPECT_EQ(Files::summary(Files::readFile(directory() + "gone.bin")), Files::summary(content));

    // A handle kept after its object left the cache (across a cleared cache, say) names an
    // object the service knows: the cache takes it again and it downloads.
    {
        auto again = std::make_shared<AwaitedDownload>();
        object->download(std::uint64_t{1} << 30, again);
        ASSERT_TRUE(again->answered.wait());
        EXPECT_EQ(again->log.only().rfind("onObjectDownloaded(\"" + std::to_string(id) + "/", 0), 0u)
            << again->log.only();
        EXPECT_NE(cache()->getObject(id), nullptr);
    }

    // One that never had a server id is refused at once, and nothing is sent.
    auto stranger = std::make_shared<VTN::ObjectInternal>(&hub());
    stranger->id(VTN::ItemInternal::nextId());
    stranger->parentId(homeId());
    stranger->name("gone.bin");
    stranger->type(VTN::ItemType::Object);
    const std::string strangerId = std::to_string(stranger->id());
    service().clearLog();
    for (bool memory : {false, true}) {
        auto refused = std::make_shared<AwaitedDownload>();
        if (memory) {
            stranger->download(std::uint64_t{1} << 30, refused);
        } else {
            stranger->download(directory(), refused);
        }
        EXPECT_EQ(refused->log.only(), "onObjectDownloadFailed(\"gone.bin\"," + strangerId + "," +
                                           std::to_string(homeId()) +
                                           R"(,999,"Item not in cache","Object "gone.bin" (id )" +
                                           strangerId +
                                           R"() is not in the session's cache: it cannot be downloaded)" +
                                           VTN::CacheRefusal::kAdvice + "\")");
    }
    RequestMatch documents = RequestMatch::rest("GET", "/v1/documents/");
    documents.pathIsPrefix = true;
    EXPECT_EQ(service().requestCount(documents), 0u);
}

// A handle kept after this session removed its object names what the service no longer holds:
// a download or a change through it fails, and the cache does not take the object back (nor
// list it again), whether the removal was answered or is still out.
TEST_F(HubTransfersTest, AHandleKeptPastItsObjectsRemovalIsNotCachedAgain) {
    struct Case {
        const char* name;
        bool removalAnswered;
        bool download;  // else a rename
        bool clearedBetween;  // the cache cleared after the removal was asked for
    };
    const Case cases[] = {
        {"a download after the removal's answer", true, true, false},
        {"a rename after the removal's answer", true, false, false},
        {"a download while the removal is out", false, true, false},
        {"a download after the removal's answer and a clearing", true, true, true},
        {"a rename after the removal's answer and a clearing", true, false, true},
        {"a download while the removal is out, after a clearing", false, true, true},
    };
    store().followModel();  // what the model removed has no content
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "removed" + std::to_string(++round) + ".txt";
        auto object = storedObject(name, "content of " + name);
        const std::uint64_t id = object->id();
        RequestMatch removal = RequestMatch::soap("deleteDocument");
        auto held = c.removalAnswered ? nullptr : service().hold(removal);
        auto removed = std::make_shared<CountingItemEvents>();
        object->remove(removed);
        if (c.removalAnswered) {
            ASSERT_TRUE(removed->waitFor(1));
            ASSERT_EQ(removed->log.only().rfind("onObjectRemoved", 0), 0u) << removed->log.only();
        } else {
            ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        }
        if (c.clearedBetween) hub().clearCache();
        std::string answer;
        if (c.download) {
            auto download = std::make_shared<AwaitedDownload>();
            object->download(std::uint64_t{1} << 20, download);
            if (held != nullptr) held->release();
            ASSERT_TRUE(download->answered.wait());
            answer = download->log.only();
        } else {
            auto renamed = std::make_shared<CountingItemEvents>();
            object->rename("again.txt", renamed);
            ASSERT_TRUE(renamed->waitFor(1));
            answer = renamed->log.only();
        }
        ASSERT_TRUE(removed->waitFor(1));
        EXPECT_EQ(answer.rfind(c.download ? "onObjectDownloadFailed" : "onItemError", 0), 0u) << answer;
        EXPECT_EQ(cache()->getObject(id), nullptr);
        for (const auto& child : cache()->getChildren(homeId())) EXPECT_NE(child->id(), id);
        service().clearScripts();
    }
}

// A download asked for while a move of its document is out names the container the move goes
// to; the service refuses the move (the name is taken there), and the download goes once that
// refusal is applied, naming the container the document is still in.
TEST_F(HubTransfersTest, ADownloadMadeWhileAMoveIsOutFollowsTheMovesRefusal) {
    const std::string content = "stays where it was";
    auto object = storedObject("same.txt", content);
    const auto destination = model().addContainer(homeId(), "taken");
    model().addDocument(destination, {"same.txt"});
    auto held = service().hold(RequestMatch::soap("moveDocument"));
    auto moved = std::make_shared<CountingItemEvents>();
    object->move(destination, moved);
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto download = std::make_shared<AwaitedDownload>();
    object->download(std::uint64_t{1} << 20, download);
    held->release();
    ASSERT_TRUE(moved->waitFor(1));
    ASSERT_TRUE(download->answered.wait());
    EXPECT_EQ(moved->log.only().rfind("onItemError(", 0), 0u) << moved->log.only();
    EXPECT_EQ(download->log.only().rfind("onObjectDownloaded(", 0), 0u) << download->log.only();
    EXPECT_NE(download->log.only().find(content), std::string::npos) << download->log.only();
}

// A transfer's answer is in the cache before a later request about its document goes, however
// slow the transfer's thread is to take it: a removal asked for while a download or a stream
// upload ran lands only after, and the transfer reports the document it was for.
TEST_F(HubTransfersTest, ARemovalAskedForDuringATransferGoesOnlyOnceItsAnswerIsApplied) {
    const std::string preview = Files::randomContent(5000, 5);
    Files::writeFile(directory() + "preview.png", preview);
    enum class Transfer { ToFile, IntoMemory, StreamUpload };
    struct Case {
        const char* name;
        Transfer transfer;
    };
    const Case cases[] = {
        {"to a file", Transfer::ToFile},
        {"into memory", Transfer::IntoMemory},
        {"a stream upload", Transfer::StreamUpload},
    };
    PausedTransferNotices& paused = pausedNotices();
    NIMB::OperationHandler* const requests = NIMB::OperationHandler::getHandler("Requests");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "removed-" + std::to_string(++round) + ".txt";
        auto object = storedObject(name, "the content");
        const std::uint64_t id = object->id();
        const std::string item = describe(object);
        RequestMatch content =
            RequestMatch::rest("", "/v1/documents/" + std::to_string(homeId()) + "/" +
                                       std::to_string(id) + "/");
        content.pathIsPrefix = true;
        auto held = service().hold(content);
        auto removed = std::make_shared<CountingItemEvents>();
        // Nothing else runs, so a second operation while the transfer's answer is on its way
        // is the removal: it lands first, as it would while that thread waited for a core.
        requests->waitForOperationsToFinish();
        paused.beforeNotice = [&] {
            if (requests->getCurrentOperations() > 1) {
                EXPECT_TRUE(removed->waitFor(1)) << "something else ran beside the transfer";
            }
        };
        auto download = std::make_shared<AwaitedDownload>();
        auto upload = std::make_shared<AwaitedUpload>();
        switch (c.transfer) {
        case Transfer::ToFile:
            object->download(directory(), download);
            break;
        case Transfer::IntoMemory:
            object->download(std::uint64_t{1} << 20, download);
            break;
        case Transfer::StreamUpload:
            object->uploadStream(directory() + "preview.png", 2, upload);
            break;
        }
        ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
        object->remove(removed);
        held->release();

        ASSERT_TRUE(removed->waitFor(1));
        requests->waitForOperationsToFinish();
        paused.beforeNotice = [] {};
        switch (c.transfer) {
        case Transfer::ToFile:
            EXPECT_EQ(download->log.only(),
                      "onObjectDownloaded(\"" + item + "\",\"" + directory() + name + "\")");
            break;
        case Transfer::IntoMemory:
            EXPECT_EQ(download->log.only(), "onObjectDownloaded(\"" + item + "\",\"the content\")");
            break;
        case Transfer::StreamUpload:
            EXPECT_EQ(upload->log.only(), "onObjectUploaded(\"" + item + "\")");
            break;
        }
        EXPECT_EQ(removed->log.only(),
                  "onObjectRemoved(" + std::to_string(id) + ",\"" + name + "\")");
        EXPECT_EQ(cache()->getObject(id), nullptr);
        EXPECT_EQ(model().document(id), std::nullopt);
    }
}

// A transfer's delegate that runs the caller's code of `inside` in its final report, before
// it logs the report.
class InsideTransferReport : public VTN::TransferDownloadEventProtocol,
                             public VTN::TransferUploadEventProtocol {
public:
    explicit InsideTransferReport(std::function<void()> inside) : inside_(std::move(inside)) {}

    CallLog log;
    Latch answered;

    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, std::string) override {
        report("onObjectDownloaded", object);
    }
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, unsigned char* data,
                            std::uint64_t) override {
        std::unique_ptr<unsigned char[]> owned(data);
        report("onObjectDownloaded", object);
    }
    void onObjectDownloadFailed(std::string, std::uint64_t, std::uint64_t, std::uint32_t code,
                                std::string, std::string) override {
        inside_();
        log.add("onObjectDownloadFailed", code);
        answered.countDown();
    }
    void onObjectUploaded(std::shared_ptr<VTN::Object> object) override {
        report("onObjectUploaded", object);
    }
    void onObjectUploadFailed(std::string, std::uint64_t, std::uint64_t, std::uint32_t code,
                              std::string, std::string) override {
        inside_();
        log.add("onObjectUploadFailed", code);
        answered.countDown();
    }
    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}

private:
    void report(const char* what, const std::shared_ptr<VTN::Object>& object) {
        inside_();
        log.add(what, describe(object));
        answered.countDown();
    }

    std::function<void()> inside_;
};

// The caller's code in a transfer's report may wait for a later request about the transfer's
// document: that request has been let go before the report runs, whatever the outcome.
TEST_F(HubTransfersTest, ATransfersReportMayWaitForALaterRequestAboutItsDocument) {
    const std::string preview = Files::randomContent(5000, 6);
    Files::writeFile(directory() + "preview.png", preview);
    enum class Transfer { ToFile, IntoMemory, StreamUpload, FailedDownload, FailedUpload };
    struct Case {
        const char* name;
        Transfer transfer;
        const char* report;
    };
    const Case cases[] = {
        {"to a file", Transfer::ToFile, "onObjectDownloaded"},
        {"into memory", Transfer::IntoMemory, "onObjectDownloaded"},
        {"a stream upload", Transfer::StreamUpload, "onObjectUploaded"},
        {"a failed download", Transfer::FailedDownload, "onObjectDownloadFailed"},
        {"a failed stream upload", Transfer::FailedUpload, "onObjectUploadFailed"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "inside-" + std::to_string(++round) + ".txt";
        auto object = storedObject(name, "the content");
        RequestMatch content =
            RequestMatch::rest("", "/v1/documents/" + std::to_string(homeId()) + "/" +
                                       std::to_string(object->id()) + "/");
        content.pathIsPrefix = true;
        if (c.transfer == Transfer::FailedDownload || c.transfer == Transfer::FailedUpload) {
            service().failWith(content, vt::testing::Reply{500});
        }
        auto renamed = std::make_shared<CountingItemEvents>();
        bool renamedInside = false;
        auto delegate = std::make_shared<InsideTransferReport>([&] {
            object->rename("renamed-" + name, renamed);
            renamedInside = renamed->waitFor(1);
        });
        switch (c.transfer) {
        case Transfer::ToFile:
        case Transfer::FailedDownload:
            object->download(directory(), delegate);
            break;
        case Transfer::IntoMemory:
            object->download(std::uint64_t{1} << 20, delegate);
            break;
        case Transfer::StreamUpload:
        case Transfer::FailedUpload:
            object->uploadStream(directory() + "preview.png", 2, delegate);
            break;
        }
        ASSERT_TRUE(delegate->answered.wait());
        EXPECT_TRUE(renamedInside);
        EXPECT_EQ(delegate->log.only().rfind(std::string(c.report) + "(", 0), 0u)
            << delegate->log.only();
        EXPECT_EQ(model().document(object->id())->name, "renamed-" + name);
        service().clearScripts();
    }
}

// A failed download changes nothing: a move of the object held for its new container's id
// stays held and goes out once that id is known.
// A download names the object's folder, which after a local move is one the service does
// not know yet: the download waits with the move, and neither names the temporary id.
TEST_F(HubTransfersTest, DownloadOfAnObjectMovedIntoAPendingFolderWaitsForTheFolder) {
    auto object = storedObject("moving.txt", "content");
    auto heldFolder = service().hold(RequestMatch::soap("newFolder"));
    auto created = std::make_shared<CountingItemEvents>();
    auto pending = hub().createContainer(root()->id(), "Later", created);
    ASSERT_TRUE(heldFolder->waitForHeld(1, Latch::kGenerousTimeout));
    auto moved = std::make_shared<CountingItemEvents>();
    object->move(pending->id(), moved);
    ASSERT_EQ(hub().queuedOperations().size(), 1u);

    auto download = std::make_shared<AwaitedDownload>();
    object->download(directory(), download);
    EXPECT_EQ(hub().queuedOperations().size(), 2u);
    EXPECT_EQ(moved->count(), 0u);

    heldFolder->release();
    ASSERT_TRUE(moved->waitFor(1));
    EXPECT_EQ(moved->log.only(), "onObjectMoved(\"" + describe(object) + "\")");
    EXPECT_EQ(model().document(object->id())->folderId, pending->id());
    ASSERT_TRUE(download->answered.wait());
    EXPECT_EQ(download->log.size(), 1u);
    EXPECT_EQ(hub().queuedOperations().size(), 0u);
}

// A name from the service that would lead out of the target folder fails once and writes
// nothing, there or above it.
TEST_F(HubTransfersTest, DownloadOfAnObjectNamedOutOfItsFolderWritesNothing) {
    const std::string target = directory() + "target/";
    std::filesystem::create_directory(target);
    auto object = storedObject("../x", "escape");
    auto download = std::make_shared<AwaitedDownload>();
    object->download(target, download);
    ASSERT_TRUE(download->answered.wait());
    EXPECT_EQ(download->log.only(),
              "onObjectDownloadFailed(\"../x\"," + std::to_string(object->id()) + "," +
                  std::to_string(homeId()) +
                  R"(,430,"Unknown Error","Download failed due to unknown error.)"
                  R"( name:Invalid argument;message:Unsafe file name: ../x"))");
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(Files::readFile(directory() + "x"), "<missing>");
    EXPECT_TRUE(cache()->objectInCache(object->id()));
}

}  // namespace
