#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class APIEventProtocol;
class ItemDataEventProtocol;
class VantrelInternal;

// The hub's raw requests and document sessions. A raw request is a REST or SOAP request of the
// caller's own making whose reply goes back to the caller unread; a document session is the
// web address at which a document can be opened, granted by the service under a token.
//
//     RawRequestsAndSessions(hub).restRequest("/v1/users/7", 4, "text/plain", delegate);
//
// Holds nothing but the hub: made for one call on whatever thread the call comes in (the
// caller's for requests, the operation's for answers). Each request records its change first,
// so its answer always finds it, and ends in exactly one answer to its delegate: a raw
// request in `onAPIRequest` or `onAPIError` (also when it was held before log-in and the log-in
// failed, or the session ended), a document session in `onItemDataLoaded`, with an empty
// address when no session was granted.
class RawRequestsAndSessions {
public:
    explicit RawRequestsAndSessions(VantrelInternal& hub) : hub_(hub) {}

    // `method`: 1 GET, 2 POST, 3 PUT, 4 DELETE, 5 HEAD; no body is sent.
    void restRequest(std::string path, std::uint32_t method, std::string contentType,
                     std::shared_ptr<APIEventProtocol> delegate);
    void soapRequest(std::string action, std::string body,
                     std::shared_ptr<APIEventProtocol> delegate);
    void onAPIRequest(std::uint64_t operationId, std::string reply);
    void onAPIError(std::uint64_t operationId, std::uint32_t code, std::string reason,
                    std::string message);

    void getDocumentSession(std::uint64_t userId, std::uint64_t containerId,
                            std::uint64_t documentId,
                            std::shared_ptr<ItemDataEventProtocol> delegate);
    // An empty session id is a session that was not granted.
    void onDocumentSessionLoaded(std::uint64_t operationId, std::uint64_t folderId,
                                 std::uint64_t documentId, const std::string& sessionId);

    // The address a document opens at: always on the service's own web host, whichever host
    // the requests go to.
    static std::string documentAddress(std::uint64_t folderId, std::uint64_t documentId,
                                       const std::string& sessionId);

private:
    // The record taken once and `call` made on its delegate as the answer's report.
    template <class Call>
    void answerRaw(std::uint64_t operationId, Call&& call);

    VantrelInternal& hub_;
};

}  // namespace VTN
