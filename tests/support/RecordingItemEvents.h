/*
 * Declares an item listener that keeps its calls as a flat list, so a test can compare names and
 * arguments after the fact. One Call type serves every callback: `name` says which fields mean
 * something, and the others stay at their defaults. Callbacks add entries through record() and the
 * readers return copies, so a test may read while callbacks still arrive. The list is not cleared,
 * so only() suits a recorder that has seen a single call.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/ItemEventProtocol.h"

// An item callback that records every call it receives, in order, with its arguments.
//
// Thread safety: safe for concurrent use; `callsMutex_` guards the record.
class RecordingItemEvents : public NIMB::ItemEventProtocol {
public:
    // One call; the fields its operation does not carry keep their defaults.
    struct Call {
        std::string name;  // the operation, e.g. "onFolderAdded"
        std::uint64_t requestId = 0;
        // 0 also when the callback has no state, as with onDocumentMoved.
        std::uint32_t state = 0;
        // Set by onFolderAdded and onDocumentSessionLoaded; loaded folders are in `folders`
        // instead.
        std::uint64_t folderId = 0;
        std::uint64_t documentId = 0;
        std::int32_t itemType = 0;
        // Taken from persistenceOperation of the two error callbacks.
        std::uint32_t operation = 0;
        std::uint32_t code = 0;
        std::string reason;
        // The error text, or the session id after onDocumentSessionLoaded.
        std::string message;
        std::vector<NIMB::Folder> folders;
        // Holds a single entry after onDocumentAdded or onMetadataAdded, and the whole list after
        // a load.
        std::vector<NIMB::Document> documents;
        std::vector<NIMB::DocumentStream> streams;
        std::vector<NIMB::Tag> tags;
        // The paging fields are filled by onDocumentsLoaded, onFolderDocumentsLoaded and
        // onKeyValuesLoaded.
        std::uint64_t total = 0;
        std::uint64_t startIndex = 0;
        std::uint64_t itemsPerPage = 0;
        // Filled by onLoadError alone.
        NIMB::ItemFilter filter;
    };

    // A copy taken under the lock; calls that arrive later do not show up in it.
    std::vector<Call> calls() const;
    // The only call; fails the current test (and returns a default call) when there is not
    // exactly one.
    Call only() const;

    void onDocumentAdded(std::uint64_t requestId, std::uint32_t state,
                         NIMB::Document& document) override;
    void onMetadataAdded(std::uint64_t requestId, std::uint32_t state,
                         NIMB::Document& document) override;
    void onDocumentMoved(std::uint64_t requestId) override;
    void onDocumentCopied(std::uint64_t requestId) override;
    void onDocumentRemoved(std::uint64_t requestId, std::uint32_t state) override;
    void onDocumentRenamed(std::uint64_t requestId, std::uint32_t state) override;
    void onDocumentsLoaded(std::uint64_t requestId, std::vector<NIMB::Document> documents,
                           std::uint64_t total, std::uint64_t startIndex,
                           std::uint64_t itemsPerPage) override;
    void onStreamsLoaded(std::uint64_t requestId,
                         std::vector<NIMB::DocumentStream> streams) override;
    void onDocumentSessionLoaded(std::uint64_t requestId, std::uint64_t folderId,
                                 std::uint64_t documentId, std::string sessionId) override;
    void onFolderAdded(std::uint64_t requestId, std::uint32_t state,
                       std::uint64_t folderId) override;
    void onFolderMoved(std::uint64_t requestId, std::uint32_t state) override;
    void onFolderRemoved(std::uint64_t requestId, std::uint32_t state) override;
    void onFolderRenamed(std::uint64_t requestId, std::uint32_t state) override;
    void onFolderRestored(std::uint64_t requestId, std::uint32_t state) override;
    void onFoldersLoaded(std::uint64_t requestId, std::vector<NIMB::Folder> folders) override;
    void onFolderDocumentsLoaded(std::uint64_t requestId, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t total,
                                 std::uint64_t startIndex, std::uint64_t itemsPerPage) override;
    void onFolderWithPathLoaded(std::uint64_t requestId,
                                std::vector<NIMB::Folder> folders) override;
    void onKeyValuesLoaded(std::uint64_t requestId, std::vector<NIMB::Tag> tags,
                           std::uint64_t total, std::uint64_t startIndex,
                           std::uint64_t itemsPerPage) override;
    void onItemError(std::uint64_t requestId, std::int32_t itemType,
                     std::uint32_t persistenceOperation, std::uint32_t state, std::uint32_t code,
                     std::string reason, std::string message) override;
    void onLoadError(std::uint64_t requestId, NIMB::ItemFilter filter,
                     std::uint32_t persistenceOperation, std::uint32_t code, std::string reason,
                     std::string message) override;

private:
    // Locks callsMutex_ itself, so it must not be called with that mutex held.
    void record(Call call);

    // Mutable so that the const readers can lock it.
    mutable std::mutex callsMutex_;  // guards calls_
    std::vector<Call> calls_;
};
