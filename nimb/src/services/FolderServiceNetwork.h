#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Network/Connection.h"
#include "services/FolderService.h"

namespace NIMB {

// Creates, moves, renames, removes, restores and links containers and lists a container's
// sub-containers. Every request but the link ends in exactly one report: its success call, or
// onItemError with item type 8, the operation code of the request, state 3, the fault's code,
// description and detail (code 0 and empty texts when the transport gave up; the HTTP status
// for an error page; the status and the reader's complaint for a reply that cannot be read).
//
// Stateless; safe for concurrent use.
class FolderServiceNetwork : public FolderService {
public:
    ~FolderServiceNetwork() override = default;

    // Lists the sub-containers of the filter's first container; the page is the filter's
    // offset in whole pages of its count. A filter without a container reports onLoadError
    // without sending.
    void load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    // Containers cannot be searched: reports onLoadError without sending.
    void search(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;
    void create(std::uint64_t userId, std::uint64_t parentId, std::string name,
                ItemEventProtocol* delegate, std::uint64_t requestId) override;
    void move(std::uint64_t userId, std::uint64_t sourceFolderId, std::uint64_t folderId,
              std::uint64_t destinationFolderId, std::string name, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    void rename(std::uint64_t userId, std::uint64_t parentId, std::uint64_t folderId,
                std::string newName, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;
    void remove(std::uint64_t userId, std::uint64_t parentId, std::uint64_t folderId,
                ItemEventProtocol* delegate, std::uint64_t requestId) override;
    void restore(std::uint64_t userId, std::uint64_t parentId, std::uint64_t folderId,
                 std::string name, ItemEventProtocol* delegate, std::uint64_t requestId) override;
    // Offset = page * count in 32-bit arithmetic (it wraps).
    void getFolders(std::uint64_t userId, std::uint64_t folderId, std::uint32_t page,
                    std::uint32_t count, ItemEventProtocol* delegate,
                    std::uint64_t requestId) override;
    void linkFolder(std::uint64_t userId, std::uint64_t childFolderId, std::uint64_t folderId,
                    std::string name, ItemEventProtocol* delegate,
                    std::uint64_t requestId) override;

    // Writes and sends the move body on `connection`. Note the folder id comes before the
    // source folder id here.
    void moveFolderXML(const std::shared_ptr<Connection>& connection, std::uint64_t folderId,
                       std::uint64_t sourceFolderId, std::uint64_t destinationFolderId,
                       const std::string& name);

    // Reply handlers, bound to the request id (and the listed folder id).
    void createCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void moveCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                      EventProtocol* delegate);
    void renameCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void removeCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                        EventProtocol* delegate);
    void restoreCallback(std::uint64_t requestId, bool ok, std::string body, unsigned int status,
                         EventProtocol* delegate);
    void getFoldersCallback(std::uint64_t requestId, std::uint64_t folderId, bool ok,
                            std::string body, unsigned int status, EventProtocol* delegate);
    void linkFolderCallback(std::uint64_t requestId, bool ok, std::string body,
                            unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
