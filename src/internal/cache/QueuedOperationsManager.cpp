#include "internal/cache/QueuedOperationsManager.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "internal/items/ItemInternal.h"
#include "internal/cache/OperationFlusherThread.h"
#include "internal/cache/QueuedOperationsHost.h"
#include "operations/APIOperation.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/ShareOperation.h"
#include "operations/WebShareOperation.h"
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
    std::vector<std::uint64_t> named;
    for (std::uint64_t id : ids) {
        if (id != 0) {
            named.push_back(id);
        }
    }
    return named;
}

// Every id an operation names: a load's containers, or else `namedIds`.
std::vector<std::uint64_t> everyNamedId(const NIMB::Operation& operation) {
    if (const auto* load = dynamic_cast<const NIMB::DataLoaderOperation*>(&operation)) {
        return load->filter().dataIds;
    }
    return namedIds(operation);
}

bool names(const NIMB::Operation& operation, std::uint64_t id) {
    const std::vector<std::uint64_t> named = everyNamedId(operation);
    return std::find(named.begin(), named.end(), id) != named.end();
}

// Whether an operation makes the item its records name as their own: that item's id is not
// one it waits for (the request does not carry it).
bool createsItsItem(const NIMB::Operation& operation) {
    const std::int32_t code = operation.persistenceOperation();
    return code == NIMB::OperationCode::Create ||
           (code == NIMB::OperationCode::Upload && operation.document().streamId == 0);
}

// The ids an operation waits for: all it names but the item it makes.
std::vector<std::uint64_t> awaitedIds(const NIMB::Operation& operation) {
    if (const auto* load = dynamic_cast<const NIMB::DataLoaderOperation*>(&operation)) {
        return load->filter().dataIds;
    }
    if (!createsItsItem(operation)) {
        return namedIds(operation);
    }
    const NIMB::Folder folder = operation.folder();
    const NIMB::Document document = operation.document();
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id : {folder.parentId, document.folderId}) {
        if (id != 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Every id in an address's path segments that `rewrite` changes, changed.
std::string rewrittenAddress(const std::string& address,
                             const std::function<std::uint64_t(std::uint64_t)>& rewrite) {
    std::string out;
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t end = address.find('/', start);
        if (end == std::string::npos) {
            end = address.size();
        }
        const std::string segment = address.substr(start, end - start);
        const bool digits = !segment.empty() &&
                            segment.find_first_not_of("0123456789") == std::string::npos;
        if (digits && segment.size() <= 20) {
            const std::uint64_t id = std::strtoull(segment.c_str(), nullptr, 10);
            const std::uint64_t to = rewrite(id);
            // Only the exact spelling of an id: leading zeros or an overflow name none.
            out += to == id || std::to_string(id) != segment ? segment : std::to_string(to);
        } else {
            out += segment;
        }
        if (end < address.size()) {
            out += '/';
        }
        start = end + 1;
    }
    return out;
}

// Applies `rewrite` to every id the operation names. With `ownerId`, every record takes it as
// its owner (a load as its user); without, only records whose owner is still 0 take `userId`.
void rewriteIds(NIMB::Operation& operation,
                const std::function<std::uint64_t(std::uint64_t)>& rewrite,
                std::optional<std::uint64_t> ownerId, std::uint64_t userId) {
    const auto ownerOf = [&](std::uint64_t current) {
        if (ownerId) {
            return *ownerId;
        }
        return current == 0 ? userId : current;
    };
    if (auto* load = dynamic_cast<NIMB::DataLoaderOperation*>(&operation)) {
        NIMB::ItemFilter filter = load->filter();
        const NIMB::ItemFilter before = filter;
        for (std::uint64_t& id : filter.dataIds) {
            id = rewrite(id);
        }
        if (!filter.url.empty()) {
            filter.url = rewrittenAddress(filter.url, rewrite);
        }
        filter.userId = ownerOf(filter.userId);
        if (filter.dataIds != before.dataIds || filter.url != before.url ||
            filter.userId != before.userId) {
            load->filter(std::move(filter));
        }
        return;
    }
    // The kinds that send the user (raw requests, shares, publications) send this one.
    operation.userId(ownerOf(operation.userId()));
    NIMB::Folder folder = operation.folder();
    const NIMB::Folder folderBefore = folder;
    folder.id = rewrite(folder.id);
    folder.parentId = rewrite(folder.parentId);
    folder.oldParentId = rewrite(folder.oldParentId);
    folder.ownerId = ownerOf(folder.ownerId);
    if (folder.id != folderBefore.id || folder.parentId != folderBefore.parentId ||
        folder.oldParentId != folderBefore.oldParentId ||
        folder.ownerId != folderBefore.ownerId) {
        operation.folder(std::move(folder));
    }
    NIMB::Document document = operation.document();
    const NIMB::Document documentBefore = document;
    document.id = rewrite(document.id);
    document.folderId = rewrite(document.folderId);
    document.ownerId = ownerOf(document.ownerId);
    if (document.id != documentBefore.id || document.folderId != documentBefore.folderId ||
        document.ownerId != documentBefore.ownerId) {
        operation.document(std::move(document));
    }
    if (auto* file = dynamic_cast<NIMB::FileOperation*>(&operation)) {
        const std::uint64_t source = rewrite(file->sourceFolderId());
        if (source != file->sourceFolderId()) {
            file->sourceFolderId(source);
        }
    }
}

}  // namespace

