/*
 * Turns folder operations into service requests and their replies into delegate reports. A sending
 * method opens a connection bound to its own callback and the request id, then sends a SOAP body,
 * or a REST call for restoring and listing. When the reply arrives, the callback casts the
 * delegate back to ItemEventProtocol and passes the reply to a ReplyGuard, which leads either to
 * the success call or to onItemError. No state is kept between the two halves: what a callback
 * needs beyond the reply and the delegate is bound when the connection is opened.
 */
#include "services/FolderServiceNetwork.h"

#include <Poco/Exception.h>

#include "parsers/XmlParser.h"
#include "records/OperationCode.h"
#include "records/ItemType.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

using RequestText::escaped;
using RequestText::escapedAttribute;
using RequestText::id;

// A listing fails under the restore code; a link has no operation code of its own.
constexpr std::uint32_t kLink = OperationCode::None;

// The guard of one folder request, reporting onItemError under `operation`.
ReplyGuard guardFor(ItemEventProtocol* events, std::uint64_t requestId,
                    std::uint32_t operation) {
    // The lambda holds copies of the id and the code but only a raw pointer to the delegate, so
    // the delegate must still exist when the reply is handled.
    return ReplyGuard(FailureWording::standard(), [events, requestId,
                                                   operation](const ServiceError& error) {
        // Item type, operation and state are fixed before the reply is looked at; only the last
        // three arguments describe what went wrong.
        events->onItemError(requestId, ItemType::Folder, operation, kReportedState, error.code,
                            error.reason, error.message);
    });
}

}  // namespace

void FolderServiceNetwork::load(std::uint64_t userId, ItemFilter filter,
                                ItemEventProtocol* delegate, std::uint64_t requestId) {
    // front() further down needs at least one id, so an empty list has to be turned away first.
    // With several ids, only the first is listed.
    if (filter.dataIds.empty()) {
        // The lambda captures by reference, so it has to run before this method returns.
        reportQuietly([&] {
            // A refusal comes through onLoadError with the filter, whereas a listing that was sent
            // and failed comes through onItemError. A delegate used with load has to handle both.
            delegate->onLoadError(requestId, filter, OperationCode::LoadItems, 0, "No container",
                                  "The filter names no container to list");
        });
        return;
    }
    // The filter pages by items, getFolders by whole pages.
    const std::uint32_t page = filter.count == 0 ? 0 : filter.offset / filter.count;
    // An offset inside a page is rounded down to its start: offset 120 with count 50 gives page 2,
    // which getFolders turns into offset 100. A count of 0 skips the division and asks for page 0.
    getFolders(userId, filter.dataIds.front(), page, filter.count, delegate, requestId);
}

void FolderServiceNetwork::search(std::uint64_t, ItemFilter filter, ItemEventProtocol* delegate,
                                  std::uint64_t requestId) {
    // The answer is given without opening a connection, which is why the user id is left unnamed.
    reportQuietly([&] {
        delegate->onLoadError(requestId, filter, OperationCode::LoadItems, 0, "Not supported",
                              "Containers cannot be searched");
    });
}

void FolderServiceNetwork::create(std::uint64_t userId, std::uint64_t parentId, std::string name,
                                  ItemEventProtocol* delegate, std::uint64_t requestId) {
    // The request id is bound as the callback's first argument; the outcome, body, status and
    // delegate follow when the reply is in.
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::createCallback, requestId));
    // The name becomes element text, so it must be escaped: a raw "R&D" would make the whole body
    // malformed XML.
    ServiceRequest::sendSoap(connection, "newFolder",
                             "<newFolder><folder id='" + id(parentId) + "' /><childFolder>" +
                                 escaped(name) + "</childFolder></newFolder>");
}

void FolderServiceNetwork::move(std::uint64_t userId, std::uint64_t sourceFolderId,
                                std::uint64_t folderId, std::uint64_t destinationFolderId,
                                std::string name, ItemEventProtocol* delegate,
                                std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::moveCallback, requestId));
    // The moved folder goes before its source in this call, the reverse of this method's own
    // parameters.
    moveFolderXML(connection, folderId, sourceFolderId, destinationFolderId, name);
}

