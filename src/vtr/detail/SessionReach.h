#pragma once

#include <memory>

#include "internal/cache/ManagerContext.h"
#include "internal/model/ObjectUpdater.h"

namespace vtr::detail {

// What a manager handle keeps of its session: the session's link, through which each
// operation reaches the manager, so that a handle kept past the session's end finds no
// manager instead of a freed one. Empty for a manager of no session (a test's own), which is
// then reached directly.
using SessionLink = std::shared_ptr<VTN::ObjectUpdater::Link>;

template <typename Manager>
SessionLink sessionOf(Manager& manager) {
    const auto* context = dynamic_cast<const VTN::ManagerContext*>(&manager);
    return context == nullptr ? nullptr : context->sessionLink();
}

// Runs `start()` while the session lives and returns true; false once it has ended, when the
// caller reports "Session has ended" itself.
template <typename Start>
bool startInSession(const SessionLink& session, Start&& start) {
    if (session == nullptr) {
        start();
        return true;
    }
    return session->call([&](VTN::ObjectUpdater&) { start(); });
}

}  // namespace vtr::detail
