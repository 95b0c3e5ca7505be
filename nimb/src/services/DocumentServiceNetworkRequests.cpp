// The document requests of DocumentServiceNetwork: create, save metadata, rename, remove,
// move, copy, list streams and open a document session. Each states its body, its reader and
// its report; sending and reply screening are ServiceRequest's and ReplyGuard's.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ServiceContract.h"
#include "parsers/XmlNamespaces.h"
#include "parsers/XmlParser.h"
#include "records/ItemType.h"
#include "records/OperationCode.h"
#include "services/DocumentServiceNetwork.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// Operation codes of the error reports that are not the request's own.
// Not the stream-listing code: the hub expects 0 here.
constexpr std::uint32_t kListStreams = OperationCode::None;

const char* const kNoEntry = "Could not parse xml response";

using RequestText::escaped;
using RequestText::escapedAttribute;
using RequestText::id;

// The entry start tags are fixed texts: the service matches the prefixes, so they never vary.
std::string createEntryStart() {
    return std::string("<atom:entry xmlns:atom='") + XmlNamespaces::ATOM + "' xmlns:fi='" +
           ServiceContract::kFileInformationNamespace + "' xmlns:dc='" + XmlNamespaces::DC +
           "' xmlns:ni='" + XmlNamespaces::NI + "'>";
}

std::string metadataEntryStart() {
    return std::string("<atom:entry xmlns:atom='") + XmlNamespaces::ATOM + "' xmlns:dc='" +
           XmlNamespaces::DC + "' xmlns:ni='" + XmlNamespaces::NI + "'>";
}

ReplyGuard guardFor(ItemEventProtocol* events, std::uint64_t requestId, std::int32_t itemType,
                    std::uint32_t operation) {
    return ReplyGuard(FailureWording::standard(),
                      [events, requestId, itemType, operation](const ServiceError& error) {
                          events->onItemError(requestId, itemType, operation, kReportedState,
                                              error.code, error.reason, error.message);
                      });
}

// Runs `handle` with the item callback; a delegate of another kind cannot be told anything.
template <typename Handle>
void withItemEvents(EventProtocol* delegate, Handle&& handle) {
    if (auto* events = dynamic_cast<ItemEventProtocol*>(delegate)) {
        handle(events);
    }
}

std::vector<Document> readDocuments(const ServiceReply& reply) {
    return XmlParser::xmlToDocuments(reply.body);
}

// The first document of a create or metadata reply, or the one error when there is none.
template <typename Report>
auto firstDocument(const ReplyGuard& guard, Report report) {
    return [&guard, report](std::vector<Document>& documents) {
        if (documents.empty()) {
            guard.fail(ServiceError{0, kNoEntry, kNoEntry});
            return;
        }
        report(documents.front());
    };
}

}  // namespace

void DocumentServiceNetwork::load(std::uint64_t userId, ItemFilter filter,
                                  ItemEventProtocol* delegate, std::uint64_t requestId) {
    // The one load of a document's own: the session its address names.
    if (!filter.url.empty()) {
        getObjectSessionURL(userId, filter.url, delegate, requestId);
        return;
    }
    reportQuietly([&] {
        delegate->onLoadError(requestId, filter, OperationCode::LoadItems, 0, "Not supported",
                              "Documents are listed with their container");
    });
}

void DocumentServiceNetwork::search(std::uint64_t, ItemFilter filter,
                                    ItemEventProtocol* delegate, std::uint64_t requestId) {
    reportQuietly([&] {
        delegate->onLoadError(requestId, filter, OperationCode::LoadItems, 0, "Not supported",
                              "Documents are searched with their container");
    });
}

void DocumentServiceNetwork::create(std::uint64_t userId, std::uint64_t folderId,
                                    std::string name, KeyValueMap metadata,
                                    ItemEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::createCallback, requestId));
    // The overwrite flag is always on.
    ServiceRequest::sendSoap(connection, "createDocument",
                             "<createDocument><folder id='" + id(folderId) +
                                 "' /><overwrite>1</overwrite>" + createEntryStart() +
                                 "<atom:title>" + escaped(name) + "</atom:title>" +
                                 XmlParser::saveMetaData(std::move(metadata)) +
                                 "</atom:entry></createDocument>");
}