void FolderServiceNetwork::moveFolderXML(const std::shared_ptr<Connection>& connection,
                                         std::uint64_t folderId, std::uint64_t sourceFolderId,
                                         std::uint64_t destinationFolderId,
                                         const std::string& name) {
    // Moving folder 7 from container 3 to container 9 sends srcFolder 3, srcChildFolder 7 and
    // dstFolder 9. The name is part of the body even when the move is not meant to change it.
    ServiceRequest::sendSoap(connection, "moveFolder",
                             "<moveFolder><srcFolder id='" + id(sourceFolderId) +
                                 "' /><srcChildFolder id='" + id(folderId) + "' /><dstFolder id='" +
                                 id(destinationFolderId) + "' /><name>" + escaped(name) +
                                 "</name></moveFolder>");
}

void FolderServiceNetwork::rename(std::uint64_t userId, std::uint64_t parentId,
                                  std::uint64_t folderId, std::string newName,
                                  ItemEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::renameCallback, requestId));
    // `folder` is the parent and `childFolder` the one renamed; exchanging the ids would address
    // the wrong container.
    ServiceRequest::sendSoap(connection, "modifyFolder",
                             "<modifyFolder><folder id='" + id(parentId) +
                                 "' /><childFolder id='" + id(folderId) + "' /><name>" +
                                 escaped(newName) + "</name></modifyFolder>");
}

void FolderServiceNetwork::remove(std::uint64_t userId, std::uint64_t parentId,
                                  std::uint64_t folderId, ItemEventProtocol* delegate,
                                  std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::removeCallback, requestId));
    // The child comes first here, the reverse of the rename body.
    ServiceRequest::sendSoap(connection, "deleteFolder",
                             "<deleteFolder><childFolder id='" + id(folderId) + "' /><folder id='" +
                                 id(parentId) + "' /></deleteFolder>");
}

// The name travels inside a double-quoted attribute, where a raw quote would end the value early,
// hence escapedAttribute and not escaped. The path names the parent first: restoring folder 7 into
// container 3 posts to /v1/folders/3/7.
void FolderServiceNetwork::restore(std::uint64_t userId, std::uint64_t parentId,
                                   std::uint64_t folderId, std::string name,
                                   ItemEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::restoreCallback, requestId));
    // A REST post with the element alone: no envelope, and a double-quoted attribute.
    ServiceRequest::sendRest(connection, 2, "/v1/folders/" + id(parentId) + "/" + id(folderId),
                             "application/xml",
                             "<restoreFolder newName=\"" + escapedAttribute(name) + "\"/>");
}

void FolderServiceNetwork::getFolders(std::uint64_t userId, std::uint64_t folderId,
                                      std::uint32_t page, std::uint32_t count,
                                      ItemEventProtocol* delegate, std::uint64_t requestId) {
    // The listed folder's id is bound after the request id, in the order of getFoldersCallback's
    // parameters, because the reply is parsed with it.
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::getFoldersCallback, requestId, folderId));
    // Page 0 starts at the first entry, and page 2 with count 50 starts at offset 100.
    const std::uint32_t offset = count * page;
    ServiceRequest::sendGet(connection, "/v1/folders/" + id(folderId) + "/?tags=true&count=" +
                                            std::to_string(count) +
                                            "&offset=" + std::to_string(offset));
}

// The child is the first id parameter but the second element of the body: childFolderId 7 and
// folderId 3 send folder 3, then childFolder 7.
void FolderServiceNetwork::linkFolder(std::uint64_t userId, std::uint64_t childFolderId,
                                      std::uint64_t folderId, std::string,
                                      ItemEventProtocol* delegate, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &FolderServiceNetwork::linkFolderCallback, requestId));
    // No blank before "/>" here, unlike the other bodies; the name is not sent.
    ServiceRequest::sendSoap(connection, "splitFolderXML",
                             "<splitFolderXML><folder id='" + id(folderId) +
                                 "'/><childFolder id='" + id(childFolderId) +
                                 "'/></splitFolderXML>");
}

