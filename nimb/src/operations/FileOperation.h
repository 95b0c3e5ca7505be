#pragma once

#include <cstdint>
#include <string>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "records/Document.h"
#include "services/DocumentService.h"
#include "services/ItemEventProtocol.h"
#include "Network/TransferDownloadEventProtocol.h"
#include "Network/TransferUploadEventProtocol.h"

namespace NIMB {

// A queued change, stream listing or transfer of a document. The setups store the document
// (the base's record, which the scheduler and the queue of operations waiting for server ids
// read), the callback of the request and, for a transfer, the local directory (the base's path)
// or the memory buffer; `execute` makes exactly that one call. Which setup was called decides
// whether a transfer goes through a file or through memory: an empty directory is the working
// folder, never memory. Nothing given is owned: not the service,
// not the callbacks, not the buffer of a memory upload.
//
// The metadata save runs under code 52, although its error report and the caller's pending
// change name it 13.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class FileOperation : public Operation {
public:
    FileOperation(std::uint64_t id, DocumentService* service);
    ~FileOperation() override;

    void setService(DocumentService* service);

    void setupCreate(Document document, ItemEventProtocol* callback);
    void setupMove(std::uint64_t ownerId, std::uint64_t sourceFolderId, std::string sourceName,
                   std::uint64_t targetFolderId, std::string targetName,
                   ItemEventProtocol* callback);
    void setupRemove(std::uint64_t ownerId, std::uint64_t folderId, std::uint64_t documentId,
                     ItemEventProtocol* callback);
    void setupRename(std::uint64_t ownerId, std::uint64_t folderId, std::uint64_t documentId,
                     std::string newName, ItemEventProtocol* callback);
    // From the file `directory` + the document's name.
    void setupUpload(Document document, std::string directory,
                     TransferUploadEventProtocol* callback);
    // The document's length in bytes from `data`, which must live until the upload has ended.
    void setupUpload(Document document, unsigned char* data,
                     TransferUploadEventProtocol* callback);
    // Into the file `directory` + the document's name.
    void setupDownload(Document document, std::string directory,
                       TransferDownloadEventProtocol* callback);
    // Into memory, handed to the callback on completion; at most `sizeLimit` bytes (0: no
    // bound of the caller's).
    void setupDownload(Document document, TransferDownloadEventProtocol* callback,
                       std::uint64_t sizeLimit = 0);
    void setupGetStreams(std::uint64_t ownerId, std::uint64_t folderId, std::uint64_t documentId,
                         ItemEventProtocol* callback);
    void setupSaveMetaData(Document document, ItemEventProtocol* callback);

    // The callbacks the setups stored; null where the setup stored none.
    ItemEventProtocol* itemCallback() const { return itemCallback_; }
    TransferUploadEventProtocol* uploadCallback() const { return uploadCallback_; }
    TransferDownloadEventProtocol* downloadCallback() const { return downloadCallback_; }
    // The folder a move takes the document from; 0 for every other setup.
    std::uint64_t sourceFolderId() const { return sourceFolderId_; }
    void sourceFolderId(std::uint64_t folderId) { sourceFolderId_ = folderId; }

    RequestFootprint footprint() const override;
    void rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) override;

private:
    // Makes the call the operation code names; false when the code names none.
    bool callService() override;
    // Whether the callback its request reports to (any callback, for a code without a
    // request) was given. The callbacks come with the setups.
    bool hasCallback() const override;
    // The session applies the answer before a later operation on the document may go: a
    // transfer's too, whose completion re-keys a new document or is reported with the
    // document as the cache holds it.
    bool settlesBeforeReport() const override { return true; }
    std::optional<OperationRefusal> unready() const override;
    void refuse(const OperationRefusal& refusal) override;
    // Transfers hear the transfer texts, every other request the item texts.
    OperationRefusal unsentRefusal(const UnsentFailure& failure) const override;

    ItemEventProtocol* itemCallback_ = nullptr;
    TransferDownloadEventProtocol* downloadCallback_ = nullptr;
    TransferUploadEventProtocol* uploadCallback_ = nullptr;
    DocumentService* service_;
    unsigned char* data_ = nullptr;  // of a memory upload
    std::uint64_t sizeLimit_ = 0;    // of a memory download
    bool throughFile_ = false;       // a transfer set up with a directory
    std::string targetName_;         // of a move
    // Of a move; the document record has no field for it.
    std::uint64_t sourceFolderId_ = 0;
};

}  // namespace NIMB
