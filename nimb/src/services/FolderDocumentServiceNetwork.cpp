#include "services/FolderDocumentServiceNetwork.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "Network/AnswerArrival.h"
#include "Network/HtmlUtils.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlUtils.h"
#include "records/ItemType.h"
#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// Texts of one character count as none, for the path and for the query alike.
bool given(const std::string& text) { return text.size() >= 2; }

std::string paging(const ItemFilter& filter) {
    return "count=" + std::to_string(filter.count) + "&offset=" + std::to_string(filter.offset);
}

// Each segment of a path encoded on its own, so that the separators stay separators and a
// blank, "#" or "?" inside a name cannot end the path early.
std::string encodedPath(const std::string& path) {
    std::string encoded;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type slash = path.find('/', start);
        encoded += Html::Utils::encodeURIComponent(path.substr(start, slash - start));
        if (slash == std::string::npos) {
            return encoded;
        }
        encoded += '/';
        start = slash + 1;
    }
}

// The container listings report the HTTP status even for a fault. A transport failure keeps
// its status (9000 + the transport's code) and says what it was, as the document query's does.
const FailureWording& listingWording() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording{
        [](const ServiceReply& reply) { return FailureWording::transportFields(reply); },
        [](const ServiceReply& reply, const Fault& fault) {
            return ServiceError{reply.status, fault.description, fault.detail};
        },
        {}};
    return wording;
}

const FailureWording& documentWording() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording{
        [](const ServiceReply& reply) { return FailureWording::transportFields(reply); },
        [](const ServiceReply&, const Fault& fault) { return FailureWording::faultFields(fault); },
        {}};
    return wording;
}

ReplyGuard guardFor(const FailureWording& wording, ItemEventProtocol* events,
                    std::uint64_t requestId, const ItemFilter& filter) {
    return ReplyGuard(wording, [events, requestId, filter](const ServiceError& error) {
        events->onLoadError(requestId, filter, OperationCode::LoadItems, error.code, error.reason,
                            error.message);
    });
}

// Every request names the filter's first container, so a filter without one is refused
// before anything is sent; the reply handlers rely on it.
bool refuseWithoutContainer(const ItemFilter& filter, ItemEventProtocol* delegate,
                            std::uint64_t requestId) {
    if (!filter.dataIds.empty()) {
        return false;
    }
    reportQuietly([&] {
        delegate->onLoadError(requestId, filter, OperationCode::LoadItems, 0, "No container",
                              "The filter names no container to load");
    });
    return true;
}

}  // namespace

void FolderDocumentServiceNetwork::load(std::uint64_t userId, ItemFilter filter,
                                        ItemEventProtocol* delegate, std::uint64_t requestId) {
    if (given(filter.path)) {
        getFoldersPath(userId, std::move(filter), delegate, requestId);
    } else {
        getFolders(userId, std::move(filter), delegate, requestId);
    }
}

void FolderDocumentServiceNetwork::search(std::uint64_t userId, ItemFilter filter,
                                          ItemEventProtocol* delegate, std::uint64_t requestId) {
    getDocumentsWithTags(userId, std::move(filter), delegate, requestId);
}

void FolderDocumentServiceNetwork::getFolders(std::uint64_t userId, ItemFilter filter,
                                              ItemEventProtocol* delegate,
                                              std::uint64_t requestId) {
    if (refuseWithoutContainer(filter, delegate, requestId)) {
        return;
    }
    // A query searches documents only, and its offset counts documents only.
    if (given(filter.query)) {
        getDocuments(userId, std::move(filter), 0, {}, delegate, requestId);
        return;
    }
    // Without a text the service counts the container's containers in the document query's
    // offset: a filter without the container bit asks from past them.
    if ((filter.dataType & ItemType::Container) == 0) {
        if (filter.offset == 0) {
            getDocuments(userId, std::move(filter), 0, {}, delegate, requestId);
        } else {
            countContainers(userId, std::move(filter), {}, 0, delegate, requestId);
        }
        return;
    }
    const std::string uri = "/v1/folders/" + std::to_string(filter.dataIds.front()) +
                            "/?tags=true&" + paging(filter);
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderDocumentServiceNetwork::getFoldersCallback, requestId,
                             filter, userId));
    ServiceRequest::sendGet(connection, uri);
}

void FolderDocumentServiceNetwork::getFoldersPath(std::uint64_t userId, ItemFilter filter,
                                                  ItemEventProtocol* delegate,
                                                  std::uint64_t requestId) {
    if (refuseWithoutContainer(filter, delegate, requestId)) {
        return;
    }
    // A path given without its leading "/" still starts below the container: its first
    // segment must not run into the container's id.
    const std::string separator = filter.path.front() == '/' ? "" : "/";
    const std::string uri = "/v1/folderpath/" + std::to_string(filter.dataIds.front()) +
                            separator + encodedPath(filter.path) + "/?tags=true&" +
                            paging(filter);
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderDocumentServiceNetwork::getFoldersPathCallback,
                             requestId, filter, userId));
    ServiceRequest::sendGet(connection, uri);
}

