#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "PrivateDirectory.h"
#include "content/ContentStore.h"
#include "operations/AccountOperation.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/OperationHandler.h"
#include "records/ItemType.h"
#include "services/AccountServiceNetwork.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "support/FreshProcess.h"
#include "support/Latch.h"
#include "support/RecordingAccountEvents.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"
#include "support/TransferRecorder.h"

namespace {

using NIMB::OperationHandler;
using vt::testing::RequestMatch;

// An operation kind that counts `ended` down when the scheduler deletes it, which happens
// right after its `execute`, and so after its request's report.
template <typename Kind>
class Signalling : public Kind {
public:
    template <typename... Args>
    explicit Signalling(Latch& ended, Args&&... args)
        : Kind(std::forward<Args>(args)...), ended_(ended) {}
    ~Signalling() override { ended_.countDown(); }

private:
    Latch& ended_;
};

// The storage service with document content; nothing is signed in: the queued log-in does
// that, as it does for the library's callers.
class StorageOperationsEndToEndTest : public StorageServiceTest {
protected:
    void SetUp() override {
        StorageServiceTest::SetUp();
        store = vt::testing::ContentStore::attach(service(), model().shared_from_this());
        local = std::make_unique<vt::testing::PrivateDirectory>("vt-operations");
        requests = OperationHandler::getHandler("Requests");
    }

    void TearDown() override {
        store->releaseStalls();
        StorageServiceTest::TearDown();
    }

    // Queues the operation that `make` builds (given the latch it signals and its id) and
    // waits until it has run.
    template <typename Make>
    void run(Make make) {
        Latch ended;
        requests->queueOperation(make(ended, OperationHandler::createId()));
        ASSERT_TRUE(ended.wait()) << "the operation never ended";
    }

    void logIn() {
        NIMB::Account account;
        account.userName = kUser;
        account.password = kPassword;
        account.source = kTenant;
        account.client = "linux";
        run([&](Latch& ended, std::uint64_t id) {
            auto* operation = new Signalling<NIMB::AccountOperation>(ended, id, account,
                                                                      &accounts, &accountEvents);
            operation->setupLogin();
            return operation;
        });
    }

    // Lists one folder through a queued listing and returns its one report.
    RecordingItemEvents::Call listFolder(std::uint64_t folderId) {
        RecordingItemEvents listing;
        NIMB::ItemFilter filter;
        filter.userId = userId();
        filter.dataIds = {folderId};
        run([&](Latch& ended, std::uint64_t id) {
            auto* operation = new Signalling<NIMB::DataLoaderOperation>(ended, id, filter, &listing);
            operation->setService(&loader);
            return operation;
        });
        return listing.only();
    }

    std::string directory() const { return local->path() + "/"; }

    static void writeFile(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
    }

    NIMB::Document newDocument(std::uint64_t folderId, const std::string& name,
                               std::uint64_t length) const {
        NIMB::Document document(name);
        document.folderId = folderId;
        document.ownerId = userId();
        document.length = length;
        return document;
    }

    std::shared_ptr<vt::testing::ContentStore> store;
    std::unique_ptr<vt::testing::PrivateDirectory> local;
    OperationHandler* requests = nullptr;

