/*
 * Holds operations until the ids they name are known to the server, then hands them in queue order
 * to the flusher thread. Operations enter by `push` and confirmed ids are written into the waiting
 * ones. `flushQueuedOperations` then takes out those that `mayRelease` lets go, while a purge
 * takes operations out, reports them to their callbacks and deletes them. The queue owns what it
 * holds under `queueMutex_`; purge reports are made after that lock is released. An operation that
 * has left the queue is out of reach of the rewrites and purges here, so ids must be rewritten
 * before the flush.
 */
#include "internal/QueuedOperationsManager.h"

#include <utility>

#include "internal/ContainerInternal.h"
#include "internal/DirectoryCache.h"
#include "internal/ObjectInternal.h"
#include "internal/OperationFlusherThread.h"
#include "internal/QueuedOperationsHost.h"
#include "operations/APIOperation.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "records/ItemType.h"
#include "records/OperationCode.h"

namespace VTN {

namespace {

// The code every load error carries.
constexpr std::uint32_t kLoadCode = 10;

// Every non-zero id an operation that is not a load names: its folder, the folder's parents,
// its document, the document's folder and, for a document move, the folder it leaves.
std::vector<std::uint64_t> namedIds(const NIMB::Operation& operation) {
    const NIMB::Folder folder = operation.folder();
    const NIMB::Document document = operation.document();
    std::vector<std::uint64_t> ids{folder.id, folder.parentId, folder.oldParentId, document.id,
                                   document.folderId};
    if (const auto* file = dynamic_cast<const NIMB::FileOperation*>(&operation)) {
        ids.push_back(file->sourceFolderId());
    }
    // Zeros are dropped because 0 names no item; duplicates stay, which does no harm to callers
    // that test one id after another. Folder 7 under parent 3, with the rest 0, gives {7, 3}.
    std::vector<std::uint64_t> named;
    for (std::uint64_t id : ids) {
        if (id != 0) {
            named.push_back(id);
        }
    }
    return named;
}

// Loads are matched by the ids in their filter, everything else by `namedIds`. An operation
// therefore also names the folder it works in: creating document 5 in folder 7 matches both 5 and
// 7.
bool names(const NIMB::Operation& operation, std::uint64_t id) {
    if (const auto* load = dynamic_cast<const NIMB::DataLoaderOperation*>(&operation)) {
        for (std::uint64_t listed : load->filter().dataIds) {
            if (listed == id) {
                return true;
            }
        }
        return false;
    }
    for (std::uint64_t named : namedIds(operation)) {
        if (named == id) {
            return true;
        }
    }
    return false;
}

// False means "not confirmed", not "temporary": a container the cache does not hold gives false
// too. Where an unknown id must pass, `mayRelease` asks `hasTemporaryId` instead.
bool containerConfirmed(const DirectoryCache& cache, std::uint64_t id) {
    if (id == 0) {
        return false;
    }
    auto container = cache.getContainer(id);
    return container != nullptr && container->idLoaded();
}

bool objectConfirmed(const DirectoryCache& cache, std::uint64_t id) {
    if (id == 0) {
        return false;
    }
    auto object = cache.getObject(id);
    return object != nullptr && object->idLoaded();
}

}  // namespace

QueuedOperationsManager::QueuedOperationsManager(QueuedOperationsHost* host,
                                                 NIMB::OperationHandler* handler)
    : host_(host), flusher_(std::make_unique<OperationFlusherThread>(handler)) {}

QueuedOperationsManager::~QueuedOperationsManager() {
    // Operations still waiting are deleted without a report to their callbacks. Whoever wants the
    // callers told has to run `removeAllOperations` first.
    clearQueue();
    flusher_.reset();
}

// Takes ownership, so the caller must neither delete the operation nor push it twice. Nothing is
// released here; the operation waits for the next flush.
void QueuedOperationsManager::push(NIMB::Operation* operation) {
    if (operation == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.emplace_back(operation);
}

NIMB::Operation* QueuedOperationsManager::pop() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.empty()) {
        return nullptr;
    }
    // Ownership goes to the caller with the raw pointer, unlike in `front` and `back`, where the
    // queue keeps it.
    NIMB::Operation* operation = queue_.front().release();
    queue_.pop_front();
    return operation;
}