void DocumentServiceNetwork::saveMetaData(std::uint64_t userId, std::uint64_t folderId,
                                          std::uint64_t documentId, std::string name,
                                          std::uint64_t length, std::string contentType,
                                          KeyValueMap metadata, ItemEventProtocol* delegate,
                                          std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::saveMetaDataCallback, requestId));
    ServiceRequest::sendSoap(
        connection, "saveMetadata",
        "<saveMetadata><folder id='" + id(folderId) + "' /><document id='" + id(documentId) +
            "' /><content>" + metadataEntryStart() + "<atom:title>" + escaped(name) +
            "</atom:title><atom:link rel='alternate' type='" + escapedAttribute(contentType) +
            "' length='" + id(length) + "'/><dc:folder>" + id(folderId) +
            "</dc:folder><dc:document>" + id(documentId) + "</dc:document>" +
            XmlParser::saveMetaData(std::move(metadata)) +
            "</atom:entry></content></saveMetadata>");
}

void DocumentServiceNetwork::rename(std::uint64_t userId, std::uint64_t folderId,
                                    std::uint64_t documentId, std::string newName,
                                    ItemEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::renameCallback, requestId));
    ServiceRequest::sendSoap(connection, "renameDocument",
                             "<renameDocument><folder id='" + id(folderId) + "' /><document id='" +
                                 id(documentId) + "' /><newName>" + escaped(newName) +
                                 "</newName></renameDocument>");
}

// From here on the empty elements close without a blank before the slash, unlike the three
// bodies above; the service takes both.
void DocumentServiceNetwork::remove(std::uint64_t userId, std::uint64_t folderId,
                                    std::uint64_t documentId, ItemEventProtocol* delegate,
                                    std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::removeCallback, requestId));
    ServiceRequest::sendSoap(connection, "deleteDocument",
                             "<deleteDocument><folder id='" + id(folderId) + "'/><document id='" +
                                 id(documentId) + "'/></deleteDocument>");
}

void DocumentServiceNetwork::getStreams(std::uint64_t userId, std::uint64_t folderId,
                                        std::uint64_t documentId, ItemEventProtocol* delegate,
                                        std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::getStreamsCallback, requestId));
    ServiceRequest::sendSoap(connection, "getStreams",
                             "<getStreams><folder id='" + id(folderId) + "'/><document id='" +
                                 id(documentId) + "'/></getStreams>");
}

namespace {

// Move and copy share one body under different roots.
std::string transferElement(const std::string& root, std::uint64_t sourceFolderId,
                            const std::string& sourceDocument, std::uint64_t targetFolderId,
                            const std::string& targetDocument) {
    return "<" + root + "><srcFolder id='" + id(sourceFolderId) + "'/><srcDocument>" +
           escaped(sourceDocument) + "</srcDocument><dstFolder id='" + id(targetFolderId) +
           "'/><dstDocument>" + escaped(targetDocument) + "</dstDocument></" + root + ">";
}

}  // namespace

void DocumentServiceNetwork::move(std::uint64_t userId, std::uint64_t sourceFolderId,
                                  const std::string& sourceDocument, std::uint64_t targetFolderId,
                                  const std::string& targetDocument, ItemEventProtocol* delegate,
                                  std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::moveCallback, requestId));
    ServiceRequest::sendSoap(connection, "moveDocument",
                             transferElement("moveDocument", sourceFolderId, sourceDocument,
                                             targetFolderId, targetDocument));
}

void DocumentServiceNetwork::copy(std::uint64_t userId, std::uint64_t sourceFolderId,
                                  const std::string& sourceDocument, std::uint64_t targetFolderId,
                                  const std::string& targetDocument, ItemEventProtocol* delegate,
                                  std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::copyCallback, requestId));
    ServiceRequest::sendSoap(connection, "copyDocument",
                             transferElement("copyDocument", sourceFolderId, sourceDocument,
                                             targetFolderId, targetDocument));
}

void DocumentServiceNetwork::getObjectSessionURL(std::uint64_t userId, const std::string& path,
                                                 ItemEventProtocol* delegate,
                                                 std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &DocumentServiceNetwork::getObjectSessionCallback, requestId,
                             path));
    std::string target;
    if (!ServiceRequest::encodeTarget(connection, path, target)) {
        return;
    }
    ServiceRequest::sendGet(connection, target);
}

// --- Reply handlers ------------------------------------------------------------------------

void DocumentServiceNetwork::createCallback(std::uint64_t requestId, bool ok, std::string body,
                                            unsigned int status, EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        const ReplyGuard guard =
            guardFor(events, requestId, ItemType::Document, OperationCode::Create);
        guard.handle(replyOf(ok, body, status), readDocuments,
                     firstDocument(guard, [events, requestId](Document& document) {
                         events->onDocumentAdded(requestId, kReportedState, document);
                     }));
    });
}