QueuedOperationsManager::QueuedOperationsManager(QueuedOperationsHost* host,
                                                 NIMB::OperationHandler* handler)
    : host_(host), flusher_(std::make_unique<OperationFlusherThread>(handler)) {}

QueuedOperationsManager::~QueuedOperationsManager() {
    clearQueue();
    flusher_.reset();
}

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
    NIMB::Operation* operation = queue_.front().release();
    queue_.pop_front();
    return operation;
}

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

bool QueuedOperationsManager::mayGo(const NIMB::Operation& operation, std::uint64_t userId) {
    if (userId == 0) {
        return false;  // nothing goes before log-in
    }
    if (operation.type() == NIMB::OperationKind::API) {
        return true;  // names no item; it waited for the user id only
    }
    for (std::uint64_t id : awaitedIds(operation)) {
        if (ItemInternal::isTemporaryId(id)) {
            return false;
        }
    }
    return true;
}

std::unordered_set<std::uint64_t> QueuedOperationsManager::heldIdsLocked() const {
    std::unordered_set<std::uint64_t> held;
    for (const auto& operation : queue_) {
        for (std::uint64_t id : everyNamedId(*operation)) {
            held.insert(id);
        }
    }
    return held;
}

bool QueuedOperationsManager::namesAHeldId(const NIMB::Operation& operation,
                                           const std::unordered_set<std::uint64_t>& held) {
    if (held.empty()) {
        return false;
    }
    for (std::uint64_t id : everyNamedId(operation)) {
        if (held.count(id) != 0) {
            return true;
        }
    }
    return false;
}

QueuedOperationsManager::Verdict QueuedOperationsManager::verdict(
    const NIMB::Operation& operation, std::uint64_t userId) const {
    if (!failed_.empty()) {
        for (std::uint64_t named : everyNamedId(operation)) {
            if (failed_.count(named) != 0) {
                return Verdict::Fail;
            }
        }
    }
    return mayGo(operation, userId) ? Verdict::Go : Verdict::Hold;
}

void QueuedOperationsManager::applyKnownRewrites(NIMB::Operation& operation,
                                                 std::uint64_t userId) const {
    rewriteIds(
        operation,
        [this](std::uint64_t id) {
            const auto found = rewrites_.find(id);
            return found == rewrites_.end() ? id : found->second;
        },
        std::nullopt, userId);
}

