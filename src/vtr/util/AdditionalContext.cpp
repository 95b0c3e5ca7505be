#include "vtr/util/AdditionalContext.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace vtr::util {

namespace {

// The calling thread's installed context, if any.
thread_local const AdditionalContext* additionalContext = nullptr;

}  // namespace

AdditionalContext::AdditionalContext(Context&& context) : context_(std::move(context)) {
    if (additionalContext != nullptr) {
        throw std::logic_error(
            "vtr::util::AdditionalContext: precondition failed: !additionalContext");
    }
    additionalContext = this;
}

AdditionalContext::~AdditionalContext() {
    if (additionalContext != this) {
        // Destroyed on another thread than the one it was installed on: the installing
        // thread's slot would keep pointing at a dead object. Nothing sound can follow.
        std::cerr << "vtr::util::AdditionalContext: precondition failed: additionalContext"
                  << std::endl;
        std::abort();
    }
    additionalContext = nullptr;
}

void AdditionalContext::print(std::ostream& out) {
    if (additionalContext != nullptr) out << additionalContext->context_;
}

const char* AdditionalContext::replaceFnName(const char* fnName) {
    return additionalContext != nullptr ? additionalContext->context_.fnName.c_str() : fnName;
}

}  // namespace vtr::util
