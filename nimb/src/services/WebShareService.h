#pragma once

#include <cstdint>
#include <string>

#include "records/FavoritesFilter.h"
#include "records/WebShareFilter.h"
#include "services/WebShareEventProtocol.h"

namespace NIMB {

// The web-share (publication) and favourite (subscription) requests. Every operation sends
// its request for `userId` on the calling thread and has reported to `callback` under
// `requestId` before it returns.
//
// Mind the argument orders: `publishWebShare` takes access before visibility and description
// before password, `changeProperties` the other way round in both.
//
// Implementations hold no state: safe for concurrent use.
class WebShareService {
public:
    virtual ~WebShareService() = default;

    virtual void listMyWebShares(std::uint64_t userId, const WebShareFilter& filter,
                                 WebShareEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void listMyFavorites(std::uint64_t userId, const FavoritesFilter& filter,
                                 WebShareEventProtocol* callback, std::uint64_t requestId) = 0;
    // Visibility and access: the numbers of `publishWebShare`; other values send no attribute.
    virtual void changeProperties(std::uint64_t userId, std::uint64_t webShareId,
                                  std::string name, std::uint32_t visibility,
                                  std::uint32_t access, std::string password,
                                  std::string description, std::string type,
                                  WebShareEventProtocol* callback, std::uint64_t requestId) = 0;
    // `folderId` holds a published document and is 0 when a folder is published. Access: 1
    // read, 2 update, 3 create; visibility: 1 public, 2 friends, 3 private, 4 invited; other
    // values send no attribute. `unused` is accepted and never sent.
    virtual void publishWebShare(std::uint64_t userId, std::uint64_t folderId,
                                 std::uint64_t itemId, std::string name, std::uint32_t access,
                                 std::uint32_t visibility, std::string description,
                                 std::string password, std::string unused,
                                 WebShareEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void unpublishWebShare(std::uint64_t userId, std::uint64_t publishId,
                                   WebShareEventProtocol* callback, std::uint64_t requestId) = 0;
    virtual void subscribeToWebShare(std::uint64_t userId, std::uint64_t sharingUserId,
                                     std::string sharingUserName, std::uint64_t webShareId,
                                     std::string webShareName, std::string password,
                                     std::string name, WebShareEventProtocol* callback,
                                     std::uint64_t requestId) = 0;
    virtual void unsubscribeFromWebShare(std::uint64_t userId, std::uint64_t subscribeId,
                                         WebShareEventProtocol* callback,
                                         std::uint64_t requestId) = 0;
};

}  // namespace NIMB