// The pointer is good only while the operation stays queued. The lock ends on return, after which
// a pop, flush or purge on another thread may take the operation away.
NIMB::Operation* QueuedOperationsManager::front() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.empty() ? nullptr : queue_.front().get();
}

NIMB::Operation* QueuedOperationsManager::back() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.empty() ? nullptr : queue_.back().get();
}

std::size_t QueuedOperationsManager::size() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.size();
}

// A snapshot, like `size`: another thread may change the queue before the caller acts on it, so
// `pop` must still be checked for null.
bool QueuedOperationsManager::empty() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.empty();
}

void QueuedOperationsManager::clearQueue() {
    std::deque<std::unique_ptr<NIMB::Operation>> dropped;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        dropped.swap(queue_);
    }
    // Destroyed here, outside the lock.
}

// Called by the flush with `queueMutex_` held, so the cache is read under that lock. The order of
// the checks matters: loads, moves and removes go unless an id is temporary, while the cases after
// them need an id that the cache confirms.
bool QueuedOperationsManager::mayRelease(const NIMB::Operation& operation,
                                         const DirectoryCache* cache) const {
    if (operation.type() == NIMB::OperationKind::API) {
        return true;  // names no item; it waited for the user id only
    }
    if (cache == nullptr) {
        return true;  // no cache, no temporary ids
    }
    if (const auto* load = dynamic_cast<const NIMB::DataLoaderOperation*>(&operation)) {
        // A container the cache does not hold is taken to have its server id: holding the
        // load for it would hold it for ever.
        for (std::uint64_t id : load->filter().dataIds) {
            if (cache->hasTemporaryId(id)) {
                return false;
            }
        }
        return true;
    }
    const std::int32_t code = operation.persistenceOperation();
    // An id the cache does not know passes here. Moving document 5 from folder 8 to folder 9 waits
    // while any of the three ids is temporary.
    if (code == NIMB::OperationCode::Move || code == NIMB::OperationCode::Remove) {
        // Source, target and item must all be known to the server.
        for (std::uint64_t id : namedIds(operation)) {
            if (cache->hasTemporaryId(id)) {
                return false;
            }
        }
        return true;
    }
    const NIMB::Folder folder = operation.folder();
    const NIMB::Document document = operation.document();
    // Decided before the general checks: the last return would let an upload go on the strength of
    // its folder alone, which is not enough for a stream.
    if (code == NIMB::OperationCode::Upload && document.streamId != 0) {
        // A stream is stored under its document, which the server must know first.
        return objectConfirmed(*cache, document.id);
    }
    if (containerConfirmed(*cache, folder.id) || objectConfirmed(*cache, document.id)) {
        return true;
    }
    // A new folder has no confirmed id of its own, so its parent decides. Folder 901 under
    // confirmed parent 40 may go; a folder to be created under 901 waits until 901 itself is
    // confirmed.
    if (code == NIMB::OperationCode::Create && containerConfirmed(*cache, folder.parentId)) {
        return true;
    }
    // A document is created in, or uploaded into, its container.
    return (code == NIMB::OperationCode::Upload || code == NIMB::OperationCode::Create) &&
           containerConfirmed(*cache, document.folderId);
}

