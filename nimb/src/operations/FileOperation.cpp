/*
 * Carries one document request, from its setup to the matching document service call or to a
 * refusal. Each setup method records the operation code, the document fields that request needs
 * and one of three callbacks: item, upload or download. The code then decides which service call
 * is made, which callback must exist and which texts a refusal uses. The footprint tells the
 * scheduler which item and folders the request touches, and ids can be rewritten while it waits,
 * so callService reads the fields only when it runs.
 */
#include "operations/FileOperation.h"

#include <utility>

#include "records/ItemType.h"

namespace NIMB {

FileOperation::FileOperation(std::uint64_t id, DocumentService* service)
    : Operation(id), service_(service) {
    type_ = OperationKind::File;
}

FileOperation::~FileOperation() = default;

void FileOperation::setService(DocumentService* service) { service_ = service; }

void FileOperation::setupCreate(Document document, ItemEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Create;
    document_.write() = std::move(document);
    itemCallback_ = callback;
}

// The document is identified by name and source folder, not by id. Moving "a.txt" from folder 5 to
// folder 9 stores 5 in sourceFolderId_ and 9 as the record's folder, and callService passes them
// in that order.
void FileOperation::setupMove(std::uint64_t ownerId, std::uint64_t sourceFolderId,
                              std::string sourceName, std::uint64_t targetFolderId,
                              std::string targetName, ItemEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Move;
    Document& document = document_.write();
    document.ownerId = ownerId;
    sourceFolderId_ = sourceFolderId;
    document.name = std::move(sourceName);
    // The scheduler compares the target folder: a move waits for what runs there.
    document.folderId = targetFolderId;
    targetName_ = std::move(targetName);
    itemCallback_ = callback;
}

void FileOperation::setupRemove(std::uint64_t ownerId, std::uint64_t folderId,
                                std::uint64_t documentId, ItemEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Remove;
    Document& document = document_.write();
    document.ownerId = ownerId;
    document.folderId = folderId;
    document.id = documentId;
    itemCallback_ = callback;
}

// The record's name holds the new name, so the footprint also carries the new one; the document
// itself is found by its id.
void FileOperation::setupRename(std::uint64_t ownerId, std::uint64_t folderId,
                                std::uint64_t documentId, std::string newName,
                                ItemEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Rename;
    Document& document = document_.write();
    document.ownerId = ownerId;
    document.folderId = folderId;
    document.id = documentId;
    document.name = std::move(newName);
    itemCallback_ = callback;
}

// Uploads from a file. throughFile_ selects this route in callService, and the buffer pointer is
// cleared so that nothing from an in-memory setup stays behind.
void FileOperation::setupUpload(Document document, std::string directory,
                                TransferUploadEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Upload;
    document_.write() = std::move(document);
    path_ = std::move(directory);
    throughFile_ = true;
    data_ = nullptr;
    uploadCallback_ = callback;
}

// Uploads from memory. Only the pointer is kept, not a copy of the bytes, so the caller's buffer
// must stay valid at least until the operation has run; its size is the document's length.
void FileOperation::setupUpload(Document document, unsigned char* data,
                                TransferUploadEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Upload;
    document_.write() = std::move(document);
    path_.clear();
    throughFile_ = false;
    data_ = data;
    uploadCallback_ = callback;
}

void FileOperation::setupDownload(Document document, std::string directory,
                                  TransferDownloadEventProtocol* callback) {
    persistenceOperation_ = OperationCode::Download;
    document_.write() = std::move(document);
    path_ = std::move(directory);
    throughFile_ = true;
    downloadCallback_ = callback;
}

// Downloads without a directory. The size limit is handed to the service with the call and is not
// checked here; the file route takes none.
void FileOperation::setupDownload(Document document, TransferDownloadEventProtocol* callback,
                                  std::uint64_t sizeLimit) {
    persistenceOperation_ = OperationCode::Download;
    document_.write() = std::move(document);
    path_.clear();
    throughFile_ = false;
    sizeLimit_ = sizeLimit;
    downloadCallback_ = callback;
}

void FileOperation::setupGetStreams(std::uint64_t ownerId, std::uint64_t folderId,
                                    std::uint64_t documentId, ItemEventProtocol* callback) {
    persistenceOperation_ = OperationCode::GetDocumentStreams;
    Document& document = document_.write();
    document.ownerId = ownerId;
    document.folderId = folderId;
    document.id = documentId;
    itemCallback_ = callback;
}

void FileOperation::setupSaveMetaData(Document document, ItemEventProtocol* callback) {
    persistenceOperation_ = OperationCode::SaveDocumentMetaData;
    document_.write() = std::move(document);
    itemCallback_ = callback;
}

// Checked apart from the callback: a missing service stops every request, a missing buffer only an
// in-memory upload. With a null buffer, a length of 0 passes and a length of 10 is refused.
std::optional<OperationRefusal> FileOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("its document service", persistenceOperation_);
    }
    // An empty buffer needs no data; any other length would be read from a null pointer.
    if (persistenceOperation_ == OperationCode::Upload && !throughFile_ && data_ == nullptr &&
        document_.read().length != 0) {
        return OperationRefusal::missing("the data to upload", persistenceOperation_);
    }
    return std::nullopt;
}

// Uploads and downloads have their own status, reason and message for a request that was not sent;
// the other codes use the item texts.
OperationRefusal FileOperation::unsentRefusal(const UnsentFailure& failure) const {
    if (isTransferCode(persistenceOperation_)) {
        return {failure.transferStatus, failure.transferReason, failure.transferMessage};
    }
    return {failure.status, failure.reason, failure.itemMessage};
}

