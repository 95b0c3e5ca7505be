/*
 * Defines the defaulted destructors of the query and join delegate interfaces out of line.
 */
#include "vtr/delegate/QueryDelegates.h"

namespace vtr::delegate {

QueryDelegate::~QueryDelegate() = default;
QueryJoinDelegate::~QueryJoinDelegate() = default;
JoinDelegate::~JoinDelegate() = default;
QueryLoaded::~QueryLoaded() = default;

}  // namespace vtr::delegate
