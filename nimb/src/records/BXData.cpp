/*
 * Implements the base that the item records build on: the type code, the name with its lower-case
 * copy, and the share lists grouped by share id.
 */
#include "records/BXData.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace NIMB {

BXData::BXData() = default;

BXData::BXData(std::int32_t type) : itemType(type) {}

// Lower-cases the member, not the parameter, which has been moved from; this relies on name being
// declared before lowerName.
BXData::BXData(std::string itemName, std::int32_t type)
    : name(std::move(itemName)), lowerName(to_lower_name(name)), itemType(type) {}

BXData::~BXData() = default;

std::string BXData::to_lower_name(std::string text) {
    for (char& c : text) {
        // tolower on a negative char is undefined; go through unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void BXData::addShareId(std::uint64_t shareId, std::uint64_t id, bool isUser) {
    // Indexing creates an empty list the first time a share id appears.
    ShareList& entries = shares[shareId];
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [id](const ShareData& entry) { return entry.id == id; });
    if (!known) {
        entries.push_back(ShareData{id, isUser});
    }
}

}  // namespace NIMB
