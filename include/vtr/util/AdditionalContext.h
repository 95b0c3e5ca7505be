#pragma once

#include <ostream>

#include "vtr/Export.h"
#include "vtr/util/Context.h"

namespace vtr::util {

// The context of an outer blocking call, installed on the calling thread while that call
// runs a nested asynchronous one, so that a failure of the nested call names the outer call:
//
//     AdditionalContext outer(std::move(context));   // installed until the end of the scope
//     ... the nested call's writer starts with AdditionalContext::print(out) and its
//         signature is AdditionalContext::replaceFnName(ownSignature) ...
//
// One per thread at most; they do not nest. Made and destroyed on the same thread, on the
// stack; `print` and `replaceFnName` see only the calling thread's.
class VTR_EXPORT AdditionalContext {
public:
    // Installs this object for the calling thread. Throws std::logic_error when one is
    // installed already.
    explicit AdditionalContext(Context&& context);
    // Uninstalls it.
    ~AdditionalContext();

    AdditionalContext(const AdditionalContext&) = delete;
    AdditionalContext& operator=(const AdditionalContext&) = delete;

    // Writes the calling thread's installed context as the Context printer does; nothing
    // when none is installed.
    static void print(std::ostream& out);
    // The installed context's signature text, or `fnName` when none is installed. The text
    // lives as long as the installed object.
    static const char* replaceFnName(const char* fnName);

private:
    Context context_;
};

}  // namespace vtr::util
