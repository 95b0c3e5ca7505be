#pragma once

#include <cstdint>
#include <string>

namespace VTN {

// The refusal of a request about an item the session's cache does not hold (it was cleared,
// or the item or its container removed): code 999, reason "Item not in cache", and a message
// that says which item and why.
class CacheRefusal {
public:
    static constexpr std::uint32_t kCode = 999;
    static constexpr const char* kReason = "Item not in cache";

    // `kind` "name" (id <id>) `why`, bounded like every error text (the name may be a
    // server's, of any length).
    static std::string message(const char* kind, const std::string& name, std::uint64_t id,
                               const std::string& why);

    CacheRefusal() = delete;
};

}  // namespace VTN
