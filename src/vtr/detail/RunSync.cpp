/*
 * Connects the start of a synchronous wait to the network layer's answer tracking.
 */
#include "vtr/detail/RunSync.h"

#include "Network/AnswerArrival.h"

namespace vtr::detail {

void beforeWaiting() { NIMB::AnswerArrival::settled(); }

}  // namespace vtr::detail