void FolderServiceNetwork::createCallback(std::uint64_t requestId, bool ok, std::string body,
                                          unsigned int status, EventProtocol* delegate) {
    // The delegate comes back as the base type. The cast gives null for a null delegate or one
    // that is no ItemEventProtocol, and the reply is then dropped without a report.
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // Two steps are passed: the first reads a value out of the reply, the second reports it.
    // Keeping the reading in the first step means a reply that cannot be read ends in onItemError
    // and not in a success call.
    guardFor(events, requestId, OperationCode::Create)
        .handle(
            replyOf(ok, body, status),
            [](const ServiceReply& reply) {
                const std::uint64_t folderId = XmlParser::newFolderId(reply.body);
                // A folder with id 0 would be taken for a real one by everything after.
                if (folderId == 0) {
                    // Throwing inside the reading step hands the problem to the guard, which
                    // reports it under the create code, so onFolderAdded is not called with id 0.
                    throw Poco::DataFormatException("the reply names no new folder id");
                }
                return folderId;
            },
            [events, requestId](std::uint64_t folderId) {
                events->onFolderAdded(requestId, kReportedState, folderId);
            });
}

// No value is read from the reply, so there is only a success step. The report names neither
// folder nor container; a caller that needs them must remember them by request id.
void FolderServiceNetwork::moveCallback(std::uint64_t requestId, bool ok, std::string body,
                                        unsigned int status, EventProtocol* delegate) {
    if (auto* events = dynamic_cast<ItemEventProtocol*>(delegate)) {
        guardFor(events, requestId, OperationCode::Move)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onFolderMoved(requestId, kReportedState); });
    }
}

void FolderServiceNetwork::renameCallback(std::uint64_t requestId, bool ok, std::string body,
                                          unsigned int status, EventProtocol* delegate) {
    if (auto* events = dynamic_cast<ItemEventProtocol*>(delegate)) {
        // The operation code is used only on failure and the success call only on success, so a
        // mismatch between the two would stay hidden until a request fails. Change them together
        // when adapting a handler.
        guardFor(events, requestId, OperationCode::Rename)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onFolderRenamed(requestId, kReportedState); });
    }
}

void FolderServiceNetwork::removeCallback(std::uint64_t requestId, bool ok, std::string body,
                                          unsigned int status, EventProtocol* delegate) {
    if (auto* events = dynamic_cast<ItemEventProtocol*>(delegate)) {
        guardFor(events, requestId, OperationCode::Remove)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onFolderRemoved(requestId, kReportedState); });
    }
}

void FolderServiceNetwork::restoreCallback(std::uint64_t requestId, bool ok, std::string body,
                                           unsigned int status, EventProtocol* delegate) {
    if (auto* events = dynamic_cast<ItemEventProtocol*>(delegate)) {
        // This code is shared with getFoldersCallback, so a listener cannot tell a failed restore
        // from a failed listing by the code; the request id has to decide.
        guardFor(events, requestId, OperationCode::Restore)
            .handle(replyOf(ok, body, status),
                    [events, requestId] { events->onFolderRestored(requestId, kReportedState); });
    }
}

void FolderServiceNetwork::getFoldersCallback(std::uint64_t requestId, std::uint64_t folderId,
                                              bool ok, std::string body, unsigned int status,
                                              EventProtocol* delegate) {
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // The owner is read from the delegate when the reply arrives, not taken from the user id the
    // listing was requested with. It must come after the null check, and copying it keeps the
    // delegate pointer out of the reading step.
    const std::uint64_t ownerId = events->ownerId;
    guardFor(events, requestId, OperationCode::Restore)
        .handle(
            replyOf(ok, body, status),
            [folderId, ownerId](const ServiceReply& reply) {
                // The reply is parsed together with the bound folder id, so the result belongs to
                // the container that was asked for even when several listings are under way.
                return XmlParser::parseFolderXml(reply.body, folderId, ownerId);
            },
            [events, requestId](std::vector<Folder>& folders) {
                // The list arrives by non-const reference so that it can be moved into the report
                // without copying; it must not be read after this call.
                events->onFoldersLoaded(requestId, std::move(folders));
            });
}

void FolderServiceNetwork::linkFolderCallback(std::uint64_t requestId, bool ok, std::string body,
                                              unsigned int status, EventProtocol* delegate) {
    // The callback interface has no success report for a link, so success stays silent; a
    // failure still reaches the caller as the one error of this request.
    if (auto* events = dynamic_cast<ItemEventProtocol*>(delegate)) {
        // The empty lambda is the success step. A failure carries the code None, so a listener has
        // to recognise a failed link by its request id.
        guardFor(events, requestId, kLink).handle(replyOf(ok, body, status), [] {});
    }
}

}  // namespace NIMB
