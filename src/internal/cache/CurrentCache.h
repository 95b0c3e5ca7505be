#pragma once

#include <functional>
#include <memory>

#include "threads/Mutex.h"

namespace VTN {

class DirectoryCache;

// The session's current directory cache, which clearing the cache replaces. The hub and its
// managers share this one slot and read the cache through it, each keeping the shared
// pointer it got only for the span of its work: a replaced cache lives while a reader still
// uses it and goes with the last one, so clearing again and again holds nothing for ever.
//
// Safe for concurrent use; `cacheMutex_` guards `cache_` and the test hook, and is held only
// to copy them.
class CurrentCache {
public:
    explicit CurrentCache(std::shared_ptr<DirectoryCache> cache);

    CurrentCache(const CurrentCache&) = delete;
    CurrentCache& operator=(const CurrentCache&) = delete;

    std::shared_ptr<DirectoryCache> get() const;
    // Puts `fresh` in place; returns the cache it replaced, which the caller lets go.
    std::shared_ptr<DirectoryCache> replace(std::shared_ptr<DirectoryCache> fresh);

    // Runs `change` on each cache that replaced `cache` since, up to the one in place (on none
    // while `cache` is in place). A clearing carries the items still being made over into the
    // new cache; work that began on `cache` and has just changed what it holds of such an
    // item (re-keyed it, let it go) changes the caches that took it over too.
    void inCachesAfter(std::shared_ptr<DirectoryCache> cache,
                       const std::function<void(DirectoryCache&)>& change) const;

    // Run by `replace` before the new cache is put in place; empty in an application. A test
    // lands an answer there, on the old cache, after the clearing has carried its items over.
    // An empty function clears it.
    void setBeforeReplace(std::function<void()> hook);

private:
    mutable NIMB::Mutex cacheMutex_;
    std::shared_ptr<DirectoryCache> cache_ GUARDED_BY(cacheMutex_);
    std::function<void()> beforeReplace_ GUARDED_BY(cacheMutex_);
};

}  // namespace VTN
