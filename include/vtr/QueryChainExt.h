#pragma once

#include <string>

#include "vtr/Export.h"
#include "vtr/QueryChain.h"

namespace vtr {

// The chain of a query made with a QueryJoinDelegate: its joins take no delegate, and each
// reports its step to that QueryJoinDelegate (onQueryJoinSuccess with the joined result,
// onQueryJoinError with the failure), whether the join starts at once or waits for the query.
// On a chain that has no QueryJoinDelegate behind it (one made from a plain QueryChain), a join
// would report to nobody: it is refused at the call with std::invalid_argument.
class VTR_EXPORT QueryChainExt : public QueryChain {
public:
    explicit QueryChainExt(QueryChain&& chain);

    QueryChainExt join(Container containerToQuery, std::string key1, std::string key2);
    QueryChainExt join(Container containerToQuery, std::string key1, std::string key2,
                       Filter constraints);
    QueryChainExt join(Container containerToQuery, std::string key1, std::string key2,
                       Container containerForResults);
    QueryChainExt join(Container containerToQuery, std::string key1, std::string key2,
                       Filter constraints, Container containerForResults);
};

}  // namespace vtr

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Container.h"
#include "vtr/Filter.h"
