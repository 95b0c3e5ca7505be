#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ObjectInternal.h"
#include "internal/cache/OperationFlusherThread.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "TemporaryIdCheck.h"
#include "operations/APIOperation.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/GroupOperation.h"
#include "operations/OperationHandler.h"
#include "services/FolderServiceNetwork.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingAPIEvents.h"
#include "support/RecordingItemEvents.h"
#include "support/StorageServiceFixture.h"
#include "support/StubQueuedOperationsHost.h"
#include "support/TransferRecorder.h"

namespace {

using NIMB::Operation;

constexpr std::uint64_t kQueueUser = 42;
// The cache every test starts from.
constexpr std::uint64_t kTemporary = VTN::ItemInternal::kTemporaryIdMark;
constexpr std::uint64_t kPending = kTemporary | 100;       // a container under its temporary id
constexpr std::uint64_t kOtherPending = kTemporary | 101;  // another one
constexpr std::uint64_t kConfirmed = 200;      // a container with its server id
constexpr std::uint64_t kOtherConfirmed = 202;
constexpr std::uint64_t kDocument = 300;       // a confirmed document in kConfirmed
constexpr std::uint64_t kPendingDocument = kTemporary | 400;  // a pending document in kPending
constexpr std::uint64_t kShared = 600;  // another user's container: a server id, never loaded here
constexpr std::uint64_t kUncached = 900;

std::string text(const RecordingItemEvents::Call& call) {
    return call.name + "(" + std::to_string(call.requestId) + "," + std::to_string(call.itemType) +
           "," + std::to_string(call.operation) + "," + std::to_string(call.state) + "," +
           std::to_string(call.code) + "," + call.reason + "," + call.message + ")";
}

std::vector<std::string> texts(const RecordingItemEvents& events) {
    std::vector<std::string> lines;
    for (const auto& call : events.calls()) {
        lines.push_back(text(call));
    }
    return lines;
}

NIMB::Folder folderRecord(std::uint64_t id, std::uint64_t parentId, std::string name = "F") {
    NIMB::Folder folder(std::move(name));
    folder.id = id;
    folder.parentId = parentId;
    return folder;
}

NIMB::Document documentRecord(std::uint64_t id, std::uint64_t folderId, std::string name = "d") {
    NIMB::Document document(std::move(name));
    document.id = id;
    document.folderId = folderId;
    return document;
}

class QueuedOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        addContainer(kPending, false);
        addContainer(kOtherPending, false);
        addContainer(kConfirmed, true);
        addContainer(kOtherConfirmed, true);
        addObject(kDocument, kConfirmed, true);
        addObject(kPendingDocument, kPending, false);
        addContainer(kShared, false);
    }

    void addContainer(std::uint64_t id, bool confirmed) {
        auto container = std::make_shared<VTN::ContainerInternal>(nullptr);
        container->type(VTN::ItemType::Container);
        container->id(id);
        container->idLoaded(confirmed);
        host.cache.cacheContainerPtr(container);
    }
    void addObject(std::uint64_t id, std::uint64_t parentId, bool confirmed) {
        auto object = std::make_shared<VTN::ObjectInternal>(nullptr);
        object->type(VTN::ItemType::Object);
        object->id(id);
        object->parentId(parentId);
        object->idLoaded(confirmed);
        host.cache.cacheObjectPtr(object);
    }
    // The server confirms a container: cache and held operations take its server id.
    void confirm(std::uint64_t temporaryId, std::uint64_t serverId) {
        host.cache.updateContainerId(temporaryId, serverId);
        queue.updateOperationIds(temporaryId, serverId, kQueueUser);
    }

    Operation* folderCreate(std::uint64_t id, std::uint64_t parentId, std::string name,
                            NIMB::ItemEventProtocol* callback = nullptr) {
        auto* operation = new NIMB::FolderOperation(id, &folders, callback ? callback : &items);
        operation->setupCreate(kQueueUser, parentId, std::move(name));
        return operation;
    }
    Operation* folderRename(std::uint64_t id, NIMB::Folder folder, std::string name) {
        auto* operation = new NIMB::FolderOperation(id, &folders, &items);
        operation->setupRename(std::move(folder), std::move(name));
        return operation;
    }
    Operation* folderMove(std::uint64_t id, NIMB::Folder folder, std::uint64_t newParentId) {
        auto* operation = new NIMB::FolderOperation(id, &folders, &items);
        operation->setupMove(std::move(folder), newParentId);
        return operation;
    }
    Operation* documentCreate(std::uint64_t id, std::uint64_t folderId) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        operation->setupCreate(documentRecord(0, folderId, "new.txt"), &items);
        return operation;
    }
    // A move as the cache builds it: by folder and name, with the document's id in the record.
    Operation* documentMove(std::uint64_t id, std::uint64_t documentId, std::uint64_t from,
                            std::uint64_t to) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        operation->setupMove(kQueueUser, from, "d", to, "d", &items);
        NIMB::Document record = operation->document();
        record.id = documentId;
        operation->document(record);
        return operation;
    }
    Operation* documentRemove(std::uint64_t id, std::uint64_t documentId, std::uint64_t folderId) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        operation->setupRemove(kQueueUser, folderId, documentId, &items);
        return operation;
    }
    Operation* saveMetaData(std::uint64_t id, std::uint64_t documentId, std::uint64_t folderId) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        operation->setupSaveMetaData(documentRecord(documentId, folderId), &items);
        return operation;
    }
    Operation* upload(std::uint64_t id, std::uint64_t folderId) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        operation->setupUpload(documentRecord(0, folderId, "up.bin"), std::string("/tmp/"),
                               &transfers);
        return operation;
    }
    Operation* streamUpload(std::uint64_t id, std::uint64_t documentId, std::uint64_t folderId) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        NIMB::Document record = documentRecord(documentId, folderId, "up.bin");
        record.streamId = 2;
        operation->setupUpload(record, std::string("/tmp/"), &transfers);
        return operation;
    }
    Operation* download(std::uint64_t id, std::uint64_t documentId, std::uint64_t folderId) {
        auto* operation = new NIMB::FileOperation(id, &documents);
        operation->setupDownload(documentRecord(documentId, folderId, "down.bin"), &transfers);
        return operation;
    }
    Operation* load(std::uint64_t id, std::vector<std::uint64_t> dataIds,
                    std::uint64_t userId = kQueueUser) {
        NIMB::ItemFilter filter;
        filter.userId = userId;
        filter.dataIds = std::move(dataIds);
        auto* operation = new NIMB::DataLoaderOperation(id, filter, &items);
        operation->setService(&loader);
        return operation;
    }
    Operation* rest(std::uint64_t id) {
        auto* operation = new NIMB::APIOperation(id, 0, &api, &raw);
        operation->setupREST("/v1/things", 1, "text/xml");
        return operation;
    }

    // Released operations have run and reported to the fakes.
    void settle() { handler.waitForOperationsToFinish(); }
    std::size_t sent() {
        return folders.log.size() + documents.log.size() + loader.log.size() + api.log.size();
    }

    // The fakes and recorders outlive the scheduler that runs operations against them, and the
    // scheduler outlives the queue that hands it operations.
    FakeFolderService folders;
    FakeDocumentService documents;
    FakeDataService loader;
    FakeAPIService api;
    RecordingItemEvents items;
    TransferRecorder transfers;
    RecordingAPIEvents raw;
    StubQueuedOperationsHost host;
    NIMB::OperationHandler handler;
    VTN::QueuedOperationsManager queue{&host, &handler};
};

