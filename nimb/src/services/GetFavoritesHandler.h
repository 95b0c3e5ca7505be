#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/Favorite.h"
#include "records/OperationCode.h"
#include "records/WebShare.h"
#include "services/WebShareEventProtocol.h"

namespace NIMB {

class WebShareServiceNetwork;

// Completes a favourites listing. The listing's reply carries only summary records, so the
// full record of each favourite is fetched in list order, one request after the other, and the
// listing makes its one report at the end: every full record, or the first failure (with the
// fetch's operation code 37) under the listing's request id. A listing of n favourites costs
// n + 1 requests, all on the listing's thread.
//
// The fetches run as a plain loop after the listing's exchange has returned, so no request is
// sent from inside another's reply handler and the handler lives on the listing's stack.
//
// One handler serves one listing on one thread; it is not shared.
class GetFavoritesHandler : public WebShareEventProtocol {
public:
    GetFavoritesHandler(WebShareServiceNetwork* requests, std::uint64_t userId,
                        WebShareEventProtocol* listingCallback, std::uint64_t listingRequestId);

    // The favourites the listing's reply named. Until this is called `run` does nothing: the
    // listing failed and has made its report already.
    void setListed(std::vector<Favorite> listed);
    // Fetches and reports; see the class comment.
    void run();

    // The fetches report here. Request and user ids of the fetches are not looked at.
    void onGetFavorite(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                       Favorite favorite) override;
    void onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                         std::uint32_t operationCode, std::uint32_t state, std::uint32_t code,
                         std::string reason, std::string message) override;

    // A fetch never makes these reports.
    void onListMyWebShares(std::uint64_t, std::uint32_t, std::uint64_t,
                           std::vector<WebShare>) override {}
    void onGetWebShare(std::uint64_t, std::uint32_t, std::uint64_t, WebShare) override {}
    void onListMyFavorites(std::uint64_t, std::uint32_t, std::uint64_t,
                           std::vector<Favorite>) override {}
    void onPublishItem(std::uint64_t, std::uint32_t, std::uint64_t, WebShare) override {}
    void onUnpublishItem(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t) override {}
    void onPropertiesChanged(std::uint64_t, std::uint32_t, std::uint64_t,
                             std::uint64_t) override {}
    void onSubscribeToItem(std::uint64_t, std::uint32_t, std::uint64_t, Favorite) override {}
    void onUnsubscribeFromItem(std::uint64_t, std::uint32_t, std::uint64_t,
                               std::uint64_t) override {}

private:
    struct Failure {
        std::int32_t itemType = 8;
        std::uint32_t operationCode = 37;
        std::uint32_t state = kReportedState;
        std::uint32_t code = 0;
        std::string reason;
        std::string message;
    };

    void reportFailure(const Failure& failure) noexcept;

    WebShareServiceNetwork* const requests_;
    const std::uint64_t userId_;
    WebShareEventProtocol* const listingCallback_;
    const std::uint64_t listingRequestId_;
    std::optional<std::vector<Favorite>> listed_;
    std::vector<Favorite> fetched_;
    std::optional<Failure> failure_;
};

}  // namespace NIMB
