/*
 * Builds the errors an operation reports itself: two with status 400, and one with 0 for an
 * exception, which brings no status of its own.
 */
#include "operations/OperationRefusal.h"

namespace NIMB {

OperationRefusal OperationRefusal::noRequestFor(std::int32_t operationCode) {
    return {400, "Bad Request",
            "No request is sent for operation code " + std::to_string(operationCode)};
}

// `what` completes the sentence, so pass a noun phrase such as "its share service".
OperationRefusal OperationRefusal::missing(const std::string& what, std::int32_t operationCode) {
    return {400, "Bad Request",
            "Operation code " + std::to_string(operationCode) + " was queued without " + what};
}

OperationRefusal OperationRefusal::thrown(const std::string& what) {
    return {0, "Exception", what};
}

}  // namespace NIMB
