#pragma once

#include <ostream>

#include "vtr/util/Context.h"

namespace vtr {

// A public operation keeps the full signature of each of its overloads in a table, which its
// failures name in their context; these index the tables.
enum CallForm { kAsync, kThrowing, kErrorReturning };
// Transfers add the two forms with a progress function.
enum TransferForm { kTransferAsync, kTransferThrowing, kThrowingProgress, kTransferErrorReturning,
                    kErrorReturningProgress };

namespace detail {

// The failure context of an operation whose text is fixed, for the overload `fnName`.
inline util::Context fixedContext(const char* text, const char* fnName) {
    return util::Context([text](std::ostream& out) { out << text; }, fnName);
}

}  // namespace detail
}  // namespace vtr
