#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/Object.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// Progress notices as (so far, total); every notice is checked, not only the last.
using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// An upload's delegate: its final answer in the log (the latch counts it), progress aside. An
// object is written "id/parentId/name" as it is at the call ("empty" for none).
//
// Thread safety: safe for concurrent use; `mutex_` guards the progress and the object.
class AwaitedUpload : public VTN::TransferUploadEventProtocol {
public:
    CallLog log;
    Latch answered;

    void onObjectUploaded(std::shared_ptr<VTN::Object> object) override {
        log.add("onObjectUploaded", describe(object));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            uploaded_ = std::move(object);
        }
        answered.countDown();
    }
    void onObjectUploadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                              std::uint32_t code, std::string reason,
                              std::string message) override {
        log.add("onObjectUploadFailed", name, id, parentId, code, reason, message);
        answered.countDown();
    }
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t sent,
                     std::uint64_t total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.emplace_back(sent, total);
    }
    Progress progress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    std::shared_ptr<VTN::Object> uploaded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return uploaded_;
    }

private:
    static std::string describe(const std::shared_ptr<VTN::Object>& object) {
        return object == nullptr ? "empty"
                                 : std::to_string(object->id()) + "/" +
                                       std::to_string(object->parentId()) + "/" + object->name();
    }

    std::mutex mutex_;  // guards progress_ and uploaded_
    Progress progress_;
    std::shared_ptr<VTN::Object> uploaded_;
};
