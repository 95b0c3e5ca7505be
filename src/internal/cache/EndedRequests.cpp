/*
 * Ends the requests still recorded in a change manager by calling the delegates their records hold
 * with a fixed outcome. The records are first taken out of the manager, then each is looked up by
 * id among the transfers that were stopped. A stopped transfer that had come far enough gets an
 * answer of its own; every other record gets the ended-session error, shaped to whichever
 * delegates it holds. Nothing is kept here between calls.
 */
#include "internal/cache/EndedRequests.h"

#include <string>

#include "internal/model/APIEventProtocol.h"
#include "internal/model/EndedSession.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/model/ItemDataEventProtocol.h"
#include "internal/model/Item.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Object.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/queries/QueryChainInternal.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"

namespace VTN {

namespace {

// The item type the record's request is about; 0 when it names none.
std::int32_t typeOf(const Change& change) {
    // A negative type on the record means it states none, so the item decides: -1 with an item of
    // type 3 gives 3. A stated 0 is returned as it is, even when an item is present.
    if (change.itemType() >= 0) {
        return change.itemType();
    }
    return change.item ? static_cast<std::int32_t>(change.item->type()) : 0;
}

// The answer to a transfer stopped past the point where "nothing was sent" or "nothing was
// written" would still be true; false when it had not come that far.
bool answerStoppedTransfer(const Change& change, const NIMB::TransferStop::Reached& reached) {
    using Stage = NIMB::TransferStop::Stage;
    // Stage and delegate must both match. A record at this stage without an upload delegate falls
    // through to false and so gets the ordinary answer.
    if (reached.stage == Stage::LastByteOut && change.uploadDelegate) {
        const std::string name = change.item ? change.item->name() : std::string();
        // The item's own ids win over those on the record, which serve only when there is no item.
        const std::uint64_t itemId = change.item ? change.item->id() : change.itemId();
        const std::uint64_t parentId = change.item ? change.item->parentId() : change.parentId();
        change.uploadDelegate->onObjectUploadFailed(name, itemId, parentId,
                                                    EndedSession::kUnknownOutcomeCode,
                                                    EndedSession::kUnknownOutcomeReason,
                                                    EndedSession::kUnknownOutcomeMessage);
        return true;
    }
    if (reached.stage == Stage::Delivered && change.downloadDelegate) {
        // The cast gives null when the record has no item or its item is not an Object, so the
        // delegate may get a null object along with the path.
        change.downloadDelegate->onObjectDownloaded(std::dynamic_pointer_cast<Object>(change.item),
                                                    reached.localPath);
        return true;
    }
    return false;
}

}  // namespace

void EndedRequests::answer(const Change& change) {
    // Taken once, so that every delegate of the record and the queued joins hear the same code,
    // reason and message.
    const std::uint32_t code = EndedSession::kCode;
    const std::string reason = EndedSession::kReason;
    const std::string message = EndedSession::kMessage;
    const std::int32_t type = typeOf(change);
    const std::string name = change.item ? change.item->name() : std::string();
    const std::uint64_t itemId = change.item ? change.item->id() : change.itemId();
    const std::uint64_t parentId = change.item ? change.item->parentId() : change.parentId();
    // The delegate checks from here on are independent, not alternatives: a record holding two
    // delegates has both called, in this order.
    if (change.itemDelegate) {
        // A failed load is reported by its filter, since it concerns a listing; any other
        // operation is reported by its item, which may be null.
        if (change.persistenceOperation() == Change::kQuery) {
            change.itemDelegate->onLoadError(change.filter(), code, reason, message);
        } else {
            change.itemDelegate->onItemError(change.item, type, code, reason, message);
        }
    }
    // The joins queued behind a load hear of its end once each, as of its failure.
    if (change.persistenceOperation() == Change::kQuery && change.queryChain != nullptr) {
        change.queryChain->failQueuedJoins(code, reason, message);
    }
    if (change.uploadDelegate) {
        change.uploadDelegate->onObjectUploadFailed(name, itemId, parentId, code, reason,
                                                    message);
    }
    if (change.downloadDelegate) {
        change.downloadDelegate->onObjectDownloadFailed(name, itemId, parentId, code, reason,
                                                        message);
    }
    if (change.shareDelegate) {
        change.shareDelegate->onShareError(type, code, reason, message);
    }
    if (change.groupDelegate) {
        change.groupDelegate->onGroupError(code, reason, message);
    }
    if (change.apiDelegate) {
        change.apiDelegate->onAPIError(code, reason, message);
    }
    // A session delegate has no error operation: no session is an empty address.
    if (change.itemDataDelegate) {
        change.itemDataDelegate->onItemDataLoaded(std::string());
    }
    if (change.publishDelegate) {
        change.publishDelegate->onPublishError(type, code, reason, message);
    }
    if (change.subscribeDelegate) {
        change.subscribeDelegate->onSubscribeError(type, code, reason, message);
    }
}

std::size_t EndedRequests::answerAll(ChangeManager& changes,
                                     const NIMB::TransferStop::Outcomes& stopped) {
    // The loop walks this local collection and not the manager, so a delegate that touches the
    // manager while being answered does not disturb the iteration.
    const auto all = changes.takeAllChanges();
    for (const auto& [id, change] : all) {
        // Runs in a destructor: a throwing delegate must not stop the others' answers.
        try {
            const auto transfer = stopped.find(id);
            // The lookup comes first, so the iterator is read only when the id was found. With
            // `stopped` empty, every record goes to `answer`.
            if (transfer == stopped.end() || !answerStoppedTransfer(change, transfer->second)) {
                answer(change);
            }
        } catch (...) {
        }
    }
    // Counts records, not successful answers: three records of which one had no delegate and one
    // threw still give 3.
    return all.size();
}

}  // namespace VTN
