#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// Parameters of the favourites (subscriptions) listing. The listing request sends a parameter
// only when it differs from the default here (the offset always), so a default filter lets the
// service apply its own defaults.
struct FavoritesFilter {
    enum Order : std::int32_t {
        Created = 0,          // "created"
        FavoriteName = 1,     // "favoritename"
        SharingUserId = 2,    // "sharinguserid"
        SharingUserName = 3,  // "sharingusername"
    };

    bool extended = false;
    std::uint32_t offset = 0;
    std::uint32_t count = 100;
    Order order = Created;
    bool desc = false;
    std::uint64_t webShareId = 0;
    std::string favoriteName;
    std::uint64_t sharingUserId = 0;
    std::string sharingUserName;
};

}  // namespace NIMB
