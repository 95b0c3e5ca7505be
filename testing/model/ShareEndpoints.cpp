/*
 * Answers SOAP requests that create, delete and list shares and that read or write the access
 * lists of folders and documents. Each request passes through answer, which filters by action,
 * settles the user and hands the body to one handler. Handlers look items up in the storage model
 * and keep their own records in two maps, holding the mutex just for the map access. Checks come
 * before changes, so a refused request leaves both maps as they were. The test set-up methods
 * write to the same maps without those checks.
 */
#include "model/ShareEndpoints.h"

#include <algorithm>
#include <cstdlib>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>

#include "ServiceContract.h"
#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

using Xml = EndpointXml;
using Body = EndpointXml::Body;

using Poco::XML::Element;

// Actions that answer accepts. Each name here needs its own branch there, because the last return
// in answer takes whatever the branches before it did not.
const std::vector<std::string>& shareActions() {
    static const std::vector<std::string> actions = {
        "createShare",  "deleteShare",    "listMyShares", "listAvailableShares",
        "getFolderACL", "getDocumentACL", "setFolderACL", "setDocumentACL"};
    return actions;
}

}  // namespace

std::shared_ptr<ShareEndpoints> ShareEndpoints::attach(LocalService& service,
                                                       std::shared_ptr<StorageModel> storage) {
    // The constructor is private, so std::make_shared could not reach it; the object is created
    // with new inside this member instead.
    std::shared_ptr<ShareEndpoints> endpoints(new ShareEndpoints(service, std::move(storage)));
    service.route(
        [endpoints](const RecordedRequest& request) { return endpoints->answer(request); });
    return endpoints;
}

ShareEndpoints::ShareEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage)
    : service_(service), storage_(std::move(storage)) {}

// --- Test-facing set-up ------------------------------------------------------------------

std::uint64_t ShareEndpoints::addShare(Share share) {
    // Takes the lock itself, so createShare must call it with the mutex released. Nothing in the
    // share is checked against the storage model, which lets a test store a share that a request
    // could not create.
    std::lock_guard<std::mutex> lock(sharesMutex_);
    share.id = ++lastShareId_;
    // The id is copied out first because the share is moved into the map on the next line. The
    // counter starts at 5000 and is raised before use, so the first share gets 5001.
    const std::uint64_t shareId = share.id;
    shares_[shareId] = std::move(share);
    return shareId;
}

std::vector<ShareEndpoints::Share> ShareEndpoints::shares() const {
    std::lock_guard<std::mutex> lock(sharesMutex_);
    std::vector<Share> all;
    for (const auto& entry : shares_) {
        all.push_back(entry.second);
    }
    // The map is ordered by id and ids only grow, so the shares come out in the order they were
    // added.
    return all;
}

// Replaces the whole list and keeps the tag exactly as given, without advancing the version
// counter. From then on a client write must send that same tag, since the item now counts as
// having a list.
void ShareEndpoints::setFolderAccessList(std::uint64_t folderId, AccessList list) {
    std::lock_guard<std::mutex> lock(sharesMutex_);
    accessLists_[{ItemKind::Folder, folderId}] = std::move(list);
}

void ShareEndpoints::setDocumentAccessList(std::uint64_t documentId, AccessList list) {
    std::lock_guard<std::mutex> lock(sharesMutex_);
    accessLists_[{ItemKind::Document, documentId}] = std::move(list);
}

std::optional<ShareEndpoints::AccessList> ShareEndpoints::folderAccessList(
    std::uint64_t folderId) const {
    std::lock_guard<std::mutex> lock(sharesMutex_);
    const auto found = accessLists_.find({ItemKind::Folder, folderId});
    // Returns a copy, which stays valid after the lock is released. Here nullopt means that no
    // list was ever stored, whereas getAcl makes up a default one in that case.
    return found == accessLists_.end() ? std::nullopt : std::optional<AccessList>(found->second);
}

std::optional<ShareEndpoints::AccessList> ShareEndpoints::documentAccessList(
    std::uint64_t documentId) const {
    std::lock_guard<std::mutex> lock(sharesMutex_);
    const auto found = accessLists_.find({ItemKind::Document, documentId});
    return found == accessLists_.end() ? std::nullopt : std::optional<AccessList>(found->second);
}

