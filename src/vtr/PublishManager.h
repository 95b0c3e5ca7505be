#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"

namespace VTN {
class PublishManager;
}  // namespace VTN

namespace vtr {

// The items the account has published.
// Made by vtr::Vantrel::publishManager() around the session's own manager, which it does not own: the
// handle is valid only while the session lives, and must not be used after the last session
// handle is gone.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT PublishManager {
public:
    explicit PublishManager(VTN::PublishManager& manager);
    // The empty handle.
    explicit PublishManager(DefaultCtor);

    explicit operator bool() const;

    VTN::PublishManager& getVtnPeer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
