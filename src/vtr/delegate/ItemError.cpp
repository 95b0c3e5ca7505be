/*
 * Builds and prints the error reported for operations on items, which adds the item and its type
 * to code, reason and message.
 */
#include "vtr/delegate/ItemError.h"

#include <utility>

#include "vtr/detail/ErrorText.h"

namespace vtr::delegate {

// For failures without a known item: item and type keep their defaults.
ItemError::Error::Error(unsigned int errorCode, std::string&& reason, std::string&& message)
    : errorCode(errorCode), reason(std::move(reason)), message(std::move(message)) {}

ItemError::Error::Error(Item item, ItemType type, unsigned int errorCode, std::string&& reason,
                        std::string&& message)
    : item(std::move(item)),
      type(type),
      errorCode(errorCode),
      reason(std::move(reason)),
      message(std::move(message)) {}

ItemError::~ItemError() = default;

std::ostream& operator<<(std::ostream& out, const ItemError::Error& error) {
    // Item and type go first, then the shared error text.
    out << "container=" << error.item << ", type=" << error.type << ", ";
    return detail::writeErrorText(out, error.errorCode, error.reason, error.message);
}

}  // namespace vtr::delegate
