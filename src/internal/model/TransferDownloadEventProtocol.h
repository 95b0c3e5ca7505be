#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class Object;

// Delegate of one download. A download ends in onObjectDownloaded (the form for a file or for
// memory, whichever was asked for) or in onObjectDownloadFailed; progress comes before.
// Adapters override the completion they need; progress and failure they must all handle.
class TransferDownloadEventProtocol {
public:
    virtual ~TransferDownloadEventProtocol() = default;

    virtual void onChunkReceived(std::shared_ptr<Object> object, std::uint64_t received,
                                 std::uint64_t total) = 0;
    virtual void onObjectDownloaded(std::shared_ptr<Object> object, std::string localPath) {
        (void)object, (void)localPath;
    }
    // `data` holds the `length` bytes downloaded and now belongs to the receiver, which
    // delete[]s it.
    virtual void onObjectDownloaded(std::shared_ptr<Object> object, unsigned char* data,
                                    std::uint64_t length) {
        (void)object, (void)length;
        delete[] data;
    }
    virtual void onObjectDownloadFailed(std::string name, std::uint64_t objectId,
                                        std::uint64_t parentId, std::uint32_t code,
                                        std::string reason, std::string message) = 0;
};

}  // namespace VTN
