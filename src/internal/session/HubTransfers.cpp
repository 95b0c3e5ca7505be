#include "internal/session/HubTransfers.h"

#include <filesystem>
#include <system_error>

#include "internal/cache/AnswerSequence.h"
#include "internal/session/CacheRefusal.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/FileCache.h"
#include "internal/session/HubRequest.h"
#include "internal/session/IdConfirmation.h"
#include "internal/session/ItemChanges.h"
#include "internal/session/ItemConfirmations.h"
#include "internal/cache/MemoryUploadDelegate.h"
#include "internal/items/ObjectInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "internal/session/VantrelInternal.h"
#include "operations/FileOperation.h"
#include "records/ItemType.h"

namespace VTN {

namespace {

// What the transfer layer reports for a failed upload; also said of an upload whose reply
// names no document, which could not be re-keyed.
constexpr std::uint32_t kUploadFailedCode = 430;
constexpr const char* kUploadFailedReason = "Unknown Error";
constexpr const char* kUploadFailedMessage = "Upload failed due to unknown error.";

// The size of the file to upload, so that the new document shows it and progress has a
// total; 0 when it cannot be read (the transfer then fails on its own).
std::uint64_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

NIMB::Document transferRecord(std::uint64_t id, std::uint64_t parentId, std::uint64_t ownerId,
                              const std::string& name, std::uint64_t streamId,
                              std::uint64_t length) {
    NIMB::Document record(name);
    record.itemType = NIMB::ItemType::Document;
    record.id = id;
    record.folderId = parentId;
    record.ownerId = ownerId;
    record.streamId = streamId;
    record.length = length;
    return record;
}

void setLength(NIMB::FileOperation& operation, std::uint64_t length) {
    NIMB::Document record = operation.document();
    record.length = length;
    operation.document(std::move(record));
}

}  // namespace

std::pair<std::string, std::string> HubTransfers::splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// --- uploads ---------------------------------------------------------------------------------

std::shared_ptr<Object> HubTransfers::uploadItem(
    Item& item, const std::string& localPath, std::uint64_t streamId,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    const auto [directory, name] = splitPath(localPath);
    return upload(item, directory, name, streamId, std::move(delegate));
}

std::shared_ptr<Object> HubTransfers::upload(
    Item& item, const std::string& directory, const std::string& name, std::uint64_t streamId,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    const std::uint64_t user = hub_.userId();
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t size = fileSize(directory + name);
    if (streamId != 0) {
        // A stream of the document the item is.
        const auto object = cache->getObject(item.id());
        if (object == nullptr) {
            if (delegate) {
                delegate->onObjectUploadFailed(
                    name, item.id(), item.parentId(), CacheRefusal::kCode, CacheRefusal::kReason,
                    CacheRefusal::message("Object", item.name(), item.id(),
                                          "is not in the session's cache: no stream of it can be uploaded"));
            }
            return nullptr;
        }
        auto* operation = hub_.fileCache().createUploadOperation(
            item.parentId(), item.id(), user, name, directory, streamId, hub_.callbacks());
        setLength(*operation, size);
        Change change(item.parentId(), 0, Change::kUpload, Change::kPending,
                      std::make_shared<ObjectInternal>(*object, &hub_));
        change.uploadDelegate = std::move(delegate);
        // Stored under its document: it waits for the document's server id like any other
        // request about the document.
        HubRequest::sendBuilt(hub_, std::move(change), operation);
        return nullptr;
    }
    // Under a name the cache holds, the new document takes the held one's place.
    const auto held = cache->objectInCache(item.parentId(), name);
    auto created = hub_.createObject(user, item.parentId(), name, delegate, directory, size);
    if (created == nullptr) {
        return nullptr;
    }
    auto* operation = hub_.fileCache().createUploadOperation(
        created->parentId(), created->id(), user, created->name(), directory, 0,
        hub_.callbacks());
    setLength(*operation, size);
    Change change(item.parentId(), 0, Change::kUpload, Change::kPending,
                  std::make_shared<ObjectInternal>(*created, &hub_));
    change.uploadDelegate = std::move(delegate);
    change.tookPlaceOf = held != nullptr ? held->id() : 0;
    HubRequest::sendBuilt(hub_, std::move(change), operation);
    return created;
}

std::shared_ptr<Object> HubTransfers::upload(
    Item& item, unsigned char* data, std::uint64_t length,
    std::shared_ptr<TransferUploadEventProtocol> delegate) {
    const std::uint64_t user = hub_.userId();
    const auto held = hub_.sharedDirectoryCache()->objectInCache(item.parentId(), item.name());
    auto created = hub_.createObject(user, item.parentId(), item.name(), delegate, std::string(),
                                     length);
    if (created == nullptr) {
        return nullptr;
    }
    auto* operation = hub_.fileCache().createUploadOperation(
        transferRecord(created->id(), created->parentId(), user, created->name(), 0, length),
        data, hub_.callbacks());
    Change change(created->parentId(), 0, Change::kUpload, Change::kPending,
                  std::make_shared<ObjectInternal>(*created, &hub_));
    change.tookPlaceOf = held != nullptr ? held->id() : 0;
    // The caller may free the buffer on the final answer: it waits for the operation to go.
    auto gate = std::make_shared<MemoryUploadDelegate>(std::move(delegate));
    change.uploadDelegate = gate;
    HubRequest::sendBuilt(hub_, std::move(change), operation, gate->operationToken());
    return created;
}

// --- downloads -------------------------------------------------------------------------------

std::shared_ptr<Object> HubTransfers::downloadObject(
    Object& object, const std::optional<std::string>& folder,
    std::shared_ptr<TransferDownloadEventProtocol> delegate, std::uint64_t streamId,
    std::uint64_t length) {
    const auto cache = hub_.sharedDirectoryCache();
    cache->cacheAgain(object, &hub_);
    // Named as the cache holds the document: a handle kept across a clearing may be another
    // object than the cached one, which the changes told since have reached alone.
    const auto cached = cache->getObject(object.id());
    const Object& named = cached != nullptr ? *cached : object;
    if (!folder) {
        download(named.id(), named.parentId(), named.length(), named.name(),
                 std::move(delegate), length);
    } else {
        download(named.id(), named.parentId(), streamId != 0 ? length : named.length(),
                 named.name(), *folder, named.getMimeType(), std::move(delegate), streamId);
    }
    return std::make_shared<Object>();
}

void HubTransfers::download(std::uint64_t objectId, std::uint64_t parentId, std::uint64_t length,
                            const std::string& name, const std::string& localPath,
                            const std::string& mimeType,
                            std::shared_ptr<TransferDownloadEventProtocol> delegate,
                            std::uint64_t streamId) {
    const std::uint64_t user = hub_.userId();
    NIMB::Document record = transferRecord(objectId, parentId, user, name, streamId, length);
    record.mimeType = mimeType;
    const auto cache = hub_.sharedDirectoryCache();
    const auto object = cache->getObject(objectId);
    if (object == nullptr) {
        if (delegate) {
            notCached(*delegate, record);
        }
        return;
    }
    auto* operation =
        hub_.fileCache().createDownloadOperation(record, user, localPath, hub_.callbacks());
    operation->beforeExecute(
        ItemChanges::followRefusedChanges(hub_.sharedCurrentCache(), hub_.sharedChangeManager(),
                                          Change::kDownload, ItemInternal::editClock()));
    Change change(parentId, 0, Change::kDownload, Change::kPending,
                  std::make_shared<ObjectInternal>(*object, nullptr));
    change.downloadDelegate = std::move(delegate);
    HubRequest::sendBuilt(hub_, std::move(change), operation);
}

void HubTransfers::download(std::uint64_t objectId, std::uint64_t parentId, std::uint64_t length,
                            const std::string& name,
                            std::shared_ptr<TransferDownloadEventProtocol> delegate,
                            std::uint64_t sizeLimit) {
    const std::uint64_t user = hub_.userId();
    download(transferRecord(objectId, parentId, user, name, 0, length), user,
             std::move(delegate), sizeLimit);
}

void HubTransfers::download(const NIMB::Document& record, std::uint64_t userId,
                            std::shared_ptr<TransferDownloadEventProtocol> delegate,
                            std::uint64_t sizeLimit) {
    const auto cache = hub_.sharedDirectoryCache();
    const auto object = cache->getObject(record.id);
    if (object == nullptr) {
        if (delegate) {
            notCached(*delegate, record);
        }
        return;
    }
    auto* operation =
        hub_.fileCache().createDownloadOperation(record, userId, hub_.callbacks(), sizeLimit);
    operation->beforeExecute(
        ItemChanges::followRefusedChanges(hub_.sharedCurrentCache(), hub_.sharedChangeManager(),
                                          Change::kDownload, ItemInternal::editClock()));
    Change change(record.folderId, 0, Change::kDownload, Change::kPending,
                  std::make_shared<ObjectInternal>(*object, nullptr));
    change.downloadDelegate = std::move(delegate);
    HubRequest::sendBuilt(hub_, std::move(change), operation);
}

void HubTransfers::downloadByName(std::uint64_t parentId, const std::string& name,
                                  const std::string& localPath,
                                  std::shared_ptr<TransferDownloadEventProtocol> delegate,
                                  std::uint64_t streamId) {
    const std::uint64_t user = hub_.userId();
    auto* operation = hub_.fileCache().createDownloadOperation(
        transferRecord(0, parentId, user, name, streamId, 0), user, localPath,
        hub_.callbacks());
    // No item: the server finds the document by its container and name.
    Change change(parentId, 0, Change::kDownload, Change::kPending);
    change.downloadDelegate = std::move(delegate);
    HubRequest::sendBuilt(hub_, std::move(change), operation);
}

void HubTransfers::notCached(TransferDownloadEventProtocol& delegate,
                             const NIMB::Document& record) {
    delegate.onObjectDownloadFailed(
        record.name, record.id, record.folderId, CacheRefusal::kCode, CacheRefusal::kReason,
        CacheRefusal::message("Object", record.name, record.id,
                              "is not in the session's cache: it cannot be downloaded"));
}

// --- notices of uploads ----------------------------------------------------------------------

void HubTransfers::onChunkSent(const NIMB::Document& record, std::uint64_t sent,
                               std::uint64_t total, std::uint64_t operationId) {
    // Looked at, not taken: the completion takes it. Without one there is nobody to tell.
    // A notice comes every few kilobytes: only the delegate is copied out of the record.
    const auto delegate = hub_.changeManager().peek(
        operationId, [](const Change& change) { return change.uploadDelegate; });
    if (!delegate) {
        return;
    }
    if (auto object = hub_.sharedDirectoryCache()->getObject(record.id)) {
        delegate->onChunkSent(object, sent, total);
    }
}

void HubTransfers::onUploadCompleted(const NIMB::Document& stored, std::uint64_t operationId) {
    auto taken = hub_.changeManager().take(operationId);
    if (!taken || (!taken->uploadDelegate && !taken->item)) {
        return;  // not this session's, or answered already
    }
    Change& change = *taken;
    if (stored.id == 0) {
        // Re-keyed to 0 the document would be lost; it failed as far as the caller can tell.
        const std::string name = change.item ? change.item->name() : stored.name;
        const std::uint64_t id = change.item ? change.item->id() : 0;
        const std::uint64_t parentId = change.item ? change.item->parentId() : stored.folderId;
        failUpload(change, transferRecord(id, parentId, stored.ownerId, name, 0, 0),
                   kUploadFailedCode, kUploadFailedReason, kUploadFailedMessage);
        return;
    }
    const auto cache = hub_.sharedDirectoryCache();
    const std::uint64_t oldId = change.item ? change.item->id() : stored.id;
    const std::uint64_t newId = stored.id;
    const auto cached = cache->getObject(oldId);
    // Only a document this upload created is still unknown to the server; any other took a
    // stream, and the reply describes that stream (its file's name and length), not the
    // document, which keeps its own.
    const bool streamOfKnownDocument = !change.makesItsItem;
    // A rename or move made while the upload ran is already in the cache and waits to go out
    // under the new id: the server's record predates it and must not undo it here.
    const NIMB::Document record =
        change.item ? ItemConfirmations::keepCachedPlaceAndName(stored, *change.item, cached.get())
                    : stored;
    // In this order: what waits for the document must name the server's id before it goes.
    IdConfirmation confirmation(hub_);
    std::shared_ptr<Object> updated;
    AnswerSequence::run(
        [&] {
            confirmation.object(oldId, newId,
                                streamOfKnownDocument
                                    ? std::nullopt
                                    : std::optional<std::uint64_t>(stored.length));
            if (const std::uint64_t heldId = ItemConfirmations::documentBesideNew(
                    change, newId, hub_.queuedOperations())) {
                cache->listAgain(heldId);
            }
            if (streamOfKnownDocument) {
                updated = cache->getObject(newId);
            } else if (cache->keepsCreatedItem(newId, stored.folderId, change.builtAt)) {
                updated = cache->updateObjectAsOf(record, change.builtAt);
            }
        },
        [&] { confirmation.release(); },
        [&] {
            if (!change.uploadDelegate) {
                return;
            }
            if (updated == nullptr) {
                // Removed meanwhile: the caller still learns what the server stored.
                updated = std::make_shared<ObjectInternal>(stored, &hub_);
            }
            change.uploadDelegate->onObjectUploaded(updated);
        });
}

void HubTransfers::onUploadFailed(const NIMB::Document& record, std::uint64_t operationId,
                                  std::uint32_t code, const std::string& reason,
                                  const std::string& message) {
    const auto change = hub_.changeManager().take(operationId);
    if (!change || (!change->uploadDelegate && !change->item)) {
        return;
    }
    failUpload(*change, record, code, reason, message);
}

void HubTransfers::failUpload(const Change& change, const NIMB::Document& record,
                              std::uint32_t code, const std::string& reason,
                              const std::string& message) {
    AnswerSequence::run(
        [&] {
            // Only a document this upload created, which the server never confirmed, is
            // undone; a stream upload leaves its document, which the server has, as it is.
            if (change.item && change.makesItsItem &&
                hub_.sharedDirectoryCache()->getObject(change.item->id()) != nullptr) {
                hub_.onErrors(change);
            }
        },
        [&] { hub_.queuedOperations().flushQueuedOperations(); },
        [&] {
            if (change.uploadDelegate) {
                change.uploadDelegate->onObjectUploadFailed(record.name, record.id,
                                                             record.folderId, code, reason,
                                                             message);
            }
        });
}

// --- notices of downloads --------------------------------------------------------------------

void HubTransfers::onChunkReceived(const NIMB::Document& record, std::uint64_t received,
                                   std::uint64_t total, std::uint64_t operationId) {
    if (record.id == 0) {
        return;
    }
    const auto delegate = hub_.changeManager().peek(
        operationId, [](const Change& change) { return change.downloadDelegate; });
    if (!delegate) {
        return;
    }
    if (auto object = hub_.sharedDirectoryCache()->getObject(record.id)) {
        delegate->onChunkReceived(object, received, total);
    }
}

void HubTransfers::onDownloadCompleted(const NIMB::Document& record, const std::string& localPath,
                                       std::uint64_t operationId) {
    const auto change = hub_.changeManager().take(operationId);
    if (!change || !change->downloadDelegate) {
        return;
    }
    // A download by name, or of a document the cache dropped meanwhile, still completed: the
    // caller gets the file without an object.
    std::shared_ptr<Object> object;
    AnswerSequence::run(
        [&] {
            if (record.id != 0) {
                object = hub_.sharedDirectoryCache()->getObject(record.id);
            }
        },
        AnswerSequence::Nothing(),
        [&] { change->downloadDelegate->onObjectDownloaded(object, localPath); });
}

void HubTransfers::onDownloadCompleted(const NIMB::Document& record, unsigned char* data,
                                       std::uint64_t operationId) {
    const auto change = hub_.changeManager().take(operationId);
    if (!change || !change->downloadDelegate) {
        delete[] data;
        return;
    }
    std::shared_ptr<ObjectInternal> object;
    AnswerSequence::run(
        [&] {
            if (record.id != 0) {
                object = hub_.sharedDirectoryCache()->getObject(record.id);
            }
            // The object's length is what arrived, not what was listed before the document
            // changed.
            if (object != nullptr && object->length() != record.transferredLength) {
                object->length(record.transferredLength);
            }
        },
        AnswerSequence::Nothing(),
        [&] {
            change->downloadDelegate->onObjectDownloaded(object, data, record.transferredLength);
        });
}

void HubTransfers::onDownloadFailed(const NIMB::Document& record, std::uint64_t operationId,
                                    std::uint32_t code, const std::string& reason,
                                    const std::string& message) {
    const auto change = hub_.changeManager().take(operationId);
    if (!change || !change->downloadDelegate) {
        return;
    }
    // A download changes nothing and nothing waits for it: what is held for the document
    // stays held, its own fate not tied to a read that failed.
    AnswerSequence::run(
        AnswerSequence::Nothing(), [&] { hub_.queuedOperations().flushQueuedOperations(); },
        [&] {
            change->downloadDelegate->onObjectDownloadFailed(record.name, record.id,
                                                             record.folderId, code, reason,
                                                             message);
        });
}

}  // namespace VTN