void QueuedOperationsManager::flushQueuedOperations() {
    const std::uint64_t userId = host_ != nullptr ? host_->userId() : 0;
    const DirectoryCache* cache = host_ != nullptr ? host_->directoryCache() : nullptr;
    // Held from the scan until the flusher has the batch, so that two flushes at once cannot hand
    // over their batches in swapped order. `queueMutex_` covers the scan only, leaving `push` free
    // during the hand-over.
    std::lock_guard<std::mutex> handOver(handOverMutex_);
    std::deque<NIMB::Operation*> batch;
    // Without a host or before log-in the user id is 0: everything stays queued and the flusher
    // gets an empty batch.
    if (userId != 0) {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            // A held operation does not block those behind it. With A held and B and C free, the
            // batch is B, C and A stays at the front.
            if (!mayRelease(**it, cache)) {
                ++it;
                continue;
            }
            // Built before log-in, these still carry user 0.
            if (auto* raw = dynamic_cast<NIMB::APIOperation*>(it->get());
                raw != nullptr && raw->userId() == 0) {
                raw->userId(userId);
            } else if (auto* load = dynamic_cast<NIMB::DataLoaderOperation*>(it->get());
                       load != nullptr && load->filter().userId == 0) {
                // Changed in a copy and set back whole. Only a user id of 0 is filled in; one
                // already set stays.
                NIMB::ItemFilter filter = load->filter();
                filter.userId = userId;
                load->filter(std::move(filter));
            }
            // The batch carries raw pointers, so ownership leaves the queue here and `erase`
            // removes an empty slot.
            batch.push_back(it->release());
            it = queue_.erase(it);
        }
    }
    flusher_->addOperations(std::move(batch));
}

void QueuedOperationsManager::removeOperations(std::uint64_t failedId) {
    if (failedId == 0) {
        return;  // a default record names no item
    }
    // Collected under the lock and reported after it: a callback that pushes or purges would
    // otherwise block on `queueMutex_`, which its own thread already holds.
    std::vector<std::unique_ptr<NIMB::Operation>> purged;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // One pass for one id. Operations that name only the item of a purged operation, and not
        // `failedId`, stay queued.
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (names(**it, failedId)) {
                purged.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Uploads and downloads are reported with 412, the other kinds with status 0, and loads get a
    // message of their own.
    reportAndDelete(std::move(purged),
                    PurgeReport{0, "Queue Purge", "Dependant item failed, clearing Document operation",
                                "Dependant item failed, clearing query", 412,
                                "Precondition failed",
                                "operation got aborted due to previous call failed."});
}

void QueuedOperationsManager::removeAllOperations(std::uint32_t status, const std::string& reason,
                                                  const std::string& message) {
    std::vector<std::unique_ptr<NIMB::Operation>> purged;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The emptied slots hold null until `clear`; the lock keeps other threads from meeting
        // them.
        for (auto& operation : queue_) {
            purged.push_back(std::move(operation));
        }
        queue_.clear();
    }
    // Every kind gets the caller's status, reason and message, with no separate texts for
    // transfers or loads.
    reportAndDelete(std::move(purged),
                    PurgeReport{status, reason, message, message, status, reason, message});
}

// Each operation is deleted before the next one is reported, so a callback must not keep a
// reference to anything inside it.
void QueuedOperationsManager::reportAndDelete(
    std::vector<std::unique_ptr<NIMB::Operation>> purged, const PurgeReport& texts) {
    for (auto& operation : purged) {
        report(*operation, texts);
        operation.reset();  // never run; deleted once its report is made
    }
}

