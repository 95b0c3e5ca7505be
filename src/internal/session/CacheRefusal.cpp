/*
 * Builds the one-line text of a cache refusal from the item's details and fixed advice.
 */
#include "internal/session/CacheRefusal.h"

#include "Network/ErrorText.h"

namespace VTN {

std::string CacheRefusal::message(const char* kind, const std::string& name, std::uint64_t id,
                                  const std::string& why) {
    // `kind` must not be null. Only the part before the advice is clipped, so the advice's length
    // comes on top.
    return NIMB::ErrorText::clipped(std::string(kind) + " \"" + name + "\" (id " +
                                    std::to_string(id) + ") " + why) +
           kAdvice;
}

}  // namespace VTN