// --- Dispatch ----------------------------------------------------------------------------

std::optional<Reply> ShareEndpoints::answer(const RecordedRequest& request) {
    const std::string action = request.soapAction();
    const auto& actions = shareActions();
    // The action is tested before the user, so a request meant for other endpoints is left
    // unanswered here and does not get this class's 401.
    if (request.method != "POST" ||
        std::find(actions.begin(), actions.end(), action) == actions.end()) {
        return std::nullopt;
    }
    // A request that authenticated with a name the storage model does not know ends up without a
    // user as well, and gets the same 401 as one without credentials.
    const auto user = request.authenticated ? storage_->user(request.authenticatedUser)
                                            : std::nullopt;
    if (!user) {
        Reply refusal{401, "", ""};
        refusal.headers.emplace_back("WWW-Authenticate",
                                     "Digest " + service_.challengeParameters());
        return refusal;
    }
    // The handlers parse the body themselves and let Poco exceptions through; the catch below
    // turns those into fault 400. Exceptions of other types are not caught here.
    try {
        if (action == "createShare") return createShare(*user, request.body);
        if (action == "deleteShare") return deleteShare(user->id, request.body);
        if (action == "listMyShares") return listShares(action, user->id, true);
        if (action == "listAvailableShares") return listShares(action, user->id, false);
        if (action == "getFolderACL") {
            return getAcl(action, user->id, request.body, ItemKind::Folder);
        }
        if (action == "getDocumentACL") {
            return getAcl(action, user->id, request.body, ItemKind::Document);
        }
        if (action == "setFolderACL") return setAcl(action, request.body, ItemKind::Folder);
        // Reached by setDocumentACL alone, since the action filter at the top admits no other name
        // that the branches above leave over.
        return setAcl(action, request.body, ItemKind::Document);
    } catch (const Poco::Exception& error) {
        return Xml::fault(400, "Malformed request", error.displayText());
    }
}

// --- Shares ------------------------------------------------------------------------------

void ShareEndpoints::checkGroupsWith(GroupCheck check) {
    // A new check applies to later createShare calls; one that has already copied the previous
    // check finishes with that copy.
    std::lock_guard<std::mutex> lock(sharesMutex_);
    groupCheck_ = std::move(check);
}

std::optional<Reply> ShareEndpoints::refusalOfItemIn(std::uint64_t containerId,
                                                     std::uint64_t userId) const {
    const auto container = storage_->container(containerId);
    // Owner 0 marks a container that belongs to no user, so everybody may share from it. An
    // unknown container gives no refusal either, which is why callers establish that the item
    // exists before asking.
    if (container && container->ownerId != 0 && container->ownerId != userId) {
        return Xml::fault(403, "Not yours", "Container " + std::to_string(containerId) +
                                                " belongs to another user");
    }
    return std::nullopt;
}

