/*
 * Builds the XML bodies of the share and access-list requests and turns their replies into calls
 * on a ShareEventProtocol. A request method opens a connection with a callback bound to the
 * request id and to any values the report will need, then writes the body and sends it. The reply
 * reaches that callback, which recovers the receiver's type and runs the reply through a
 * ReplyGuard: one lambda reads the body, a second reports the result, and a failure follows the
 * request's fixed ErrorRoute. Listings, access-list reads and access-list writes have one helper
 * per kind, so their callbacks do little more than pick a route. The object itself keeps nothing
 * between request and reply.
 */
#include "services/ShareServiceNetwork.h"

#include <utility>

#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "records/ItemType.h"
#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// Where a request's failure goes: the share report or the access-list report, with the item
// type and operation code the receivers expect. A share of a document still fails as a
// container (8): the receivers key on the operation code, not the item type.
struct ErrorRoute {
    // True sends the failure to onACLError, false to onShareError. The two calls take the same
    // arguments, so a wrong value here would compile and reach the wrong report.
    bool accessList;
    std::int32_t itemType;
    std::uint32_t operation;
};
// One route per request. The callbacks pass these on by value, and the item type in them is fixed,
// so it does not follow the item type given to createShare.
constexpr ErrorRoute kCreateShare{false, ItemType::Container, OperationCode::CreateShare};
constexpr ErrorRoute kDeleteShare{false, ItemType::Unapplicable, OperationCode::DeleteShare};
constexpr ErrorRoute kListAvailableShares{false, ItemType::Container,
                                          OperationCode::ListAvailableShares};
constexpr ErrorRoute kListMyShares{false, ItemType::Container, OperationCode::ListMyShares};
// From here on the routes are access-list ones. Folder requests fail as Container and document
// requests as Object, which is the only difference in item type between the two pairs.
constexpr ErrorRoute kSetFolderAcl{true, ItemType::Container, OperationCode::SetFolderAcl};
constexpr ErrorRoute kSetDocumentAcl{true, ItemType::Object, OperationCode::SetDocumentAcl};
constexpr ErrorRoute kGetFolderAcl{true, ItemType::Container, OperationCode::GetFolderAcl};
constexpr ErrorRoute kGetDocumentAcl{true, ItemType::Object, OperationCode::GetDocumentAcl};

using RequestText::escaped;
using RequestText::escapedAttribute;
using RequestText::id;

// The access-list reads report a transport failure with its status and the exception's name
// and message; the other requests report it as code 0 with empty texts.
FailureWording accessListReadWording() {
    // A local copy is changed, so the standard wording that the other requests use stays as it is.
    // Only the transport case is replaced; the rest keeps the standard texts.
    FailureWording wording = FailureWording::standard();
    wording.transportFailure = FailureWording::transportFields;
    return wording;
}

// The failure lambda copies the receiver pointer, request id and route, so it does not depend on
// this function's arguments after the return. It does not check `events`, so callers must test the
// pointer for null first, and the receiver must outlive the guard's use.
ReplyGuard guardFor(ShareEventProtocol* events, std::uint64_t requestId, ErrorRoute route,
                    const FailureWording& wording = FailureWording::standard()) {
    return ReplyGuard(wording, [events, requestId, route](const ServiceError& error) {
        // For example, kSetDocumentAcl arrives as onACLError with Object and SetDocumentAcl, while
        // kDeleteShare arrives as onShareError with Unapplicable and DeleteShare.
        if (route.accessList) {
            events->onACLError(requestId, route.itemType, route.operation, kReportedState,
                               error.code, error.reason, error.message);
        } else {
            events->onShareError(requestId, route.itemType, route.operation, kReportedState,
                                 error.code, error.reason, error.message);
        }
    });
}

// Tests the bit for non-zero rather than comparing it with 1, so it works for a bit at any
// position.
char digit(std::int32_t permissions, std::int32_t bit) { return (permissions & bit) ? '1' : '0'; }

