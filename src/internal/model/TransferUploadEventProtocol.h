/*
 * Declares the callbacks through which one upload reports its progress and its outcome to a
 * delegate.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class Object;

// Delegate of one upload: progress, then onObjectUploaded or onObjectUploadFailed.
class TransferUploadEventProtocol {
public:
    virtual ~TransferUploadEventProtocol() = default;

    virtual void onObjectUploaded(std::shared_ptr<Object> object) = 0;
    // Identifies the upload by name and ids, since unlike the other two callbacks it gets no
    // Object to ask.
    virtual void onObjectUploadFailed(std::string name, std::uint64_t objectId,
                                      std::uint64_t parentId, std::uint32_t code,
                                      std::string reason, std::string message) = 0;
    virtual void onChunkSent(std::shared_ptr<Object> object, std::uint64_t sent,
                             std::uint64_t total) = 0;
};

}  // namespace VTN
