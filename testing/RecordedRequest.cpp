/*
 * Looks up a recorded request's headers by name, ignoring case as HTTP does; a repeated header
 * yields its first value or, through headerValues, all of them in stored order.
 */
#include <Poco/String.h>

#include "LocalService.h"

namespace vt::testing {

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [headerName, value] : headers) {
        if (Poco::icompare(headerName, name) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [headerName, value] : headers) {
        if (Poco::icompare(headerName, name) == 0) {
            values.push_back(value);
        }
    }
    return values;
}

// A missing header and an empty one both give an empty string.
std::string RecordedRequest::soapAction() const { return header("soapAction").value_or(""); }

}  // namespace vt::testing
