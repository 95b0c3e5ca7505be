#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Network/EventProtocol.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "services/AclScope.h"

namespace NIMB {

// Callback of the share and access-list requests. Every request that is sent ends in exactly
// one of these calls, on the thread that ran the request, with no lock of this layer held.
// Texts, vectors and maps are handed over by value and belong to the receiver.
//
// Note the argument orders: the first two reports put the request id last, all others first.
class ShareEventProtocol : public EventProtocol {
public:
    ~ShareEventProtocol() override = default;

    virtual void onCreateShare(std::uint64_t shareId, std::uint64_t recipientUserId,
                               std::uint64_t requestId) = 0;
    virtual void onDeleteShare(std::uint64_t shareId, std::string message,
                               std::uint64_t requestId) = 0;
    // `state` is always 3; `userId` is the requesting user.
    virtual void onListAvailableShares(std::uint64_t requestId, std::uint32_t state,
                                       std::uint64_t userId, std::vector<Document> documents,
                                       std::vector<Folder> folders) = 0;
    virtual void onListMyShares(std::uint64_t requestId, std::uint32_t state,
                                std::uint64_t userId, std::vector<Document> documents,
                                std::vector<Folder> folders) = 0;
    virtual void onSetAcl(std::uint64_t requestId, std::string tag) = 0;
    // `ids` lists the entries in the order the answer gave them; `acl` holds the same entries.
    virtual void onGetAcl(std::uint64_t requestId, std::vector<std::uint64_t> ids,
                          std::string tag, AclMap acl) = 0;
    virtual void onShareError(std::uint64_t requestId, std::int32_t itemType,
                              std::uint32_t operationCode, std::uint32_t state,
                              std::uint32_t code, std::string description,
                              std::string detail) = 0;
    virtual void onACLError(std::uint64_t requestId, std::int32_t itemType,
                            std::uint32_t operationCode, std::uint32_t state, std::uint32_t code,
                            std::string description, std::string detail) = 0;
};

}  // namespace NIMB