// Writes the four permissions out one by one, so other bits in `permissions` are dropped. Read and
// Delete together give read='1' write='0' delete='1' changeACL='0'. `kind` goes in unescaped as
// the element name and must be a plain name; accessListXml passes only "user" or "group".
std::string entryXml(const char* kind, std::uint64_t entryId, std::int32_t permissions) {
    std::string xml = "<";
    xml += kind;
    xml += " id='" + id(entryId) + "' read='";
    xml += digit(permissions, AclPermission::Read);
    xml += "' write='";
    xml += digit(permissions, AclPermission::Write);
    xml += "' delete='";
    xml += digit(permissions, AclPermission::Delete);
    xml += "' changeACL='";
    xml += digit(permissions, AclPermission::ChangeAcl);
    xml += "' />";
    return xml;
}

using ShareListing = std::pair<std::vector<Document>, std::vector<Folder>>;
using ListReport = void (ShareEventProtocol::*)(std::uint64_t, std::uint32_t, std::uint64_t,
                                                std::vector<Document>, std::vector<Folder>);

// Both share listings read and report alike; only the report and the route differ.
void handleListing(std::uint64_t requestId, std::uint64_t userId, ServiceReply reply,
                   EventProtocol* delegate, ErrorRoute route, ListReport listReport) {
    // The delegate comes back as the base type. The cast gives null both for a null delegate and
    // for one of another type, and the reply is then dropped without a report because there is no
    // receiver to call.
    auto* events = dynamic_cast<ShareEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // The report lambda captures this function's arguments by reference, so it may only run before
    // handle returns. The vectors are moved out of the parsed pair, which is empty of use
    // afterwards. `userId` goes both to the parser and to the report, since the caller bound it
    // when sending.
    guardFor(events, requestId, route)
        .handle(
            reply,
            [userId](const ServiceReply& r) {
                return XmlParser::parseListSharesXml(r.body, userId);
            },
            [&](ShareListing& list) {
                (events->*listReport)(requestId, kReportedState, userId, std::move(list.first),
                                      std::move(list.second));
            });
}

// Shared by the folder and document writes. The tag read from the reply is the whole result, so
// the report needs no folder or document id and the callbacks bind none.
void handleSetAcl(std::uint64_t requestId, ServiceReply reply, EventProtocol* delegate,
                  ErrorRoute route) {
    auto* events = dynamic_cast<ShareEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    guardFor(events, requestId, route)
        .handle(
            reply, [](const ServiceReply& r) { return XmlParser::parseACLTag(r.body); },
            [&](std::string& tag) { events->onSetAcl(requestId, std::move(tag)); });
}

// Shared by the folder and document reads. It differs from the write helper in its failure wording
// and in reading the full list instead of the tag alone.
void handleGetAcl(std::uint64_t requestId, ServiceReply reply, EventProtocol* delegate,
                  ErrorRoute route) {
    auto* events = dynamic_cast<ShareEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // The wording is a temporary that lives until the end of this whole statement, handle call
    // included. Splitting the guard into a named variable would end the temporary's life before
    // handle runs.
    guardFor(events, requestId, route, accessListReadWording())
        .handle(
            reply,
            [](const ServiceReply& r) { return ShareServiceNetwork::readAccessList(r.body); },
            [&](ShareServiceNetwork::AccessListReply& list) {
                events->onGetAcl(requestId, std::move(list.ids), std::move(list.tag),
                                 std::move(list.acl));
            });
}

// Reads one "user" or "group" element into the reply; an entry without a non-zero id adds
// nothing, and a repeated id keeps its first permissions but is listed again.
void readEntry(const Poco::XML::Node* element, AclScope scope,
               ShareServiceNetwork::AccessListReply& into) {
    // Zero doubles as "no id seen", which is why a missing id and an id of 0 are treated alike
    // below.
    std::uint64_t entryId = 0;
    // A permission whose attribute is absent stays an empty string and is passed to convertACL
    // that way.
    std::string read, write, remove, changeAcl;
    // All values are collected before anything is stored, because the id may come after the
    // permissions. Attributes with other names are ignored.
    XmlReading::forEachAttribute(element, [&](const std::string& name, const std::string& value) {
        if (name == "id") {
            entryId = XmlReading::toUInt64(value);
        } else if (name == "read") {
            read = value;
        } else if (name == "write") {
            write = value;
        } else if (name == "delete") {
            remove = value;
        } else if (name == "changeACL") {
            changeAcl = value;
        }
    });
    if (entryId == 0) {
        return;
    }
    // Users and groups share one key space in the map. If a user 5 is followed by a group 5, `ids`
    // becomes 5, 5, while `acl` holds one entry for 5 with the user's permissions and User scope,
    // since emplace leaves an existing key alone.
    into.ids.push_back(entryId);
    into.acl.emplace(entryId,
                     std::make_pair(XmlParser::convertACL(read, write, remove, changeAcl), scope));
}

