#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "vtr/Export.h"
#include "vtr/Item.h"
#include "vtr/ItemType.h"

namespace vtr::delegate {

// The failure of an operation on one item. Part of the exported interface for callers that
// pass such failures on; the library itself reports Error.
class VTR_EXPORT ItemError {
public:
    struct VTR_EXPORT Error {
        // An empty item and no type.
        Error() = default;
        Error(unsigned int errorCode, std::string&& reason, std::string&& message);
        Error(Item item, ItemType type, unsigned int errorCode, std::string&& reason,
              std::string&& message);

        Item item{DefaultCtor{}};
        ItemType type = static_cast<ItemType>(0);
        std::uint32_t errorCode = 0;
        std::string reason;
        std::string message;
    };

    virtual ~ItemError();
};

// container={name="docs", ...}, type=Container, errorCode=404, reason="...", message="..."
VTR_EXPORT std::ostream& operator<<(std::ostream& out, const ItemError::Error& error);

}  // namespace vtr::delegate
