#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"

namespace VTN {
class GroupManager;
}  // namespace VTN

namespace vtr {

// The session's groups: listing, searching and creating them.
// Made by vtr::Vantrel::groupManager() around the session's own manager, which it does not own: the
// handle is valid only while the session lives, and must not be used after the last session
// handle is gone.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT GroupManager {
public:
    explicit GroupManager(VTN::GroupManager& manager);
    // The empty handle.
    explicit GroupManager(DefaultCtor);

    explicit operator bool() const;

    VTN::GroupManager& getVtnPeer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
