#pragma once

#include <cstdint>
#include <string>

namespace VTN {

// The refusal of a request about an item the session's cache does not hold (it was cleared,
// or the item or its container removed): code 999, reason "Item not in cache", and a message
// that says which item, why, and how the caller gets a handle that works again.
class CacheRefusal {
public:
    static constexpr std::uint32_t kCode = 999;
    static constexpr const char* kReason = "Item not in cache";
    // What every such message ends with: a handle taken before the cache was cleared names an
    // item the new cache has not met yet, and a listing brings it back.
    static constexpr const char* kAdvice =
        " (the session's cache was cleared or no longer holds it: query its container again "
        "for a current handle)";

    // `kind` "name" (id <id>) `why` and the advice, bounded like every error text (the name
    // may be a server's, of any length) with the advice kept whole.
    static std::string message(const char* kind, const std::string& name, std::uint64_t id,
                               const std::string& why);

    CacheRefusal() = delete;
};

}  // namespace VTN
