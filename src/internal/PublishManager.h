#pragma once

#include <memory>
#include <vector>

namespace VTN {

class Item;

// The session's publish manager as the rest of the system sees it.
class PublishManager {
public:
    virtual ~PublishManager() = default;

    // The items this account has published, as far as the session knows them; asks nobody.
    virtual std::vector<std::shared_ptr<Item>> getPublished() { return {}; }
};

}  // namespace VTN
