/*
 * Hands out and swaps one shared pointer under a mutex, running the hook and `change` with that
 * mutex free so that either may call `get`.
 */
#include "internal/cache/CurrentCache.h"

#include <utility>

#include "internal/cache/DirectoryCache.h"

namespace VTN {

CurrentCache::CurrentCache(std::shared_ptr<DirectoryCache> cache) : cache_(std::move(cache)) {}

std::shared_ptr<DirectoryCache> CurrentCache::get() const {
    NIMB::MutexLock lock(cacheMutex_);
    return cache_;
}

std::shared_ptr<DirectoryCache> CurrentCache::replace(std::shared_ptr<DirectoryCache> fresh) {
    std::function<void()> before;
    {
        NIMB::MutexLock lock(cacheMutex_);
        before = beforeReplace_;
    }
    if (before) {
        before();
    }
    NIMB::MutexLock lock(cacheMutex_);
    // After the swap `fresh` holds the old cache, so returning it leaves any destruction to the
    // caller, outside the lock.
    cache_.swap(fresh);
    return fresh;
}

void CurrentCache::inCachesAfter(std::shared_ptr<DirectoryCache> cache,
                                 const std::function<void(DirectoryCache&)>& change) const {
    // The pointer held keeps `cache` alive, so a later cache can never take its address.
    for (auto current = get(); current != cache; current = get()) {
        // With A passed in and B in place, B is changed; if C replaces B meanwhile, the next read
        // finds C and changes it too.
        cache = std::move(current);
        change(*cache);
    }
}

void CurrentCache::setBeforeReplace(std::function<void()> hook) {
    NIMB::MutexLock lock(cacheMutex_);
    beforeReplace_ = std::move(hook);
}

}  // namespace VTN
