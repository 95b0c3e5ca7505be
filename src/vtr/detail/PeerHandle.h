#pragma once

#include <utility>

#include "vtr/detail/Preconditions.h"

namespace vtr::detail {

// The implementation of a handle over one internal object, held through PeerPtr: a
// std::shared_ptr for the objects a handle keeps alive (groups, roles, members, results,
// publications, subscriptions), a plain pointer for the session's managers, which the handles
// reach through the session's link (SessionReach.h), as they may outlive the session. A handle class derives its Impl from it and keeps one
// std::shared_ptr<Impl>, so copies share it:
//
//     class Group::Impl : public detail::PeerImpl<std::shared_ptr<VTN::Group>> { ... };
//     Group::operator bool() const { return detail::holdsPeer(pImpl); }
//     VTN::Group& Group::getVtnPeer() const { return detail::requirePeer(pImpl, "vtr::Group"); }
//
// A handle is true when it has an implementation whose pointer is set. Every use of a false
// handle other than operator bool, copy, assignment and destruction goes through
// requirePeer and so throws std::logic_error before anything is started.
template <typename PeerPtr>
class PeerImpl {
public:
    explicit PeerImpl(PeerPtr peer) : peer(std::move(peer)) {}

    const PeerPtr peer;
};

template <typename ImplPtr>
bool holdsPeer(const ImplPtr& impl) {
    return impl && impl->peer;
}

template <typename ImplPtr>
auto& requirePeer(const ImplPtr& impl, const char* className) {
    requireHandle(holdsPeer(impl), className, "*this");
    return *impl->peer;
}

// The implementation itself, for the operations it carries.
template <typename ImplPtr>
auto& requireImpl(const ImplPtr& impl, const char* className) {
    requireHandle(holdsPeer(impl), className, "*this");
    return *impl;
}

}  // namespace vtr::detail
