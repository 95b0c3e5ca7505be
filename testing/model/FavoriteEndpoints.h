#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"
#include "model/WebShareEndpoints.h"

namespace vt::testing {

// What a favourite exposes: the contents of the web share it subscribes to.
// GET "/v1/users/<user>/favorites/<favourite>/webshare<path>?count=<n>&offset=<n>" answers an
// Atom feed of the folders (entries carrying "dc:childFolder") and documents at <path> inside
// the shared folder: folders first in listing order, then documents by id, paged over that
// whole list, with OpenSearch totals. <path> is a "/"-separated chain of folder names below
// the shared folder, each segment percent-decoded; empty or "/" is the shared folder itself.
// A shared document lists only itself.
//
//     auto storage = StorageModel::attach(service);
//     auto webShares = WebShareEndpoints::attach(service, storage);
//     auto favorites = FavoriteEndpoints::attach(service, storage, webShares);
//
// Favourites and web shares are those of `webShares`. The user in the path must be the one
// whose digest the request carries (else 403); an unauthenticated request gets 401 with the
// challenge. An unknown favourite, share, folder or path is a plain-text 404, as the web-share
// endpoints answer.
//
// Thread safety: safe for concurrent use; holds no state of its own (the model and the
// web-share endpoints lock theirs).
class FavoriteEndpoints {
public:
    // Installs the route on `service`. Attach it after `webShares`, so that it answers before
    // their favourite routes. The route keeps the endpoints alive; `service` must outlive them.
    static std::shared_ptr<FavoriteEndpoints> attach(LocalService& service,
                                                     std::shared_ptr<StorageModel> storage,
                                                     std::shared_ptr<WebShareEndpoints> webShares);

    FavoriteEndpoints(const FavoriteEndpoints&) = delete;
    FavoriteEndpoints& operator=(const FavoriteEndpoints&) = delete;

private:
    FavoriteEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage,
                      std::shared_ptr<WebShareEndpoints> webShares);

    std::optional<Reply> answer(const RecordedRequest& request);
    Reply list(std::uint64_t userId, std::uint64_t favoriteId, const std::string& rawPath,
               std::uint32_t count, std::uint32_t offset);
    // The folder that `rawPath` names below `rootId`, or nullopt.
    std::optional<std::uint64_t> walk(std::uint64_t rootId, const std::string& rawPath) const;

    LocalService& service_;
    const std::shared_ptr<StorageModel> storage_;
    const std::shared_ptr<WebShareEndpoints> webShares_;
};

}  // namespace vt::testing
