#include "internal/cache/MemoryUploadDelegate.h"

#include <utility>

namespace VTN {

std::shared_ptr<void> MemoryUploadDelegate::operationToken() {
    auto self = shared_from_this();
    // Points at the delegate (never null, so that it reads as held) and frees nothing.
    return std::shared_ptr<void>(static_cast<void*>(this),
                                 [self](void*) { self->operationEnded(); });
}

void MemoryUploadDelegate::onObjectUploaded(std::shared_ptr<Object> object) {
    answerWhenDone([caller = caller_, object = std::move(object)] {
        if (caller) {
            caller->onObjectUploaded(object);
        }
    });
}

void MemoryUploadDelegate::onObjectUploadFailed(std::string name, std::uint64_t objectId,
                                                std::uint64_t parentId, std::uint32_t code,
                                                std::string reason, std::string message) {
    answerWhenDone([caller = caller_, name = std::move(name), objectId, parentId, code,
                    reason = std::move(reason), message = std::move(message)] {
        if (caller) {
            caller->onObjectUploadFailed(name, objectId, parentId, code, reason, message);
        }
    });
}

void MemoryUploadDelegate::onChunkSent(std::shared_ptr<Object> object, std::uint64_t sent,
                                       std::uint64_t total) {
    if (caller_) {
        caller_->onChunkSent(std::move(object), sent, total);
    }
}

void MemoryUploadDelegate::answerWhenDone(std::function<void()> answer) {
    {
        NIMB::MutexLock lock(answerMutex_);
        if (!operationGone_) {
            held_ = std::move(answer);
            return;
        }
    }
    answer();
}

void MemoryUploadDelegate::operationEnded() {
    std::function<void()> answer;
    {
        NIMB::MutexLock lock(answerMutex_);
        operationGone_ = true;
        answer.swap(held_);
    }
    // Runs where the operation is deleted (an operation thread, a purge, the session's end):
    // a throwing delegate has had its answer and must not take that thread down.
    if (answer) {
        try {
            answer();
        } catch (...) {
        }
    }
}

}  // namespace VTN
