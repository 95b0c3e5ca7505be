#pragma once

#include <cstdint>
#include <string>

#include "Network/EventProtocol.h"
#include "records/ItemFilter.h"
#include "records/KeyValues.h"
#include "services/DocumentService.h"
#include "services/ItemEventProtocol.h"

namespace NIMB {

// The document requests over the network.
//
// Thread safety: stateless; safe for concurrent use.
class DocumentServiceNetwork : public DocumentService {
public:
    ~DocumentServiceNetwork() override = default;

    // --- document requests (DocumentServiceNetworkRequests.cpp) ---------------------------
    // Every request is one SOAP exchange whose reply ends in exactly one report: the success
    // call, or onItemError with the item type and operation code of the request, state 3 and
    // the fault's code, description and detail. A transport failure gives code 0 and empty
    // texts, an error page the HTTP status, a reply that cannot be read the status and the
    // reader's complaint; a create or metadata reply without an entry gives code 0 and
    // "Could not parse xml response" twice. Quirks kept for the internal layer: move and
    // copy errors carry item type 8 (folder), a stream-listing error operation code 0.

    // Documents are listed by the folder-and-document loader: both report onLoadError
    // (operation 10) without sending anything, except a load whose filter carries a URL,
    // which asks for the document session at that address (getObjectSessionURL).
    void load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    void search(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;
    void getStreams(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                    ItemEventProtocol* delegate, std::uint64_t requestId) override;

    // --- transfers (DocumentServiceNetworkTransfers.cpp) ------------------------------------
    // Each fills a job and runs it through the transfer engine on this thread.
    bool download(std::uint64_t userId, Document document, const std::string& directory,
                  const std::string& name, const std::uint64_t& length,
                  TransferDownloadEventProtocol* receiver, std::uint64_t requestId) override;
    bool downloadByName(std::uint64_t userId, Document document, const std::string& directory,
                        const std::string& name, TransferDownloadEventProtocol* receiver,
                        std::uint64_t requestId) override;
    bool upload(std::uint64_t userId, Document document, const std::string& directory,
                const std::string& name, std::uint64_t length, TransferUploadEventProtocol* receiver,
                std::uint64_t requestId) override;
    bool upload(std::uint64_t userId, unsigned char* buffer, Document document,
                TransferUploadEventProtocol* receiver, std::uint64_t requestId) override;
    bool download(std::uint64_t userId, Document document, unsigned char* buffer,
                  const std::string& name, const std::uint64_t& length,
                  TransferDownloadEventProtocol* receiver, std::uint64_t requestId) override;
    bool download(std::uint64_t userId, Document document, const std::string& name,
                  const std::uint64_t& length, TransferDownloadEventProtocol* receiver,
                  std::uint64_t requestId, std::uint64_t sizeLimit = 0) override;
    bool upload(std::uint64_t userId, Document document, unsigned char* buffer,
                const std::string& name, const std::uint64_t& length,
                TransferUploadEventProtocol* receiver, std::uint64_t requestId) override;

    // --- document requests, continued (DocumentServiceNetworkRequests.cpp) ----------------
    void remove(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                ItemEventProtocol* delegate, std::uint64_t requestId) override;
    void rename(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                std::string newName, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;
    void move(std::uint64_t userId, std::uint64_t sourceFolderId,
              const std::string& sourceDocument, std::uint64_t targetFolderId,
              const std::string& targetDocument, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    void saveMetaData(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                      std::string name, std::uint64_t length, std::string contentType,
                      KeyValueMap metadata, ItemEventProtocol* delegate,
                      std::uint64_t requestId) override;
    void create(std::uint64_t userId, std::uint64_t folderId, std::string name,
                KeyValueMap metadata, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;
    void copy(std::uint64_t userId, std::uint64_t sourceFolderId,
              const std::string& sourceDocument, std::uint64_t targetFolderId,
              const std::string& targetDocument, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    virtual void copyCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);

    // GET of `path` (a "/v1/documents/<folder>/<document>/session" address):
    // onDocumentSessionLoaded with the ids and the session id of the reply. Any failure, a reply without a session id
    // included, reports onLoadError (operation 10) with a filter that carries `path`.
    void getObjectSessionURL(std::uint64_t userId, const std::string& path,
                             ItemEventProtocol* delegate, std::uint64_t requestId);

    // Reply handlers, bound to the request id (and the session path).
    void createCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void saveMetaDataCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
    void renameCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void removeCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void moveCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                      EventProtocol* delegate);
    void getStreamsCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
    // A document-page handler that no request of this class binds: onDocumentsLoaded with the
    // entries and the OpenSearch totals.
    void getDocumentsCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
    void getObjectSessionCallback(std::uint64_t requestId, std::string path, bool ok,
                                  std::string body, unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
