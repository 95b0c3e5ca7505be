#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Network/EventProtocol.h"
#include "records/Favorite.h"
#include "records/WebShare.h"

namespace NIMB {

// Callback of the web-share (publication) and favourite (subscription) requests. Every
// request that is sent ends in exactly one of these calls, on the thread that ran it, with no
// lock of this layer held. The state of a success report is fixed per request and carries no
// meaning for the receivers; errors always carry item type 8 and state 3.
class WebShareEventProtocol : public EventProtocol {
public:
    ~WebShareEventProtocol() override = default;

    virtual void onListMyWebShares(std::uint64_t requestId, std::uint32_t state,
                                   std::uint64_t userId, std::vector<WebShare> webShares) = 0;
    virtual void onGetWebShare(std::uint64_t requestId, std::uint32_t state,
                               std::uint64_t userId, WebShare webShare) = 0;
    virtual void onListMyFavorites(std::uint64_t requestId, std::uint32_t state,
                                   std::uint64_t userId, std::vector<Favorite> favorites) = 0;
    virtual void onGetFavorite(std::uint64_t requestId, std::uint32_t state,
                               std::uint64_t userId, Favorite favorite) = 0;
    virtual void onPublishItem(std::uint64_t requestId, std::uint32_t state,
                               std::uint64_t userId, WebShare webShare) = 0;
    virtual void onUnpublishItem(std::uint64_t requestId, std::uint32_t state,
                                 std::uint64_t userId, std::uint64_t webShareId) = 0;
    virtual void onPropertiesChanged(std::uint64_t requestId, std::uint32_t state,
                                     std::uint64_t userId, std::uint64_t webShareId) = 0;
    virtual void onSubscribeToItem(std::uint64_t requestId, std::uint32_t state,
                                   std::uint64_t userId, Favorite favorite) = 0;
    virtual void onUnsubscribeFromItem(std::uint64_t requestId, std::uint32_t state,
                                       std::uint64_t userId, std::uint64_t favoriteId) = 0;
    virtual void onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                                 std::uint32_t operationCode, std::uint32_t state,
                                 std::uint32_t code, std::string reason,
                                 std::string message) = 0;
};

}  // namespace NIMB
