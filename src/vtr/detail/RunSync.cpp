#include "vtr/detail/RunSync.h"

#include "operations/OperationHandler.h"

namespace vtr::detail {

void beforeWaiting() { NIMB::OperationHandler::answerArrived(); }

}  // namespace vtr::detail