void QueuedOperationsManager::handOver(std::deque<NIMB::Operation*> batch) {
    flusher_->addOperations(std::move(batch));
}

void QueuedOperationsManager::sendOrHold(NIMB::Operation* operation) {
    if (operation == nullptr) {
        return;
    }
    std::unique_ptr<NIMB::Operation> owned(operation);
    if (decisionHook_) {
        decisionHook_();
    }
    bool handedOver = false;
    {
        std::lock_guard<std::mutex> handOverLock(handOverMutex_);
        std::unique_lock<std::mutex> lock(queueMutex_);
        const std::uint64_t userId = host_ != nullptr ? host_->userId() : 0;
        if (userId != 0) {
            applyKnownRewrites(*owned, userId);
        }
        Verdict decided = verdict(*owned, userId);
        if (decided == Verdict::Go && namesAHeldId(*owned, heldIdsLocked())) {
            decided = Verdict::Hold;
        }
        switch (decided) {
        case Verdict::Hold:
            queue_.push_back(std::move(owned));
            return;
        case Verdict::Go:
            lock.unlock();
            handOver(std::deque<NIMB::Operation*>{owned.release()});
            handedOver = true;
            break;
        case Verdict::Fail:
            break;
        }
    }
    if (handedOver) {
        if (handedOverHook_) {
            handedOverHook_();
        }
        return;
    }
    // Its report re-enters the session: no lock of the queue is held.
    std::vector<std::unique_ptr<NIMB::Operation>> failed;
    failed.push_back(std::move(owned));
    reportAndDelete(std::move(failed), dependantFailed());
}

void QueuedOperationsManager::flushQueuedOperations() {
    std::vector<std::unique_ptr<NIMB::Operation>> failed;
    {
        std::lock_guard<std::mutex> handOverLock(handOverMutex_);
        std::deque<NIMB::Operation*> batch;
        std::unique_lock<std::mutex> lock(queueMutex_);
        const std::uint64_t userId = host_ != nullptr ? host_->userId() : 0;
        if (userId != 0) {
            // The ids the operations left held so far name: a later one naming any of them
            // stays behind.
            std::unordered_set<std::uint64_t> held;
            for (auto it = queue_.begin(); it != queue_.end();) {
                // Built before log-in, it still carries user 0.
                applyKnownRewrites(**it, userId);
                Verdict decided = verdict(**it, userId);
                if (decided == Verdict::Go && namesAHeldId(**it, held)) {
                    decided = Verdict::Hold;
                }
                if (decided == Verdict::Hold) {
                    for (std::uint64_t id : everyNamedId(**it)) {
                        held.insert(id);
                    }
                    ++it;
                    continue;
                }
                if (decided == Verdict::Go) {
                    batch.push_back(it->release());
                } else {
                    failed.push_back(std::move(*it));
                }
                it = queue_.erase(it);
            }
        }
        lock.unlock();
        handOver(std::move(batch));
    }
    reportAndDelete(std::move(failed), dependantFailed());
}

void QueuedOperationsManager::publishUser(const std::function<void()>& publish) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    publish();
}

void QueuedOperationsManager::setDecisionHook(std::function<void()> hook) {
    decisionHook_ = std::move(hook);
}

void QueuedOperationsManager::setHandedOverHook(std::function<void()> hook) {
    handedOverHook_ = std::move(hook);
}

const QueuedOperationsManager::PurgeReport& QueuedOperationsManager::dependantFailed() {
    static const PurgeReport texts{0,
                                   "Queue Purge",
                                   "Dependant item failed, clearing Document operation",
                                   "Dependant item failed, clearing query",
                                   412,
                                   "Precondition failed",
                                   "operation got aborted due to previous call failed."};
    return texts;
}

