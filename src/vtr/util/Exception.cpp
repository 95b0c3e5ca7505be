/*
 * Names an exception by the demangled type that typeid reports for *this.
 */
#include "vtr/util/Exception.h"

#include <typeindex>
#include <typeinfo>

#include "vtr/util/TypeAsString.h"

namespace vtr::util {

Exception::~Exception() = default;

std::string Exception::typeAsString() const {
    // Qualified because this member hides the free function.
    return ::vtr::util::typeAsString(std::type_index(typeid(*this)));
}

}  // namespace vtr::util