TEST_F(QueuedOperationsTest, NothingIsReleasedBeforeLogIn) {
    queue.push(folderCreate(1, kConfirmed, "A"));
    queue.push(rest(2));
    queue.flushQueuedOperations();
    EXPECT_EQ(queue.size(), 2u);
    settle();
    EXPECT_EQ(sent(), 0u);

    // An empty queue flushes without anything to hand over.
    queue.clearQueue();
    host.user = kQueueUser;
    queue.flushQueuedOperations();
    EXPECT_TRUE(queue.empty());
}

TEST_F(QueuedOperationsTest, ReleaseRules) {
    struct Case {
        const char* name;
        std::function<Operation*()> build;
        bool released;
    };
    const Case cases[] = {
        {"folder created in a pending container", [&] { return folderCreate(1, kPending, "A"); },
         false},
        {"folder created in a confirmed container",
         [&] { return folderCreate(2, kConfirmed, "A"); }, true},
        {"document created in a pending container", [&] { return documentCreate(3, kPending); },
         false},
        {"document created in a confirmed container",
         [&] { return documentCreate(4, kConfirmed); }, true},
        {"upload into a pending container", [&] { return upload(5, kPending); }, false},
        {"upload into a confirmed container", [&] { return upload(6, kConfirmed); }, true},
        // Known to the service though never confirmed here: nothing waits for it.
        {"upload into a shared container", [&] { return upload(26, kShared); }, true},
        {"folder created in a shared container", [&] { return folderCreate(27, kShared, "A"); },
         true},
        {"load of a shared container", [&] { return load(28, {kShared}); }, true},
        // A stream is stored under its document: the folder's id is not enough.
        {"stream of a pending document in a confirmed container",
         [&] { return streamUpload(24, kPendingDocument, kConfirmed); }, false},
        {"stream of a confirmed document", [&] { return streamUpload(25, kDocument, kConfirmed); },
         true},
        {"rename of a confirmed folder",
         [&] { return folderRename(7, folderRecord(kConfirmed, 0), "B"); }, true},
        {"rename of a pending folder",
         [&] { return folderRename(8, folderRecord(kPending, 0), "B"); }, false},
        {"confirmed folder moved into a pending container",
         [&] { return folderMove(9, folderRecord(kConfirmed, kOtherConfirmed), kPending); },
         false},
        {"confirmed folder moved between confirmed containers",
         [&] {
             NIMB::Folder folder = folderRecord(kConfirmed, kOtherConfirmed);
             folder.oldParentId = kOtherConfirmed;
             return folderMove(10, folder, kUncached);
         },
         true},
        {"confirmed folder moved out of a pending container",
         [&] {
             NIMB::Folder folder = folderRecord(kConfirmed, kOtherConfirmed);
             folder.oldParentId = kPending;
             return folderMove(11, folder, kOtherConfirmed);
         },
         false},
        {"document moved out of a pending container",
         [&] { return documentMove(12, kPendingDocument, kPending, kConfirmed); }, false},
        {"confirmed document moved into a pending container",
         [&] { return documentMove(13, kDocument, kConfirmed, kPending); }, false},
        {"confirmed document moved between confirmed containers",
         [&] { return documentMove(14, kDocument, kConfirmed, kOtherConfirmed); }, true},
        {"removal of a pending document", [&] { return documentRemove(15, kPendingDocument, kPending); },
         false},
        {"removal of a confirmed document",
         [&] { return documentRemove(16, kDocument, kConfirmed); }, true},
        {"metadata of a pending document",
         [&] { return saveMetaData(17, kPendingDocument, kPending); }, false},
        {"metadata of a confirmed document", [&] { return saveMetaData(18, kDocument, kConfirmed); },
         true},
        {"load of a container the cache lacks", [&] { return load(19, {kUncached}); }, true},
        {"load of a confirmed and a pending container",
         [&] { return load(20, {kConfirmed, kPending}); }, false},
        {"load of a confirmed container", [&] { return load(21, {kConfirmed}); }, true},
        {"load of nothing in particular", [&] { return load(22, {}); }, true},
        {"raw request", [&] { return rest(23); }, true},
    };
    host.user = kQueueUser;
    // One rule: held and then released, or sent at once, each case goes the same way.
    for (const Case& c : cases) {
        queue.push(c.build());
        queue.flushQueuedOperations();
        EXPECT_EQ(queue.empty(), c.released) << "released: " << c.name;
        queue.clearQueue();
        queue.sendOrHold(c.build());
        EXPECT_EQ(queue.empty(), c.released) << "sent at once: " << c.name;
        queue.clearQueue();
    }
    settle();
    // A raw request built before log-in goes out for the logged-in user.
    EXPECT_EQ(api.log.calls(), (std::vector<std::string>{"rest(42,\"/v1/things\",\"text/xml\",1,cb,23)",
                                                          "rest(42,\"/v1/things\",\"text/xml\",1,cb,23)"}));
}

