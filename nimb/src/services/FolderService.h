/*
 * Declares the abstract interface for changing containers and listing their children, on top of
 * what DataService declares. No call returns a value: an outcome goes to the delegate handed in
 * with the call, and the request id is what ties that report to its request.
 */
#pragma once

#include <cstdint>
#include <string>

#include "services/DataService.h"

namespace NIMB {

// Changes to containers and the plain listing of a container's sub-containers. Every report
// carries the request id first; errors are onItemError with item type 8.
class FolderService : public DataService {
public:
    ~FolderService() override = default;

    virtual void create(std::uint64_t userId, std::uint64_t parentId, std::string name,
                        ItemEventProtocol* delegate, std::uint64_t requestId) = 0;
    // All the ids share one type, so a swapped pair still compiles: first the container being
    // left, then the one being moved, then the one receiving it.
    virtual void move(std::uint64_t userId, std::uint64_t sourceFolderId, std::uint64_t folderId,
                      std::uint64_t destinationFolderId, std::string name,
                      ItemEventProtocol* delegate, std::uint64_t requestId) = 0;
    // Parent before child here, as in remove and restore; linkFolder takes the child first.
    virtual void rename(std::uint64_t userId, std::uint64_t parentId, std::uint64_t folderId,
                        std::string newName, ItemEventProtocol* delegate,
                        std::uint64_t requestId) = 0;
    virtual void remove(std::uint64_t userId, std::uint64_t parentId, std::uint64_t folderId,
                        ItemEventProtocol* delegate, std::uint64_t requestId) = 0;
    virtual void restore(std::uint64_t userId, std::uint64_t parentId, std::uint64_t folderId,
                         std::string name, ItemEventProtocol* delegate,
                         std::uint64_t requestId) = 0;
    // `page` counts whole pages from 0, not entries.
    virtual void getFolders(std::uint64_t userId, std::uint64_t folderId, std::uint32_t page,
                            std::uint32_t count, ItemEventProtocol* delegate,
                            std::uint64_t requestId) = 0;
    // Reports nothing, neither success nor failure.
    virtual void linkFolder(std::uint64_t userId, std::uint64_t childFolderId,
                            std::uint64_t folderId, std::string name,
                            ItemEventProtocol* delegate, std::uint64_t requestId) = 0;
};

}  // namespace NIMB
