#include "vtr/util/TypeAsString.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace vtr::util {

void typeAsString(std::ostream& out, std::type_index type) {
    const char* name = type.name();
    // The compiler marks some names (types local to a translation unit) with a leading '*'
    // that is not part of the mangled name.
    if (*name == '*') ++name;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    out << (status == 0 && demangled ? demangled.get() : name);
}

std::string typeAsString(std::type_index type) {
    std::ostringstream out;
    typeAsString(out, type);
    return out.str();
}

}  // namespace vtr::util