void FolderDocumentServiceNetwork::getDocuments(std::uint64_t userId, ItemFilter filter,
                                                std::uint64_t folderCount,
                                                std::vector<Folder> folders,
                                                ItemEventProtocol* delegate,
                                                std::uint64_t requestId) {
    std::string body = "<queryFolder>";
    for (const std::uint64_t folderId : filter.dataIds) {
        body += "<folder id='" + std::to_string(folderId) + "'/>";
    }
    if (given(filter.query)) {
        body += "<query>" + Xml::Utils::escapeXml(filter.query) + "</query>";
    }
    const std::string order = filter.order();
    if (!order.empty()) {
        body += "<order>" + Xml::Utils::escapeXml(order) + "</order><ascending>" +
                (filter.ascending ? "true" : "false") + "</ascending><numeric>true</numeric>";
    }
    // The service reads the count as a signed number.
    body += "<count>" + std::to_string(static_cast<std::int32_t>(filter.count)) +
            "</count><offset>" + std::to_string(filter.offset) + "</offset></queryFolder>";

    // Often the second step, sent from inside the container step's report: an exception
    // raised before its answer would be swallowed there and the load would end without a
    // report, so it is reported here. Once the answer has been handled, nothing is added.
    auto answered = std::make_shared<bool>(false);
    try {
        auto listing = std::make_shared<ListingReply>(ListingReply::mostEntriesFor(filter.count));
        Connection::ResultCallback handleAnswer = ServiceRequest::bind(
            this, &FolderDocumentServiceNetwork::getDocumentsCallback, requestId, filter,
            folderCount, std::move(folders), listing);
        auto connection = ServiceRequest::open(
            userId, delegate,
            [answered, handleAnswer = std::move(handleAnswer)](
                bool ok, std::string reply, unsigned int status, EventProtocol* receiver) {
                *answered = true;
                handleAnswer(ok, std::move(reply), status, receiver);
            });
        connection->setReplySink(std::move(listing));
        ServiceRequest::sendSoap(connection, "queryFolder", body);
    } catch (const std::exception& error) {
        if (!*answered) {
            guardFor(documentWording(), delegate, requestId, filter)
                .fail(ReplyGuard::readerFailure(ServiceReply{}, error));
        }
    } catch (...) {
        if (!*answered) {
            guardFor(documentWording(), delegate, requestId, filter)
                .fail(ServiceError{0, "Unknown error", "Unknown error"});
        }
    }
}

void FolderDocumentServiceNetwork::getDocumentsWithTags(std::uint64_t userId, ItemFilter filter,
                                                        ItemEventProtocol* delegate,
                                                        std::uint64_t requestId) {
    if (refuseWithoutContainer(filter, delegate, requestId)) {
        return;
    }
    // No "/" before the query, unlike the listings.
    const std::string uri = "/v1/search/" + std::to_string(filter.dataIds.front()) +
                            "?tag=" + Html::Utils::encodeURIComponent(filter.query) + "&" +
                            paging(filter);
    auto listing = std::make_shared<ListingReply>(ListingReply::mostEntriesFor(filter.count));
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderDocumentServiceNetwork::getDocumentsCallback,
                             requestId, filter, std::uint64_t{0}, std::vector<Folder>{},
                             listing));
    connection->setReplySink(std::move(listing));
    ServiceRequest::sendGet(connection, uri);
}

void FolderDocumentServiceNetwork::getFoldersCallback(std::uint64_t requestId, ItemFilter filter,
                                                      std::uint64_t userId, bool ok,
                                                      std::string body, unsigned int status,
                                                      EventProtocol* delegate) {
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // A listing that goes on to another request (counting its containers, its documents) has
    // its answer only once the last reply arrives: until then it keeps its place against the
    // limit of requests out at once, and what must follow it (the removal of what it lists)
    // waits. Each step that sends the next one withdraws its own reply's announcement.
    AnswerArrival::Settling untilLastStep;
    guardFor(listingWording(), events, requestId, filter)
        .handle(
            replyOf(ok, body, status),
            [&filter, userId](const ServiceReply& reply) {
                std::vector<Folder> folders =
                    XmlParser::parseFolderXml(reply.body, filter.dataIds.front(), userId);
                Folder::sort(folders, filter.order(), filter.ascending);
                return folders;
            },
            [&](std::vector<Folder>& folders) {
                // The total counts every container: a page that ends inside them tells how
                // many there are; a page that is just full of them, or that starts past them,
                // does not, and they are counted first.
                const std::uint64_t listed = folders.size();
                if (listed < filter.count && (listed > 0 || filter.offset == 0)) {
                    withContainersCounted(userId, filter, std::move(folders),
                                          filter.offset + listed, events, requestId,
                                          untilLastStep);
                } else if (listed > filter.count) {
                    // A listing past the count was not paged: it holds every container.
                    withContainersCounted(userId, filter, std::move(folders), listed, events,
                                          requestId, untilLastStep);
                } else {
                    const std::uint64_t from = listed == 0 ? 0 : filter.offset + listed;
                    untilLastStep.withdraw();
                    countContainers(userId, filter, std::move(folders), from, events,
                                    requestId);
                }
            });
}

