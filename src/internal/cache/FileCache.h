#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"

namespace NIMB {
class DocumentService;
class FileOperation;
class Operation;
class TransferDownloadEventProtocol;
class TransferUploadEventProtocol;
}  // namespace NIMB

namespace VTN {

// Builds the operations that move content (uploads from a file or from memory, downloads to
// a file or into memory), each bound to the session's document service under a fresh
// operation id, and queues such an operation on "Requests". It caches nothing.
//
// The document service is set once, before the factory is shared; after that it is safe for
// concurrent use.
class FileCache {
public:
    // Not owned.
    void setDocumentService(NIMB::DocumentService* service);

    // Each returns a new operation that the caller owns until it is sent or held. The number
    // after the record is not used.
    NIMB::FileOperation* createDownloadOperation(NIMB::Document document, std::uint64_t unused,
                                                 const std::string& localPath,
                                                 NIMB::TransferDownloadEventProtocol* delegate);
    // Into memory, at most `sizeLimit` bytes (0: no bound of the caller's).
    NIMB::FileOperation* createDownloadOperation(NIMB::Document document, std::uint64_t unused,
                                                 NIMB::TransferDownloadEventProtocol* delegate,
                                                 std::uint64_t sizeLimit = 0);
    NIMB::FileOperation* createUploadOperation(NIMB::Document document, unsigned char* data,
                                               NIMB::TransferUploadEventProtocol* delegate);
    // Stream 0 is the document's own content; any other names the stream it is stored as.
    NIMB::FileOperation* createUploadOperation(std::uint64_t parentId, std::uint64_t documentId,
                                               std::uint64_t ownerId, const std::string& name,
                                               const std::string& localPath,
                                               std::uint64_t streamId,
                                               NIMB::TransferUploadEventProtocol* delegate);
    // The scheduler takes ownership.
    void sendFileOperation(NIMB::Operation* operation);

private:
    NIMB::DocumentService* documentService_ = nullptr;
};

}  // namespace VTN
