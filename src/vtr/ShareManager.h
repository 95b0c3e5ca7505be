#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"

namespace VTN {
class ShareManager;
}  // namespace VTN

namespace vtr {

// The session's share lists: what others shared with the user and what the user shared.
// Made by vtr::Vantrel::shareManager() around the session's own manager, which it does not own: the
// handle is valid only while the session lives, and must not be used after the last session
// handle is gone.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT ShareManager {
public:
    explicit ShareManager(VTN::ShareManager& manager);
    // The empty handle.
    explicit ShareManager(DefaultCtor);

    explicit operator bool() const;

    VTN::ShareManager& getVtnPeer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
