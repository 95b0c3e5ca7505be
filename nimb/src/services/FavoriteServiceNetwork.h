#pragma once

#include <cstdint>
#include <string>

#include "Network/EventProtocol.h"
#include "services/FavoriteService.h"

namespace NIMB {

// Loads one page of the folders and documents inside a favourite: the web share another user
// published and the caller subscribed to (the filter's `subscribeId`), at the filter's
// `subscribePath` inside it. Every record read carries the publisher (`subscribeOwnerId`) as
// its owner.
//
// Every load ends in exactly one report: onFolderDocumentsLoaded, or onLoadError with
// operation code 10 and the filter. The error's code is the fault's code (0 when the
// transport gave up), the HTTP status for an error page or a reply that is not XML (with the
// reply as both texts in the latter case), 0 for any other reply that cannot be read.
//
// Stateless; safe for concurrent use.
class FavoriteServiceNetwork : public FavoriteService {
public:
    ~FavoriteServiceNetwork() override = default;

    void load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    // Reports onLoadError 400 "search() not yet implemented" at once; sends nothing.
    void search(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;

    // GET "/v1/users/<user>/favorites/<subscribeId>/webshare<path>?count=<n>&offset=<n>".
    void getContainerItems(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                           std::uint64_t requestId);
    // Reply handler, bound to the request id and the filter.
    void getContainerItemsCallback(std::uint64_t requestId, ItemFilter filter, bool ok,
                                   std::string body, unsigned int status,
                                   EventProtocol* delegate);

    // The subscribed path as it goes into the address: percent-encoded like a whole address,
    // and "?", "#" and "&" too, which would otherwise end the path early.
    static std::string encodedPath(const std::string& path);
};

}  // namespace NIMB