// Checks folders, documents, users and groups in that order, and the empty cases last; the first
// failure is the answer. A request with an unknown folder and no users therefore gets 404, not
// 400. The share is stored only after everything has passed.
Reply ShareEndpoints::createShare(const StorageModel::UserView& user, const std::string& text) {
    const std::uint64_t userId = user.id;
    const Body body(text);
    Share share;
    share.ownerId = userId;
    if (const Element* description = body.first("description")) {
        share.description = description->innerText();
    }
    for (const Element* folder : body.all("folder")) {
        const std::uint64_t parent = Xml::number(folder->getAttribute("parent"));
        const std::uint64_t child = Xml::number(folder->getAttribute("child"));
        const auto stored = storage_->container(child);
        // The named parent has to be the real one: if folder 30 lies in 10, a request with parent
        // 20 and child 30 gets 404 "No folder 30 in 20". The existence test must stay first,
        // because stored is dereferenced in the last condition.
        if (!stored || !storage_->reachable(child) || stored->parentId != parent) {
            return Xml::fault(404, "Folder not found",
                              "No folder " + std::to_string(child) + " in " + std::to_string(parent));
        }
        if (auto refused = refusalOfItemIn(child, userId)) return std::move(*refused);
        share.folders.emplace_back(parent, child);
    }
    for (const Element* document : body.all("document")) {
        const std::uint64_t folder = Xml::number(document->getAttribute("folder"));
        const std::uint64_t documentId = Xml::number(document->getAttribute("id"));
        const auto stored = storage_->document(documentId);
        if (!stored || stored->folderId != folder || !storage_->reachable(documentId)) {
            return Xml::fault(404, "Document not found",
                         "No document " + std::to_string(documentId) + " in " + std::to_string(folder));
        }
        // A document has no owner check of its own; the owner of the folder holding it decides.
        // The test above has already tied the document to that folder.
        if (auto refused = refusalOfItemIn(folder, userId)) return std::move(*refused);
        share.documents.emplace_back(folder, documentId);
    }
    for (const Element* named : body.all("user")) {
        const std::uint64_t id = Xml::number(named->getAttribute("id"));
        if (!storage_->userWithId(id)) {
            return Xml::fault(404, "User not found", "No user " + std::to_string(id));
        }
        share.users.push_back(id);
    }
    // The check is copied under the lock and called after its release. It is foreign code that may
    // take other locks or call back into this object, and std::mutex cannot be locked twice by one
    // thread.
    GroupCheck groupCheck;
    {
        std::lock_guard<std::mutex> lock(sharesMutex_);
        groupCheck = groupCheck_;
    }
    const auto tenant = storage_->tenant(user.tenant);
    for (const Element* group : body.all("group")) {
        const std::uint64_t id = Xml::number(group->getAttribute("id"));
        // The order matters: the tenant's own group passes without asking, and with no check
        // installed any id passes. Testing groupCheck before calling it is needed because calling
        // an empty std::function throws std::bad_function_call, which answer does not catch.
        const bool known = (tenant && tenant->groupId == id) || !groupCheck || groupCheck(id);
        if (!known) {
            return Xml::fault(404, "Group not found", "No group " + std::to_string(id));
        }
        share.groups.push_back(id);
    }
    if (share.folders.empty() && share.documents.empty()) {
        return Xml::fault(400, "Nothing to share", "The share names no folder and no document");
    }
    if (share.users.empty() && share.groups.empty()) {
        return Xml::fault(400, "Nobody to share with", "The share names no user and no group");
    }
    // The service answers the bare id with line breaks around it.
    return Xml::soapAnswer("createShare", "\n" + std::to_string(addShare(std::move(share))) + "\n");
}

Reply ShareEndpoints::deleteShare(std::uint64_t userId, const std::string& text) {
    const std::uint64_t shareId = Body(text).id("share");
    {
        std::lock_guard<std::mutex> lock(sharesMutex_);
        const auto found = shares_.find(shareId);
        // A share of another user gets the same 404 as an unknown one, so the answer does not
        // reveal that it exists. Lookup and erase share one lock, which keeps the iterator valid
        // in between.
        if (found == shares_.end() || found->second.ownerId != userId) {
            return Xml::fault(404, "Share not found", "No share " + std::to_string(shareId) + " of this user");
        }
        shares_.erase(found);
    }
    return Xml::soapAnswer("deleteShare", "Share deleted");
}