// The confirmation of an item can land after a request about it was built from the item (with
// its temporary id) and before the request reaches the queue. The queue applies what it has
// seen: the request goes, with the server's id, and is not left held for a release that has
// passed.
TEST_F(QueuedOperationsTest, ARequestBuiltBeforeItsItemsConfirmationGoesWithTheServerId) {
    host.user = kQueueUser;
    confirm(kPending, 5100);
    queue.flushQueuedOperations();  // the confirmation's flush finds nothing yet
    queue.updateOperationIds(kPendingDocument, 5400, kQueueUser);

    queue.sendOrHold(folderRename(1, folderRecord(kPending, kConfirmed), "B"));
    queue.sendOrHold(documentRemove(2, kPendingDocument, kPending));
    queue.sendOrHold(load(3, {kPending}));
    EXPECT_TRUE(queue.empty());
    settle();
    EXPECT_EQ(folders.log.only(), "rename(42,200,5100,\"B\",cb,1)");
    EXPECT_EQ(documents.log.only(), "remove(42,5100,5400,cb,2)");
    EXPECT_EQ(loader.log.only(), "load(42,\"filter of 42 over 5100\",cb,3)");
}

TEST_F(QueuedOperationsTest, ConfirmationsReleaseInQueueOrderWithServerIds) {
    host.user = kQueueUser;
    queue.push(folderCreate(1, kPending, "A"));
    addContainer(kTemporary | 500, false);  // A, under its temporary id
    NIMB::Folder a = folderRecord(kTemporary | 500, kPending, "A");
    queue.push(folderRename(2, a, "A2"));
    queue.push(folderCreate(3, kTemporary | 500, "B"));

    confirm(kPending, 5100);
    queue.flushQueuedOperations();
    settle();
    EXPECT_EQ(folders.log.calls(), (std::vector<std::string>{"create(42,5100,\"A\",cb,1)"}));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.front()->id(), 2u);

    confirm(kTemporary | 500, 5500);
    queue.flushQueuedOperations();
    settle();
    auto calls = folders.log.calls();
    std::sort(calls.begin() + 1, calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"create(42,5100,\"A\",cb,1)",
                                               "create(42,5500,\"B\",cb,3)",
                                               "rename(42,5100,5500,\"A2\",cb,2)"}));
    EXPECT_TRUE(queue.empty());
}

// A request that could go at once still waits behind an earlier held request that names one
// of its ids (item, parent, destination), so that related requests reach the service in the
// caller's order; a flush that cannot release the earlier one leaves both held. Once the
// earlier one goes or is purged, the later one goes. Work naming none of those ids goes.
TEST_F(QueuedOperationsTest, ARequestWaitsBehindAnEarlierHeldRequestNamingOneOfItsIds) {
    struct Case {
        const char* name;
        std::function<Operation*()> held;
        std::function<Operation*()> later;
        bool waits;
    };
    const Case cases[] = {
        {"rename of a folder whose move into a pending container is held",
         [&] { return folderMove(1, folderRecord(kConfirmed, kOtherConfirmed), kPending); },
         [&] { return folderRename(2, folderRecord(kConfirmed, kOtherConfirmed), "B"); }, true},
        {"key values of a document whose move into a pending container is held",
         [&] { return documentMove(1, kDocument, kConfirmed, kPending); },
         [&] { return saveMetaData(2, kDocument, kOtherConfirmed); }, true},
        {"removal of a document whose move into a pending container is held",
         [&] { return documentMove(1, kDocument, kConfirmed, kPending); },
         [&] { return documentRemove(2, kDocument, kOtherConfirmed); }, true},
        {"creation in a folder whose move into a pending container is held",
         [&] { return folderMove(1, folderRecord(kConfirmed, kOtherConfirmed), kPending); },
         [&] { return folderCreate(2, kConfirmed, "C"); }, true},
        {"unrelated rename",
         [&] { return folderMove(1, folderRecord(kConfirmed, kOtherConfirmed), kPending); },
         [&] { return folderRename(2, folderRecord(kUncached, 0), "B"); }, false},
    };
    host.user = kQueueUser;
    for (const bool purged : {false, true}) {
        for (const bool flushed : {false, true}) {  // sent, or held first and flushed
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (purged ? ", earlier one purged" : "") +
                             (flushed ? ", both flushed" : ""));
                const std::size_t sentBefore = sent();
                VTN::QueuedOperationsManager fresh{&host, &handler};
                if (flushed) {
                    fresh.push(c.held());
                    fresh.push(c.later());
                    fresh.flushQueuedOperations();
                } else {
                    fresh.sendOrHold(c.held());
                    fresh.sendOrHold(c.later());
                }
                EXPECT_EQ(fresh.size(), c.waits ? 2u : 1u);
                fresh.flushQueuedOperations();  // nothing the earlier one waits for has come
                EXPECT_EQ(fresh.size(), c.waits ? 2u : 1u);
                if (purged) {
                    fresh.removeOperations(kPending);
                } else {
                    fresh.updateOperationIds(kPending, 5100, kQueueUser);
                    fresh.flushQueuedOperations();
                }
                EXPECT_TRUE(fresh.empty());
                settle();
                EXPECT_EQ(sent() - sentBefore, purged ? 1u : 2u);
            }
        }
    }
}

