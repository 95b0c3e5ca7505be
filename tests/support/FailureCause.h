#pragma once

#include <string>

namespace vt::testing {

// A transfer that fails without an answer of the service ends its message with the cause,
// " name:<exception>;message:<text>", which may depend on timing (a reset met while the
// upload was written, or while its reply was awaited). `report` without it, for cases about
// how many reports come and what else they say: everything from the cause to the last quote.
inline std::string withoutCause(const std::string& report) {
    const std::size_t cause = report.find(" name:");
    const std::size_t end = report.rfind('"');
    if (cause == std::string::npos || end == std::string::npos || end < cause) return report;
    return report.substr(0, cause) + report.substr(end);
}

}  // namespace vt::testing
