#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/BXData.h"

namespace NIMB {

// A change pushed by the service. Copies share the item, which nobody writes after the event
// reader has built it, so several delegates may read it at once.
struct RemoteEvent {
    std::string action;  // "addFolder", "replaceEntry", ...; unknown actions kept as read
    bool moving = false;  // one half of a move
    std::int32_t itemType = 0;  // 8 for folder changes, 0 for document changes
    std::string client;  // client id of the client that made the change
    std::shared_ptr<BXData> item;  // a Folder or a Document; empty for an unknown action
};

}  // namespace NIMB
