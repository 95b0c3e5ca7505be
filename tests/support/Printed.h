#pragma once

#include <sstream>
#include <string>

namespace vt::testing {

// What `value` writes to a stream: how tests look at the library's printers.
template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace vt::testing
