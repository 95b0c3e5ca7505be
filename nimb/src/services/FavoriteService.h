#pragma once

#include "services/DataService.h"

namespace NIMB {

// The loader of what a subscribed web share holds (key 64 of the hub's loaders).
class FavoriteService : public DataService {
public:
    ~FavoriteService() override = default;
};

}  // namespace NIMB
