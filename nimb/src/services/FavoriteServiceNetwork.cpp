/*
 * Fetches one page of a subscribed share's content with a GET request and turns the reply into a
 * single event for the receiver. A load builds the address from the filter and binds the reply
 * handler to the request id and filter, so what the handler needs travels with the request and not
 * in the object. The handler then works in two steps under a ReplyGuard: it reads the XML into a
 * local page, and reports that page or the error found while reading. Searching takes no part in
 * this and is refused without a request.
 */
#include "services/FavoriteServiceNetwork.h"

#include <optional>
#include <utility>
#include <vector>

#include <Poco/XML/XMLException.h>

#include "Network/HtmlUtils.h"
#include "parsers/XmlParser.h"
#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

const char* const kSearchRefused = "search() not yet implemented";

}  // namespace

// Works in two passes: the general encoding first, then the three characters it leaves alone.
// "/R&D?" becomes "/R%26D%3F", with its slashes still separating segments.
std::string FavoriteServiceNetwork::encodedPath(const std::string& path) {
    const std::string encoded = Html::Utils::encodeURI(path, false);
    std::string result;
    result.reserve(encoded.size());
    // "%" itself is already encoded, so these cannot be mistaken for an escape.
    for (const char c : encoded) {
        switch (c) {
            case '?': result += "%3F"; break;
            case '#': result += "%23"; break;
            case '&': result += "%26"; break;
            default: result += c;
        }
    }
    return result;
}

void FavoriteServiceNetwork::load(std::uint64_t userId, ItemFilter filter,
                                  ItemEventProtocol* delegate, std::uint64_t requestId) {
    getContainerItems(userId, std::move(filter), delegate, requestId);
}

void FavoriteServiceNetwork::search(std::uint64_t, ItemFilter filter, ItemEventProtocol* delegate,
                                    std::uint64_t requestId) {
    // The lambda captures by reference and moves the filter out, so it has to run once and before
    // search returns.
    reportQuietly([&] {
        delegate->onLoadError(requestId, std::move(filter), OperationCode::LoadItems, 400,
                              kSearchRefused, kSearchRefused);
    });
}

// User 7, subscribeId 9, path "/a", count 20 and offset 40 give
// "/v1/users/7/favorites/9/webshare/a?count=20&offset=40". An empty path asks for the top of the
// share.
void FavoriteServiceNetwork::getContainerItems(std::uint64_t userId, ItemFilter filter,
                                               ItemEventProtocol* delegate,
                                               std::uint64_t requestId) {
    // The path brings its own leading "/", if any: nothing stands between it and "/webshare".
    const std::string uri = "/v1/users/" + std::to_string(userId) + "/favorites/" +
                            std::to_string(filter.subscribeId) + "/webshare" +
                            encodedPath(filter.subscribePath) +
                            "?count=" + std::to_string(filter.count) +
                            "&offset=" + std::to_string(filter.offset);
    // The handler is attached when the connection is opened, before anything is sent, so no reply
    // can arrive without one.
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FavoriteServiceNetwork::getContainerItemsCallback, requestId,
                             filter));
    ServiceRequest::sendGet(connection, uri);
}

void FavoriteServiceNetwork::getContainerItemsCallback(std::uint64_t requestId, ItemFilter filter,
                                                       bool ok, std::string body,
                                                       unsigned int status,
                                                       EventProtocol* delegate) {
    // The connection passes the receiver back as the general EventProtocol. If it is null or no
    // ItemEventProtocol, the reply is dropped without a report.
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // Holding the filter by reference is enough because the guard is a local and does not outlive
    // this call.
    const ReplyGuard guard(FailureWording::standard(),
                           [events, requestId, &filter](const ServiceError& e) {
                               events->onLoadError(requestId, filter, OperationCode::LoadItems,
                                                   e.code, e.reason, e.message);
                           });
    // Carries the outcome of the reading step to the reporting step as one value, whether it is
    // content or an error.
    struct Page {
        std::vector<Folder> folders;
        std::vector<Document> documents;
        std::uint64_t total = 0;  // a reply without totals reports zeros
        std::uint64_t startIndex = 0;
        std::uint64_t itemsPerPage = 0;
        // Set instead of the lists when the reply could not be read.
        std::optional<ServiceError> unreadable;
    };
    guard.handle(
        replyOf(ok, body, status),
        [&filter](const ServiceReply& reply) {
            Page page;
            // This loader words its reader failures its own way: a reply that is not XML comes
            // back whole, with the HTTP status; anything else with code 0.
            try {
                auto lists = XmlParser::xmlToFolderDocuments(reply.body, filter.subscribeOwnerId);
                page.folders = std::move(lists.first);
                page.documents = std::move(lists.second);
                XmlParser::fetchOpenSearchTotals(reply.body, page.total, page.startIndex,
                                                 page.itemsPerPage);
            } catch (const Poco::XML::XMLException&) {
                // This handler must stand before the one for std::exception, from which
                // XMLException derives. A reply "hello" with status 200 is reported with code 200
                // and "hello" as both texts.
                page.unreadable = ServiceError{reply.status, reply.body, reply.body};
            } catch (const std::exception& error) {
                // Exceptions that do not derive from std::exception are not caught here and leave
                // the reading step for the guard.
                page.unreadable = ServiceError{0, error.what(), error.what()};
            }
            return page;
        },
        [&](Page& page) {
            // The error is checked first because the lists may already be filled when reading the
            // totals throws; such a page is reported as a failure only.
            if (page.unreadable) {
                // Goes through the guard so that this error reaches onLoadError with the same
                // request id and filter as any other.
                guard.fail(*page.unreadable);
                return;
            }
            events->onFolderDocumentsLoaded(requestId, std::move(page.folders),
                                            std::move(page.documents), page.total,
                                            page.startIndex, page.itemsPerPage);
        });
}

}  // namespace NIMB
