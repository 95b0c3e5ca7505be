/*
 * Checks that the file cache builds download and upload operations with the right codes, callbacks
 * and document fields, and sends them to the document service. Four operations are built and
 * compared first; two are then sent, and the fake service's log shows what arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "internal/cache/FileCache.h"
#include "operations/FileOperation.h"
#include "operations/OperationHandler.h"
#include "records/OperationCode.h"
#include "support/FakeStorageServices.h"
#include "support/TransferRecorder.h"

namespace {

using NIMB::FileOperation;

class FileCacheTest : public ::testing::Test {
protected:
    void SetUp() override { files.setDocumentService(&documents); }

    // Declared before the cache, which is given this object's address in SetUp: members are
    // destroyed in reverse order, so the service outlives the cache.
    FakeDocumentService documents;
    TransferRecorder transfers;
    VTN::FileCache files;
};

TEST_F(FileCacheTest, EachTransferKindIsBuiltAndSentUnderItsOwnId) {
    NIMB::Document record("photo.jpg");
    record.id = 30;
    record.folderId = 20;
    record.ownerId = 42;
    record.length = 5;
    unsigned char bytes[5] = {1, 2, 3, 4, 5};

    std::unique_ptr<FileOperation> toFile(
        files.createDownloadOperation(record, 999, "/tmp/target/", &transfers));
    std::unique_ptr<FileOperation> toMemory(files.createDownloadOperation(record, 999, &transfers));
    std::unique_ptr<FileOperation> fromMemory(
        files.createUploadOperation(record, bytes, &transfers));
    std::unique_ptr<FileOperation> fromFile(
        files.createUploadOperation(20, 31, 42, "notes.txt", "/tmp/source/", 7, &transfers));

    // Ids must rise strictly in the order of creation, across downloads and uploads alike.
    EXPECT_LT(toFile->id(), toMemory->id());
    EXPECT_LT(toMemory->id(), fromMemory->id());
    EXPECT_LT(fromMemory->id(), fromFile->id());
    EXPECT_EQ(toFile->persistenceOperation(), NIMB::OperationCode::Download);
    EXPECT_EQ(toMemory->persistenceOperation(), NIMB::OperationCode::Download);
    EXPECT_EQ(fromMemory->persistenceOperation(), NIMB::OperationCode::Upload);
    EXPECT_EQ(fromFile->persistenceOperation(), NIMB::OperationCode::Upload);
    // The download's record is a copy: the caller's keeps its empty local path.
    EXPECT_EQ(toFile->document().localPath, "/tmp/target/");
    EXPECT_EQ(record.localPath, "");
    EXPECT_EQ(toFile->downloadCallback(), &transfers);
    EXPECT_EQ(fromMemory->uploadCallback(), &transfers);

    const NIMB::Document built = fromFile->document();
    EXPECT_EQ(built.name, "notes.txt");
    EXPECT_EQ(built.lowerName, "notes.txt");
    EXPECT_EQ(built.itemType, NIMB::ItemType::Document);
    EXPECT_EQ(built.id, 31u);
    EXPECT_EQ(built.folderId, 20u);
    EXPECT_EQ(built.ownerId, 42u);
    EXPECT_EQ(built.streamId, 7u);
    // This overload takes no length, so the record keeps 0, which also shows as "(0)" in the
    // logged upload.
    EXPECT_EQ(built.length, 0u);
    EXPECT_EQ(built.localPath, "/tmp/source/");

    // release() gives up ownership with the call, so the test must not touch toFile or fromFile
    // afterwards. The two memory operations are never sent and are deleted by their unique_ptrs.
    files.sendFileOperation(toFile.release());
    files.sendFileOperation(fromFile.release());
    // The log is read only after the handler has finished, otherwise a call could still be
    // missing.
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
    auto calls = documents.log.calls();
    // The two operations may reach the service in either order; sorting puts "downloadFile" before
    // "uploadFile".
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls[0].rfind("downloadFile(42,\"doc 30 in 20 by 42: photo.jpg (5)\",\"/tmp/target/\"", 0), 0u)
        << calls[0];
    EXPECT_EQ(calls[1].rfind("uploadFile(42,\"doc 31 in 20 by 42: notes.txt (0)\",\"/tmp/source/\"", 0), 0u)
        << calls[1];
}

}  // namespace