// The next node after `node` in document order, without recursion.
const Poco::XML::Node* nextInDocumentOrder(const Poco::XML::Node* node) {
    // Children come before siblings, so a parent is visited ahead of its content. `node` must not
    // be null.
    if (node->firstChild() != nullptr) {
        return node->firstChild();
    }
    // Climbs to the nearest ancestor that has a following sibling. For an acl holding a user and a
    // group, the group has none, nor has the acl or the document above it, so the climb runs off
    // the top to null and the walk ends.
    while (node != nullptr && node->nextSibling() == nullptr) {
        node = node->parentNode();
    }
    return node == nullptr ? nullptr : node->nextSibling();
}

}  // namespace

// Static and free of any connection, so both set requests embed the same text. The tag is the only
// free text in it and is escaped for use inside quotes; the rest is built from numbers and fixed
// names.
std::string ShareServiceNetwork::accessListXml(std::uint64_t userId, const AclMap& acl,
                                               const std::string& tag) {
    // The blank before ">" is what the service has always been sent.
    std::string xml = "<acl tag='" + escapedAttribute(tag) + "' >";
    // The entry's first half is the permission bits and its second half the scope.
    for (const auto& [entryId, entry] : acl) {
        xml += entryXml(entry.second == AclScope::User ? "user" : "group", entryId, entry.first);
    }
    // Added after the loop without looking in the map. If the map already has an entry for
    // `userId`, two are sent for that id, the full-permission one last.
    xml += entryXml("user", userId, AclPermission::All);
    xml += "</acl>";
    return xml;
}

// Collects tag, ids and permissions in a single pass. A well-formed reply with no matching
// elements gives an empty result rather than an exception.
ShareServiceNetwork::AccessListReply ShareServiceNetwork::readAccessList(
    const std::string& reply) {
    AccessListReply result;
    // The walk below uses raw node pointers into this document, so it has to stay alive until the
    // loop is done.
    const XmlReading::DocumentPtr document = XmlReading::parse(reply);
    for (const Poco::XML::Node* node = document->firstChild(); node != nullptr;
         node = nextInDocumentOrder(node)) {
        // Text, comments and other non-element nodes are passed over here, but the loop still
        // steps through them to reach what follows.
        if (!XmlReading::isElement(node)) {
            continue;
        }
        // Names are compared as written: the list's elements carry no prefix.
        const std::string& name = node->nodeName();
        // A later "acl" element overwrites the tag of an earlier one, but one without attributes
        // leaves the earlier tag in place.
        if (name == "acl") {
            // The attribute's name is not looked at. The flag makes the first value win while the
            // remaining attributes are still visited.
            bool first = true;
            XmlReading::forEachAttribute(node, [&](const std::string&, const std::string& value) {
                if (first) {
                    result.tag = value;
                    first = false;
                }
            });
        } else if (name == "user") {
            // The parent is not checked, so a "user" or "group" element counts at any depth of the
            // reply.
            readEntry(node, AclScope::User, result);
        } else if (name == "group") {
            readEntry(node, AclScope::Group, result);
        }
    }
    return result;
}

void ShareServiceNetwork::createShare(std::uint64_t userId, std::uint64_t recipientUserId,
                                      std::uint64_t itemId, std::uint64_t parentId,
                                      std::int32_t itemType, std::string description,
                                      ShareEventProtocol* callback, std::uint64_t requestId) {
    // The bound values arrive as the callback's leading arguments, in this order. Both are 64-bit
    // integers, so swapping them would compile and report the recipient as the request id. The
    // recipient is bound because the report needs it and it is not read from the reply.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::createShareCallback, requestId,
                             recipientUserId));
    std::string element = "<createShare><description>" + escaped(description) +
                          "</description><folders>";
    // At most one of the two lists gets an entry, while both list elements are written either way.
    // Document 12 in folder 3 leaves the folder list empty and adds a document entry with folder 3
    // and id 12. Note that the two entries name their attributes differently.
    if (itemType == ItemType::Folder) {
        element += "<folder parent='" + id(parentId) + "' child='" + id(itemId) + "' />";
    }
    element += "</folders><documents>";
    if (itemType == ItemType::Document) {
        element += "<document folder='" + id(parentId) + "' id='" + id(itemId) + "' />";
    }
    // Closes the lists and names exactly one recipient, so sharing with several users takes one
    // request each.
    element += "</documents><users><user id='" + id(recipientUserId) +
               "' /></users></createShare>";
    ServiceRequest::sendSoap(connection, "createShare", element);
}

