#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Filter.h"

namespace VTN {

class Item;
class ItemEventProtocol;
class PublishEventProtocol;
class ShareEventProtocol;
class SubscribeEventProtocol;
class TransferDownloadEventProtocol;
class TransferUploadEventProtocol;

// The one answer a request made after its session's end receives: code 400, reason "Client
// Error", message "Session has ended", through the error operation its delegate awaits. The
// requests still recorded when the session ends get the same answer (see EndedRequests).
class EndedSession {
public:
    static constexpr std::uint32_t kCode = 400;
    static constexpr const char* kReason = "Client Error";
    static constexpr const char* kMessage = "Session has ended";
    // An upload the end stopped once its last byte may have gone out: the service may have
    // stored the document, so the answer is the transfer layer's failure whose outcome is
    // unknown, never "nothing was sent".
    static constexpr std::uint32_t kUnknownOutcomeCode = 430;
    static constexpr const char* kUnknownOutcomeReason = "Unknown Error";
    static constexpr const char* kUnknownOutcomeMessage =
        "Upload failed due to unknown error. name:Session has ended;message:The session ended "
        "after the last byte was sent: the service may have stored the document";

    // The answer to a request made after the end (an item, query chain or manager
    // handle kept past its session), on the caller's thread; nothing is recorded or sent.
    // One form per error operation the request's delegate awaits; an empty delegate is
    // answered by nobody.
    static void refuseItem(const std::shared_ptr<ItemEventProtocol>& delegate,
                           std::shared_ptr<Item> item, std::int32_t itemType);
    static void refuseQuery(const std::shared_ptr<ItemEventProtocol>& delegate, Filter filter);
    static void refuseJoin(const std::shared_ptr<ItemEventProtocol>& delegate);
    static void refuseUpload(const std::shared_ptr<TransferUploadEventProtocol>& delegate,
                             const std::string& name, std::uint64_t itemId,
                             std::uint64_t parentId);
    static void refuseDownload(const std::shared_ptr<TransferDownloadEventProtocol>& delegate,
                               const std::string& name, std::uint64_t itemId,
                               std::uint64_t parentId);
    static void refuseAcl(const std::shared_ptr<ShareEventProtocol>& delegate,
                          std::int32_t itemType);
    static void refuseShare(const std::shared_ptr<ShareEventProtocol>& delegate,
                            std::int32_t itemType);
    static void refusePublish(const std::shared_ptr<PublishEventProtocol>& delegate,
                              std::int32_t itemType);
    static void refuseSubscribe(const std::shared_ptr<SubscribeEventProtocol>& delegate,
                                std::int32_t itemType);
};

}  // namespace VTN
