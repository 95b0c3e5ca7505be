#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "vtr/Export.h"
#include "vtr/delegate/Error.h"

namespace vtr::delegate {

// The error of a failed upload or download, with the item it was for. Printed as the Error
// followed by: , name="report.pdf", objectId=12, parentId=3
struct VTR_EXPORT TransferError : Error {
    TransferError() = default;
    TransferError(Error&& error, std::string name, std::uint64_t objectId,
                  std::uint64_t parentId);

    std::string name;
    std::uint64_t objectId = 0;
    std::uint64_t parentId = 0;
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const TransferError& error);

}  // namespace vtr::delegate
