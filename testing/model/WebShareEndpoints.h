#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"

namespace vt::testing {

// Web shares (publications) and favourites (subscriptions) on top of a StorageModel, as REST
// resources below "/v1/users/<user id>":
//   GET    webshares/?resources=true&offset&count&desc&name&order&visibility   the user's shares
//   GET    webshares/<id>        one share with its items
//   POST   webshares             publish (a "webshare" element holding a "folder" or "document")
//   POST   webshares/<id>        change name, password, description, visibility, access, type
//   DELETE webshares/<id>
//   GET    favorites/?offset&count&desc&extended&favoritename&sharingusername&webshareid
//          &sharinguserid&order  summaries (with the share only when extended)
//   GET    favorites/<id>        one favourite with the share and its items
//   POST   favorites             subscribe (a "favorite" element)
//   DELETE favorites/<id>
//
//     auto storage = StorageModel::attach(service);
//     auto webShares = WebShareEndpoints::attach(service, storage);
//
// The user in the path must be the one whose digest the request carries (else 403); an
// unauthenticated request gets 401 with the challenge. A user publishes items of the user's own
// drives or of no user's (a group's folder). A document's shares go with it when it is removed;
// the listing leaves out the shares of a removed folder or of an item inside one (a restored
// folder brings them back), and publishing such an item is refused with 404.
// Failures are plain-text answers with their status: 404 for an unknown share, favourite or
// item, 403 for another user's item or a refused subscription (a private share of someone
// else, a wrong password), 409 for a second subscription to the
// same share, 400 for a body that cannot be read. Query values are read percent-decoded.
//
// Thread safety: safe for concurrent use; `webSharesMutex_` guards all state and is never held
// while the storage model is asked.
class WebShareEndpoints {
public:
    struct WebShare {
        std::uint64_t id = 0;
        std::uint64_t ownerId = 0;
        std::string ownerName;
        std::string name;
        std::string description;
        std::string password;
        std::string visibility = "public";  // the wire word
        std::string access = "read";        // the wire word
        std::string type;
        std::uint64_t folderId = 0;  // the document's folder; 0 for a published folder
        std::uint64_t itemId = 0;
        std::uint64_t created = 0;
        std::uint64_t updated = 0;
    };
    struct Favorite {
        std::uint64_t id = 0;
        std::uint64_t userId = 0;  // the subscriber
        std::uint64_t webShareId = 0;
        std::string name;
        std::string password;
        std::uint64_t created = 0;
    };

    static std::shared_ptr<WebShareEndpoints> attach(LocalService& service,
                                                     std::shared_ptr<StorageModel> storage);

    WebShareEndpoints(const WebShareEndpoints&) = delete;
    WebShareEndpoints& operator=(const WebShareEndpoints&) = delete;

    // Test-facing set-up and inspection; the ids given are ignored and the new one returned.
    // Times left at 0 are taken from the model's clock.
    std::uint64_t addWebShare(WebShare share);
    std::uint64_t addFavorite(Favorite favorite);
    std::vector<WebShare> webShares() const;
    std::vector<Favorite> favorites() const;

private:
    WebShareEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage);

    std::optional<Reply> answer(const RecordedRequest& request);
    Reply listWebShares(std::uint64_t userId, const std::map<std::string, std::string>& query);
    Reply getWebShare(std::uint64_t userId, std::uint64_t webShareId);
    Reply publish(std::uint64_t userId, const std::string& userName, const std::string& body);
    Reply change(std::uint64_t userId, std::uint64_t webShareId, const std::string& body);
    Reply unpublish(std::uint64_t userId, std::uint64_t webShareId);
    Reply listFavorites(std::uint64_t userId, const std::map<std::string, std::string>& query);
    Reply getFavorite(std::uint64_t userId, std::uint64_t favoriteId);
    Reply subscribe(std::uint64_t userId, const std::string& body);
    Reply unsubscribe(std::uint64_t userId, std::uint64_t favoriteId);

    // Forgets the shares of documents the storage model no longer holds, with the favourites
    // of them. Takes webSharesMutex_ itself, and asks the model outside it.
    void forgetSharesOfRemovedDocuments();

    // Require webSharesMutex_.
    std::uint64_t tick();
    std::string webShareXml(const WebShare& share, bool withItems) const;
    std::string favoriteXml(const Favorite& favorite, bool withShare) const;

    LocalService& service_;
    const std::shared_ptr<StorageModel> storage_;

    mutable std::mutex webSharesMutex_;  // guards everything below
    std::uint64_t lastId_ = 7000;
    std::uint64_t clock_ = 1700000000;  // seconds; advances by one per change
    std::map<std::uint64_t, WebShare> webShares_;
    std::map<std::uint64_t, Favorite> favorites_;
    // Item names, copied from the storage model when a share is published, so that the
    // listings never ask the model under the lock.
    std::map<std::uint64_t, std::string> itemNames_;
};

}  // namespace vt::testing
