#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace vtr::detail {

// The one rule of every public handle, in every build type: any use of an empty handle other
// than operator bool, copy, assignment and destruction throws std::logic_error naming the
// class and the precondition that failed, e.g. "vtr::Object: precondition failed: *this".
inline void requireHandle(bool holds, const char* className, const char* precondition) {
    if (!holds) {
        throw std::logic_error(std::string(className) + ": precondition failed: " + precondition);
    }
}

// A null delegate is refused on the calling thread, before anything is started, with
// std::invalid_argument naming the call's signature.
template <typename D>
std::shared_ptr<D> requireDelegate(std::shared_ptr<D> delegate, const std::string& fnName) {
    if (!delegate) throw std::invalid_argument(fnName + ": the delegate is null");
    return delegate;
}

}  // namespace vtr::detail
