#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Publish.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/collaboration/PublishInternal.h"
#include "internal/model/PublishManager.h"
#include "internal/collaboration/WebShareManagerBase.h"
#include "records/WebShare.h"

namespace VTN {

// What the publish manager's items carry: a publication, made from a web share of the
// account's own, under its publish id. Nothing else is written with it.
struct PublishedItemTraits {
    using Record = Publish;
    using Made = PublishInternal;
    using Source = NIMB::WebShare;
    using Delegate = PublishEventProtocol;

    static const NIMB::WebShare& webShareOf(const NIMB::WebShare& webShare) { return webShare; }
    static std::shared_ptr<PublishEventProtocol>& delegateOf(Change& change) {
        return change.publishDelegate;
    }
    static std::uint64_t idOf(const Publish& publication) { return publication.getPublishId(); }
    template <class ItemT>
    static std::shared_ptr<Publish> carried(const ItemT& item) {
        return item.getPublished();
    }
    template <class ItemT>
    static void carry(ItemT& item, std::shared_ptr<Publish> publication, const std::string&) {
        item.setPublished(std::move(publication));
    }
};

// The session's publish manager: publishes cached folders and documents as web shares,
// withdraws them, and lists the account's web shares, attaching a publication to each item a
// web share names. Its map of published items fills from the listing the session asks for at
// log-in (the fill flag) and from publish answers, and shrinks with withdrawals; the session's
// published items are read from it without asking the service. An item carries one
// publication: publishing it again withdraws the one it carried once the new one is made.
//
// Safe for concurrent use (see WebShareManagerBase): requests start on the caller's thread,
// answers arrive on operation threads.
class PublishManagerInternal : public virtual PublishManager,
                               public virtual ItemEventProtocol,
                               public virtual NIMB::WebShareEventProtocol,
                               public WebShareManagerBase<PublishedItemTraits> {
public:
    // Refusal of a publication of an item the cache does not hold; nothing is sent.
    static constexpr std::uint32_t kRefusedCode = 400;
    static constexpr const char* kRefusedReason = "Client Error";
    static constexpr const char* kRefusedMessage =
        "Either the object/container doesn't exist or the cache has been cleared!";

    PublishManagerInternal(std::shared_ptr<Account> account, ChangeManager* changeManager,
                           std::shared_ptr<const CurrentCache> cache, ObjectUpdater* objectUpdater);
    ~PublishManagerInternal() override;

    // The items published as far as the session knows, in no set order; asks nobody.
    std::vector<std::shared_ptr<Item>> getPublished() override;

    // Lists the account's web shares; with `fill` true their items also fill the map.
    void getPublishedInternal(std::shared_ptr<PublishEventProtocol> delegate, bool fill);
    // Whether the next listing answer fills the map.
    bool keepsPublished() const;

    // Publishes the cached folder or document of that id. An id the cache does not hold is
    // refused at once on the caller's thread (kRefused...), since the request could not say
    // whether it names a folder or a document.
    void publish(std::uint64_t itemId, std::uint32_t access, std::uint32_t visibility,
                 std::string description, std::string password,
                 std::shared_ptr<PublishEventProtocol> delegate) override;
    // Any id is sent as it is, 0 included.
    void unpublish(std::uint64_t publishId, std::shared_ptr<PublishEventProtocol> delegate) override;
    // The withdrawal names the item, so that it waits for the item's earlier requests (a
    // creation or a publication included), and its answer takes the publication off the
    // cached item.
    void unpublishItem(std::uint64_t itemId, std::uint64_t folderId, std::uint64_t publishId,
                       std::shared_ptr<PublishEventProtocol> delegate) override;

    // ---- Kept for callers: the library itself never calls anything in this block.
    // Attaches publications to the items the web shares name, without touching the map; an
    // item keeps a publication it carries.
    std::vector<std::shared_ptr<Item>> createPublishedItems(std::vector<NIMB::WebShare> webShares);
    // ---- End of the block kept for callers.

    void onListMyWebShares(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                           std::vector<NIMB::WebShare> webShares) override;
    void onPublishItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                       NIMB::WebShare webShare) override;
    void onUnpublishItem(std::uint64_t requestId, std::uint32_t state, std::uint64_t userId,
                         std::uint64_t webShareId) override;
    void onWebShareError(std::uint64_t requestId, std::int32_t itemType,
                         std::uint32_t operationCode, std::uint32_t state, std::uint32_t code,
                         std::string reason, std::string message) override;

private:
    class ReplacedWithdrawal;
};

}  // namespace VTN
