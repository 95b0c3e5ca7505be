#pragma once

#include <cstdint>
#include <string>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "services/AclScope.h"
#include "services/ShareEventProtocol.h"
#include "services/ShareService.h"

namespace NIMB {

// A queued share or access-list request. One setup picks the request (its operation code) and
// stores what it sends; `execute` makes exactly that one call on the service, which reports to
// the callback. Neither the service nor the callback is owned.
//
// Mind the getters' argument order: they take the item first and its folder second, while the
// service takes the folder first.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class ShareOperation : public Operation {
public:
    ShareOperation(std::uint64_t id, std::uint64_t userId, ShareEventProtocol* callback,
                   ShareService* service);
    ~ShareOperation() override;

    // As `refuse`, naming the item's type: a request held for its item ends with it, while
    // `refuse` (a fault of the operation itself) names none.
    void failUnsent(const UnsentFailure& failure) noexcept override;

    // Its item and the folder that holds it; a share, its removal and a change of an access
    // list change the service.
    RequestFootprint footprint() const override;

    // `itemType` 4 for a document held by `folderId`, 8 for a folder below it.
    void setupCreateShare(std::uint64_t recipientUserId, std::uint64_t itemId,
                          std::uint64_t folderId, std::int32_t itemType, std::string description);
    void setupListAvailableShares();
    void setupListMyShares();
    void setupDeleteShare(std::uint64_t shareId);
    // The removal of a share of that item (4: a document held by `folderId`, 8: a folder
    // below it): the request names the share alone, but it keeps its place among the item's
    // other requests.
    void setupDeleteShare(std::uint64_t shareId, std::uint64_t itemId, std::uint64_t folderId,
                          std::int32_t itemType);
    void setupSetFolderAcl(AclMap acl, std::uint64_t parentFolderId, std::uint64_t folderId,
                           std::string tag);
    void setupSetDocumentAcl(AclMap acl, std::uint64_t folderId, std::uint64_t documentId,
                             std::string tag);
    void setupGetFolderAcl(std::uint64_t folderId, std::uint64_t parentFolderId);
    void setupGetDocumentAcl(std::uint64_t documentId, std::uint64_t folderId);

private:
    bool hasCallback() const override { return callback_ != nullptr; }
    // The share manager applies the answer (a share id, an access list on the item) before a
    // later operation on the item may go.
    bool settlesBeforeReport() const override { return true; }
    std::optional<OperationRefusal> unready() const override;
    // Makes the call the operation code names; false when the code names none.
    bool callService() override;
    // Through the access-list report for access lists and the share report otherwise.
    void refuse(const OperationRefusal& refusal) override;
    void report(std::int32_t itemType, std::uint32_t status, const std::string& reason,
                const std::string& message);
    // Puts the item the request is about, and the folder that holds it, into the record of
    // its kind.
    void about(bool document, std::uint64_t itemId, std::uint64_t holderId);
    std::uint64_t itemId() const;
    std::uint64_t holderId() const;

    ShareEventProtocol* callback_;
    ShareService* service_;
    AclMap acl_;
    std::string aclTag_;
    std::uint64_t shareId_ = 0;
    std::uint64_t shareUserId_ = 0;
    std::string description_;
    std::int32_t shareItemType_ = 0;
    // Whether the item is a document (its ids in the document record) or a folder (in the
    // folder record); the record also holds the folder that holds the item.
    bool aboutDocument_ = false;
};

}  // namespace NIMB
