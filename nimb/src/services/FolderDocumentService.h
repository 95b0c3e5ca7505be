#pragma once

#include "services/DataService.h"

namespace NIMB {

// The loader of a container's folders and documents together (key 0 of the hub's loaders).
class FolderDocumentService : public DataService {
public:
    ~FolderDocumentService() override = default;
};

}  // namespace NIMB
