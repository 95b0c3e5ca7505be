#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "operations/Operation.h"
#include "operations/OperationRefusal.h"
#include "operations/PublishWebShareArgs.h"
#include "operations/SubscribeToWebShareArgs.h"
#include "records/FavoritesFilter.h"
#include "records/WebShareFilter.h"
#include "services/WebShareEventProtocol.h"
#include "services/WebShareService.h"

namespace NIMB {

// A queued web-share (publication) or favourite (subscription) request. The operation code is
// fixed at construction; the setters supply what that code sends. The operation shares
// ownership of its service, so a manager may drop its own reference while the operation still
// runs; the callback is not owned.
//
// Not synchronised, like every operation: set up on one thread, run on its own.
class WebShareOperation : public Operation {
public:
    // The filter that the operation is not built with keeps its defaults.
    WebShareOperation(std::uint64_t id, std::uint64_t userId, const WebShareFilter& filter,
                      std::int32_t operationCode, WebShareEventProtocol* callback);
    WebShareOperation(std::uint64_t id, std::uint64_t userId, const FavoritesFilter& filter,
                      std::int32_t operationCode, WebShareEventProtocol* callback);
    ~WebShareOperation() override;

    void setService(std::shared_ptr<WebShareService> service);
    // The item's ids move into the records (a folder's into the folder record, a document's
    // and its folder's into the document record); the request is sent with the records' ids.
    void setPublishArgs(std::unique_ptr<PublishWebShareArgs> args);
    void setSubscribeArgs(std::unique_ptr<SubscribeToWebShareArgs> args);
    void setPublishId(std::uint64_t publishId);
    // A withdrawal of an item's publication: the operation names the item (a folder, or a
    // document in `folderId`) so that it keeps its place among the item's other requests,
    // and asks `publishIdOf` which publication to withdraw when it goes, after them (one of
    // them may make it). The request itself names the publication alone.
    void setWithdrawnItem(std::uint64_t itemId, std::uint64_t folderId,
                          std::function<std::uint64_t()> publishIdOf);
    void setSubscribeId(std::uint64_t subscribeId);

    // A publication names its item and the item's folder; listings change nothing.
    RequestFootprint footprint() const override;

private:
    bool hasCallback() const override { return callback_ != nullptr; }
    // The session puts the answer's items in its cache before a later request about them may
    // go: a removal answered first would otherwise see its item cached again.
    bool settlesBeforeReport() const override { return true; }
    std::optional<OperationRefusal> unready() const override;
    // Makes the call the operation code names; false when the code names none. Getting a web
    // share or a favourite and changing properties have codes but no operation: the listing
    // and the managers reach those requests otherwise.
    bool callService() override;
    void refuse(const OperationRefusal& refusal) override;

    std::shared_ptr<WebShareService> service_;
    WebShareEventProtocol* callback_;
    WebShareFilter webShareFilter_;
    FavoritesFilter favoritesFilter_;
    std::unique_ptr<PublishWebShareArgs> publishArgs_;
    bool publishesDocument_ = false;
    std::unique_ptr<SubscribeToWebShareArgs> subscribeArgs_;
    std::uint64_t publishId_ = 0;
    std::function<std::uint64_t()> publishIdOf_;
    std::uint64_t subscribeId_ = 0;
};

}  // namespace NIMB