// Chooses the callback by the operation's type and, for files, by its code as well, so an
// operation makes at most one report. Without a callback it ends silently.
void QueuedOperationsManager::report(NIMB::Operation& operation,
                                     const PurgeReport& texts) noexcept {
    // Runs on an operation thread: a throwing callback must not cost the others their report.
    try {
        const std::uint64_t id = operation.id();
        const auto code = static_cast<std::uint32_t>(operation.persistenceOperation());
        if (auto* load = dynamic_cast<NIMB::DataLoaderOperation*>(&operation)) {
            if (load->callback() != nullptr) {
                load->callback()->onLoadError(id, load->filter(), kLoadCode, texts.status,
                                              texts.reason, texts.loadMessage);
            }
        } else if (auto* file = dynamic_cast<NIMB::FileOperation*>(&operation)) {
            NIMB::Document document = file->document();
            if (code == NIMB::OperationCode::Upload) {
                if (file->uploadCallback() != nullptr) {
                    file->uploadCallback()->onUploadFailed(document, id, texts.transferStatus,
                                                           texts.transferReason,
                                                           texts.transferMessage);
                }
            } else if (code == NIMB::OperationCode::Download) {
                if (file->downloadCallback() != nullptr) {
                    file->downloadCallback()->onDownloadFailed(document, id, texts.transferStatus,
                                                               texts.transferReason,
                                                               texts.transferMessage);
                }
            } else if (file->itemCallback() != nullptr) {
                // File operations that are not transfers, such as a create or a move, report as
                // item errors.
                file->itemCallback()->onItemError(id, NIMB::ItemType::Document, code,
                                                  NIMB::kReportedState, texts.status,
                                                  texts.reason, texts.itemMessage);
            }
        } else if (auto* folder = dynamic_cast<NIMB::FolderOperation*>(&operation)) {
            if (folder->callback() != nullptr) {
                folder->callback()->onItemError(id, NIMB::ItemType::Folder, code,
                                                NIMB::kReportedState, texts.status, texts.reason,
                                                texts.itemMessage);
            }
        } else if (auto* raw = dynamic_cast<NIMB::APIOperation*>(&operation)) {
            if (raw->callback() != nullptr) {
                raw->callback()->onAPIError(id, NIMB::kReportedState, texts.status, texts.reason,
                                            texts.itemMessage);
            }
        }
    } catch (...) {
    }
}

// Swaps the id where an operation names it, but sets the owner on all waiting operations. With
// temporary id 900 and server id 42, a queued folder 901 under parent 900 becomes 901 under 42.
void QueuedOperationsManager::updateOperationIds(std::uint64_t temporaryId,
                                                 std::uint64_t serverId, std::uint64_t ownerId) {
    const auto swap = [&](std::uint64_t& id) {
        if (temporaryId != 0 && id == temporaryId) {  // 0 in a record names no item
            id = serverId;
        }
    };
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (auto& operation : queue_) {
        if (auto* load = dynamic_cast<NIMB::DataLoaderOperation*>(operation.get())) {
            NIMB::ItemFilter filter = load->filter();
            for (std::uint64_t& id : filter.dataIds) {
                swap(id);
            }
            // Replaces whatever user the load had, where the flush fills in only a 0.
            filter.userId = ownerId;
            load->filter(std::move(filter));
            continue;
        }
        NIMB::Folder folder = operation->folder();
        // Kept for comparison, so that the record is set back only when an id or the owner really
        // changed.
        const NIMB::Folder folderBefore = folder;
        swap(folder.id);
        swap(folder.parentId);
        swap(folder.oldParentId);
        folder.ownerId = ownerId;
        if (folder.id != folderBefore.id || folder.parentId != folderBefore.parentId ||
            folder.oldParentId != folderBefore.oldParentId ||
            folder.ownerId != folderBefore.ownerId) {
            operation->folder(std::move(folder));
        }
        NIMB::Document document = operation->document();
        const NIMB::Document documentBefore = document;
        swap(document.id);
        swap(document.folderId);
        document.ownerId = ownerId;
        if (document.id != documentBefore.id || document.folderId != documentBefore.folderId ||
            document.ownerId != documentBefore.ownerId) {
            operation->document(std::move(document));
        }
        // The folder a document move leaves is not part of the document record, so the swaps above
        // miss it and the move would go on naming the temporary id.
        if (auto* file = dynamic_cast<NIMB::FileOperation*>(operation.get());
            file != nullptr && temporaryId != 0 && file->sourceFolderId() == temporaryId) {
            file->sourceFolderId(serverId);
        }
    }
}

void QueuedOperationsManager::updateOperationDocLength(std::uint64_t documentId,
                                                       std::uint64_t length) {
    if (documentId == 0) {
        return;  // a default record names no document
    }
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Does not stop at the first match: several operations may wait for one document, each with
    // its own record of it.
    for (auto& operation : queue_) {
        NIMB::Document document = operation->document();
        if (document.id == documentId) {
            document.length = length;
            operation->document(std::move(document));
        }
    }
}

}  // namespace VTN
