#pragma once

#include "Network/TransferDownloadEventProtocol.h"
#include "Network/TransferUploadEventProtocol.h"

namespace NIMB {

// Both transfer receivers in one, for the owner of every transfer.
class TransferEventProtocol : public virtual TransferUploadEventProtocol,
                              public virtual TransferDownloadEventProtocol {
public:
    ~TransferEventProtocol() override = default;
};

}  // namespace NIMB
