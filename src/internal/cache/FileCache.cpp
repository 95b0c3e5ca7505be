/*
 * Makes file operations for uploads and downloads and hands operations to the "Requests" handler.
 * Each create method follows the same path: a new operation with a fresh id and the stored
 * document service, then a setup call that gives it the record, the place of the content and the
 * delegate. Creating does not queue anything; that takes a separate call to sendFileOperation.
 */
#include "internal/cache/FileCache.h"

#include <utility>

#include "operations/FileOperation.h"
#include "operations/OperationHandler.h"
#include "records/ItemType.h"

namespace VTN {

// Each create method reads this pointer when it runs, so an operation created before the call was
// built with the earlier value, null at first.
void FileCache::setDocumentService(NIMB::DocumentService* service) { documentService_ = service; }

NIMB::FileOperation* FileCache::createDownloadOperation(
    NIMB::Document document, std::uint64_t, const std::string& localPath,
    NIMB::TransferDownloadEventProtocol* delegate) {
    auto* operation =
        new NIMB::FileOperation(NIMB::OperationHandler::createId(), documentService_);
    // The path goes into the record as well as to the setup call, replacing whatever local path
    // the caller's record carried.
    document.localPath = localPath;
    operation->setupDownload(std::move(document), localPath, delegate);
    return operation;
}

NIMB::FileOperation* FileCache::createDownloadOperation(
    NIMB::Document document, std::uint64_t, NIMB::TransferDownloadEventProtocol* delegate,
    std::uint64_t sizeLimit) {
    auto* operation =
        new NIMB::FileOperation(NIMB::OperationHandler::createId(), documentService_);
    operation->setupDownload(std::move(document), delegate, sizeLimit);
    return operation;
}

NIMB::FileOperation* FileCache::createUploadOperation(
    NIMB::Document document, unsigned char* data, NIMB::TransferUploadEventProtocol* delegate) {
    auto* operation =
        new NIMB::FileOperation(NIMB::OperationHandler::createId(), documentService_);
    // The buffer is passed on as a bare pointer with no length beside it.
    operation->setupUpload(std::move(document), data, delegate);
    return operation;
}

NIMB::FileOperation* FileCache::createUploadOperation(
    std::uint64_t parentId, std::uint64_t documentId, std::uint64_t ownerId,
    const std::string& name, const std::string& localPath, std::uint64_t streamId,
    NIMB::TransferUploadEventProtocol* delegate) {
    // Builds the record from its parts, for callers that have none; fields not set here keep what
    // the constructor gives them.
    NIMB::Document document(name);
    document.itemType = NIMB::ItemType::Document;
    document.id = documentId;
    document.folderId = parentId;
    document.ownerId = ownerId;
    document.streamId = streamId;
    document.localPath = localPath;
    auto* operation =
        new NIMB::FileOperation(NIMB::OperationHandler::createId(), documentService_);
    operation->setupUpload(std::move(document), localPath, delegate);
    return operation;
}

void FileCache::sendFileOperation(NIMB::Operation* operation) {
    NIMB::OperationHandler::getHandler("Requests")->queueOperation(operation);
}

}  // namespace VTN
