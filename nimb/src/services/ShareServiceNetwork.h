#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/AclScope.h"
#include "services/ShareService.h"

namespace NIMB {

// Shares folders and documents with users, lists shares, and reads and writes access lists.
// Every request ends in exactly one report: its success call, or onShareError (shares) or
// onACLError (access lists) with the item type and operation code of the request, state 3,
// and the fault's code, description and detail. A transport that gave up reports code 0 with
// empty texts, except to the two access-list reads, which report its status (9000 + the
// transport's code), the exception's name and its message; an error page without a fault its HTTP status; a reply that cannot be read the
// status with the reader's complaint, and it is never sent for again.
//
// Stateless; safe for concurrent use.
class ShareServiceNetwork : public ShareService {
public:
    ~ShareServiceNetwork() override = default;

    // Item types other than 4 and 8 send the share with empty folder and document lists.
    void createShare(std::uint64_t userId, std::uint64_t recipientUserId, std::uint64_t itemId,
                     std::uint64_t parentId, std::int32_t itemType, std::string description,
                     ShareEventProtocol* callback, std::uint64_t requestId) override;
    void deleteShare(std::uint64_t userId, std::uint64_t shareId, ShareEventProtocol* callback,
                     std::uint64_t requestId) override;
    void listAvailableShares(std::uint64_t userId, ShareEventProtocol* callback,
                             std::uint64_t requestId) override;
    void listMyShares(std::uint64_t userId, ShareEventProtocol* callback,
                      std::uint64_t requestId) override;
    void getFolderACL(std::uint64_t userId, std::uint64_t folderId, std::uint64_t childFolderId,
                      ShareEventProtocol* callback, std::uint64_t requestId) override;
    // The access list sent is the map followed by a full-permission entry for `userId`, so
    // the requesting user can never lock themselves out.
    void setFolderACL(std::uint64_t userId, AclMap acl, std::uint64_t folderId,
                      std::uint64_t childFolderId, std::string tag, ShareEventProtocol* callback,
                      std::uint64_t requestId) override;
    void getDocumentACL(std::uint64_t userId, std::uint64_t folderId, std::uint64_t documentId,
                        ShareEventProtocol* callback, std::uint64_t requestId) override;
    void setDocumentACL(std::uint64_t userId, AclMap acl, std::uint64_t folderId,
                        std::uint64_t documentId, std::string tag, ShareEventProtocol* callback,
                        std::uint64_t requestId) override;

    // The "acl" element of the set requests: one entry per map entry in id order ("user" for
    // scope 1, "group" for anything else; only the four permission bits), then `userId` with
    // every permission.
    static std::string accessListXml(std::uint64_t userId, const AclMap& acl,
                                     const std::string& tag);

    // An access list as a get request's reply gives it.
    struct AccessListReply {
        std::string tag;                // first attribute of the last "acl" element
        std::vector<std::uint64_t> ids;  // every entry with a non-zero id, in document order
        AclMap acl;                     // the first entry of each id
    };
    // Walks every node of the reply in document order. Throws the parser's
    // Poco::XML::XMLException for a reply that is not XML.
    static AccessListReply readAccessList(const std::string& reply);

    // Reply handlers, bound to the request id and the values their report needs.
    void createShareCallback(std::uint64_t requestId, std::uint64_t recipientUserId, bool ok,
                             std::string body, unsigned int status, EventProtocol* delegate);
    void deleteShareCallback(std::uint64_t requestId, std::uint64_t shareId, bool ok,
                             std::string body, unsigned int status, EventProtocol* delegate);
    void listAvailableSharesCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                                     std::string body, unsigned int status,
                                     EventProtocol* delegate);
    void listMySharesCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                              std::string body, unsigned int status, EventProtocol* delegate);
    void getFolderACLCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
    void setFolderACLCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
    void getDocumentACLCallback(std::uint64_t requestId, bool ok, std::string body,
                                unsigned int status, EventProtocol* delegate);
    void setDocumentACLCallback(std::uint64_t requestId, bool ok, std::string body,
                                unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
