#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "events/RemoteEventProtocol.h"
#include "threads/Mutex.h"

namespace NIMB {

// The delegates of pushed events: (user id, delegate) pairs in the order of registration,
// duplicates kept. The list does not own the delegates.
//
// Calls go out on a copy taken under the lock and are made with no lock held, so a delegate
// may add or remove delegates from inside a call. A delegate removed after the copy was taken
// is skipped, and remove() returns only once the calls that other threads are making on it
// have returned: its owner may destroy it as soon as remove() returns.
//
// Thread safety: safe for concurrent use. `delegateMutex` guards every field.
class DelegateList {
public:
    using Call = std::function<void(RemoteEventProtocol&)>;

    // Whom a call goes to: the entries registered under a user, or only those of one delegate
    // that were registered by a given moment (a port hears the session that opened it, not a
    // later delegate at the same address once that session has ended).
    struct Audience {
        std::uint64_t userId = 0;
        RemoteEventProtocol* delegate = nullptr;  // null: every delegate of the user
        std::uint64_t registeredBy = 0;           // with a delegate: the last serial counted
        std::uint64_t registration = 0;           // with a delegate: its first entry's serial

        static Audience everyDelegateOf(std::uint64_t userId);
        // Names the audience apart from every other: the user, or the delegate's registration.
        std::string key() const;
    };

    void add(std::uint64_t userId, RemoteEventProtocol* delegate);
    // The entries of `delegate` under `userId` as they stand now; every delegate of the user
    // when `delegate` is null.
    Audience audienceOf(std::uint64_t userId, RemoteEventProtocol* delegate);
    // Removes every entry of `delegate`, whatever its user id, then waits for calls on it that
    // other threads have started. A call on this thread (a delegate removing itself) is not
    // waited for, nor is one on a thread that is itself waiting here: two threads removing
    // each other's delegate from inside calls would otherwise wait for ever.
    void remove(RemoteEventProtocol* delegate);

    // `call` once per entry registered under `userId`, in list order, on this thread. An
    // exception from `call` ends that entry's call only: nothing leaves the walk.
    void callEach(std::uint64_t userId, const Call& call);
    void callEach(const Audience& audience, const Call& call);
    // `call` once per entry, whatever its user id.
    void callEveryEntry(const Call& call);

private:
    struct Entry {
        std::uint64_t serial = 0;  // tells a removed entry from a later one of the same delegate
        std::uint64_t userId = 0;
        RemoteEventProtocol* delegate = nullptr;
    };
    struct ActiveCall {
        RemoteEventProtocol* delegate = nullptr;
        std::thread::id thread;
    };
    class CallScope;

    void callEntries(const std::vector<Entry>& copy, const Call& call);
    bool isRegistered(std::uint64_t serial) const REQUIRES(delegateMutex);
    bool othersCalling(RemoteEventProtocol* delegate) const REQUIRES(delegateMutex);

    Mutex delegateMutex;
    std::condition_variable callsChanged;  // a call ended or a remover started waiting
    std::vector<Entry> entries GUARDED_BY(delegateMutex);
    std::uint64_t lastSerial GUARDED_BY(delegateMutex) = 0;
    std::vector<ActiveCall> activeCalls GUARDED_BY(delegateMutex);
    std::vector<std::thread::id> removers GUARDED_BY(delegateMutex);  // threads waiting in remove()
};

}  // namespace NIMB
