/*
 * Renders an error's context to text once, at construction, so that printing the error later runs
 * no context writer.
 */
#include "vtr/util/ErrorInfo.h"

#include <sstream>

namespace vtr::util {

namespace {

constexpr const char* kNoContext = "<<no context>>";

std::string rendered(const Context& context) {
    try {
        std::ostringstream out;
        out << context;
        std::string text = out.str();
        // An empty context prints nothing, and the marker takes its place.
        return text.empty() ? kNoContext : text;
    } catch (...) {
        // A throwing writer must not displace the error being built.
        return kNoContext;
    }
}

}  // namespace

ErrorInfo::ErrorInfo(Context&& context) : context(rendered(context)) {}

ErrorInfo::~ErrorInfo() = default;

std::ostream& operator<<(std::ostream& out, const ErrorInfo& info) {
    out << "{context=" << info.context << ", error={";
    info.printError(out);
    return out << "}}";
}

}  // namespace vtr::util
