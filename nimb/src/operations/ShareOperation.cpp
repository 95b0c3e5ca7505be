/*
 * Carries one sharing or access-list request to the share service. A setup call stores the
 * operation code and its arguments; it must come before queueing, when the scheduler takes the
 * footprint, and callService later picks the service method by the same code. The item and its
 * holder sit in one of two records, and a single flag tells the footprint, the service call and
 * the unsent report which one to use.
 */
#include "operations/ShareOperation.h"

#include <utility>

#include "records/ItemType.h"

namespace NIMB {

ShareOperation::ShareOperation(std::uint64_t id, std::uint64_t userId,
                               ShareEventProtocol* callback, ShareService* service)
    : Operation(id, userId), callback_(callback), service_(service) {
    // Being neither File nor Folder, this kind is passed over by the ordering rules on freed names
    // and on neighbours in one container; item and container ids decide its order.
    type_ = OperationKind::Share;
}

ShareOperation::~ShareOperation() = default;

// Only the chosen record is written. The flag must change together with it, because itemId and
// holderId read whichever record the flag selects.
void ShareOperation::about(bool document, std::uint64_t itemId, std::uint64_t holderId) {
    aboutDocument_ = document;
    if (document) {
        Document& document = document_.write();
        document.id = itemId;
        document.folderId = holderId;
    } else {
        Folder& folder = folder_.write();
        folder.id = itemId;
        folder.parentId = holderId;
    }
}

std::uint64_t ShareOperation::itemId() const {
    return aboutDocument_ ? document_.read().id : folder_.read().id;
}

std::uint64_t ShareOperation::holderId() const {
    return aboutDocument_ ? document_.read().folderId : folder_.read().parentId;
}

void ShareOperation::setupCreateShare(std::uint64_t recipientUserId, std::uint64_t itemId,
                                      std::uint64_t folderId, std::int32_t itemType,
                                      std::string description) {
    persistenceOperation_ = OperationCode::CreateShare;
    shareUserId_ = recipientUserId;
    // Any type other than Document is recorded as a folder, while the service still receives the
    // caller's itemType unchanged.
    about(itemType == ItemType::Document, itemId, folderId);
    shareItemType_ = itemType;
    description_ = std::move(description);
}

void ShareOperation::setupListAvailableShares() {
    persistenceOperation_ = OperationCode::ListAvailableShares;
}

void ShareOperation::setupListMyShares() { persistenceOperation_ = OperationCode::ListMyShares; }

void ShareOperation::setupDeleteShare(std::uint64_t shareId) {
    persistenceOperation_ = OperationCode::DeleteShare;
    shareId_ = shareId;
}

// The service is sent the share id alone. The item and folder ids serve the footprint, so that the
// deletion keeps its order with, say, an earlier removal of the shared item.
void ShareOperation::setupDeleteShare(std::uint64_t shareId, std::uint64_t itemId,
                                      std::uint64_t folderId, std::int32_t itemType) {
    setupDeleteShare(shareId);
    about(itemType == ItemType::Document, itemId, folderId);
}

// The container comes before the item here, the reverse of setupGetFolderAcl. Both are plain
// 64-bit ids, so a swapped pair still compiles and would address the container instead.
void ShareOperation::setupSetFolderAcl(AclMap acl, std::uint64_t parentFolderId,
                                       std::uint64_t folderId, std::string tag) {
    persistenceOperation_ = OperationCode::SetFolderAcl;
    acl_ = std::move(acl);
    about(false, folderId, parentFolderId);
    aclTag_ = std::move(tag);
}

void ShareOperation::setupSetDocumentAcl(AclMap acl, std::uint64_t folderId,
                                         std::uint64_t documentId, std::string tag) {
    persistenceOperation_ = OperationCode::SetDocumentAcl;
    acl_ = std::move(acl);
    about(true, documentId, folderId);
    aclTag_ = std::move(tag);
}

void ShareOperation::setupGetFolderAcl(std::uint64_t folderId, std::uint64_t parentFolderId) {
    persistenceOperation_ = OperationCode::GetFolderAcl;
    about(false, folderId, parentFolderId);
}

void ShareOperation::setupGetDocumentAcl(std::uint64_t documentId, std::uint64_t folderId) {
    persistenceOperation_ = OperationCode::GetDocumentAcl;
    about(true, documentId, folderId);
}

std::optional<OperationRefusal> ShareOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("its share service", persistenceOperation_);
    }
    return std::nullopt;
}

