#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Network/EventProtocol.h"
#include "records/Document.h"
#include "records/DocumentStream.h"
#include "records/Folder.h"
#include "records/ItemFilter.h"
#include "records/Tag.h"

namespace NIMB {

// Callback of the folder, document and listing requests. Every request that is sent ends in
// exactly one of these calls, on the thread that ran the request; no lock is held around it.
// `state` is the persistence state, which the storage requests pass as 3 on success and on
// failure alike.
class ItemEventProtocol : public EventProtocol {
public:
    ~ItemEventProtocol() override = default;

    virtual void onDocumentAdded(std::uint64_t requestId, std::uint32_t state,
                                 Document& document) = 0;
    virtual void onMetadataAdded(std::uint64_t requestId, std::uint32_t state,
                                 Document& document) = 0;
    virtual void onDocumentMoved(std::uint64_t requestId) = 0;
    // Copies need no follow-up by default.
    virtual void onDocumentCopied(std::uint64_t requestId) { (void)requestId; }
    virtual void onDocumentRemoved(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onDocumentRenamed(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onDocumentsLoaded(std::uint64_t requestId, std::vector<Document> documents,
                                   std::uint64_t total, std::uint64_t startIndex,
                                   std::uint64_t itemsPerPage) = 0;
    virtual void onStreamsLoaded(std::uint64_t requestId,
                                 std::vector<DocumentStream> streams) = 0;
    virtual void onDocumentSessionLoaded(std::uint64_t requestId, std::uint64_t folderId,
                                         std::uint64_t documentId, std::string sessionId) = 0;
    virtual void onFolderAdded(std::uint64_t requestId, std::uint32_t state,
                               std::uint64_t folderId) = 0;
    virtual void onFolderMoved(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onFolderRemoved(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onFolderRenamed(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onFolderRestored(std::uint64_t requestId, std::uint32_t state) = 0;
    virtual void onFoldersLoaded(std::uint64_t requestId, std::vector<Folder> folders) = 0;
    virtual void onFolderDocumentsLoaded(std::uint64_t requestId, std::vector<Folder> folders,
                                         std::vector<Document> documents, std::uint64_t total,
                                         std::uint64_t startIndex,
                                         std::uint64_t itemsPerPage) = 0;
    virtual void onFolderWithPathLoaded(std::uint64_t requestId,
                                        std::vector<Folder> folders) = 0;
    virtual void onKeyValuesLoaded(std::uint64_t requestId, std::vector<Tag> tags,
                                   std::uint64_t total, std::uint64_t startIndex,
                                   std::uint64_t itemsPerPage) = 0;
    virtual void onItemError(std::uint64_t requestId, std::int32_t itemType,
                             std::uint32_t persistenceOperation, std::uint32_t state,
                             std::uint32_t code, std::string reason, std::string message) = 0;
    // Loaders hand back the filter of the failed load and pass 10 as the operation code.
    virtual void onLoadError(std::uint64_t requestId, ItemFilter filter,
                             std::uint32_t persistenceOperation, std::uint32_t code,
                             std::string reason, std::string message) = 0;
};

}  // namespace NIMB
