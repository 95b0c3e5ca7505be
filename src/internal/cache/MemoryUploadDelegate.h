#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/model/TransferUploadEventProtocol.h"
#include "threads/Mutex.h"

namespace VTN {

// The delegate of an upload from memory as the hub records it. The caller's buffer must stay
// valid until the upload's final answer; whoever answers (the transfer, a purge, the end of
// the session) may do so while the transfer still reads the buffer, so the final answer is
// passed on only once the upload's operation is gone. Progress is passed on at once.
//
//     auto gate = std::make_shared<MemoryUploadDelegate>(callerDelegate);
//     operation->keepAlive(gate->operationToken());   // released when the operation is deleted
//
// Safe for concurrent use: `answerMutex_` guards the held answer and whether the operation is
// gone; the caller's delegate is called without it.
class MemoryUploadDelegate : public TransferUploadEventProtocol,
                             public std::enable_shared_from_this<MemoryUploadDelegate> {
public:
    explicit MemoryUploadDelegate(std::shared_ptr<TransferUploadEventProtocol> caller)
        : caller_(std::move(caller)) {}

    // For the operation to keep: when the last copy goes, so has the operation, and with it
    // every use of the buffer. An operation never built or never run releases it the same way.
    std::shared_ptr<void> operationToken();

    void onObjectUploaded(std::shared_ptr<Object> object) override;
    void onObjectUploadFailed(std::string name, std::uint64_t objectId, std::uint64_t parentId,
                              std::uint32_t code, std::string reason,
                              std::string message) override;
    void onChunkSent(std::shared_ptr<Object> object, std::uint64_t sent,
                     std::uint64_t total) override;

private:
    // Runs `answer` now when the operation is gone, else when it goes.
    void answerWhenDone(std::function<void()> answer);
    void operationEnded();

    const std::shared_ptr<TransferUploadEventProtocol> caller_;
    NIMB::Mutex answerMutex_;
    std::function<void()> held_;
    bool operationGone_ GUARDED_BY(answerMutex_) = false;
};

}  // namespace VTN