TEST_F(QueuedOperationsTest, PurgeOfAFailedContainerReportsEachDependantOnceAndSendsNothing) {
    host.user = kQueueUser;
    NIMB::Folder movedOut = folderRecord(kConfirmed, kOtherConfirmed);
    movedOut.oldParentId = kPending;
    queue.push(folderCreate(11, kPending, "F"));
    queue.push(documentCreate(12, kPending));
    queue.push(upload(13, kPending));
    queue.push(load(14, {kPending}));
    queue.push(folderRename(15, folderRecord(kOtherPending, kConfirmed), "unrelated"));
    queue.push(documentRemove(16, kPendingDocument, kPending));
    queue.push(folderMove(17, movedOut, kOtherConfirmed));
    queue.push(download(18, kPendingDocument, kPending));
    queue.push(load(19, {kOtherPending}));

    queue.removeOperations(kPending);

    const std::string purge = "3,0,Queue Purge,Dependant item failed, clearing Document operation)";
    EXPECT_EQ(texts(items), (std::vector<std::string>{
                                "onItemError(11,8,2," + purge,
                                "onItemError(12,4,2," + purge,
                                "onLoadError(14,0,10,0,0,Queue Purge,Dependant item failed, "
                                "clearing query)",
                                "onItemError(16,4,5," + purge,
                                "onItemError(17,8,4," + purge,
                            }));
    EXPECT_EQ(items.calls()[2].filter.dataIds, std::vector<std::uint64_t>{kPending});
    EXPECT_EQ(transfers.log.calls(),
              (std::vector<std::string>{
                  "uploadFailed(13,412,\"Precondition failed\",\"operation got aborted due to "
                  "previous call failed.\")",
                  "downloadFailed(18,412,\"Precondition failed\",\"operation got aborted due to "
                  "previous call failed.\")"}));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.front()->id(), 15u);
    EXPECT_EQ(queue.back()->id(), 19u);

    // Purged operations never run, not even when everything else is released.
    confirm(kOtherPending, 5101);
    queue.flushQueuedOperations();
    settle();
    EXPECT_EQ(folders.log.only(), "rename(42,200,5101,\"unrelated\",cb,15)");
    EXPECT_EQ(loader.log.only(), "load(42,\"filter of 42 over 5101\",cb,19)");
    EXPECT_EQ(documents.log.size(), 0u);
}

// Once the creation of a container has failed, its temporary id will never be a server id:
// whatever names it later (or was built just before the failure and arrives after it) is
// answered at once with the purge's report, is never held, and never goes out. Work that
// names other items is not touched.
TEST_F(QueuedOperationsTest, WorkNamingAFailedCreationIsAnsweredAtOnceAndNeverHeld) {
    host.user = kQueueUser;
    queue.removeOperations(kPending);  // nothing was held for it yet
    NIMB::Folder movedOut = folderRecord(kConfirmed, kOtherConfirmed);
    movedOut.oldParentId = kPending;
    struct Case {
        const char* name;
        std::function<Operation*()> build;
        std::string report;
    };
    const std::string purge = ",3,0,Queue Purge,Dependant item failed, clearing Document operation)";
    const std::string precondition =
        ",412,\"Precondition failed\",\"operation got aborted due to previous call failed.\")";
    const Case cases[] = {
        {"folder created in it", [&] { return folderCreate(1, kPending, "A"); },
         "onItemError(1,8,2" + purge},
        {"document created in it", [&] { return documentCreate(2, kPending); },
         "onItemError(2,4,2" + purge},
        {"rename of it", [&] { return folderRename(3, folderRecord(kPending, kConfirmed), "B"); },
         "onItemError(3,8,6" + purge},
        {"move of it",
         [&] { return folderMove(4, folderRecord(kPending, kConfirmed), kOtherConfirmed); },
         "onItemError(4,8,4" + purge},
        {"folder moved into it",
         [&] { return folderMove(5, folderRecord(kConfirmed, kOtherConfirmed), kPending); },
         "onItemError(5,8,4" + purge},
        {"folder moved out of it", [&] { return folderMove(6, movedOut, kOtherConfirmed); },
         "onItemError(6,8,4" + purge},
        {"document moved into it", [&] { return documentMove(7, kDocument, kConfirmed, kPending); },
         "onItemError(7,4,4" + purge},
        {"removal of a document in it",
         [&] { return documentRemove(8, kPendingDocument, kPending); },
         "onItemError(8,4,5" + purge},
        {"load of it", [&] { return load(9, {kConfirmed, kPending}); },
         "onLoadError(9,0,10,0,0,Queue Purge,Dependant item failed, clearing query)"},
        {"upload into it", [&] { return upload(10, kPending); }, "uploadFailed(10" + precondition},
        {"download from it", [&] { return download(11, kPendingDocument, kPending); },
         "downloadFailed(11" + precondition},
    };
    for (const Case& c : cases) {
        const std::size_t before = items.calls().size() + transfers.log.size();
        queue.sendOrHold(c.build());
        EXPECT_TRUE(queue.empty()) << c.name;
        ASSERT_EQ(items.calls().size() + transfers.log.size(), before + 1) << c.name;
        if (c.report.rfind("on", 0) == 0) {
            EXPECT_EQ(texts(items).back(), c.report) << c.name;
        } else {
            EXPECT_EQ(transfers.log.calls().back(), c.report) << c.name;
        }
    }
    // The same when held before log-in and released by the flush after it.
    queue.push(folderCreate(12, kPending, "C"));
    queue.flushQueuedOperations();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(texts(items).back(), "onItemError(12,8,2" + purge);

    // Unrelated work goes or waits as ever.
    queue.sendOrHold(folderCreate(13, kOtherPending, "D"));
    queue.sendOrHold(folderCreate(14, kConfirmed, "E"));
    EXPECT_EQ(queue.size(), 1u);
    settle();
    EXPECT_EQ(folders.log.only(), "create(42,200,\"E\",cb,14)");
    EXPECT_EQ(documents.log.size() + loader.log.size(), 0u);
}