void QueuedOperationsManager::removeOperations(std::uint64_t failedId) {
    if (failedId == 0) {
        return;  // a default record names no item
    }
    std::vector<std::unique_ptr<NIMB::Operation>> purged;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Under the same lock as the purge: what is sent after it finds the id here.
        if (ItemInternal::isTemporaryId(failedId) && rewrites_.count(failedId) == 0) {
            failed_.insert(failedId);
        }
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (names(**it, failedId)) {
                purged.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    const bool anyPurged = !purged.empty();
    reportAndDelete(std::move(purged), dependantFailed());
    if (anyPurged) {
        flushQueuedOperations();  // what waited behind the purged work alone may go now
    }
}

void QueuedOperationsManager::removeAllOperations(std::uint32_t status, const std::string& reason,
                                                  const std::string& message) {
    std::vector<std::unique_ptr<NIMB::Operation>> purged;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (auto& operation : queue_) {
            purged.push_back(std::move(operation));
        }
        queue_.clear();
    }
    reportAndDelete(std::move(purged),
                    PurgeReport{status, reason, message, message, status, reason, message});
}

void QueuedOperationsManager::reportAndDelete(
    std::vector<std::unique_ptr<NIMB::Operation>> purged, const PurgeReport& texts) {
    for (auto& operation : purged) {
        report(*operation, texts);
        operation.reset();  // never run; deleted once its report is made
    }
}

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
        } else if (auto* share = dynamic_cast<NIMB::ShareOperation*>(&operation)) {
            share->fail(texts.status, texts.reason, texts.itemMessage);
        } else if (auto* webShare = dynamic_cast<NIMB::WebShareOperation*>(&operation)) {
            webShare->fail(texts.status, texts.reason, texts.itemMessage);
        } else if (auto* raw = dynamic_cast<NIMB::APIOperation*>(&operation)) {
            if (raw->callback() != nullptr) {
                raw->callback()->onAPIError(id, NIMB::kReportedState, texts.status, texts.reason,
                                            texts.itemMessage);
            }
        }
    } catch (...) {
    }
}

void QueuedOperationsManager::updateOperationIds(std::uint64_t temporaryId,
                                                 std::uint64_t serverId, std::uint64_t ownerId) {
    const auto swap = [&](std::uint64_t id) {
        return temporaryId != 0 && id == temporaryId ? serverId : id;  // 0 names no item
    };
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (temporaryId != 0 && temporaryId != serverId) {
        rewrites_[temporaryId] = serverId;
    }
    for (auto& operation : queue_) {
        rewriteIds(*operation, swap, ownerId, ownerId);
    }
}

std::uint64_t QueuedOperationsManager::confirmedId(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    const auto found = rewrites_.find(id);
    return found == rewrites_.end() ? id : found->second;
}

void QueuedOperationsManager::takeConfirmedIds(Item& item) {
    auto* internal = dynamic_cast<ItemInternal*>(&item);
    if (internal == nullptr) {
        return;
    }
    const std::uint64_t id = internal->id();
    if (ItemInternal::isTemporaryId(id)) {
        const std::uint64_t confirmed = confirmedId(id);
        if (confirmed != id) {
            internal->id(confirmed);
            internal->idLoaded(true);
        }
    }
    const std::uint64_t parentId = internal->parentId();
    if (ItemInternal::isTemporaryId(parentId)) {
        internal->parentId(confirmedId(parentId));
    }
    const std::uint64_t oldParentId = internal->oldParentId();
    if (ItemInternal::isTemporaryId(oldParentId)) {
        internal->oldParentId(confirmedId(oldParentId));
    }
}

void QueuedOperationsManager::updateOperationDocLength(std::uint64_t documentId,
                                                       std::uint64_t length) {
    if (documentId == 0) {
        return;  // a default record names no document
    }
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (auto& operation : queue_) {
        NIMB::Document document = operation->document();
        if (document.id == documentId) {
            document.length = length;
            operation->document(std::move(document));
        }
    }
}

}  // namespace VTN
