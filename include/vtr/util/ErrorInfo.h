#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "vtr/Export.h"
#include "vtr/util/Context.h"

namespace vtr::util {

// A failure as the synchronous forms hand it back: the rendered failure context and an
// error value. The error-returning form fills one (the out-parameter); the throwing form
// carries one in its exception. Every delegate interface D names its own as D::ErrorInfo.
//
// Printed as "{context=<context>, error={<error>}}".
class VTR_EXPORT ErrorInfo {
public:
    // Empty: converts to false.
    ErrorInfo() = default;
    // Renders `context` now, once; the Context itself is not kept. A context that renders
    // as empty text is kept as "<<no context>>", so a filled ErrorInfo always converts to
    // true. A writer that throws gives the same text: the failure is still reported.
    explicit ErrorInfo(Context&& context);

    ErrorInfo(const ErrorInfo&) = default;
    ErrorInfo& operator=(const ErrorInfo&) = default;
    ErrorInfo(ErrorInfo&&) = default;
    ErrorInfo& operator=(ErrorInfo&&) = default;

    // Writes the error value.
    virtual void printError(std::ostream& out) const = 0;
    virtual ~ErrorInfo();

    // True once filled by a failure.
    explicit operator bool() const { return !context.empty(); }

    std::string context;
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const ErrorInfo& info);

// The ErrorInfo of one error type E (vtr::delegate::Error, QueryError or TransferError).
template <typename E>
class VTR_EXPORT ErrorInfoImpl : public ErrorInfo {
public:
    using ErrorType = E;

    ErrorInfoImpl() = default;
    ErrorInfoImpl(Context&& context, E&& error)
        : ErrorInfo(std::move(context)), error(std::move(error)) {}

    void printError(std::ostream& out) const override { out << error; }

    E error;
};

}  // namespace vtr::util