// A temporary id no creation of this session stands behind (another session's, or one made
// up) will never be confirmed: work awaiting it is answered at once, while work awaiting one of
// this session's own waits as ever.
TEST_F(QueuedOperationsTest, WorkAwaitingATemporaryIdThisSessionNeverMadeIsAnsweredAtOnce) {
    const std::uint64_t stranger = kTemporary | 77777;
    host.made = [](std::uint64_t id) { return id != stranger; };
    host.user = kQueueUser;
    queue.sendOrHold(load(1, {kConfirmed, stranger}));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(texts(items).back(),
              "onLoadError(1,0,10,0,0,Queue Purge,Dependant item failed, clearing query)");
    queue.sendOrHold(folderRename(2, folderRecord(stranger, kConfirmed), "B"));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(texts(items).back(),
              "onItemError(2,8,6,3,0,Queue Purge,Dependant item failed, clearing Document operation)");
    queue.sendOrHold(load(3, {kPending}));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(items.calls().size(), 2u);
}

// A session that runs for days sees creations fail again and again: the queue keeps the
// latest failures alone. What a failed creation made has left the session's cache, so work
// naming a failure the queue let go awaits an id no creation stands behind, and is answered at
// once all the same, as is work naming the latest.
TEST_F(QueuedOperationsTest, OnlyTheLatestFailedCreationsAreKeptAndWorkNamingAnyIsAnsweredAtOnce) {
    constexpr std::uint64_t kFirstFailed = kTemporary | 1000000;
    constexpr std::size_t kFailures = 2 * VTN::QueuedOperationsManager::kRememberedFailures;
    constexpr std::uint64_t kLastFailed = kFirstFailed + kFailures - 1;
    host.made = [](std::uint64_t id) { return id < kFirstFailed || id > kLastFailed; };
    host.user = kQueueUser;
    for (std::uint64_t id = kFirstFailed; id <= kLastFailed; ++id) queue.removeOperations(id);
    EXPECT_LE(queue.bookkeepingCounts().at("failedCreations"),
              VTN::QueuedOperationsManager::kRememberedFailures);
    const std::string purge = ",3,0,Queue Purge,Dependant item failed, clearing Document operation)";
    queue.sendOrHold(folderCreate(1, kFirstFailed, "A"));
    queue.sendOrHold(folderCreate(2, kLastFailed, "B"));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(texts(items), (std::vector<std::string>{"onItemError(1,8,2" + purge,
                                                      "onItemError(2,8,2" + purge}));
    settle();
    EXPECT_EQ(sent(), 0u);
}

// A temporary id the service confirmed is never taken for a failed one, even when a request
// about the item fails under that old id: what names it goes out under the server's id.
TEST_F(QueuedOperationsTest, AConfirmedIdIsNeverRememberedAsFailed) {
    host.user = kQueueUser;
    confirm(kPending, 5100);
    queue.removeOperations(kPending);
    queue.sendOrHold(folderRename(1, folderRecord(kPending, kConfirmed), "B"));
    EXPECT_TRUE(queue.empty());
    settle();
    EXPECT_EQ(folders.log.only(), "rename(42,200,5100,\"B\",cb,1)");
    EXPECT_TRUE(items.calls().empty());
}

// Group ids are another space than item ids; only temporary ids are unique across both. A
// failed request about item 200 leaves a held request about group 200 alone; a group whose
// creation failed takes along what is held for it, and answers what names it later at once.
TEST_F(QueuedOperationsTest, AFailedGroupPurgesItsOwnWorkAndNoItemsOfItsNumber) {
    const auto aboutGroup = [](std::uint64_t id, std::uint64_t groupId) {
        auto* operation = new NIMB::GroupOperation(id, 0, nullptr, nullptr);
        operation->setupRename(groupId, 0, "n");
        return operation;
    };
    const std::uint64_t newGroup = kTemporary | 700;
    queue.push(aboutGroup(1, kConfirmed));  // held: nothing goes before log-in
    queue.push(aboutGroup(2, newGroup));
    queue.removeOperations(kConfirmed);
    ASSERT_EQ(queue.size(), 2u);
    queue.removeOperations(newGroup);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front()->id(), 1u);

    host.user = kQueueUser;
    queue.sendOrHold(aboutGroup(3, newGroup));
    EXPECT_EQ(queue.size(), 1u) << "answered at once, not held";
}