// Works in two steps: matching shares are copied under the lock, then the storage model is asked
// about their items with the lock released.
Reply ShareEndpoints::listShares(const std::string& action, std::uint64_t userId, bool owned) {
    std::vector<Share> listed;
    {
        std::lock_guard<std::mutex> lock(sharesMutex_);
        for (const auto& entry : shares_) {
            const Share& share = entry.second;
            const bool mine = share.ownerId == userId;
            const bool forMe =
                std::find(share.users.begin(), share.users.end(), userId) != share.users.end();
            // An owner who is also a recipient sees the share only among the owned ones. With
            // owner 7 and users 7 and 8, user 7 finds it in listMyShares and user 8 in
            // listAvailableShares.
            if (owned ? mine : (forMe && !mine)) {
                listed.push_back(share);
            }
        }
    }
    // A share goes with its items: a removed item, or one inside a removed folder, is not
    // listed, and a share left with none is not either (a restored folder brings it back).
    std::string content;
    // The loop prunes the copies in place; the stored shares keep all their items.
    for (Share& share : listed) {
        // One test serves both lists because the item's own id is second in either pair: (parent,
        // folder) and (folder, document).
        const auto gone = [this](const std::pair<std::uint64_t, std::uint64_t>& item) {
            return !storage_->reachable(item.second);
        };
        share.folders.erase(std::remove_if(share.folders.begin(), share.folders.end(), gone),
                            share.folders.end());
        share.documents.erase(std::remove_if(share.documents.begin(), share.documents.end(), gone),
                              share.documents.end());
        if (!share.folders.empty() || !share.documents.empty()) content += shareXml(share);
    }
    return Xml::soapAnswer(action, content);
}

// Compact on purpose, and the first child always has content: the client reads a share only
// when its first child node has children of its own.
std::string ShareEndpoints::shareXml(const Share& share) const {
    std::string folders;
    for (const auto& [parent, child] : share.folders) {
        // No lock spans the reachability test in listShares and this lookup, so the folder may be
        // gone by now. The name is then written empty, and the same holds for documents below.
        const auto stored = storage_->container(child);
        folders += "<folder child=\"" + std::to_string(child) + "\" parent=\"" + std::to_string(parent) + "\" name=\"" +
                   Xml::escaped(stored ? stored->name : std::string()) + "\"/>";
    }
    std::string documents;
    for (const auto& [folder, documentId] : share.documents) {
        const auto stored = storage_->document(documentId);
        documents += "<atom:entry><atom:title>" +
                     Xml::escaped(stored ? stored->name : std::string()) +
                     "</atom:title><dc:folder>" + std::to_string(folder) + "</dc:folder><dc:document>" +
                     std::to_string(documentId) + "</dc:document></atom:entry>";
    }
    std::string xml = "<share id=\"" + std::to_string(share.id) + "\" owner=\"" + std::to_string(share.ownerId) +
                      "\" description=\"" + Xml::escaped(share.description) + "\">";
    const std::string folderList = "<folders>" + folders + "</folders>";
    const std::string documentList =
        documents.empty() ? "" : "<documents><atom:feed>" + documents + "</atom:feed></documents>";
    // Whichever list has entries goes first. A share with documents only is written as documents
    // followed by an empty folders element; with folders only, the documents element is left out
    // altogether. listShares skips shares that have neither, so the first child is never empty
    // there.
    xml += folders.empty() ? documentList + folderList : folderList + documentList;
    xml += "<groups>";
    for (const std::uint64_t group : share.groups) {
        xml += "<group id=\"" + std::to_string(group) + "\"/>";
    }
    xml += "</groups><users>";
    for (const std::uint64_t user : share.users) {
        xml += "<user id=\"" + std::to_string(user) + "\"/>";
    }
    xml += "</users></share>";
    return xml;
}

// --- Access lists ------------------------------------------------------------------------

std::optional<ShareEndpoints::ItemKey> ShareEndpoints::itemOf(const std::string& text,
                                                              ItemKind kind) const {
    const Body body(text);
    const std::uint64_t folderId = body.id("folder");
    // A document must lie in the folder the request names; a mismatch counts as not existing.
    if (kind == ItemKind::Document) {
        const std::uint64_t documentId = body.id("document");
        const auto stored = storage_->document(documentId);
        if (!stored || stored->folderId != folderId) {
            return std::nullopt;
        }
        return ItemKey{kind, documentId};
    }
    // Without a child the request is about the folder itself.
    const std::uint64_t childId = body.id("childFolder");
    // Child id 0 stands for no child. Folder 10 without a child means item 10; folder 10 with
    // child 30 means item 30, provided that 30's parent is 10. For the folder itself there is no
    // parent to compare, hence the childId test in the condition below.
    const std::uint64_t itemId = childId != 0 ? childId : folderId;
    const auto stored = storage_->container(itemId);
    if (!stored || stored->deleted || (childId != 0 && stored->parentId != folderId)) {
        return std::nullopt;
    }
    return ItemKey{kind, itemId};
}

