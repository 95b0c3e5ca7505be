#pragma once

#include "services/DataService.h"

namespace NIMB {

// The loader of key/value tag listings (key 16 of the hub's loaders).
class TagService : public DataService {
public:
    ~TagService() override = default;
};

}  // namespace NIMB
