#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"

namespace VTN {
class SubscribeManager;
}  // namespace VTN

namespace vtr {

// The account's subscriptions to web shares of other users.
// Made by vtr::Vantrel::subscribeManager() around the session's own manager, which it does not own: the
// handle is valid only while the session lives, and must not be used after the last session
// handle is gone.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT SubscribeManager {
public:
    explicit SubscribeManager(VTN::SubscribeManager& manager);
    // The empty handle.
    explicit SubscribeManager(DefaultCtor);

    explicit operator bool() const;

    VTN::SubscribeManager& getVtnPeer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