TEST_F(QueuedOperationsTest, IdZeroNamesNoItem) {
    queue.push(folderCreate(1, kPending, "A"));  // a creation's record has id 0
    queue.push(rest(2));
    queue.push(load(3, {}));
    queue.removeOperations(0);
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_TRUE(items.calls().empty());
    EXPECT_EQ(raw.log.size(), 0u);

    // Nor does a rewrite from or a length for id 0 touch the records that hold 0.
    queue.updateOperationIds(0, 77, kQueueUser);
    queue.updateOperationDocLength(0, 1234);
    EXPECT_EQ(queue.front()->folder().id, 0u);
    EXPECT_EQ(queue.front()->document().length, 0u);
}

TEST_F(QueuedOperationsTest, RewriteTakesEveryIdFieldAndSetsTheOwnerEverywhere) {
    NIMB::Folder moved = folderRecord(kPending, kOtherConfirmed);
    moved.oldParentId = kPending;
    queue.push(folderMove(1, moved, kPending));
    queue.push(documentMove(2, kPendingDocument, kPending, kConfirmed));
    queue.push(load(3, {kConfirmed, kPending}, 0));
    queue.push(folderRename(4, folderRecord(kConfirmed, kOtherConfirmed), "unrelated"));
    queue.push(saveMetaData(5, kDocument, kConfirmed));

    queue.updateOperationIds(kPending, 5100, 77);
    std::vector<Operation*> held;
    for (std::size_t i = 0; i < 5; ++i) {
        held.push_back(queue.pop());
    }
    std::vector<std::unique_ptr<Operation>> owned(held.begin(), held.end());

    EXPECT_EQ(held[0]->folder().id, 5100u);
    EXPECT_EQ(held[0]->folder().oldParentId, 5100u);
    EXPECT_EQ(held[0]->folder().parentId, 5100u);
    EXPECT_EQ(held[0]->folder().ownerId, 77u);
    auto* move = static_cast<NIMB::FileOperation*>(held[1]);
    EXPECT_EQ(move->sourceFolderId(), 5100u);
    EXPECT_EQ(move->document().id, kPendingDocument);
    EXPECT_EQ(move->document().ownerId, 77u);
    auto* loadOperation = static_cast<NIMB::DataLoaderOperation*>(held[2]);
    EXPECT_EQ(loadOperation->filter().dataIds, (std::vector<std::uint64_t>{kConfirmed, 5100}));
    EXPECT_EQ(loadOperation->filter().userId, 77u);
    // Operations that name nothing rewritten still take the owner.
    EXPECT_EQ(held[3]->folder().ownerId, 77u);
    EXPECT_EQ(held[3]->folder().id, kConfirmed);
    EXPECT_EQ(held[4]->document().ownerId, 77u);
    EXPECT_EQ(held[4]->document().id, kDocument);
}

TEST_F(QueuedOperationsTest, DocumentLengthReachesOnlyThatDocument) {
    queue.push(saveMetaData(1, kPendingDocument, kPending));
    queue.push(saveMetaData(2, kDocument, kConfirmed));
    queue.updateOperationDocLength(kPendingDocument, 4096);
    EXPECT_EQ(queue.front()->document().length, 4096u);
    EXPECT_EQ(queue.back()->document().length, 0u);
}

// A report that comes back into the session, which purges and flushes again on this thread.
class ReenteringItemEvents : public RecordingItemEvents {
public:
    std::function<void()> onReport;
    void onItemError(std::uint64_t requestId, std::int32_t itemType, std::uint32_t operation,
                     std::uint32_t state, std::uint32_t code, std::string reason,
                     std::string message) override {
        RecordingItemEvents::onItemError(requestId, itemType, operation, state, code, reason,
                                         message);
        if (onReport) {
            auto again = std::move(onReport);
            again();
        }
    }
};

TEST_F(QueuedOperationsTest, AReportThatPurgesAndFlushesAgainReturns) {
    ReenteringItemEvents reentering;
    reentering.onReport = [&] {
        queue.removeOperations(kOtherPending);
        queue.flushQueuedOperations();
    };
    host.user = kQueueUser;
    queue.push(folderCreate(1, kPending, "A", &reentering));
    queue.push(folderCreate(2, kOtherPending, "B"));
    queue.push(folderCreate(3, kConfirmed, "C"));

    queue.removeOperations(kPending);

    EXPECT_EQ(reentering.calls().size(), 1u);
    ASSERT_EQ(items.calls().size(), 1u);
    EXPECT_EQ(items.calls()[0].requestId, 2u);
    EXPECT_TRUE(queue.empty());
    settle();
    EXPECT_EQ(folders.log.only(), "create(42,200,\"C\",cb,3)");
}