    NIMB::AccountServiceNetwork accounts;
    NIMB::FolderServiceNetwork folders;
    NIMB::DocumentServiceNetwork documents;
    NIMB::FolderDocumentServiceNetwork loader;
    RecordingAccountEvents accountEvents;
    RecordingItemEvents itemEvents;
    TransferRecorder transfers;
};

TEST_F(StorageOperationsEndToEndTest, LogInCreateUploadListAndDownloadAsQueuedOperations) {
    logIn();
    ASSERT_EQ(accountEvents.calls().back().name, "onAccountLogin");
    EXPECT_EQ(accountEvents.calls().back().account.userId, userId());

    run([&](Latch& ended, std::uint64_t id) {
        auto* operation = new Signalling<NIMB::FolderOperation>(ended, id, &folders, &itemEvents);
        operation->setupCreate(userId(), homeId(), "Reports");
        return operation;
    });
    const auto created = itemEvents.only();
    ASSERT_EQ(created.name, "onFolderAdded");
    const std::uint64_t reports = created.folderId;
    EXPECT_EQ(model().container(reports)->name, "Reports");

    const std::string content = "quarterly numbers, all of them good";
    writeFile(local->file("q1.txt"), content);
    run([&](Latch& ended, std::uint64_t id) {
        auto* operation = new Signalling<NIMB::FileOperation>(ended, id, &documents);
        operation->setupUpload(newDocument(reports, "q1.txt", content.size()), directory(),
                               &transfers);
        return operation;
    });
    ASSERT_EQ(transfers.log.calls().back().rfind("uploadCompleted", 0), 0u)
        << transfers.log.calls().back();
    const std::uint64_t uploaded = transfers.document().id;
    EXPECT_EQ(store->content(reports, uploaded), content);

    const auto listed = listFolder(reports);
    ASSERT_EQ(listed.name, "onFolderDocumentsLoaded");
    ASSERT_EQ(listed.documents.size(), 1u);
    EXPECT_EQ(listed.documents[0].name, "q1.txt");
    EXPECT_EQ(listed.documents[0].id, uploaded);
    EXPECT_EQ(listed.total, 1u);

    vt::testing::PrivateDirectory downloads("vt-operations-down");
    TransferRecorder downloaded;
    NIMB::Document found = listed.documents[0];
    found.ownerId = userId();
    run([&](Latch& ended, std::uint64_t id) {
        auto* operation = new Signalling<NIMB::FileOperation>(ended, id, &documents);
        operation->setupDownload(found, downloads.path() + "/", &downloaded);
        return operation;
    });
    ASSERT_EQ(downloaded.log.calls().back().rfind("downloadCompleted", 0), 0u)
        << downloaded.log.calls().back();
    EXPECT_EQ(readFile(downloads.file("q1.txt")), content);
}

// HTTP header names have no letter case, and fronts speaking HTTP/2 write them in lower case:
// the digest challenge must be found under that spelling, or nobody behind such a front can
// log in. The challenge is cached per host for the process, hence a process of its own.
TEST_F(StorageOperationsEndToEndTest, LogInAndListBehindAFrontThatWritesHeaderNamesInLowerCase) {
    if (vt::testing::rerunInFreshProcess()) return;
    service().setLowerCaseHeaderNames(true);
    vt::testing::StorageModel::NewDocument fields;
    fields.name = "notes.txt";
    fields.length = 5;
    const std::uint64_t notes = model().addDocument(homeId(), fields);

    logIn();
    ASSERT_FALSE(accountEvents.calls().empty());
    ASSERT_EQ(accountEvents.calls().back().name, "onAccountLogin");
    EXPECT_EQ(accountEvents.calls().back().account.userId, userId());

    const auto listed = listFolder(homeId());
    ASSERT_EQ(listed.name, "onFolderDocumentsLoaded");
    ASSERT_EQ(listed.documents.size(), 1u);
    EXPECT_EQ(listed.documents[0].id, notes);
    EXPECT_EQ(listed.documents[0].name, "notes.txt");
}

TEST_F(StorageOperationsEndToEndTest, FourUploadsQueuedAtOnceNeverRunMoreThanThreeTransfers) {
    logIn();
    // New content for four existing documents. (Uploads of new documents, which all have id 0
    // until the service names them, count as one document for the scheduler and run one by one.)
    const std::string content = "same bytes, four documents";
    std::vector<NIMB::Document> targets;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        writeFile(local->file(name), content);
        targets.push_back(newDocument(homeId(), name, content.size()));
        targets.back().id = model().addDocument(homeId(), {name});
    }
    RequestMatch uploads = RequestMatch::rest("POST", "/v1/documents/");
    uploads.pathIsPrefix = true;
    auto held = service().hold(uploads);
    service().clearLog();

    Latch ended(targets.size());
    for (const NIMB::Document& target : targets) {
        auto* operation =
            new Signalling<NIMB::FileOperation>(ended, OperationHandler::createId(), &documents);
        operation->setupUpload(target, directory(), &transfers);
        requests->queueOperation(operation);
    }
    // Three reach the service and wait there; the fourth is held back by the scheduler.
    const bool threeHeld = held->waitForHeld(3, Latch::kGenerousTimeout);
    const std::size_t arrivedWhileHeld = service().requestCount(uploads);
    held->release();
    ASSERT_TRUE(ended.wait());
    EXPECT_TRUE(threeHeld);
    EXPECT_EQ(arrivedWhileHeld, 3u);

    EXPECT_EQ(service().requestCount(uploads), 4u);
    EXPECT_LE(service().maxInFlight(), 3u);
    std::size_t completed = 0;
    for (const std::string& call : transfers.log.calls()) {
        completed += call.rfind("uploadCompleted", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(completed, 4u);
}

}  // namespace