void ShareServiceNetwork::deleteShare(std::uint64_t userId, std::uint64_t shareId,
                                      ShareEventProtocol* callback, std::uint64_t requestId) {
    // The share id is bound as well as sent, because the callback reads only a message from the
    // reply and still has to report which share it concerns.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::deleteShareCallback, requestId, shareId));
    ServiceRequest::sendSoap(connection, "deleteShare",
                             "<deleteShare><share id='" + id(shareId) + "' /></deleteShare>");
}

void ShareServiceNetwork::listAvailableShares(std::uint64_t userId, ShareEventProtocol* callback,
                                              std::uint64_t requestId) {
    // The body names no user. `userId` reaches only the connection and the callback, which needs
    // it to parse and report the listing.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::listAvailableSharesCallback, requestId,
                             userId));
    ServiceRequest::sendSoap(connection, "listAvailableShares",
                             "<listAvailableShares></listAvailableShares>");
}

void ShareServiceNetwork::listMyShares(std::uint64_t userId, ShareEventProtocol* callback,
                                       std::uint64_t requestId) {
    // Same shape as listAvailableShares; the bound callback decides which of the two listing
    // reports is made.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::listMySharesCallback, requestId, userId));
    ServiceRequest::sendSoap(connection, "listMyShares", "<listMyShares></listMyShares>");
}

void ShareServiceNetwork::getFolderACL(std::uint64_t userId, std::uint64_t folderId,
                                       std::uint64_t childFolderId, ShareEventProtocol* callback,
                                       std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::getFolderACLCallback, requestId));
    std::string element = "<getFolderACL><folder id='" + id(folderId) + "' />";
    // Zero means no child folder, and the element is then left out rather than sent with id 0.
    if (childFolderId != 0) {
        element += "<childFolder id='" + id(childFolderId) + "' />";
    }
    element += "</getFolderACL>";
    ServiceRequest::sendSoap(connection, "getFolderACL", element);
}

void ShareServiceNetwork::setFolderACL(std::uint64_t userId, AclMap acl, std::uint64_t folderId,
                                       std::uint64_t childFolderId, std::string tag,
                                       ShareEventProtocol* callback, std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::setFolderACLCallback, requestId));
    // The elements go out as folder, optional child folder, access list.
    std::string element = "<setFolderACL><folder id='" + id(folderId) + "' />";
    if (childFolderId != 0) {
        element += "<childFolder id='" + id(childFolderId) + "' />";
    }
    // `userId` is passed on so that the requesting user's own entry closes the list.
    element += accessListXml(userId, acl, tag) + "</setFolderACL>";
    ServiceRequest::sendSoap(connection, "setFolderACL", element);
}

void ShareServiceNetwork::getDocumentACL(std::uint64_t userId, std::uint64_t folderId,
                                         std::uint64_t documentId, ShareEventProtocol* callback,
                                         std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::getDocumentACLCallback, requestId));
    // The document element is written unconditionally, unlike the child folder of getFolderACL, so
    // a document id of 0 would be sent as such.
    ServiceRequest::sendSoap(connection, "getDocumentACL",
                             "<getDocumentACL><folder id='" + id(folderId) +
                                 "' /><document id='" + id(documentId) +
                                 "' /></getDocumentACL>");
}

void ShareServiceNetwork::setDocumentACL(std::uint64_t userId, AclMap acl,
                                         std::uint64_t folderId, std::uint64_t documentId,
                                         std::string tag, ShareEventProtocol* callback,
                                         std::uint64_t requestId) {
    // Only the request id is bound, since the report carries just that and the tag from the reply.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &ShareServiceNetwork::setDocumentACLCallback, requestId));
    // The document follows the access list here, where the child folder of setFolderACL
    // precedes it.
    ServiceRequest::sendSoap(connection, "setDocumentACL",
                             "<setDocumentACL><folder id='" + id(folderId) + "' />" +
                                 accessListXml(userId, acl, tag) + "<document id='" +
                                 id(documentId) + "' /></setDocumentACL>");
}

