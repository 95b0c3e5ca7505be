#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "vtr/Export.h"

namespace vtr::util {

// What a failed public call was: a sentence such as "Failed to login as username=..." and
// the signature of the overload the caller used. The sentence is written only when a failure
// is rendered, so a call that succeeds never formats it; the writer holds copies of the
// arguments it names (never a password).
//
// Rendered by the stream printer as "{report='<sentence>', fnName=<signature>}". A Context
// without a writer (default-made, or moved from) renders as empty text.
//
// A plain value: made on the caller's thread, copied or handed over to the thread that
// reports; a copy per report, so a delegate may take over the one it is given.
class VTR_EXPORT Context {
public:
    using Writer = std::function<void(std::ostream&)>;

    Context() = default;
    // `fnName` is copied; it must not be null.
    Context(Writer&& writer, const char* fnName);

    Context(const Context&) = default;
    Context& operator=(const Context&) = default;
    // Leaves `other` writer-less with an empty signature, so it renders as empty text.
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;

    // The sentence alone, without braces or signature; empty without a writer.
    std::string report() const;

    Writer writer;
    std::string fnName;
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const Context& context);

}  // namespace vtr::util
