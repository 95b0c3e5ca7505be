#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vtr/detail/DelegateOps.h"
#include "vtr/detail/DelegateTable.h"
#include "vtr/util/Context.h"
#include "vtr/util/NoProgressEvent.h"
#include "vtr/util/SyncDelegate.h"

namespace vtr::detail {

// The waiting delegate of every synchronous form: WaitingDelegate<D> for an operation of
// delegate interface D, WaitingDelegate<D, P> for a transfer with progress events P. Each
// stores the success or error it receives and, for transfers, queues progress events for the
// waiting caller (see util::SyncDelegate). One partial specialisation per row of the
// delegate table; they stay templates so that a handle type is needed only where the
// waiting delegate of an operation that returns it is used.
template <typename D, typename P = util::NoProgressEvent>
class WaitingDelegate;

#define VTR_WAITING_COMMON(D, SUCCESS, ERROR, PARAMETERS, ...)                              \
public:                                                                                     \
    using Base = util::SyncDelegate<D, WaitingDelegate<D, P>, P>;                           \
    using Base::Base;                                                                       \
    void SUCCESS PARAMETERS override { this->succeed(__VA_ARGS__); }                        \
    void ERROR(typename DelegateOps<D>::Error&& error, util::Context&& context) override { \
        this->fail(std::move(error), std::move(context));                                   \
    }

#define VTR_WAITING_ROW(D, SUCCESS, ERROR, PARAMETERS, ...)                    \
    template <typename P>                                                      \
    class WaitingDelegate<D, P> final                                          \
        : public util::SyncDelegate<D, WaitingDelegate<D, P>, P> {             \
        VTR_WAITING_COMMON(D, SUCCESS, ERROR, PARAMETERS, __VA_ARGS__)         \
    };

#define VTR_WAITING_PROGRESS_ROW(D, SUCCESS, ERROR, PROGRESS, PARAMETERS, ...)      \
    template <typename P>                                                           \
    class WaitingDelegate<D, P> final                                               \
        : public util::SyncDelegate<D, WaitingDelegate<D, P>, P> {                  \
        VTR_WAITING_COMMON(D, SUCCESS, ERROR, PARAMETERS, __VA_ARGS__)              \
        void PROGRESS(Object&& object, unsigned long done, unsigned long total) override { \
            this->progress(std::move(object), done, total);                         \
        }                                                                           \
    };

#define VTR_WAITING_NONE(D, SUCCESS, ERROR)

VTR_DELEGATE_TABLE(VTR_WAITING_ROW, VTR_WAITING_PROGRESS_ROW, VTR_WAITING_NONE)

#undef VTR_WAITING_NONE
#undef VTR_WAITING_PROGRESS_ROW
#undef VTR_WAITING_ROW
#undef VTR_WAITING_COMMON

}  // namespace vtr::detail