void DocumentServiceNetwork::saveMetaDataCallback(std::uint64_t requestId, bool ok,
                                                  std::string body, unsigned int status,
                                                  EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        const ReplyGuard guard =
            guardFor(events, requestId, ItemType::Document, OperationCode::SaveMetaData);
        guard.handle(replyOf(ok, body, status), readDocuments,
                     firstDocument(guard, [events, requestId](Document& document) {
                         events->onMetadataAdded(requestId, kReportedState, document);
                     }));
    });
}

void DocumentServiceNetwork::renameCallback(std::uint64_t requestId, bool ok, std::string body,
                                            unsigned int status, EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        guardFor(events, requestId, ItemType::Document, OperationCode::Rename)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onDocumentRenamed(requestId, kReportedState); });
    });
}

void DocumentServiceNetwork::removeCallback(std::uint64_t requestId, bool ok, std::string body,
                                            unsigned int status, EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        guardFor(events, requestId, ItemType::Document, OperationCode::Remove)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onDocumentRemoved(requestId, kReportedState); });
    });
}

// Move and copy errors carry the folder item type; the internal layer expects them so.
void DocumentServiceNetwork::moveCallback(std::uint64_t requestId, bool ok, std::string body,
                                          unsigned int status, EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        guardFor(events, requestId, ItemType::Folder, OperationCode::Move)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onDocumentMoved(requestId); });
    });
}

void DocumentServiceNetwork::copyCallback(std::uint64_t requestId, bool ok, std::string body,
                                          unsigned int status, EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        guardFor(events, requestId, ItemType::Folder, OperationCode::CopyDocument)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onDocumentCopied(requestId); });
    });
}

void DocumentServiceNetwork::getStreamsCallback(std::uint64_t requestId, bool ok,
                                                std::string body, unsigned int status,
                                                EventProtocol* delegate) {
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        guardFor(events, requestId, ItemType::Document, kListStreams)
            .handle(
                replyOf(ok, body, status),
                [](const ServiceReply& reply) { return XmlParser::xmlToStreams(reply.body); },
                [events, requestId](std::vector<DocumentStream>& streams) {
                    events->onStreamsLoaded(requestId, std::move(streams));
                });
    });
}

void DocumentServiceNetwork::getDocumentsCallback(std::uint64_t requestId, bool ok,
                                                  std::string body, unsigned int status,
                                                  EventProtocol* delegate) {
    struct Page {
        std::vector<Document> documents;
        std::uint64_t total = 0;
        std::uint64_t start = 0;
        std::uint64_t perPage = 0;
    };
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        guardFor(events, requestId, ItemType::Folder, OperationCode::Restore)
            .handle(
                replyOf(ok, body, status),
                [](const ServiceReply& reply) {
                    Page page;
                    // Totals the reply lacks stay 0.
                    page.documents = XmlParser::xmlToDocuments(reply.body, page.total,
                                                               page.start, page.perPage);
                    return page;
                },
                [events, requestId](Page& page) {
                    events->onDocumentsLoaded(requestId, std::move(page.documents), page.total,
                                              page.start, page.perPage);
                });
    });
}

void DocumentServiceNetwork::getObjectSessionCallback(std::uint64_t requestId, std::string path,
                                                      bool ok, std::string body,
                                                      unsigned int status,
                                                      EventProtocol* delegate) {
    struct Session {
        std::uint64_t folderId = 0;
        std::uint64_t documentId = 0;
        std::string sessionId;
    };
    withItemEvents(delegate, [&](ItemEventProtocol* events) {
        // A session is asked for by a loading operation, so its failures are load errors.
        ItemFilter filter;
        filter.path = path;
        const ReplyGuard guard(FailureWording::standard(),
                               [events, requestId, &filter](const ServiceError& error) {
                                   events->onLoadError(requestId, filter, OperationCode::LoadItems,
                                                       error.code, error.reason, error.message);
                               });
        guard.handle(
            replyOf(ok, body, status),
            [](const ServiceReply& reply) {
                Session session;
                XmlParser::parseSessionResult(reply.body, session.folderId, session.documentId,
                                              session.sessionId);
                return session;
            },
            [&guard, events, requestId](Session& session) {
                // Without a session id there is nothing to open, and the caller still waits.
                if (session.sessionId.empty()) {
                    guard.fail(ServiceError{0, kNoEntry, kNoEntry});
                    return;
                }
                events->onDocumentSessionLoaded(requestId, session.folderId, session.documentId,
                                                std::move(session.sessionId));
            });
    });
}

}  // namespace NIMB