Reply ShareEndpoints::getAcl(const std::string& action, std::uint64_t userId,
                             const std::string& body, ItemKind kind) {
    const std::optional<ItemKey> item = itemOf(body, kind);
    if (!item) {
        return Xml::fault(404, "Item not found", "The access list names no existing item");
    }
    // This default is used only when nothing is stored, and it is not saved. Reading therefore
    // leaves the item without a list, and the first write is still accepted with any tag.
    AccessList list{"v0", {Entry{true, userId, "1", "1", "1", "1"}}};
    {
        std::lock_guard<std::mutex> lock(sharesMutex_);
        const auto found = accessLists_.find(*item);
        if (found != accessLists_.end()) {
            // Copied so that the XML can be built after the lock is released.
            list = found->second;
        }
    }
    std::string xml = "<acl tag='" + Xml::escaped(list.tag) + "'>";
    for (const Entry& entry : list.entries) {
        xml += std::string(entry.user ? "<user" : "<group") + " id='" + std::to_string(entry.id) +
               "' read='" + Xml::escaped(entry.read) + "' write='" + Xml::escaped(entry.write) +
               "' delete='" + Xml::escaped(entry.remove) + "' changeACL='" +
               Xml::escaped(entry.changeAcl) + "'/>";
    }
    xml += "</acl>";
    return Xml::soapAnswer(action, xml);
}

// The sent entries replace the stored list as a whole, so an entry the client leaves out is
// dropped. The item is resolved before the mutex is taken, as that needs the storage model.
Reply ShareEndpoints::setAcl(const std::string& action, const std::string& text, ItemKind kind) {
    const std::optional<ItemKey> item = itemOf(text, kind);
    if (!item) {
        return Xml::fault(404, "Item not found", "The access list names no existing item");
    }
    const Body body(text);
    const Element* acl = body.first("acl");
    if (acl == nullptr) {
        return Xml::fault(400, "No access list", "The request carries no acl element");
    }
    AccessList list;
    for (Poco::XML::Node* child = acl->firstChild(); child != nullptr;
         child = child->nextSibling()) {
        // Only direct children count. Whitespace between the elements arrives as text nodes, for
        // which the cast gives null, and these are skipped like elements with other names.
        const auto* element = dynamic_cast<const Element*>(child);
        if (element == nullptr ||
            (element->nodeName() != "user" && element->nodeName() != "group")) {
            continue;
        }
        // Entry is filled by position, so these values must follow the order of its fields: user,
        // id, read, write, remove, changeAcl.
        list.entries.push_back(Entry{element->nodeName() == "user",
                                     Xml::number(element->getAttribute("id")),
                                     element->getAttribute("read"), element->getAttribute("write"),
                                     element->getAttribute("delete"),
                                     element->getAttribute("changeACL")});
    }
    const std::string sentTag = acl->getAttribute("tag");
    // Held from the tag comparison to the store, so that the two act as one step. If two clients
    // both send "v3" for a list at "v3", the first moves it to a new tag and the second gets 409.
    std::lock_guard<std::mutex> lock(sharesMutex_);
    const auto current = accessLists_.find(*item);
    if (current != accessLists_.end() && current->second.tag != sentTag) {
        return Xml::fault(409, "Access list changed",
                     "The access list is at " + current->second.tag + ", not " + sentTag);
    }
    // One counter serves all items: if a folder's write got "v1", the next accepted write gets
    // "v2" even for a document. Clients can compare tags for equality but cannot count an item's
    // changes by them. A refused write has returned before this and uses up no number.
    list.tag = "v" + std::to_string(++lastTagVersion_);
    // Copied before the list is moved into the map, because the answer still needs the new tag for
    // the client's next write.
    const std::string tag = list.tag;
    accessLists_[*item] = std::move(list);
    return Xml::soapAnswer(action, "<acl tag='" + Xml::escaped(tag) + "'/>");
}

}  // namespace vt::testing
