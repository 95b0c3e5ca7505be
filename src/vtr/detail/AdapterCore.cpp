#include "vtr/detail/AdapterCore.h"

#include <iostream>
#include <string>

namespace vtr::detail {

void writeDelegateException(const util::Context& context, const char* what) noexcept {
    try {
        // One write, so that lines of concurrent reports do not interleave.
        std::cerr << ("Exception thrown by the delegate of " + context.fnName + ": " + what +
                      "\n")
                  << std::flush;
    } catch (...) {
        // Standard error itself failed: there is nowhere left to say it.
    }
}

}  // namespace vtr::detail
