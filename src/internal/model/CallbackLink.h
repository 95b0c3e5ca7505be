#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "threads/Mutex.h"

namespace VTN {

// The one way in which work that outlives a call (an operation's answer, a pushed event, a
// deferred delivery, the pending-queue flusher) reaches an object that may end first: the
// session hub or one of its managers. The object makes one link to itself and hands out
// shared pointers to the link, never to itself; when it ends it calls `disconnect`, after
// which the link drops every call. Late answers are dropped, not delivered to freed memory.
//
//     auto link = std::make_shared<CallbackLink<Hub>>(this);
//     link->call([&](Hub& hub) { hub.onAnswer(id); });   // on any thread
//     link->disconnect();                                // in ~Hub, before anything is freed
//
// `disconnect` returns only once no call runs on another thread, so the target may be freed
// right after it. A call on the disconnecting thread itself is not waited for: that call is
// already on its way out.
//
// A target owned by shared pointers names its owner (`owner`, read at each call): once the
// owner is gone (the target's end has begun) calls are dropped. A target that no shared
// pointer owns (yet) is called all the same. The caller's code runs inside these calls and may
// drop the target's last owner there; the target must not end under the call:
//  - `Ending::HoldOwner`: every call holds the owner for its whole length, so the target ends
//    after the call has returned, on the thread that made it;
//  - `Ending::Deferred`: the owner's deleter asks `endAfterCall` first, which keeps the end
//    for when this thread's call has returned. The end then runs on the thread that dropped
//    the last owner, at once when it was not inside a call, and a call on another thread never
//    delays it.
//
// Safe for concurrent use. `linkMutex_` guards the target and the running calls; it is never
// held while the target is called, nor while its owner is read or let go (the last owner's
// end asks it).
template <class Target>
class CallbackLink {
public:
    // Reads the target's owner. For a deferred ending it must take no owner, not even a
    // passing one: a weak pointer converted from another weak pointer's type takes one, so
    // keep the owner as a `std::weak_ptr<void>` made from the owning shared pointer.
    using Owner = std::function<std::weak_ptr<void>()>;
    enum class Ending { HoldOwner, Deferred };

    explicit CallbackLink(Target* target, Owner owner = {}, Ending ending = Ending::HoldOwner)
        : target_(target), owner_(std::move(owner)), ending_(ending) {}

    CallbackLink(const CallbackLink&) = delete;
    CallbackLink& operator=(const CallbackLink&) = delete;

    // Runs `fn(target)` while connected and returns true; returns false when disconnected.
    template <class Fn>
    bool call(Fn&& fn) {
        Target* target = nullptr;
        const std::thread::id self = std::this_thread::get_id();
        // Declared before the guard below so that it is released after it: the release may
        // end the target (and this link with it), so nothing of the link is touched after.
        std::shared_ptr<void> pin;
        {
            NIMB::MutexLock lock(linkMutex_);
            if (target_ == nullptr) {
                return false;
            }
            target = target_;
            ++running_[self];
        }
        struct Leave {
            CallbackLink& link;
            std::thread::id self;
            ~Leave() { link.leave(self); }
        } leave{*this, self};
        // The owner is read with the lock free, once this call counts as running (so the
        // target cannot be freed meanwhile): the caller may drop its last handle at any moment.
        // A deferred ending takes no owner here: a pointer taken by this call could be the
        // last, and the end would then wait for this call instead of running on the caller's
        // thread when it lets go (a session dropped at process exit would still be open when
        // the exit cuts its exchanges). `owner_` must hand out its weak pointer without
        // taking one either (see `Owner`). Held, a pointer taken here may be the last; the
        // end it starts asks the lock (`endAfterCall`).
        if (owner_) {
            const std::weak_ptr<void> owner = owner_();
            if (ending_ == Ending::Deferred) {
                if (owner.expired() && !neverOwned(owner)) {
                    return false;  // the target's end has begun
                }
            } else {
                pin = owner.lock();
                if (pin == nullptr && !neverOwned(owner)) {
                    return false;  // the target's end has begun
                }
            }
        }
        std::forward<Fn>(fn)(*target);
        return true;
    }

    // `call` at a reply handler's thread boundary: whatever the target throws ends here.
    template <class Fn>
    void callQuietly(Fn&& fn) noexcept {
        try {
            call(std::forward<Fn>(fn));
        } catch (...) {
        }
    }

    // When this thread is inside a call of this link, keeps `end` to run once that call has
    // returned and answers true; answers false otherwise (the caller then ends the target
    // itself). `end` may free the link.
    bool endAfterCall(std::function<void()> end) {
        NIMB::MutexLock lock(linkMutex_);
        const auto entry = running_.find(std::this_thread::get_id());
        if (entry == running_.end() || entry->second == 0) {
            return false;
        }
        deferredEnds_[entry->first] = std::move(end);
        return true;
    }

    bool connected() const {
        NIMB::MutexLock lock(linkMutex_);
        return target_ != nullptr;
    }

    // From now on calls are dropped; waits for the calls other threads are making.
    void disconnect() {
        const std::thread::id self = std::this_thread::get_id();
        NIMB::MutexLock lock(linkMutex_);
        target_ = nullptr;
        const auto othersIdle = [&]() REQUIRES(linkMutex_) {
            for (const auto& [thread, count] : running_) {
                if (thread != self && count > 0) {
                    return false;
                }
            }
            return true;
        };
        while (!othersIdle()) {
            lock.wait(idle_);
        }
    }

private:
    // An empty weak pointer (no shared pointer ever owned the target) as against an expired one.
    static bool neverOwned(const std::weak_ptr<void>& owner) {
        const std::weak_ptr<void> none;
        return !owner.owner_before(none) && !none.owner_before(owner);
    }

    void leave(std::thread::id self) {
        std::function<void()> end;
        {
            NIMB::MutexLock lock(linkMutex_);
            const auto entry = running_.find(self);
            if (entry != running_.end() && --entry->second == 0) {
                running_.erase(entry);
                const auto deferred = deferredEnds_.find(self);
                if (deferred != deferredEnds_.end()) {
                    end = std::move(deferred->second);
                    deferredEnds_.erase(deferred);
                }
            }
            idle_.notify_all();
        }
        // The last touch of the link: the end may free it.
        if (end) {
            end();
        }
    }

    mutable NIMB::Mutex linkMutex_;
    std::condition_variable idle_;
    Target* target_ GUARDED_BY(linkMutex_);
    // Set once, at construction; read by every call without the lock.
    const Owner owner_;
    const Ending ending_;
    // Calls in progress, per calling thread.
    std::map<std::thread::id, int> running_ GUARDED_BY(linkMutex_);
    std::map<std::thread::id, std::function<void()>> deferredEnds_;
};

}  // namespace VTN
