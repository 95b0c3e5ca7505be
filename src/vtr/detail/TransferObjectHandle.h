#pragma once

#include <memory>

#include "internal/model/Object.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Object.h"
#include "threads/Mutex.h"

namespace vtr::detail {

// The public handle of a transfer's object for its progress events. A transfer reports the
// same object every few kilobytes: its handle is made once and each event gets a copy, which
// shares it, so an event costs the transfer's thread no allocation and the caller's thread,
// which drops the events it has handed on, no free into the transfer thread's heap. A new
// object (the cache replaced it meanwhile) gets a handle of its own.
//
// Thread safety: safe for concurrent use; the lock is held only to compare and copy.
class TransferObjectHandle {
public:
    Object of(std::shared_ptr<VTN::Object> object) {
        NIMB::MutexLock lock(mutex_);
        // The handle keeps its object alive, so an equal address is the same object.
        if (object.get() != peer_ || !handle_) {
            peer_ = object.get();
            handle_ = Object(std::move(object));
        }
        return handle_;
    }

private:
    NIMB::Mutex mutex_;
    const VTN::Object* peer_ GUARDED_BY(mutex_) = nullptr;
    Object handle_ GUARDED_BY(mutex_){DefaultCtor{}};
};

}  // namespace vtr::detail
