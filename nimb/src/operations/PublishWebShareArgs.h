#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// What a publication sends, handed to its web-share operation in an owning pointer.
struct PublishWebShareArgs {
    std::uint64_t folderId = 0;  // holds the published document; 0 when a folder is published
    std::uint64_t itemId = 0;
    std::string name;
    std::uint32_t access = 0;      // 1 read, 2 update, 3 create
    std::uint32_t visibility = 0;  // 1 public, 2 friends, 3 private, 4 invited
    std::string description;
    std::string password;
    std::string unused;  // passed on to the request, which never sends it
};

}  // namespace NIMB
