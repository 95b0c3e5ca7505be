#pragma once

#include <cstdint>
#include <string>

namespace VTN {

// Where an item reached through a subscribed container came from: the directory cache writes
// it when it lists a subscribed folder and reads it back to list that item's own contents.
struct SubscribeState {
    std::uint64_t subscribeId = 0;
    std::uint64_t subscribeOwnerId = 0;
    std::string path;
};

}  // namespace VTN
