#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// Parameters of the web-share (publications) listing. The listing request sends a parameter
// only when it differs from the default here.
struct WebShareFilter {
    enum Order : std::int32_t {
        Created = 0,     // "created"
        Name = 1,        // "name"
        Visibility = 2,  // "visibility"
        Updated = 3,     // "updated"
    };
    enum VisibilityKind : std::int32_t {
        AnyVisibility = 0,  // sends nothing
        Public = 1,         // "public"
        Friends = 2,        // "friends"
        Private = 3,        // "private"
        Invited = 4,        // "invited"
    };

    std::uint32_t offset = 0;
    std::uint32_t count = 100;
    bool desc = false;
    Order order = Created;
    std::string name;
    VisibilityKind visibility = AnyVisibility;
};

}  // namespace NIMB