TEST_F(QueuedOperationsTest, AFailedLogInPurgesEverythingWithItsOwnError) {
    queue.push(folderCreate(1, kPending, "A"));
    queue.push(upload(2, kConfirmed));
    queue.push(download(3, kDocument, kConfirmed));
    queue.push(load(4, {kConfirmed}, 0));
    queue.push(rest(5));
    queue.push(saveMetaData(6, kDocument, kConfirmed));

    queue.removeAllOperations(401, "Unauthorized", "wrong password");

    EXPECT_EQ(texts(items),
              (std::vector<std::string>{"onItemError(1,8,2,3,401,Unauthorized,wrong password)",
                                        "onLoadError(4,0,10,0,401,Unauthorized,wrong password)",
                                        "onItemError(6,4,52,3,401,Unauthorized,wrong password)"}));
    EXPECT_EQ(transfers.log.calls(),
              (std::vector<std::string>{"uploadFailed(2,401,\"Unauthorized\",\"wrong password\")",
                                        "downloadFailed(3,401,\"Unauthorized\",\"wrong password\")"}));
    EXPECT_EQ(raw.log.only(), "onAPIError(5,3,401,\"Unauthorized\",\"wrong password\")");
    EXPECT_TRUE(queue.empty());
    host.user = kQueueUser;
    queue.flushQueuedOperations();
    settle();
    EXPECT_EQ(sent(), 0u);
}

// A request made as the log-in completes: the log-in makes the user known and flushes between
// the request's arrival and its decision. The request is decided for the user the log-in made
// known and goes, rather than be held with no flush left to release it.
TEST_F(QueuedOperationsTest, ARequestArrivingAsTheLogInCompletesIsNotLeftHeld) {
    queue.setDecisionHook([&] {
        queue.publishUser([&] { host.user = kQueueUser; });
        queue.flushQueuedOperations();
    });
    queue.sendOrHold(folderCreate(1, kConfirmed, "A"));
    queue.setDecisionHook(nullptr);
    EXPECT_TRUE(queue.empty());
    settle();
    EXPECT_EQ(folders.log.only(), "create(42,200,\"A\",cb,1)");
}

TEST_F(QueuedOperationsTest, PopFrontBackAndClear) {
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(queue.front(), nullptr);
    queue.push(nullptr);
    EXPECT_TRUE(queue.empty());
    queue.push(rest(1));
    queue.push(rest(2));
    EXPECT_EQ(queue.front()->id(), 1u);
    EXPECT_EQ(queue.back()->id(), 2u);
    std::unique_ptr<Operation> popped(queue.pop());
    EXPECT_EQ(popped->id(), 1u);
    EXPECT_EQ(queue.size(), 1u);
    queue.clearQueue();
    EXPECT_TRUE(queue.empty());
}

// Flushes and purges race pushes and confirmations: every operation ends exactly one way,
// sent, purged (reported) or still held.
TEST_F(QueuedOperationsTest, FlushRacingPurgeEndsEachOperationOnce) {
    constexpr int kContainers = 40;
    constexpr int kPerContainer = 5;
    for (int c = 0; c < kContainers; ++c) {
        addContainer(kTemporary | (1000 + c), false);
    }
    host.user = kQueueUser;
    std::atomic<std::uint64_t> nextId{1};
    std::thread pusher([&] {
        for (int c = 0; c < kContainers; ++c) {
            for (int i = 0; i < kPerContainer; ++i) {
                queue.push(folderCreate(nextId++, kTemporary | (1000 + c), "x"));
            }
        }
    });
    std::thread confirmer([&] {
        for (int c = 0; c < kContainers; c += 2) {
            confirm(kTemporary | (1000 + c), 9000 + c);
            queue.flushQueuedOperations();
        }
    });
    std::thread purger([&] {
        for (int c = 1; c < kContainers; c += 2) {
            queue.removeOperations(kTemporary | (1000 + c));
            queue.flushQueuedOperations();
        }
    });
    pusher.join();
    confirmer.join();
    purger.join();
    queue.flushQueuedOperations();
    settle();

    std::set<std::uint64_t> ended;
    std::size_t endings = 0;
    for (const auto& call : items.calls()) {
        ended.insert(call.requestId);
        ++endings;
    }
    for (const auto& line : folders.log.calls()) {
        ended.insert(std::stoull(line.substr(line.rfind(',') + 1)));
        ++endings;
    }
    const std::size_t held = queue.size();
    EXPECT_EQ(endings, ended.size());  // nothing ended twice
    EXPECT_EQ(endings + held, static_cast<std::size_t>(kContainers * kPerContainer));
    for (const auto& line : folders.log.calls()) {
        // create(user,parent,...): the parent must be a server id.
        const std::size_t first = line.find(',') + 1;
        EXPECT_GE(std::stoull(line.substr(first)), 9000u) << "temporary id sent: " << line;
    }
}

