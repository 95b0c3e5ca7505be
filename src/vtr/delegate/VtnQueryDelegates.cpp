/*
 * Bridges the internal item events to the caller's query and join delegates. One adapter template
 * serves the three interfaces: it wraps results and filters in their public types and leaves
 * delivery, the single report and exceptions to AdapterCore.
 */
#include "vtr/delegate/VtnQueryDelegates.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/model/Filter.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "vtr/Filter.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/QueryError.h"
#include "vtr/detail/AdapterCore.h"

namespace vtr::delegate {

namespace {

// Whether delegate interface D hears of failed joins (a plain query's delegate does not).
template <typename D>
constexpr bool kHearsJoinErrors = !std::is_same_v<D, QueryDelegate>;

template <typename D>
class VtnDelegate final : public VTN::ItemEventProtocol {
public:
    VtnDelegate(std::shared_ptr<D> delegate, util::Context&& context)
        : core_(std::move(delegate), std::move(context)) {}

    void onQueryLoaded(std::shared_ptr<VTN::QueryResult> result) override {
        core_.succeed(QueryResult(std::move(result)));
    }

    void onLoadError(VTN::Filter filter, std::uint32_t status, std::string reason,
                     std::string message) override {
        // The filter goes into the error, so hasFilter_ is set and getFilter can return it.
        core_.fail(QueryError(Filter(std::move(filter)), status, std::move(reason),
                              std::move(message)));
    }

    // For a plain query the body compiles to nothing and the core stays unreported: a later result
    // still gets through, and if none comes, releasing the adapter reports the unanswered error.
    void onJoinError(std::uint32_t status, std::string reason, std::string message) override {
        if constexpr (kHearsJoinErrors<D>) {
            core_.fail(QueryError(status, std::move(reason), std::move(message)));
        }
    }

private:
    detail::AdapterCore<D> core_;
};

}  // namespace

std::shared_ptr<VTN::ItemEventProtocol> createVtnQueryDelegate(
    std::shared_ptr<QueryDelegate> delegate, util::Context&& context) {
    return std::make_shared<VtnDelegate<QueryDelegate>>(std::move(delegate), std::move(context));
}

// The delegate's pointer type selects the overload, so a bare nullptr would be ambiguous.
std::shared_ptr<VTN::ItemEventProtocol> createVtnQueryDelegate(
    std::shared_ptr<QueryJoinDelegate> delegate, util::Context&& context) {
    return std::make_shared<VtnDelegate<QueryJoinDelegate>>(std::move(delegate),
                                                           std::move(context));
}

std::shared_ptr<VTN::ItemEventProtocol> createVtnJoinDelegate(
    std::shared_ptr<JoinDelegate> delegate, util::Context&& context) {
    // Must come before VtnDelegate is made, whose core refuses a null delegate by throwing.
    if (delegate == nullptr) return std::make_shared<VTN::ItemEventProtocol>();
    return std::make_shared<VtnDelegate<JoinDelegate>>(std::move(delegate), std::move(context));
}

}  // namespace vtr::delegate