// Returns false when the code has no request, in which case nothing was sent. Otherwise the
// service is given the callback and operation id along with the request.
bool ShareOperation::callService() {
    const std::uint64_t user = userId_;
    ShareEventProtocol* const cb = callback_;
    const std::uint64_t id = id_;
    switch (persistenceOperation_) {
    case OperationCode::CreateShare:
        // createShare takes the item before its holder; the access-list calls below take the
        // holder first.
        service_->createShare(user, shareUserId_, itemId(), holderId(), shareItemType_,
                              description_, cb, id);
        return true;
    case OperationCode::ListAvailableShares:
        service_->listAvailableShares(user, cb, id);
        return true;
    case OperationCode::ListMyShares:
        service_->listMyShares(user, cb, id);
        return true;
    case OperationCode::DeleteShare:
        service_->deleteShare(user, shareId_, cb, id);
        return true;
    case OperationCode::SetFolderAcl:
        service_->setFolderACL(user, acl_, holderId(), itemId(), aclTag_, cb, id);
        return true;
    case OperationCode::SetDocumentAcl:
        service_->setDocumentACL(user, acl_, holderId(), itemId(), aclTag_, cb, id);
        return true;
    case OperationCode::GetFolderAcl:
        service_->getFolderACL(user, holderId(), itemId(), cb, id);
        return true;
    case OperationCode::GetDocumentAcl:
        service_->getDocumentACL(user, holderId(), itemId(), cb, id);
        return true;
    default:
        return false;
    }
}

// Unapplicable is passed whatever the request was about; failUnsent names the document or folder
// type instead.
void ShareOperation::refuse(const OperationRefusal& refusal) {
    report(ItemType::Unapplicable, refusal.code, refusal.reason, refusal.message);
}

// Being noexcept, this would end the process if an exception left it, hence the catch-all around
// the callback.
void ShareOperation::failUnsent(const UnsentFailure& failure) noexcept {
    try {
        if (callback_ != nullptr) {
            report(aboutDocument_ ? ItemType::Document : ItemType::Folder, failure.status,
                   failure.reason, failure.itemMessage);
        }
    } catch (...) {
        // The report has been made; a throwing callback costs nobody else theirs.
    }
}

RequestFootprint ShareOperation::footprint() const {
    RequestFootprint footprint = Operation::footprint();
    footprint.item = itemId();
    footprint.itemIsFolder = !aboutDocument_;
    footprint.container = holderId();
    // Listings and access-list reads leave `changes` as the base set it. A changing request waits
    // for related ones: setting the list of document 7 in folder 3 follows an earlier unanswered
    // request whose item is 7 or 3.
    switch (persistenceOperation_) {
    case OperationCode::CreateShare:
    case OperationCode::DeleteShare:
    case OperationCode::SetFolderAcl:
    case OperationCode::SetDocumentAcl:
        footprint.changes = true;
        break;
    default:
        break;
    }
    return footprint;
}

void ShareOperation::report(std::int32_t itemType, std::uint32_t status,
                            const std::string& reason, const std::string& message) {
    const std::uint32_t code = static_cast<std::uint32_t>(persistenceOperation_);
    // Access-list requests fail through their own report, as the service's do.
    switch (persistenceOperation_) {
    case OperationCode::SetFolderAcl:
    case OperationCode::SetDocumentAcl:
    case OperationCode::GetFolderAcl:
    case OperationCode::GetDocumentAcl:
        callback_->onACLError(id_, itemType, code, kReportedState, status, reason, message);
        return;
    // Codes without a request of their own land here too, so their refusal arrives as a share
    // error.
    default:
        callback_->onShareError(id_, itemType, code, kReportedState, status, reason, message);
    }
}

}  // namespace NIMB