// Random work on a tree of confirmed containers and containers and documents still under
// temporary ids, with confirmations and failures in random order, seeded so that a failing
// run names the seed that replays it: in the end nothing is held, every request ended exactly
// once (sent, or purged with its report), and nothing that went out named a temporary id.
TEST_F(QueuedOperationsTest, RandomWorkEndsEachRequestOnceAndSendsOnlyServerIds) {
    host.user = kQueueUser;
    std::set<std::uint64_t> issued;
    for (std::uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](const std::vector<std::uint64_t>& from) {
            return from[random() % from.size()];
        };
        std::vector<std::uint64_t> containers{kConfirmed, kOtherConfirmed};
        std::vector<std::uint64_t> documents{kDocument};
        std::vector<std::uint64_t> pending;  // temporary ids neither confirmed nor failed yet
        // Temporary ids already confirmed: a request built from an item read just before its
        // confirmation still names one.
        std::vector<std::uint64_t> stale;
        std::uint64_t nextTemporary = kTemporary | (seed * 1000);
        std::uint64_t nextServer = 100000 + seed * 1000;
        std::uint64_t operationId = seed * 1000;
        const auto send = [&](Operation* operation) {
            issued.insert(operation->id());
            queue.sendOrHold(operation);
        };
        const auto settleId = [&](std::uint64_t id, bool confirmed) {
            if (confirmed) {
                const std::uint64_t server = ++nextServer;
                queue.updateOperationIds(id, server, kQueueUser);
                stale.push_back(id);
                for (auto* list : {&containers, &documents}) {
                    std::replace(list->begin(), list->end(), id, server);
                }
            } else {
                queue.removeOperations(id);
                for (auto* list : {&containers, &documents}) {
                    list->erase(std::remove(list->begin(), list->end(), id), list->end());
                }
            }
            pending.erase(std::remove(pending.begin(), pending.end(), id), pending.end());
            queue.flushQueuedOperations();
        };
        for (int step = 0; step < 80; ++step) {
            const std::uint64_t in = pick(containers);
            switch (random() % 9) {
            case 0:  // a container made here, its creation out at the service
                send(folderCreate(++operationId, in, "c"));
                containers.push_back(++nextTemporary);
                pending.push_back(nextTemporary);
                break;
            case 1:  // a document made here
                send(upload(++operationId, in));
                documents.push_back(++nextTemporary);
                pending.push_back(nextTemporary);
                break;
            case 2: {
                const bool readBefore = !stale.empty() && random() % 3 == 0;
                const std::uint64_t renamed = readBefore ? pick(stale) : pick(containers);
                send(folderRename(++operationId, folderRecord(renamed, in), "r"));
                break;
            }
            case 3: {
                NIMB::Folder moved = folderRecord(pick(containers), in);
                moved.oldParentId = in;
                send(folderMove(++operationId, moved, pick(containers)));
                break;
            }
            case 4:
                send(documentMove(++operationId, pick(documents), in, pick(containers)));
                break;
            case 5:
                send(documentRemove(++operationId, pick(documents), in));
                break;
            case 6:
                send(load(++operationId, {in, pick(containers)}));
                break;
            default:  // the service answers for one pending item
                if (!pending.empty()) {
                    settleId(pick(pending), random() % 4 != 0);
                }
                break;
            }
        }
        while (!pending.empty()) {
            settleId(pick(pending), random() % 2 == 0);
        }
        EXPECT_TRUE(queue.empty());
    }
    settle();

    std::multiset<std::uint64_t> ended;
    const auto lastId = [](const std::string& line) {
        return std::stoull(line.substr(line.rfind(',') + 1));
    };
    for (const auto* log : {&folders.log, &documents.log, &loader.log}) {
        for (const std::string& line : log->calls()) {
            ended.insert(lastId(line));
            EXPECT_FALSE(vt::testing::TemporaryIdCheck::findIn(line).has_value()) << line;
        }
    }
    for (const auto& call : items.calls()) {
        ended.insert(call.requestId);
    }
    for (const std::string& line : transfers.log.calls()) {
        ended.insert(std::stoull(line.substr(line.find('(') + 1)));
    }
    EXPECT_EQ(ended.size(), issued.size());
    EXPECT_EQ(std::set<std::uint64_t>(ended.begin(), ended.end()), issued);
}

TEST(OperationFlusherThread, HandsBatchesToItsSchedulerInOrder) {
    FakeAPIService api;
    RecordingAPIEvents raw;
    NIMB::OperationHandler handler;
    {
        VTN::OperationFlusherThread flusher(&handler);
        std::deque<Operation*> batch;
        for (std::uint64_t id = 1; id <= 3; ++id) {
            auto* operation = new NIMB::APIOperation(id, kQueueUser, &api, &raw);
            operation->setupSOAP("<b/>", "act");
            batch.push_back(operation);
        }
        flusher.addOperations(batch);
        flusher.addOperations({});
    }  // the worker stops and is joined here
    handler.waitForOperationsToFinish();
    auto calls = api.log.calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"soap(42,\"<b/>\",\"act\",cb,1)",
                                               "soap(42,\"<b/>\",\"act\",cb,2)",
                                               "soap(42,\"<b/>\",\"act\",cb,3)"}));
}

// A creation built before log-in, in the home folder still known by its temporary id, reaches
// the service once the log-in has supplied the user and the home folder's server id.
class QueuedOperationsServiceTest : public StorageServiceTest {};

TEST_F(QueuedOperationsServiceTest, AHeldCreationGoesOutWithServerIdsAfterLogIn) {
    NIMB::FolderServiceNetwork folders;
    RecordingItemEvents events;
    StubQueuedOperationsHost host;
    NIMB::OperationHandler handler;
    VTN::QueuedOperationsManager queue(&host, &handler);
    auto home = std::make_shared<VTN::ContainerInternal>(nullptr);
    home->type(VTN::ItemType::Container);
    home->id(VTN::ItemInternal::nextId());
    const std::uint64_t temporaryHome = home->id();
    host.cache.cacheContainerPtr(home);

    auto* creation = new NIMB::FolderOperation(NIMB::OperationHandler::createId(), &folders,
                                               &events);
    creation->setupCreate(0, temporaryHome, "Drafts");
    queue.push(creation);
    queue.flushQueuedOperations();
    EXPECT_EQ(queue.size(), 1u);

    // What the log-in answer does.
    signIn();
    host.user = userId();
    host.cache.updateContainerId(temporaryHome, homeId());
    queue.updateOperationIds(temporaryHome, homeId(), userId());
    queue.flushQueuedOperations();
    handler.waitForOperationsToFinish();

    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(events.only().name, "onFolderAdded");
    ASSERT_EQ(model().children(homeId()).size(), 1u);
    EXPECT_EQ(model().children(homeId())[0].name, "Drafts");
}

}  // namespace
