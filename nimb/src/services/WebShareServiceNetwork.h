#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/Favorite.h"
#include "records/FavoritesFilter.h"
#include "records/WebShare.h"
#include "records/WebShareFilter.h"
#include "services/WebShareService.h"

namespace NIMB {

class GetFavoritesHandler;

// The wire word of a web-share visibility: 1 "public", 2 "friends", 3 "private", 4 "invited";
// nullptr for any other value, which the requests then leave out.
const char* getVisibilityString(std::uint32_t visibility);

// Web shares (publications) and favourites (subscriptions) as REST requests below
// "/v1/users/<user id>". Every request ends in exactly one report on `callback`. Failures are
// onWebShareError with item type 8, the request's operation code and state 3:
//   - the transport gave up: code 0, its failure text as reason and as message;
//   - a SOAP fault: its code, description and detail;
//   - any status outside 2xx without a fault: the status, the body as reason and as message;
//   - a reply the reader cannot take: code 0, the body (for text that is not XML) or the
//     reader's complaint as both texts. Such a reply is never sent for again.
//
// Stateless; safe for concurrent use.
class WebShareServiceNetwork : public WebShareService {
public:
    ~WebShareServiceNetwork() override = default;

    // GET "/webshares/?resources=true" and the terms of `filter` that differ from a default
    // filter. Reports onListMyWebShares (state 1).
    void listMyWebShares(std::uint64_t userId, const WebShareFilter& filter,
                         WebShareEventProtocol* callback, std::uint64_t requestId) override;
    // GET "/favorites/?offset=<offset>" and the other terms that differ from the defaults,
    // then one GET per favourite listed, in list order, for its full record. Reports once:
    // onListMyFavorites (state 3) with the full records, or the first failure. A failed
    // fetch reports operation code 37 under `requestId`.
    void listMyFavorites(std::uint64_t userId, const FavoritesFilter& filter,
                         WebShareEventProtocol* callback, std::uint64_t requestId) override;
    // POST "/webshares/<id>". Reports onPropertiesChanged (state 3).
    void changeProperties(std::uint64_t userId, std::uint64_t webShareId, std::string name,
                          std::uint32_t visibility, std::uint32_t access, std::string password,
                          std::string description, std::string type,
                          WebShareEventProtocol* callback, std::uint64_t requestId) override;
    // POST "/webshares". Reports onPublishItem (state 1) with the last web share of the reply;
    // a reply without one is the error "Got no webshares".
    void publishWebShare(std::uint64_t userId, std::uint64_t folderId, std::uint64_t itemId,
                         std::string name, std::uint32_t access, std::uint32_t visibility,
                         std::string description, std::string password, std::string unused,
                         WebShareEventProtocol* callback, std::uint64_t requestId) override;
    // DELETE "/webshares/<id>". Reports onUnpublishItem (state 1).
    void unpublishWebShare(std::uint64_t userId, std::uint64_t publishId,
                           WebShareEventProtocol* callback, std::uint64_t requestId) override;
    // POST "/favorites". Reports onSubscribeToItem (state 1).
    void subscribeToWebShare(std::uint64_t userId, std::uint64_t sharingUserId,
                             std::string sharingUserName, std::uint64_t webShareId,
                             std::string webShareName, std::string password, std::string name,
                             WebShareEventProtocol* callback, std::uint64_t requestId) override;
    // DELETE "/favorites/<id>". Reports onUnsubscribeFromItem (state 1).
    void unsubscribeFromWebShare(std::uint64_t userId, std::uint64_t subscribeId,
                                 WebShareEventProtocol* callback,
                                 std::uint64_t requestId) override;

    // GET "/favorites/<id>". Reports onGetFavorite (state 3); failures carry operation 37.
    void getFavorite(std::uint64_t userId, std::uint64_t favoriteId,
                     WebShareEventProtocol* callback, std::uint64_t requestId);
    // GET "/webshares/<id>". Reports onGetWebShare (state 3); failures carry operation 32.
    void getWebShareContent(std::uint64_t userId, std::uint64_t webShareId,
                            WebShareEventProtocol* callback, std::uint64_t requestId);

    // The request texts, exposed for the tests that pin them byte for byte.
    static std::string webSharesQuery(const WebShareFilter& filter);
    static std::string favoritesQuery(const FavoritesFilter& filter);
    static std::string publishBody(std::uint64_t folderId, std::uint64_t itemId,
                                   const std::string& name, std::uint32_t access,
                                   std::uint32_t visibility, const std::string& description,
                                   const std::string& password);
    static std::string changeBody(const std::string& name, std::uint32_t visibility,
                                  std::uint32_t access, const std::string& password,
                                  const std::string& description, const std::string& type);
    static std::string subscribeBody(std::uint64_t sharingUserId,
                                     const std::string& sharingUserName,
                                     std::uint64_t webShareId, const std::string& webShareName,
                                     const std::string& password, const std::string& name);

private:
    void listMyWebSharesCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                                 std::string body, unsigned int status, EventProtocol* delegate);
    void getWebShareContentCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                                    std::string body, unsigned int status,
                                    EventProtocol* delegate);
    void publishWebShareCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                                 std::string body, unsigned int status, EventProtocol* delegate);
    void unpublishWebShareCallback(std::uint64_t requestId, std::uint64_t userId,
                                   std::uint64_t webShareId, bool ok, std::string body,
                                   unsigned int status, EventProtocol* delegate);
    void changePropertiesCallback(std::uint64_t requestId, std::uint64_t userId,
                                  std::uint64_t webShareId, bool ok, std::string body,
                                  unsigned int status, EventProtocol* delegate);
    // Only reads the listing into `chain`; the fetches run after the listing's exchange has
    // returned (see listMyFavorites).
    void listMyFavoritesCallback(std::uint64_t requestId, GetFavoritesHandler* chain, bool ok,
                                 std::string body, unsigned int status, EventProtocol* delegate);
    void getFavoriteCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                             std::string body, unsigned int status, EventProtocol* delegate);
    void subscribeToWebShareCallback(std::uint64_t requestId, std::uint64_t userId, bool ok,
                                     std::string body, unsigned int status,
                                     EventProtocol* delegate);
    void unsubscribeFromWebShareCallback(std::uint64_t requestId, std::uint64_t userId,
                                         std::uint64_t favoriteId, bool ok, std::string body,
                                         unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
