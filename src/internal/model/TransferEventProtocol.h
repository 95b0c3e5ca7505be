#pragma once

namespace VTN {

// Delegate of the download of an invitation's message. Invitations carry no message the
// service lets the client fetch, so the interface has nothing to report yet.
class TransferEventProtocol {
public:
    virtual ~TransferEventProtocol() = default;
};

}  // namespace VTN
