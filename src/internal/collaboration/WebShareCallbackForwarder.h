#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/CallbackLink.h"
#include "services/WebShareEventProtocol.h"

namespace VTN {

// The callback object a web-share manager gives its operations instead of itself: each answer
// is handed on through the manager's link, so an answer that arrives after the manager ended
// (the session deletes its managers while their requests may still run) is dropped. The
// operations keep the forwarder, and with it the link, alive until they are deleted. The
// client id is the default, empty one.
//
// Safe for concurrent use: it holds only the link and the stop, both set when it is made.
class WebShareCallbackForwarder : public NIMB::WebShareEventProtocol {
public:
    using Link = CallbackLink<NIMB::WebShareEventProtocol>;

    // `stop`: what cuts the manager's exchanges when the session ends (none: nothing).
    WebShareCallbackForwarder(std::shared_ptr<Link> link, std::shared_ptr<NIMB::TransferStop> stop)
        : link_(std::move(link)), stop_(std::move(stop)) {}

    std::shared_ptr<NIMB::TransferStop> transferStop() override { return stop_; }

    void onListMyWebShares(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                           std::vector<NIMB::WebShare> webShares) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onListMyWebShares(requestId, state, userId, std::move(webShares));
        });
    }
    void onGetWebShare(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                       NIMB::WebShare webShare) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onGetWebShare(requestId, state, userId, std::move(webShare));
        });
    }
    void onListMyFavorites(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                           std::vector<NIMB::Favorite> favorites) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onListMyFavorites(requestId, state, userId, std::move(favorites));
        });
    }
    void onGetFavorite(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                       NIMB::Favorite favorite) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onGetFavorite(requestId, state, userId, std::move(favorite));
        });
    }
    void onPublishItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                       NIMB::WebShare webShare) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onPublishItem(requestId, state, userId, std::move(webShare));
        });
    }
    void onUnpublishItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                         std::uint64_t webShareId) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onUnpublishItem(requestId, state, userId, webShareId);
        });
    }
    void onPropertiesChanged(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                             std::uint64_t webShareId) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onPropertiesChanged(requestId, state, userId, webShareId);
        });
    }
    void onSubscribeToItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                           NIMB::Favorite favorite) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onSubscribeToItem(requestId, state, userId, std::move(favorite));
        });
    }
    void onUnsubscribeFromItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                               std::uint64_t favoriteId) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onUnsubscribeFromItem(requestId, state, userId, favoriteId);
        });
    }
    void onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                         std::uint32_t operationCode, std::uint32_t state, std::uint32_t code,
                         std::string reason, std::string message) override {
        link_->call([&](NIMB::WebShareEventProtocol& target) {
            target.onWebShareError(requestId, itemType, operationCode, state, code,
                                   std::move(reason), std::move(message));
        });
    }

private:
    const std::shared_ptr<Link> link_;
    const std::shared_ptr<NIMB::TransferStop> stop_;
};

}  // namespace VTN
