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
    NIMB::MutexLock lock(cacheMutex_);
    cache_.swap(fresh);
    return fresh;
}

}  // namespace VTN
