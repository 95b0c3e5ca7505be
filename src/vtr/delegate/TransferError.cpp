/*
 * Takes over a finished Error and adds the name and the two ids of the transfer.
 */
#include "vtr/delegate/TransferError.h"

#include <utility>

namespace vtr::delegate {

TransferError::TransferError(Error&& error, std::string name, std::uint64_t objectId,
                             std::uint64_t parentId)
    : Error(std::move(error)), name(std::move(name)), objectId(objectId), parentId(parentId) {}

// Prints the base text first; the cast to Error keeps this operator from calling itself.
std::ostream& operator<<(std::ostream& out, const TransferError& error) {
    return out << static_cast<const Error&>(error) << ", name=\"" << error.name
               << "\", objectId=" << error.objectId << ", parentId=" << error.parentId;
}

}  // namespace vtr::delegate
