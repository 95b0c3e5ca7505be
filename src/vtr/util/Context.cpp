/*
 * Builds, moves and prints a context, which pairs a writer of report text with a signature text. A
 * null writer marks the empty state: moving leaves it behind, and both report() and operator<<
 * then produce nothing.
 */
#include "vtr/util/Context.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace vtr::util {

namespace {

std::string signatureText(const char* fnName) {
    // Checked first, since building a std::string from a null pointer is undefined.
    if (fnName == nullptr) {
        throw std::invalid_argument("vtr::util::Context: the signature text is null");
    }
    return fnName;
}

}  // namespace

Context::Context(Writer&& writer, const char* fnName)
    : writer(std::move(writer)), fnName(signatureText(fnName)) {}

Context::Context(Context&& other) noexcept
    : writer(std::exchange(other.writer, nullptr)), fnName(std::exchange(other.fnName, {})) {}

Context& Context::operator=(Context&& other) noexcept {
    if (this != &other) {
        writer = std::exchange(other.writer, nullptr);
        fnName = std::exchange(other.fnName, {});
    }
    return *this;
}

std::string Context::report() const {
    if (!writer) return {};
    std::ostringstream out;
    writer(out);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Context& context) {
    // Without a writer the signature is left out as well.
    if (!context.writer) return out;
    out << "{report='";
    context.writer(out);
    return out << "', fnName=" << context.fnName << '}';
}

}  // namespace vtr::util
