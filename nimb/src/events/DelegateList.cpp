/*
 * Keeps delegates registered per user and calls them on the caller's thread. A walk copies the
 * matching entries under the lock; then, for each one, it checks that the serial is still
 * registered and records the call before making it unlocked. remove() erases the entries first and
 * then waits on those records, which CallScope takes away as calls return. Serials only grow, so
 * each names one registration even when the same delegate address comes back.
 */
#include "events/DelegateList.h"

#include <algorithm>
#include <string>

namespace NIMB {

// Marks a call as running from the moment its entry is found registered until it returns,
// also when it throws.
class DelegateList::CallScope {
public:
    CallScope(DelegateList& list, RemoteEventProtocol* delegate) : list_(list), delegate_(delegate) {}
    ~CallScope() {
        MutexLock lock(list_.delegateMutex);
        const std::thread::id me = std::this_thread::get_id();
        auto& calls = list_.activeCalls;
        const auto found = std::find_if(calls.begin(), calls.end(), [&](const ActiveCall& c) {
            // Nested calls of one delegate on one thread leave equal records, so it does not
            // matter which of them goes.
            return c.delegate == delegate_ && c.thread == me;
        });
        if (found != calls.end()) calls.erase(found);
        // Wakes every waiter, because removers of different delegates wait on the same condition.
        list_.callsChanged.notify_all();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    DelegateList& list_;
    RemoteEventProtocol* delegate_;
};

void DelegateList::add(std::uint64_t userId, RemoteEventProtocol* delegate) {
    MutexLock lock(delegateMutex);
    entries.push_back({++lastSerial, userId, delegate});
}

DelegateList::Audience DelegateList::Audience::everyDelegateOf(std::uint64_t userId) {
    Audience audience;
    audience.userId = userId;
    return audience;
}

std::string DelegateList::Audience::key() const {
    // The prefixes keep user 7 and registration 7 apart.
    if (delegate == nullptr) return "user " + std::to_string(userId);
    return "registration " + std::to_string(registration);
}

DelegateList::Audience DelegateList::audienceOf(std::uint64_t userId, RemoteEventProtocol* delegate) {
    Audience audience = Audience::everyDelegateOf(userId);
    if (delegate == nullptr) return audience;
    MutexLock lock(delegateMutex);
    audience.delegate = delegate;
    // If this delegate holds entries 1 and 3 and the last serial is 3, the audience is
    // registration 1 up to serial 3, and a later entry 4 is left out. If it holds none,
    // registration becomes 4 and the next add() gets 5, again above the limit of 3.
    audience.registeredBy = lastSerial;
    const auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.userId == userId && e.delegate == delegate;
    });
    // Not registered: the audience is no one, and its key is shared by no one else either.
    audience.registration = first != entries.end() ? first->serial : ++lastSerial;
    return audience;
}

void DelegateList::remove(RemoteEventProtocol* delegate) {
    MutexLock lock(delegateMutex);
    // Erased before the wait, so that no walk can begin another call from these entries.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [delegate](const Entry& e) { return e.delegate == delegate; }),
                  entries.end());
    const std::thread::id me = std::this_thread::get_id();
    // Listed before the wait begins, so that a remover waiting for a call on this thread looks
    // again and no longer counts it.
    removers.push_back(me);
    callsChanged.notify_all();
    while (othersCalling(delegate)) {
        lock.wait(callsChanged);
    }
    // From here on, calls still running on this thread count again for other removers.
    removers.erase(std::find(removers.begin(), removers.end(), me));
    callsChanged.notify_all();
}

bool DelegateList::othersCalling(RemoteEventProtocol* delegate) const {
    const std::thread::id me = std::this_thread::get_id();
    for (const ActiveCall& call : activeCalls) {
        if (call.delegate != delegate || call.thread == me) continue;
        if (std::find(removers.begin(), removers.end(), call.thread) == removers.end()) return true;
    }
    return false;
}

bool DelegateList::isRegistered(std::uint64_t serial) const {
    return std::any_of(entries.begin(), entries.end(),
                       [serial](const Entry& e) { return e.serial == serial; });
}

void DelegateList::callEach(std::uint64_t userId, const Call& call) {
    callEach(Audience::everyDelegateOf(userId), call);
}

void DelegateList::callEach(const Audience& audience, const Call& call) {
    std::vector<Entry> copy;
    {
        MutexLock lock(delegateMutex);
        for (const Entry& entry : entries) {
            if (entry.userId != audience.userId) continue;
            if (audience.delegate != nullptr &&
                (entry.delegate != audience.delegate || entry.serial > audience.registeredBy)) {
                continue;
            }
            copy.push_back(entry);
        }
    }
    callEntries(copy, call);
}

void DelegateList::callEveryEntry(const Call& call) {
    std::vector<Entry> copy;
    {
        MutexLock lock(delegateMutex);
        copy = entries;
    }
    callEntries(copy, call);
}

void DelegateList::callEntries(const std::vector<Entry>& copy, const Call& call) {
    for (const Entry& entry : copy) {
        {
            MutexLock lock(delegateMutex);
            // The check and the record share one lock: remove() either erases the entry first and
            // the call is skipped, or it finds the record and waits.
            if (!isRegistered(entry.serial)) continue;
            activeCalls.push_back({entry.delegate, std::this_thread::get_id()});
        }
        CallScope scope(*this, entry.delegate);
        // A delegate that throws has had its call; the entries after it still get theirs.
        try {
            call(*entry.delegate);
        } catch (...) {
        }
    }
}

}  // namespace NIMB
