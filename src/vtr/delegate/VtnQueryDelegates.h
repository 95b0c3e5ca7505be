#pragma once

#include <memory>

#include "vtr/delegate/QueryDelegates.h"
#include "vtr/util/Context.h"

namespace VTN {
class ItemEventProtocol;
}  // namespace VTN

// The adapters through which the internal layer reports a query, a search or a join step to
// the caller's delegate. Each turns the internal result into a vtr::QueryResult and a failure
// into a vtr::delegate::QueryError (with the filter of the load when a load failed, without
// one when the join itself failed) handed over with the call's Context:
//
//   adapter for          internal result       load failure          join failure
//   QueryDelegate        onQuerySuccess        onQueryError          dropped
//   QueryJoinDelegate    onQueryJoinSuccess    onQueryJoinError      onQueryJoinError
//   JoinDelegate         onJoinSuccess         onJoinError           onJoinError
//
// An adapter stands for one request: its first report reaches the delegate, and one released
// without a report gives the delegate the unanswered error (see detail::AdapterCore). Reports
// come on the thread the internal layer reports on; an exception the delegate throws stops
// in the adapter. The public call builds its Context first, then the adapter, and hands the
// adapter to the internal call.
namespace vtr::delegate {

// Throws std::invalid_argument for a null delegate.
std::shared_ptr<VTN::ItemEventProtocol> createVtnQueryDelegate(
    std::shared_ptr<QueryDelegate> delegate, util::Context&& context);
std::shared_ptr<VTN::ItemEventProtocol> createVtnQueryDelegate(
    std::shared_ptr<QueryJoinDelegate> delegate, util::Context&& context);
// A null delegate (a join of an extended chain that has no query delegate to report to)
// gives an adapter that drops every event.
std::shared_ptr<VTN::ItemEventProtocol> createVtnJoinDelegate(
    std::shared_ptr<JoinDelegate> delegate, util::Context&& context);

}  // namespace vtr::delegate
