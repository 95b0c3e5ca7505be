#pragma once

#include <cstdint>
#include <string>

#include "services/AclScope.h"
#include "services/ShareEventProtocol.h"

namespace NIMB {

// The share and access-list requests. Every operation sends one request for `userId` (whose
// connection carries it; the id never enters the body) on the calling thread and has reported
// to `callback` under `requestId` before it returns.
//
// Implementations hold no state: safe for concurrent use.
class ShareService {
public:
    virtual ~ShareService() = default;

    // `itemType` 4 shares a document held by `parentId`, 8 a folder below `parentId`.
    virtual void createShare(std::uint64_t userId, std::uint64_t recipientUserId,
                             std::uint64_t itemId, std::uint64_t parentId, std::int32_t itemType,
                             std::string description, ShareEventProtocol* callback,
                             std::uint64_t requestId) = 0;
    virtual void deleteShare(std::uint64_t userId, std::uint64_t shareId,
                             ShareEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void listAvailableShares(std::uint64_t userId, ShareEventProtocol* callback,
                                     std::uint64_t requestId) = 0;
    virtual void listMyShares(std::uint64_t userId, ShareEventProtocol* callback,
                              std::uint64_t requestId) = 0;
    // `folderId` holds the folder `childFolderId`; a child id of 0 asks for `folderId` itself.
    virtual void getFolderACL(std::uint64_t userId, std::uint64_t folderId,
                              std::uint64_t childFolderId, ShareEventProtocol* callback,
                              std::uint64_t requestId) = 0;
    virtual void setFolderACL(std::uint64_t userId, AclMap acl, std::uint64_t folderId,
                              std::uint64_t childFolderId, std::string tag,
                              ShareEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void getDocumentACL(std::uint64_t userId, std::uint64_t folderId,
                                std::uint64_t documentId, ShareEventProtocol* callback,
                                std::uint64_t requestId) = 0;
    virtual void setDocumentACL(std::uint64_t userId, AclMap acl, std::uint64_t folderId,
                                std::uint64_t documentId, std::string tag,
                                ShareEventProtocol* callback, std::uint64_t requestId) = 0;
};

}  // namespace NIMB
