#pragma once

#include <cstdint>
#include <memory>

#include "internal/cache/Change.h"
#include "internal/cache/InternalRequest.h"

namespace NIMB {
class Operation;
}  // namespace NIMB

namespace VTN {

class VantrelInternal;

// The request dance (InternalRequest) as the hub and its parts run it, for every request they
// send: items, listings, key values, document sessions, raw requests and transfers. The record
// goes in first; the operation keeps the hub's answer link and request objects alive (and
// `alsoKeepAlive`, what a request's own callback needs) until it is deleted; then the pending
// queue sends it, holds it until the ids it names are the server's, or answers it at once.
//
//     HubRequest::send(hub, std::move(change), [&](std::uint64_t id) { return build(id); });
//
// Runs on the caller's thread; safe for concurrent use as far as the hub's change manager and
// pending queue are, which lock themselves.
class HubRequest {
public:
    // Returns the operation id, or 0 when `build` made no operation (nothing is recorded).
    static std::uint64_t send(VantrelInternal& hub, Change change,
                              const InternalRequest::Build& build,
                              std::shared_ptr<void> alsoKeepAlive = {});
    // The same for an operation built already under its own id (a transfer).
    static void sendBuilt(VantrelInternal& hub, Change change, NIMB::Operation* operation,
                          std::shared_ptr<void> alsoKeepAlive = {});
};

}  // namespace VTN