void FolderDocumentServiceNetwork::countContainers(std::uint64_t userId, ItemFilter filter,
                                                   std::vector<Folder> folders,
                                                   std::uint64_t from, ItemEventProtocol* delegate,
                                                   std::uint64_t requestId) {
    const std::string uri = "/v1/folders/" + std::to_string(filter.dataIds.front()) +
                            "/?tags=true&count=" + std::to_string(kCountingPage) +
                            "&offset=" + std::to_string(from);
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderDocumentServiceNetwork::countContainersCallback,
                             requestId, filter, userId, std::move(folders), from));
    ServiceRequest::sendGet(connection, uri);
}

void FolderDocumentServiceNetwork::countContainersCallback(
    std::uint64_t requestId, ItemFilter filter, std::uint64_t userId,
    std::vector<Folder> folders, std::uint64_t from, bool ok, std::string body,
    unsigned int status, EventProtocol* delegate) {
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    AnswerArrival::Settling untilLastStep;  // as in getFoldersCallback
    guardFor(listingWording(), events, requestId, filter)
        .handle(
            replyOf(ok, body, status),
            [&filter, userId](const ServiceReply& reply) {
                return XmlParser::parseFolderXml(reply.body, filter.dataIds.front(), userId)
                    .size();
            },
            [&](std::size_t counted) {
                // A page that is not full ends the count, and so does a listing that was not
                // paged at all.
                if (counted != kCountingPage) {
                    withContainersCounted(userId, filter, std::move(folders), from + counted,
                                          events, requestId, untilLastStep);
                } else if (from + counted >= kMostCounted) {
                    // Each page is asked from inside the last one's reply: a server that never
                    // ends its listing must not take the thread's stack.
                    events->onLoadError(requestId, filter, OperationCode::LoadItems, 0,
                                        "Too many containers",
                                        "The container holds more containers than are counted");
                } else {
                    untilLastStep.withdraw();
                    countContainers(userId, filter, std::move(folders), from + counted, events,
                                    requestId);
                }
            });
}

void FolderDocumentServiceNetwork::withContainersCounted(std::uint64_t userId, ItemFilter filter,
                                                         std::vector<Folder> folders,
                                                         std::uint64_t containers,
                                                         ItemEventProtocol* events,
                                                         std::uint64_t requestId,
                                                         AnswerArrival::Settling& step) {
    if ((filter.dataType & ItemType::Container) == 0) {
        const std::uint64_t past = filter.offset + containers;
        filter.offset = past > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(past);
        step.withdraw();
        getDocuments(userId, std::move(filter), 0, {}, events, requestId);
        return;
    }
    if ((filter.dataType & ItemType::Document) == 0) {
        const std::uint64_t listed = folders.size();
        events->onFolderDocumentsLoaded(requestId, std::move(folders), {}, containers,
                                        filter.offset, listed);
        return;
    }
    // Documents fill what the containers left of the page (the service skips the containers
    // in the offset itself); when they filled it, a query for nothing still brings the
    // documents' total.
    const std::uint64_t listed = folders.size();
    if (listed < filter.count) {
        filter.count -= static_cast<std::uint32_t>(listed);
    } else {
        filter.count = 0;
        filter.offset = 0;
    }
    step.withdraw();
    getDocuments(userId, std::move(filter), containers, std::move(folders), events, requestId);
}

void FolderDocumentServiceNetwork::getFoldersPathCallback(std::uint64_t requestId,
                                                          ItemFilter filter, std::uint64_t userId,
                                                          bool ok, std::string body,
                                                          unsigned int status,
                                                          EventProtocol* delegate) {
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    guardFor(listingWording(), events, requestId, filter)
        .handle(
            replyOf(ok, body, status),
            [&filter, userId](const ServiceReply& reply) {
                return XmlParser::parseFolderXml(reply.body, filter.dataIds.front(), userId);
            },
            [events, requestId](std::vector<Folder>& folders) {
                events->onFolderWithPathLoaded(requestId, std::move(folders));
            });
}

void FolderDocumentServiceNetwork::getDocumentsCallback(std::uint64_t requestId,
                                                        ItemFilter filter,
                                                        std::uint64_t folderCount,
                                                        std::vector<Folder> folders,
                                                        std::shared_ptr<ListingReply> listing,
                                                        bool ok, std::string body,
                                                        unsigned int status,
                                                        EventProtocol* delegate) {
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    struct Page {
        std::vector<Document> documents;
        std::uint64_t total = 0;  // a reply without totals reports zeros
        std::uint64_t startIndex = 0;
        std::uint64_t itemsPerPage = 0;
    };
    guardFor(documentWording(), events, requestId, filter)
        .handle(
            listing->reply(ok, body, status),
            [&listing](const ServiceReply& reply) {
                Page page;
                page.documents = listing->documents(reply, page.total, page.startIndex,
                                                    page.itemsPerPage);
                return page;
            },
            [&](Page& page) {
                events->onFolderDocumentsLoaded(requestId, std::move(folders),
                                                std::move(page.documents),
                                                folderCount + page.total, page.startIndex,
                                                page.itemsPerPage);
            });
}

}  // namespace NIMB
