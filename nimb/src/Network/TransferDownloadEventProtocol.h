#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/Document.h"

namespace NIMB {

class TransferStop;

// Receiver of download results: into a file (local path) or into memory (the received bytes).
// A root of its own, without a client id.
class TransferDownloadEventProtocol {
public:
    virtual ~TransferDownloadEventProtocol() = default;

    virtual void onDownloadCompleted(Document& document, std::uint64_t userId,
                                     std::string localPath, std::uint64_t requestId) = 0;
    // `data` was allocated with new[] and now belongs to the receiver, which delete[]s it.
    virtual void onDownloadCompleted(Document& document, std::uint64_t userId,
                                     unsigned char* data, std::uint64_t requestId) = 0;
    virtual void onChunkReceived(Document& document, std::uint64_t transferred,
                                 std::uint64_t total, std::uint64_t requestId) {
        (void)document, (void)transferred, (void)total, (void)requestId;
    }
    virtual void onDownloadFailed(Document& document, std::uint64_t requestId,
                                  std::uint32_t code, std::string reason, std::string message) {
        (void)document, (void)requestId, (void)code, (void)reason, (void)message;
    }
    // What may call the receiver's transfers off; none by default. A transfer it stops reports
    // nothing: the stop's owner answers for it.
    virtual std::shared_ptr<TransferStop> transferStop() { return nullptr; }
};

}  // namespace NIMB
