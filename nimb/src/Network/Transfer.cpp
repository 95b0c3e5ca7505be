#include "Network/Transfer.h"

namespace NIMB {

Transfer::Transfer() = default;

}  // namespace NIMB
