/*
 * Turns a caller's REST, SOAP or document-session request into an operation sent under a recorded
 * `Change`, and later matches the answer to that record by operation id. The outgoing calls put
 * the delegate into the change and pass `HubRequest::send` a builder that makes the operation once
 * the id is known. The incoming calls take the change back out of the change manager and report to
 * the delegate it carries. No state is kept here between the two halves: the hub's change manager
 * is the only link.
 */
#include "internal/session/RawRequestsAndSessions.h"

#include <utility>

#include "ServiceContract.h"
#include "internal/model/APIEventProtocol.h"
#include "internal/cache/AnswerSequence.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/ItemDataEventProtocol.h"
#include "internal/session/HubRequest.h"
#include "internal/session/SessionAnswerForwarder.h"
#include "internal/session/VantrelInternal.h"
#include "operations/APIOperation.h"

namespace VTN {

namespace {

// A raw request names no item: before log-in it waits for the user id only, and its release
// fills that id in. The pending queue decides, so a log-in answered meanwhile is not missed.
template <class Setup>
void sendRaw(VantrelInternal& hub, std::shared_ptr<APIEventProtocol> delegate,
             const Setup& setup) {
    // The change names no item or container; the delegate is all the answer will need from it.
    Change change;
    change.apiDelegate = std::move(delegate);
    const std::uint64_t user = hub.userId();
    HubRequest::send(hub, std::move(change), [&](std::uint64_t id) {
        auto* operation = new NIMB::APIOperation(id, user, &hub.apiService(), hub.callbacks());
        setup(*operation);
        return operation;
    });
}

}  // namespace

void RawRequestsAndSessions::restRequest(std::string path, std::uint32_t method,
                                         std::string contentType,
                                         std::shared_ptr<APIEventProtocol> delegate) {
    sendRaw(hub_, std::move(delegate), [&](NIMB::APIOperation& operation) {
        // The captured strings are moved out, so the setup can fill in one operation only, and it
        // must run while this call's arguments still exist.
        operation.setupREST(std::move(path), method, std::move(contentType));
    });
}

void RawRequestsAndSessions::soapRequest(std::string action, std::string body,
                                         std::shared_ptr<APIEventProtocol> delegate) {
    sendRaw(hub_, std::move(delegate), [&](NIMB::APIOperation& operation) {
        // The body goes first here, the reverse of this method's own parameters; both are strings,
        // so a swap would still compile.
        operation.setupSOAP(std::move(body), std::move(action));
    });
}

// Defined here rather than in the header, which suffices because both of its callers are below.
template <class Call>
void RawRequestsAndSessions::answerRaw(std::uint64_t operationId, Call&& call) {
    // Taking the record claims the answer: a second one for the same id finds no change and is
    // dropped.
    const std::optional<Change> change = hub_.changeManager().take(operationId);
    if (!change || !change->apiDelegate) {
        return;
    }
    // The local `change` shares ownership of the delegate, so the delegate outlives the call even
    // if nobody else holds it.
    AnswerSequence::reportOnly([&] { call(*change->apiDelegate); });
}

void RawRequestsAndSessions::onAPIRequest(std::uint64_t operationId, std::string reply) {
    answerRaw(operationId,
              [&](APIEventProtocol& delegate) { delegate.onAPIRequest(std::move(reply)); });
}

void RawRequestsAndSessions::onAPIError(std::uint64_t operationId, std::uint32_t code,
                                        std::string reason, std::string message) {
    answerRaw(operationId, [&](APIEventProtocol& delegate) {
        delegate.onAPIError(code, std::move(reason), std::move(message));
    });
}

void RawRequestsAndSessions::getDocumentSession(std::uint64_t userId, std::uint64_t containerId,
                                                std::uint64_t documentId,
                                                std::shared_ptr<ItemDataEventProtocol> delegate) {
    Change change(containerId, 0, Change::kQuery, Change::kPending);
    change.itemDataDelegate = std::move(delegate);
    // The request keeps its own callback alive, beside what keeps the hub's forwarder, which
    // that callback hands answers to, alive.
    auto answers = std::make_shared<SessionAnswerForwarder>(hub_.callbacks());
    // Fetched before `answers` is moved into the send, after which that pointer can no longer be
    // counted on.
    NIMB::ItemEventProtocol* const callback = answers.get();
    const auto cache = hub_.sharedDirectoryCache();
    HubRequest::send(
        hub_, std::move(change),
        [&](std::uint64_t id) {
            // The operation is given up as a bare pointer, as the raw requests' builder does with
            // `new`; nothing here deletes it afterwards.
            return cache->objectSessionOperation(id, containerId, documentId, userId, callback)
                .release();
        },
        std::move(answers));
}

void RawRequestsAndSessions::onDocumentSessionLoaded(std::uint64_t operationId,
                                                     std::uint64_t folderId,
                                                     std::uint64_t documentId,
                                                     const std::string& sessionId) {
    const std::optional<Change> change = hub_.changeManager().take(operationId);
    if (!change || !change->itemDataDelegate) {
        return;
    }
    AnswerSequence::reportOnly([&] {
        // An ungranted session is still reported, with an empty string instead of an address that
        // ends in a blank token.
        change->itemDataDelegate->onItemDataLoaded(
            sessionId.empty() ? std::string() : documentAddress(folderId, documentId, sessionId));
    });
}

std::string RawRequestsAndSessions::documentAddress(std::uint64_t folderId,
                                                    std::uint64_t documentId,
                                                    const std::string& sessionId) {
    // Folder 12, document 34 and session `abc` give the path
    // `/v1/documents/12/34/1?access_token=abc` on the default host. Starting from a `std::string`
    // makes each `+` a concatenation.
    return std::string("https://") + ServiceContract::kDefaultHost + "/v1/documents/" +
           std::to_string(folderId) + "/" + std::to_string(documentId) + "/1?access_token=" +
           sessionId;
}

}  // namespace VTN
