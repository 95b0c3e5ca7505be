#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Network/AnswerArrival.h"
#include "records/Folder.h"
#include "services/FolderDocumentService.h"
#include "services/ListingReply.h"

namespace NIMB {

// Loads one page of a container in two steps: its sub-containers with a REST listing (sorted
// here), then, from inside that listing's reply handler, its documents with the SOAP
// "queryFolder", which asks only for what is left of the page and brings the document total.
// Also loads the chain of containers along a path, and documents by tag (`search`).
//
// A page's total counts every container and every document the filter takes. When the page
// does not tell how many containers there are (it is full of them, or starts past them), or
// a filter without the container bit pages past the first documents (the service counts the
// containers in a document query's offset), the containers are counted first with listings
// of their own.
//
// Every load ends in exactly one report: onFolderDocumentsLoaded (a filter without the
// document bit too), onFolderWithPathLoaded, or onLoadError with operation code 10
// and the filter as the failing request had it (count and offset of the document step). A
// filter that names no container is refused that way before anything is sent, by load,
// search, getFolders, getFoldersPath and getDocumentsWithTags alike.
//
// Stateless; safe for concurrent use.
class FolderDocumentServiceNetwork : public FolderDocumentService {
public:
    ~FolderDocumentServiceNetwork() override = default;

    // The path request when the filter's path has two characters or more, else a page.
    void load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    // Documents by tag (the filter's query) in the filter's first container.
    void search(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;

    void getFolders(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                    std::uint64_t requestId);
    void getFoldersPath(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                        std::uint64_t requestId);
    // The document query; `folderCount` and `folders` are handed on to the report. An
    // exception before its answer (a connection that cannot be made) is its onLoadError,
    // code 0 with the exception's name and message; nothing leaves this call.
    void getDocuments(std::uint64_t userId, ItemFilter filter, std::uint64_t folderCount,
                      std::vector<Folder> folders, ItemEventProtocol* delegate,
                      std::uint64_t requestId);
    void getDocumentsWithTags(std::uint64_t userId, ItemFilter filter,
                              ItemEventProtocol* delegate, std::uint64_t requestId);
    // Counts the container's containers from `from` on, a listing page at a time, then goes
    // on with the page (`folders`) and the number of containers.
    void countContainers(std::uint64_t userId, ItemFilter filter, std::vector<Folder> folders,
                         std::uint64_t from, ItemEventProtocol* delegate,
                         std::uint64_t requestId);
    // The rest of a load once every container is counted.
    // `step` is the announcement of the reply that led here: withdrawn when the listing goes
    // on to its documents, so that it keeps its place until their reply arrives.
    void withContainersCounted(std::uint64_t userId, ItemFilter filter,
                               std::vector<Folder> folders, std::uint64_t containers,
                               ItemEventProtocol* events, std::uint64_t requestId,
                               AnswerArrival::Settling& step);

    static constexpr std::uint32_t kCountingPage = 1000;
    // The most containers a load counts past its page before it fails.
    static constexpr std::uint64_t kMostCounted = 100 * kCountingPage;

    // Reply handlers.
    void getFoldersCallback(std::uint64_t requestId, ItemFilter filter, std::uint64_t userId,
                            bool ok, std::string body, unsigned int status,
                            EventProtocol* delegate);
    void getFoldersPathCallback(std::uint64_t requestId, ItemFilter filter, std::uint64_t userId,
                                bool ok, std::string body, unsigned int status,
                                EventProtocol* delegate);
    void countContainersCallback(std::uint64_t requestId, ItemFilter filter, std::uint64_t userId,
                                 std::vector<Folder> folders, std::uint64_t from, bool ok,
                                 std::string body, unsigned int status, EventProtocol* delegate);
    // `listing` has read the reply as it arrived.
    void getDocumentsCallback(std::uint64_t requestId, ItemFilter filter,
                              std::uint64_t folderCount, std::vector<Folder> folders,
                              std::shared_ptr<ListingReply> listing, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
