#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

#include "vtr/Export.h"

namespace vtr::util {

// The result of an error-returning call: a value, or empty when the call failed (the error
// is then in the call's ErrorInfo out-parameter).
template <typename T>
class VTR_EXPORT Optional {
public:
    class BadAccess : public std::runtime_error {
    public:
        BadAccess() : std::runtime_error("Value access of an empty Optional") {}
    };

    Optional() = default;
    Optional(const T& value) : value_(value) {}
    Optional(T&& value) : value_(std::move(value)) {}

    explicit operator bool() const { return value_.has_value(); }

    // The held value; throws BadAccess when empty.
    T& value() & {
        if (!value_) throw BadAccess();
        return *value_;
    }
    const T& value() const& {
        if (!value_) throw BadAccess();
        return *value_;
    }
    T&& value() && { return std::move(value()); }

private:
    std::optional<T> value_;
};

}  // namespace vtr::util
