#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/Document.h"

namespace NIMB {

class TransferStop;

// Receiver of upload results. A root of its own (not an EventProtocol): a receiver that
// implements only the completion gets no progress and no failure notices.
class TransferUploadEventProtocol {
public:
    virtual ~TransferUploadEventProtocol() = default;

    virtual void onUploadCompleted(Document& document, std::uint64_t userId,
                                   std::uint64_t requestId) = 0;
    virtual void onChunkSent(Document& document, std::uint64_t transferred, std::uint64_t size,
                             std::uint64_t requestId) {
        (void)document, (void)transferred, (void)size, (void)requestId;
    }
    virtual void onUploadFailed(Document& document, std::uint64_t requestId, std::uint32_t code,
                                std::string reason, std::string message) {
        (void)document, (void)requestId, (void)code, (void)reason, (void)message;
    }
    // Value of the "X-Client-Id" header of uploads; empty sends no header.
    virtual std::string getXClientId() { return std::string(); }
    // What may call the receiver's transfers off; none by default. A transfer it stops reports
    // nothing: the stop's owner answers for it.
    virtual std::shared_ptr<TransferStop> transferStop() { return nullptr; }
};

}  // namespace NIMB
