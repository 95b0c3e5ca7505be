#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// What a subscription sends, handed to its web-share operation in an owning pointer.
struct SubscribeToWebShareArgs {
    std::uint64_t sharingUserId = 0;
    std::string sharingUserName;
    std::uint64_t webShareId = 0;
    std::string webShareName;
    std::string password;
    std::string name;  // of the new favourite
};

}  // namespace NIMB
