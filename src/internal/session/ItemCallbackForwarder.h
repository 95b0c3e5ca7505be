/*
 * Stands between the operations and the hub: one object implements the item, transfer and API
 * callback interfaces and turns each answer into a call of the same name on Target, made through
 * the shared link. Target needs no common base class, but it must accept each of these names with
 * the arguments used here, or the template does not compile. Nothing is stored between answers, so
 * they may come in any order as far as this class is concerned. The link's call reports whether
 * the target was reached, which matters only where a raw buffer changes hands; elsewhere the
 * result is ignored.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/CallbackLink.h"
#include "services/APIEventProtocol.h"
#include "services/ItemEventProtocol.h"
#include "services/TransferEventProtocol.h"

namespace VTN {

// The callback object the hub gives the operations it builds, instead of itself: each answer
// is handed on through the hub's link, so an answer that arrives after the hub ended is
// dropped. The operations keep the forwarder alive (with the link) until they are deleted.
// The transfers it receives answer to the hub's stop, which calls them off at the hub's end.
//
// Safe for concurrent use: it holds only the link, a fixed client id and the stop (which locks
// itself).
template <class Target>
class ItemCallbackForwarder : public NIMB::ItemEventProtocol,
                              public NIMB::TransferEventProtocol,
                              public NIMB::APIEventProtocol {
public:
    // The link must not be null, since the callbacks use it without a check. The stop may be left
    // out, and transferStop() then returns null.
    ItemCallbackForwarder(std::shared_ptr<CallbackLink<Target>> link, std::string clientId,
                          std::shared_ptr<NIMB::TransferStop> transferStop = nullptr)
        : link_(std::move(link)),
          clientId_(std::move(clientId)),
          transferStop_(std::move(transferStop)) {}

    std::string getXClientId() override { return clientId_; }
    std::shared_ptr<NIMB::TransferStop> transferStop() override { return transferStop_; }

    // The lambda captures the arguments by reference, here and in the callbacks below, so it has
    // to run before call returns and must not be kept for later. The document is passed on as the
    // same object, not a copy: what the target changes in it, the operation sees.
    void onDocumentAdded(std::uint64_t id, std::uint32_t state, NIMB::Document& d) override {
        link_->call([&](Target& t) { t.onDocumentAdded(id, state, d); });
    }
    void onMetadataAdded(std::uint64_t id, std::uint32_t state, NIMB::Document& d) override {
        link_->call([&](Target& t) { t.onMetadataAdded(id, state, d); });
    }
    void onDocumentMoved(std::uint64_t id) override {
        link_->call([&](Target& t) { t.onDocumentMoved(id); });
    }
    void onDocumentCopied(std::uint64_t id) override {
        link_->call([&](Target& t) { t.onDocumentCopied(id); });
    }
    void onDocumentRemoved(std::uint64_t id, std::uint32_t state) override {
        link_->call([&](Target& t) { t.onDocumentRemoved(id, state); });
    }
    void onDocumentRenamed(std::uint64_t id, std::uint32_t state) override {
        link_->call([&](Target& t) { t.onDocumentRenamed(id, state); });
    }
    // The list is moved inside the lambda, not before it, so it leaves this parameter only when
    // the target is really called; otherwise it is destroyed here on return. The lambda may
    // therefore run at most once: a second run would hand on a moved-from list.
    void onDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Document> documents,
                           std::uint64_t total, std::uint64_t start,
                           std::uint64_t perPage) override {
        link_->call([&](Target& t) {
            t.onDocumentsLoaded(id, std::move(documents), total, start, perPage);
        });
    }
    void onStreamsLoaded(std::uint64_t id, std::vector<NIMB::DocumentStream> streams) override {
        link_->call([&](Target& t) { t.onStreamsLoaded(id, std::move(streams)); });
    }
    void onDocumentSessionLoaded(std::uint64_t id, std::uint64_t folderId,
                                 std::uint64_t documentId, std::string session) override {
        link_->call([&](Target& t) {
            t.onDocumentSessionLoaded(id, folderId, documentId, std::move(session));
        });
    }
    void onFolderAdded(std::uint64_t id, std::uint32_t state, std::uint64_t folderId) override {
        link_->call([&](Target& t) { t.onFolderAdded(id, state, folderId); });
    }
    void onFolderMoved(std::uint64_t id, std::uint32_t state) override {
        link_->call([&](Target& t) { t.onFolderMoved(id, state); });
    }
    void onFolderRemoved(std::uint64_t id, std::uint32_t state) override {
        link_->call([&](Target& t) { t.onFolderRemoved(id, state); });
    }
    void onFolderRenamed(std::uint64_t id, std::uint32_t state) override {
        link_->call([&](Target& t) { t.onFolderRenamed(id, state); });
    }
    void onFolderRestored(std::uint64_t id, std::uint32_t state) override {
        link_->call([&](Target& t) { t.onFolderRestored(id, state); });
    }
    // An empty list is forwarded like any other, so the target hears of the answer even when it
    // holds no folders.
    void onFoldersLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) override {
        link_->call([&](Target& t) { t.onFoldersLoaded(id, std::move(folders)); });
    }
    // Folders and documents go over in a single call, so the target gets both parts of the answer
    // together. The three paging numbers are passed on unchanged and are not compared with the
    // sizes of the lists.
    void onFolderDocumentsLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t total,
                                 std::uint64_t start, std::uint64_t perPage) override {
        link_->call([&](Target& t) {
            t.onFolderDocumentsLoaded(id, std::move(folders), std::move(documents), total, start,
                                      perPage);
        });
    }
    void onFolderWithPathLoaded(std::uint64_t id, std::vector<NIMB::Folder> folders) override {
        link_->call([&](Target& t) { t.onFolderWithPathLoaded(id, std::move(folders)); });
    }
    void onKeyValuesLoaded(std::uint64_t id, std::vector<NIMB::Tag> tags, std::uint64_t total,
                           std::uint64_t start, std::uint64_t perPage) override {
        link_->call(
            [&](Target& t) { t.onKeyValuesLoaded(id, std::move(tags), total, start, perPage); });
    }
    // The codes are handed on as they came, with no mapping or filtering here; only the two
    // strings are moved, as they are this call's own copies.
    void onItemError(std::uint64_t id, std::int32_t itemType, std::uint32_t operation,
                     std::uint32_t state, std::uint32_t code, std::string reason,
                     std::string message) override {
        link_->call([&](Target& t) {
            t.onItemError(id, itemType, operation, state, code, std::move(reason),
                          std::move(message));
        });
    }
    void onLoadError(std::uint64_t id, NIMB::ItemFilter filter, std::uint32_t operation,
                     std::uint32_t code, std::string reason, std::string message) override {
        link_->call([&](Target& t) {
            t.onLoadError(id, std::move(filter), operation, code, std::move(reason),
                          std::move(message));
        });
    }

    // The user id comes before the operation's id here, while onUploadFailed has no user id. Both
    // are 64-bit integers, so swapping them would still compile.
    void onUploadCompleted(NIMB::Document& d, std::uint64_t userId, std::uint64_t id) override {
        link_->call([&](Target& t) { t.onUploadCompleted(d, userId, id); });
    }
    void onChunkSent(NIMB::Document& d, std::uint64_t sent, std::uint64_t size,
                     std::uint64_t id) override {
        link_->call([&](Target& t) { t.onChunkSent(d, sent, size, id); });
    }
    void onUploadFailed(NIMB::Document& d, std::uint64_t id, std::uint32_t code,
                        std::string reason, std::string message) override {
        link_->call([&](Target& t) {
            t.onUploadFailed(d, id, code, std::move(reason), std::move(message));
        });
    }
    // Target needs two overloads of this name as well: the type of the third argument, a string
    // for a path or a pointer for a buffer, decides which one is called.
    void onDownloadCompleted(NIMB::Document& d, std::uint64_t userId, std::string path,
                             std::uint64_t id) override {
        link_->call([&](Target& t) { t.onDownloadCompleted(d, userId, std::move(path), id); });
    }
    // A buffer handed over belongs to the receiver: with nobody left to take it, it is freed
    // here.
    void onDownloadCompleted(NIMB::Document& d, std::uint64_t userId, unsigned char* data,
                             std::uint64_t id) override {
        // True means the target ran and now owns the buffer, so freeing it here as well would be a
        // double free. On false this is the last place that knows the pointer. The buffer must
        // come from new[], for example new unsigned char[4096], to match the delete[]; a null
        // pointer is harmless there.
        if (!link_->call([&](Target& t) { t.onDownloadCompleted(d, userId, data, id); })) {
            delete[] data;
        }
    }
    // The result of call can be ignored here: a progress notice carries nothing that has to be
    // freed when the target is gone.
    void onChunkReceived(NIMB::Document& d, std::uint64_t received, std::uint64_t total,
                         std::uint64_t id) override {
        link_->call([&](Target& t) { t.onChunkReceived(d, received, total, id); });
    }
    void onDownloadFailed(NIMB::Document& d, std::uint64_t id, std::uint32_t code,
                          std::string reason, std::string message) override {
        link_->call([&](Target& t) {
            t.onDownloadFailed(d, id, code, std::move(reason), std::move(message));
        });
    }

    // The body is this call's own string and is moved to the target, so a large one is not copied
    // again on the way.
    void onAPIRequest(std::uint64_t id, std::string body) override {
        link_->call([&](Target& t) { t.onAPIRequest(id, std::move(body)); });
    }
    void onAPIError(std::uint64_t id, std::uint32_t state, std::uint32_t code, std::string reason,
                    std::string message) override {
        link_->call([&](Target& t) {
            t.onAPIError(id, state, code, std::move(reason), std::move(message));
        });
    }

private:
    // Shared with whoever else holds the link, and set only in the constructor. It must stay that
    // way, because callbacks on several threads read this pointer without a lock.
    std::shared_ptr<CallbackLink<Target>> link_;
    const std::string clientId_;
    // The pointer is fixed, but the stop behind it can change state. Callers get a shared pointer
    // of their own, so a stop they hold stays valid even after this forwarder is deleted.
    const std::shared_ptr<NIMB::TransferStop> transferStop_;
};

}  // namespace VTN
