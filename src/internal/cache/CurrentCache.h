#pragma once

#include <memory>

#include "threads/Mutex.h"

namespace VTN {

class DirectoryCache;

// The session's current directory cache, which clearing the cache replaces. The hub and its
// managers share this one slot and read the cache through it, each keeping the shared
// pointer it got only for the span of its work: a replaced cache lives while a reader still
// uses it and goes with the last one, so clearing again and again holds nothing for ever.
//
// Safe for concurrent use; `cacheMutex_` guards `cache_` and is held only to copy it.
class CurrentCache {
public:
    explicit CurrentCache(std::shared_ptr<DirectoryCache> cache);

    CurrentCache(const CurrentCache&) = delete;
    CurrentCache& operator=(const CurrentCache&) = delete;

    std::shared_ptr<DirectoryCache> get() const;
    // Puts `fresh` in place; returns the cache it replaced, which the caller lets go.
    std::shared_ptr<DirectoryCache> replace(std::shared_ptr<DirectoryCache> fresh);

private:
    mutable NIMB::Mutex cacheMutex_;
    std::shared_ptr<DirectoryCache> cache_ GUARDED_BY(cacheMutex_);
};

}  // namespace VTN
