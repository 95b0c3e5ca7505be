#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/ItemType.h"
#include "records/ShareData.h"
#include "records/ShareList.h"

namespace NIMB {

// Base of the item records. Records are plain values: copies are deep, and a record is never
// shared between threads while it is being written.
class BXData {
public:
    // Share id -> the users and groups the item is shared with under it.
    using ShareMap = std::map<std::uint64_t, ShareList>;

    BXData();
    explicit BXData(std::int32_t itemType);
    // Sets lowerName once from the name; assigning `name` later does not update it.
    BXData(std::string name, std::int32_t itemType);
    virtual ~BXData();

    BXData(const BXData&) = default;
    BXData(BXData&&) = default;
    BXData& operator=(const BXData&) = default;
    BXData& operator=(BXData&&) = default;

    // Lower-cases byte by byte under the current C locale: in the default locale only A-Z
    // change and multi-byte UTF-8 sequences pass through untouched.
    static std::string to_lower_name(std::string text);

    // Records that `id` is shared under `shareId`. An id already listed under that share keeps
    // the flag it was first recorded with; new ids are appended, so list order is arrival order.
    void addShareId(std::uint64_t shareId, std::uint64_t id, bool isUser);

    std::string name;
    std::string lowerName;
    std::int32_t itemType = ItemType::Unknown;
    ShareMap shares;
};

}  // namespace NIMB