void ShareServiceNetwork::createShareCallback(std::uint64_t requestId,
                                              std::uint64_t recipientUserId, bool ok,
                                              std::string body, unsigned int status,
                                              EventProtocol* delegate) {
    auto* events = dynamic_cast<ShareEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // Creation failures take this one route for folders and documents alike.
    guardFor(events, requestId, kCreateShare)
        .handle(
            replyOf(ok, body, status),
            [](const ServiceReply& reply) {
                // The check for zero sits in the reading step so that the exception counts as an
                // unreadable reply: the failure route is used and onCreateShare is not called.
                const std::uint64_t shareId = XmlParser::parseShareId(reply.body);
                // Share 0 would be taken for a real share and could never be deleted.
                if (shareId == 0) {
                    throw Poco::DataFormatException("the reply names no share id");
                }
                return shareId;
            },
            [&](std::uint64_t shareId) {
                // The request id comes last here and in onDeleteShare, but first in the listing
                // and access-list reports. All three arguments are 64-bit integers, so the
                // compiler will not catch a wrong order.
                events->onCreateShare(shareId, recipientUserId, requestId);
            });
}

void ShareServiceNetwork::deleteShareCallback(std::uint64_t requestId, std::uint64_t shareId,
                                              bool ok, std::string body, unsigned int status,
                                              EventProtocol* delegate) {
    auto* events = dynamic_cast<ShareEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // The reading step only extracts the message; the share id in the report is the one bound at
    // sending.
    guardFor(events, requestId, kDeleteShare)
        .handle(
            replyOf(ok, body, status),
            [](const ServiceReply& reply) { return XmlParser::parseMessage(reply.body); },
            [&](std::string& message) {
                events->onDeleteShare(shareId, std::move(message), requestId);
            });
}

void ShareServiceNetwork::listAvailableSharesCallback(std::uint64_t requestId,
                                                      std::uint64_t userId, bool ok,
                                                      std::string body, unsigned int status,
                                                      EventProtocol* delegate) {
    // The member pointer selects the report and is called through the receiver, so the receiver's
    // own override runs.
    handleListing(requestId, userId, replyOf(ok, body, status), delegate, kListAvailableShares,
                  &ShareEventProtocol::onListAvailableShares);
}

void ShareServiceNetwork::listMySharesCallback(std::uint64_t requestId, std::uint64_t userId,
                                               bool ok, std::string body, unsigned int status,
                                               EventProtocol* delegate) {
    // Differs from the available-shares callback in route and report only; the two must be changed
    // as a pair, or failures would carry the other listing's operation code.
    handleListing(requestId, userId, replyOf(ok, body, status), delegate, kListMyShares,
                  &ShareEventProtocol::onListMyShares);
}

void ShareServiceNetwork::getFolderACLCallback(std::uint64_t requestId, bool ok,
                                               std::string body, unsigned int status,
                                               EventProtocol* delegate) {
    // Parsing is the same for folders and documents, so the route is all that tells the receiver
    // which kind of read failed.
    handleGetAcl(requestId, replyOf(ok, body, status), delegate, kGetFolderAcl);
}

void ShareServiceNetwork::setFolderACLCallback(std::uint64_t requestId, bool ok,
                                               std::string body, unsigned int status,
                                               EventProtocol* delegate) {
    handleSetAcl(requestId, replyOf(ok, body, status), delegate, kSetFolderAcl);
}

void ShareServiceNetwork::getDocumentACLCallback(std::uint64_t requestId, bool ok,
                                                 std::string body, unsigned int status,
                                                 EventProtocol* delegate) {
    handleGetAcl(requestId, replyOf(ok, body, status), delegate, kGetDocumentAcl);
}

void ShareServiceNetwork::setDocumentACLCallback(std::uint64_t requestId, bool ok,
                                                 std::string body, unsigned int status,
                                                 EventProtocol* delegate) {
    // On success onSetAcl gets the request id and tag alone, the same as for a folder, so a
    // receiver that must tell them apart has to go by the request id.
    handleSetAcl(requestId, replyOf(ok, body, status), delegate, kSetDocumentAcl);
}

}  // namespace NIMB