bool FileOperation::callService() {
    // A reference, not a copy, so the service gets the fields of the operation's own record.
    const Document& d = document_.read();
    const std::uint64_t owner = d.ownerId;
    switch (persistenceOperation_) {
    case OperationCode::Create:
        service_->create(owner, d.folderId, d.name, d.keyValues(), itemCallback_, id_);
        return true;
    case OperationCode::Move:
        // Here the record's folder is the target and its name is the source name, unlike in the
        // other calls.
        service_->move(owner, sourceFolderId_, d.name, d.folderId, targetName_, itemCallback_,
                       id_);
        return true;
    case OperationCode::Remove:
        service_->remove(owner, d.folderId, d.id, itemCallback_, id_);
        return true;
    case OperationCode::Rename:
        service_->rename(owner, d.folderId, d.id, d.name, itemCallback_, id_);
        return true;
    case OperationCode::Upload:
        // The file route passes directory, name and length separately; the memory route passes the
        // buffer, and the length travels inside the document.
        if (throughFile_) {
            service_->upload(owner, d, path_, d.name, d.length, uploadCallback_, id_);
        } else {
            service_->upload(owner, data_, d, uploadCallback_, id_);
        }
        return true;
    case OperationCode::Download:
        // The length is passed by reference: the operation's own record, not a copy.
        if (throughFile_ && d.id == 0) {
            // A document without an id is found by its name in its folder.
            service_->downloadByName(owner, d, path_, d.name, downloadCallback_, id_);
        } else if (throughFile_) {
            service_->download(owner, d, path_, d.name, d.length, downloadCallback_, id_);
        } else {
            // Reached for every download without a directory, even when the document id is 0: the
            // lookup by name exists only on the file route.
            service_->download(owner, d, d.name, d.length, downloadCallback_, id_,
                               sizeLimit_);
        }
        return true;
    case OperationCode::GetDocumentStreams:
        service_->getStreams(owner, d.folderId, d.id, itemCallback_, id_);
        return true;
    case OperationCode::SaveDocumentMetaData:
        service_->saveMetaData(owner, d.folderId, d.id, d.name, d.length, d.mimeType,
                               d.keyValues(), itemCallback_, id_);
        return true;
    // No setup method has chosen a request this switch knows, so no call is made.
    default:
        return false;
    }
}

// A transfer needs the callback of its own kind, since its result goes nowhere else. For other
// codes any of the three will do, because refuse falls back from the item callback to the upload
// and then the download one.
bool FileOperation::hasCallback() const {
    switch (persistenceOperation_) {
    case OperationCode::Upload:
        return uploadCallback_ != nullptr;
    case OperationCode::Download:
        return downloadCallback_ != nullptr;
    default:
        return itemCallback_ != nullptr || uploadCallback_ != nullptr ||
               downloadCallback_ != nullptr;
    }
}

// Expects hasCallback to have returned true: the last branch uses the download callback without
// testing it.
void FileOperation::refuse(const OperationRefusal& refusal) {
    // Each request fails through the report its own service would make.
    if (persistenceOperation_ == OperationCode::Upload) {
        uploadCallback_->onUploadFailed(document_.write(), id_, refusal.code, refusal.reason,
                                        refusal.message);
    } else if (persistenceOperation_ == OperationCode::Download) {
        downloadCallback_->onDownloadFailed(document_.write(), id_, refusal.code, refusal.reason,
                                            refusal.message);
    } else if (itemCallback_ != nullptr) {
        // The item report carries the item type and the operation code, because this callback
        // serves several kinds of request.
        itemCallback_->onItemError(id_, ItemType::Document,
                                   static_cast<std::uint32_t>(persistenceOperation_),
                                   kReportedState, refusal.code, refusal.reason, refusal.message);
    } else if (uploadCallback_ != nullptr) {
        uploadCallback_->onUploadFailed(document_.write(), id_, refusal.code, refusal.reason,
                                        refusal.message);
    } else {
        downloadCallback_->onDownloadFailed(document_.write(), id_, refusal.code, refusal.reason,
                                            refusal.message);
    }
}

RequestFootprint FileOperation::footprint() const {
    RequestFootprint footprint = Operation::footprint();
    const Document& document = document_.read();
    footprint.item = document.id;
    footprint.container = document.folderId;
    // Only setupMove sets the source folder. For a move from 5 to 9, leaves is 5 and container is
    // 9, so both ends are visible to the scheduler.
    footprint.leaves = sourceFolderId_;
    footprint.name = document.name;
    // An upload without a stream makes its document; one with a stream adds to a known one.
    footprint.makesItsItem = persistenceOperation_ == OperationCode::Create ||
                             (persistenceOperation_ == OperationCode::Upload &&
                              document.streamId == 0);
    // Downloads and stream listings only read; every other code counts as a change.
    footprint.changes = persistenceOperation_ != OperationCode::Download &&
                        persistenceOperation_ != OperationCode::GetDocumentStreams;
    return footprint;
}

void FileOperation::rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) {
    Operation::rewriteIds(rewrite, owner);
    // The source folder is kept outside the document record, so it needs its own rewrite. Without
    // it, a move that waited for its source folder's new id would still be sent with the old one.
    sourceFolderId_ = rewrite(sourceFolderId_);
}

}  // namespace NIMB
