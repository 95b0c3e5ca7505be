#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"
#include "records/KeyValues.h"
#include "services/DataService.h"
#include "Network/TransferDownloadEventProtocol.h"
#include "Network/TransferUploadEventProtocol.h"

namespace NIMB {

// The document requests. Implementations hold no state; each call runs on the calling thread
// and returns once its one report has been made.
class DocumentService : public DataService {
public:
    ~DocumentService() override = default;

    // --- document requests -------------------------------------------------------------------
    // Each sends one request and ends in one report to `delegate`: its success call, or
    // onItemError with state 3.

    // onStreamsLoaded.
    virtual void getStreams(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                            ItemEventProtocol* delegate, std::uint64_t requestId) = 0;

    // --- transfers ---------------------------------------------------------------------------
    // Each runs one transfer to its end: progress notices, then one completion or failure
    // notice to the receiver, which must outlive the call. The result means nothing.
    // `directory` and `name` are joined as they are (no separator is added). A name that is
    // empty falls back to the document's name for the "X-File-Name" header only.

    // Into the file `directory` + `name`.
    virtual bool download(std::uint64_t userId, Document document, const std::string& directory,
                          const std::string& name, const std::uint64_t& length,
                          TransferDownloadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // Into the file `directory` + `name`, fetched by name when the document has no id yet.
    virtual bool downloadByName(std::uint64_t userId, Document document, const std::string& directory,
                                const std::string& name, TransferDownloadEventProtocol* receiver,
                                std::uint64_t requestId) = 0;
    // From the file `directory` + `name`.
    virtual bool upload(std::uint64_t userId, Document document, const std::string& directory,
                        const std::string& name, std::uint64_t length,
                        TransferUploadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // The document's length in bytes from `buffer`, which stays the caller's.
    virtual bool upload(std::uint64_t userId, unsigned char* buffer, Document document,
                        TransferUploadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // Into memory. `buffer` is neither written nor freed: the content arrives in a buffer of
    // its own, which passes to the receiver on completion.
    virtual bool download(std::uint64_t userId, Document document, unsigned char* buffer,
                          const std::string& name, const std::uint64_t& length,
                          TransferDownloadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // Into memory. Content longer than `sizeLimit` bytes fails the download as it arrives,
    // before more than that is held (0: only the transport's cap on replies bounds it).
    virtual bool download(std::uint64_t userId, Document document, const std::string& name,
                          const std::uint64_t& length, TransferDownloadEventProtocol* receiver,
                          std::uint64_t requestId, std::uint64_t sizeLimit = 0) = 0;
    // `length` bytes from `buffer`, which stays the caller's.
    virtual bool upload(std::uint64_t userId, Document document, unsigned char* buffer,
                        const std::string& name, const std::uint64_t& length,
                        TransferUploadEventProtocol* receiver, std::uint64_t requestId) = 0;

    // --- document requests, continued (see getStreams) ------------------------------------
    // onDocumentRemoved.
    virtual void remove(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                        ItemEventProtocol* delegate, std::uint64_t requestId) = 0;
    // onDocumentRenamed.
    virtual void rename(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                        std::string newName, ItemEventProtocol* delegate,
                        std::uint64_t requestId) = 0;
    // onDocumentMoved. The document texts name the document in both folders.
    virtual void move(std::uint64_t userId, std::uint64_t sourceFolderId,
                      const std::string& sourceDocument, std::uint64_t targetFolderId,
                      const std::string& targetDocument, ItemEventProtocol* delegate,
                      std::uint64_t requestId) = 0;
    // onMetadataAdded with the document as the service now holds it.
    virtual void saveMetaData(std::uint64_t userId, std::uint64_t folderId,
                              std::uint64_t documentId, std::string name, std::uint64_t length,
                              std::string contentType, KeyValueMap metadata,
                              ItemEventProtocol* delegate, std::uint64_t requestId) = 0;
    // onDocumentAdded with the new document; an existing one of that name is overwritten.
    virtual void create(std::uint64_t userId, std::uint64_t folderId, std::string name,
                        KeyValueMap metadata, ItemEventProtocol* delegate,
                        std::uint64_t requestId) = 0;
    // onDocumentCopied.
    virtual void copy(std::uint64_t userId, std::uint64_t sourceFolderId,
                      const std::string& sourceDocument, std::uint64_t targetFolderId,
                      const std::string& targetDocument, ItemEventProtocol* delegate,
                      std::uint64_t requestId) = 0;
};

}  // namespace NIMB
