/*
 * Lets generic code such as AdapterCore call a delegate without knowing its operation names. The
 * delegate table is expanded with the row macros below, each row becoming a DelegateOps
 * specialisation whose static functions forward to the named operations. The error type is deduced
 * from the error operation's signature, not listed in the table.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vtr/AclMap.h"
#include "vtr/Handles.h"
#include "vtr/Ids.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/SessionDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/detail/DelegateTable.h"
#include "vtr/util/Context.h"

namespace vtr::detail {

// The error type E of an error operation `void (D::*)(E&&, util::Context&&)`.
template <typename Operation>
struct ErrorParameter;
// Matches only this exact signature. An error operation that is const, noexcept or takes other
// parameters falls to the undefined primary template and stops compilation.
template <typename D, typename E>
struct ErrorParameter<void (D::*)(E&&, util::Context&&)> {
    using type = E;
};

// How to call any delegate interface D without naming its operations:
//   DelegateOps<D>::success(d, args...)    its success operation
//   DelegateOps<D>::error(d, error, ctx)   its error operation; DelegateOps<D>::Error is E
//   DelegateOps<D>::progress(d, args...)   its progress operation (transfers: hasProgress)
// One specialisation per row of the delegate table.
template <typename D>
struct DelegateOps;

// Taking the address of D::ERROR needs a name that is not overloaded. For LogInDelegate, ERROR is
// onLogInError, and Error becomes the type its first parameter refers to.
#define VTR_OPS_COMMON(D, SUCCESS, ERROR)                                     \
    using Error = typename ErrorParameter<decltype(&D::ERROR)>::type;         \
    template <typename... Args>                                               \
    static void success(D& delegate, Args&&... args) {                        \
        delegate.SUCCESS(std::forward<Args>(args)...);                        \
    }                                                                         \
    static void error(D& delegate, Error&& error, util::Context&& context) {  \
        delegate.ERROR(std::move(error), std::move(context));                 \
    }

// The row's parameter list and arguments land in the unused variadic part, as success forwards
// whatever it is given.
#define VTR_OPS_ROW(D, SUCCESS, ERROR, ...)                                   \
    template <>                                                               \
    struct DelegateOps<D> {                                                   \
        static constexpr bool hasProgress = false;                            \
        VTR_OPS_COMMON(D, SUCCESS, ERROR)                                     \
    };

// Only these rows define progress, so calling AdapterCore::progress for another delegate does not
// compile.
#define VTR_OPS_PROGRESS_ROW(D, SUCCESS, ERROR, PROGRESS, ...)                \
    template <>                                                               \
    struct DelegateOps<D> {                                                   \
        static constexpr bool hasProgress = true;                             \
        VTR_OPS_COMMON(D, SUCCESS, ERROR)                                     \
        template <typename... Args>                                           \
        static void progress(D& delegate, Args&&... args) {                   \
            delegate.PROGRESS(std::forward<Args>(args)...);                   \
        }                                                                     \
    };

// Passes none merely to fill the variadic part, which must not be empty before C++20; it never
// reaches the expansion.
#define VTR_OPS_ASYNC_ROW(D, SUCCESS, ERROR) VTR_OPS_ROW(D, SUCCESS, ERROR, none)

// A delegate listed twice would define its specialisation twice and fail to compile; one left out
// has no DelegateOps and cannot be used with AdapterCore.
VTR_DELEGATE_TABLE(VTR_OPS_ROW, VTR_OPS_PROGRESS_ROW, VTR_OPS_ASYNC_ROW)

#undef VTR_OPS_ASYNC_ROW
#undef VTR_OPS_PROGRESS_ROW
#undef VTR_OPS_ROW
#undef VTR_OPS_COMMON

}  // namespace vtr::detail
