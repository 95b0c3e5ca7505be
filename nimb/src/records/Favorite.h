#pragma once

#include <cstdint>
#include <string>

#include "records/BXData.h"
#include "records/WebShare.h"

namespace NIMB {

// A subscription to another user's web share. The base name stays empty; the subscription's
// own name is `favoriteName`.
class Favorite : public BXData {
public:
    Favorite();
    ~Favorite() override;

    Favorite(const Favorite&) = default;
    Favorite(Favorite&&) = default;
    Favorite& operator=(const Favorite&) = default;
    Favorite& operator=(Favorite&&) = default;

    std::uint64_t id = 0;
    std::uint64_t userId = 0;         // the subscribing user
    std::uint64_t sharingUserId = 0;  // the publishing user
    std::string sharingUserName;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC
    std::string favoriteName;
    std::string password;
    std::string description;
    std::uint32_t access = 1;
    WebShare webShare;  // the web share subscribed to
};

}  // namespace NIMB
