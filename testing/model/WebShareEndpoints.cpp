/*
 * Answers REST requests for published shares and for the favourites that point at them, keeping
 * both in maps in memory. A request enters through answer(), which checks the path and the user,
 * drops the shares of removed documents and then hands over to one handler per resource and verb.
 * Handlers read their XML body, look at the maps under the mutex and build the reply with
 * webShareXml or favoriteXml. A favourite refers to its share by id alone, so code that shows or
 * filters favourites looks the share up again and copes with finding none. Ids and times come from
 * two counters shared by shares and favourites. Questions to the storage model must come before
 * the mutex is taken, which is why several methods gather names or removed items first.
 */
#include "model/WebShareEndpoints.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/URI.h>

#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

using Xml = EndpointXml;

// An empty `part` is found at position 0 of any text, so a name filter that the query leaves out
// lets every record through.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return Poco::toLower(text).find(Poco::toLower(part)) != std::string::npos;
}

// The comparison is exact, so "Public" or an empty string is unknown.
bool knownVisibility(const std::string& word) {
    static const std::set<std::string> words = {"public", "friends", "private", "invited"};
    return words.count(word) != 0;
}

bool knownAccess(const std::string& word) {
    static const std::set<std::string> words = {"read", "update", "create"};
    return words.count(word) != 0;
}

// The fallback stands in only for a missing parameter; one that is present but empty yields the
// empty string.
std::string valueOr(const std::map<std::string, std::string>& query, const std::string& name,
                    const std::string& fallback = std::string()) {
    const auto found = query.find(name);
    return found == query.end() ? fallback : found->second;
}

// Sorts by `key` (then by id, so that equal keys list alike every time), reverses for
// "desc=true" and cuts out the requested page.
template <typename Record, typename Key>
std::vector<Record> page(std::vector<Record> records, Key key,
                         const std::map<std::string, std::string>& query) {
    // Ids are unique within a map, so the pair is a total order and paging stays consistent
    // between requests. Reversing afterwards turns the ids round as well: equal keys with ids 7001
    // and 7002 list as 7002, 7001 under "desc=true".
    std::sort(records.begin(), records.end(), [&key](const Record& a, const Record& b) {
        return std::make_tuple(key(a), a.id) < std::make_tuple(key(b), b.id);
    });
    if (valueOr(query, "desc") == "true") {
        std::reverse(records.begin(), records.end());
    }
    const std::size_t offset = Xml::number(valueOr(query, "offset", "0"));
    const std::size_t count = Xml::number(valueOr(query, "count", "100"));
    // This test must come before the subtraction below, which would wrap round for an offset past
    // the end. With 5 records, offset 3 and count 100, min(100, 2) gives the last two; offset 5
    // gives an empty page.
    if (offset >= records.size()) {
        return {};
    }
    const auto first = records.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto last = first + static_cast<std::ptrdiff_t>(std::min(count, records.size() - offset));
    return std::vector<Record>(first, last);
}

// Reads the visibility and access attributes that are present; false for an unknown word.
bool readWords(const Poco::XML::Element& element, WebShareEndpoints::WebShare& share) {
    // An absent attribute leaves the field alone: the default when publishing, the current value
    // when changing. The field is written before the word is checked, so after false the share
    // holds the bad word; callers must pass an object they can throw away.
    if (element.hasAttribute("visibility")) {
        share.visibility = element.getAttribute("visibility");
        if (!knownVisibility(share.visibility)) {
            return false;
        }
    }
    if (element.hasAttribute("access")) {
        share.access = element.getAttribute("access");
        if (!knownAccess(share.access)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<WebShareEndpoints> WebShareEndpoints::attach(
    LocalService& service, std::shared_ptr<StorageModel> storage) {
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new here.
    std::shared_ptr<WebShareEndpoints> endpoints(
        new WebShareEndpoints(service, std::move(storage)));
    // The handler captures the shared pointer, so the endpoints live as long as the handler does,
    // even when the caller drops the returned pointer.
    service.route(
        [endpoints](const RecordedRequest& request) { return endpoints->answer(request); });
    return endpoints;
}

WebShareEndpoints::WebShareEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage)
    : service_(service), storage_(std::move(storage)) {}

// --- Test-facing set-up ------------------------------------------------------------------

std::uint64_t WebShareEndpoints::addWebShare(WebShare share) {
    // The name is fetched before the lock because the model must not be asked under it. A nonzero
    // folderId marks a document, zero a folder; an item the model does not hold gets an empty name
    // and the share is added all the same.
    std::string itemName;
    if (share.folderId != 0) {
        const auto document = storage_->document(share.itemId);
        itemName = document ? document->name : std::string();
    } else {
        const auto container = storage_->container(share.itemId);
        itemName = container ? container->name : std::string();
    }
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    // Overwrites whatever id the caller filled in. On a fresh object the first record gets 7001.
    share.id = ++lastId_;
    share.created = share.created != 0 ? share.created : tick();
    // Needs `created` settled by the line before. With both times at 0, the first share gets
    // 1700000001 for both, from a single tick.
    share.updated = share.updated != 0 ? share.updated : share.created;
    // Names are kept per item, not per share: a second share of the same item replaces the name
    // shown for both.
    itemNames_[share.itemId] = itemName;
    webShares_[share.id] = share;
    return share.id;
}

// The share id is not looked up, so a favourite may point at a share that does not exist;
// favoriteXml and listFavorites handle that case.
std::uint64_t WebShareEndpoints::addFavorite(Favorite favorite) {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    favorite.id = ++lastId_;
    favorite.created = favorite.created != 0 ? favorite.created : tick();
    favorites_[favorite.id] = favorite;
    return favorite.id;
}

// Returns copies in ascending id order, so the result stays valid after the lock is released. It
// locks the mutex itself and std::mutex is not recursive, so it must not be called with the lock
// held.
std::vector<WebShareEndpoints::WebShare> WebShareEndpoints::webShares() const {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    std::vector<WebShare> all;
    for (const auto& entry : webShares_) {
        all.push_back(entry.second);
    }
    return all;
}

std::vector<WebShareEndpoints::Favorite> WebShareEndpoints::favorites() const {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    std::vector<Favorite> all;
    for (const auto& entry : favorites_) {
        all.push_back(entry.second);
    }
    return all;
}

// Each call gives a new, later second, so records stamped by it sort in the order they were made,
// without waiting for real time to pass.
std::uint64_t WebShareEndpoints::tick() { return ++clock_; }

// --- Dispatch ----------------------------------------------------------------------------

std::optional<Reply> WebShareEndpoints::answer(const RecordedRequest& request) {
    // An empty optional means that this handler does not answer the request; SOAP calls and paths
    // of another shape end that way, not in an error.
    if (!request.soapAction().empty()) {
        return std::nullopt;
    }
    Poco::URI uri;
    try {
        uri = Poco::URI(request.uri);
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
    Poco::StringTokenizer segments(uri.getPath(), "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    // The count is tested first because indexing a missing segment would throw. Empty segments are
    // dropped, so "/v1/users/12/webshares/" has four segments and means the collection; a fifth
    // segment names one resource.
    if (segments.count() < 4 || segments.count() > 5 || segments[0] != "v1" ||
        segments[1] != "users" || (segments[3] != "webshares" && segments[3] != "favorites")) {
        return std::nullopt;
    }
    const auto user = request.authenticated ? storage_->user(request.authenticatedUser)
                                            : std::nullopt;
    // A request with accepted credentials is refused too when the storage model does not know the
    // user.
    if (!user) {
        return Xml::refusal(service_);
    }
    if (Xml::number(segments[2]) != user->id) {
        return Xml::plainError(403, "Resources of user " + segments[2] + " are not yours");
    }
    // Runs before any handler, so a share whose document has gone is already forgotten when it is
    // looked up by id, listed or subscribed to. It locks the mutex itself, so it has to be called
    // here, without the lock.
    forgetSharesOfRemovedDocuments();
    std::map<std::string, std::string> query;
    for (const auto& [name, value] : uri.getQueryParameters()) {
        // A parameter given more than once keeps its last value.
        query[name] = value;
    }
    const bool shares = segments[3] == "webshares";
    const bool one = segments.count() == 5;
    const std::uint64_t itemId = one ? Xml::number(segments[4]) : 0;
    // Handlers let Poco exceptions, such as those from parsing the body, pass through to here,
    // where they become a 400. Their lock guards release the mutex on the way out.
    try {
        if (request.method == "GET") {
            if (shares) {
                return one ? getWebShare(user->id, itemId) : listWebShares(user->id, query);
            }
            return one ? getFavorite(user->id, itemId) : listFavorites(user->id, query);
        }
        if (request.method == "POST") {
            if (shares) {
                return one ? change(user->id, itemId, request.body)
                           : publish(user->id, request.authenticatedUser, request.body);
            }
            if (!one) {
                return subscribe(user->id, request.body);
            }
        }
        if (request.method == "DELETE" && one) {
            return shares ? unpublish(user->id, itemId) : unsubscribe(user->id, itemId);
        }
    } catch (const Poco::Exception& error) {
        return Xml::plainError(400, "Malformed request: " + error.displayText());
    }
    // Reached by other verbs, by POST to a single favourite and by DELETE on a whole collection.
    return Xml::plainError(405, "Not supported here");
}

// --- Web shares --------------------------------------------------------------------------

void WebShareEndpoints::forgetSharesOfRemovedDocuments() {
    // Works in three steps: copy the ids under the lock, ask the model without it, then erase
    // under the lock again. Another request may remove a share in between; erasing a missing key
    // does nothing, and ids are not reused, so no other share can be hit.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> documentShares;  // share, document
    {
        std::lock_guard<std::mutex> lock(webSharesMutex_);
        for (const auto& [id, share] : webShares_) {
            // Folder shares are left out because a removed folder can come back; listWebShares
            // hides them for as long as it is away.
            if (share.folderId != 0) documentShares.emplace_back(id, share.itemId);
        }
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gone;
    for (const auto& entry : documentShares) {
        if (!storage_->document(entry.second)) gone.push_back(entry);
    }
    if (gone.empty()) return;
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    for (const auto& [shareId, documentId] : gone) {
        webShares_.erase(shareId);
        itemNames_.erase(documentId);
        for (auto favorite = favorites_.begin(); favorite != favorites_.end();) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            favorite = favorite->second.webShareId == shareId ? favorites_.erase(favorite) : std::next(favorite);
        }
    }
}

std::string WebShareEndpoints::webShareXml(const WebShare& share, bool withItems) const {
    std::string xml = "<webshare id=\"" + std::to_string(share.id) + "\" userId=\"" + std::to_string(share.ownerId) +
                      "\" name=\"" + Xml::escaped(share.name) + "\" description=\"" +
                      Xml::escaped(share.description) + "\" visibility=\"" + share.visibility +
                      "\" access=\"" + share.access + "\" password=\"" +
                      Xml::escaped(share.password) + "\" type=\"" + Xml::escaped(share.type) +
                      "\" created=\"" + Xml::isoTime(share.created) + "\" updated=\"" +
                      Xml::isoTime(share.updated) + "\" createdState=\"done\">";
    if (withItems) {
        // Uses the name stored with the share and not the model, since callers hold the lock. An
        // item without a stored name is shown with an empty one.
        const auto name = itemNames_.find(share.itemId);
        const std::string itemName =
            Xml::escaped(name == itemNames_.end() ? std::string() : name->second);
        if (share.folderId != 0) {
            xml += "<document id=\"" + std::to_string(share.itemId) + "\" name=\"" + itemName +
                   "\" folder=\"" + std::to_string(share.folderId) + "\"/>";
        } else {
            xml += "<folder id=\"" + std::to_string(share.itemId) + "\" name=\"" + itemName + "\"/>";
        }
    }
    return xml + "</webshare>";
}

Reply WebShareEndpoints::listWebShares(std::uint64_t userId,
                                       const std::map<std::string, std::string>& query) {
    const std::string name = valueOr(query, "name");
    const std::string visibility = valueOr(query, "visibility");
    const std::string order = valueOr(query, "order");
    const bool withItems = valueOr(query, "resources") == "true";
    // A share of a folder goes with it, or with a folder above it, while it is removed (a
    // restored folder brings it back); asked of the model before the lock is taken.
    std::set<std::uint64_t> gone;
    // webShares() takes the mutex itself, so this loop has to be finished before the lock below.
    // Only the user's own shares are asked about, and the set holds item ids, so one entry hides
    // all shares of that item.
    for (const WebShare& share : webShares()) {
        if (share.ownerId == userId && !storage_->reachable(share.itemId)) gone.insert(share.itemId);
    }
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    std::vector<WebShare> mine;
    for (const auto& entry : webShares_) {
        const WebShare& share = entry.second;
        // The name filter matches any part of the name regardless of case, while the visibility
        // filter needs the exact word.
        if (share.ownerId == userId && gone.count(share.itemId) == 0 &&
            containsIgnoringCase(share.name, name) &&
            (visibility.empty() || share.visibility == visibility)) {
            mine.push_back(share);
        }
    }
    std::vector<WebShare> listed;
    // Each key is a lambda of its own type, so each branch instantiates page() separately. A
    // missing or unknown order falls to the last branch, by creation time.
    if (order == "name") {
        listed = page(mine, [](const WebShare& s) { return Poco::toLower(s.name); }, query);
    } else if (order == "visibility") {
        listed = page(mine, [](const WebShare& s) { return s.visibility; }, query);
    } else if (order == "updated") {
        listed = page(mine, [](const WebShare& s) { return s.updated; }, query);
    } else {
        listed = page(mine, [](const WebShare& s) { return s.created; }, query);
    }
    std::string xml = "<webshares>";
    for (const WebShare& share : listed) {
        xml += webShareXml(share, withItems);
    }
    return Xml::xmlDocument(xml + "</webshares>");
}

Reply WebShareEndpoints::getWebShare(std::uint64_t userId, std::uint64_t webShareId) {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    const auto found = webShares_.find(webShareId);
    // Another user's share gets the same 404 as a missing one, so the answer does not tell them
    // apart. Unlike the listing, this lookup does not ask whether the item is reachable.
    if (found == webShares_.end() || found->second.ownerId != userId) {
        return Xml::plainError(404, "No webshare " + std::to_string(webShareId));
    }
    return Xml::xmlDocument(webShareXml(found->second, true));
}

Reply WebShareEndpoints::publish(std::uint64_t userId, const std::string& userName,
                                 const std::string& text) {
    const Xml::Body body(text);
    const Poco::XML::Element* element = body.first("webshare");
    if (element == nullptr) {
        return Xml::plainError(400, "No webshare element");
    }
    WebShare share;
    share.ownerId = userId;
    share.ownerName = userName;
    share.name = element->getAttribute("name");
    share.password = element->getAttribute("password");
    share.description = element->getAttribute("description");
    // `share` is a local with default words, so a rejected request leaves nothing behind and
    // "public" and "read" apply when the attributes are absent.
    if (!readWords(*element, share)) {
        return Xml::plainError(400, "Unknown visibility or access");
    }
    std::string itemName;
    // A document element takes precedence; a folder element is looked at only when there is none.
    if (const Poco::XML::Element* document = body.first("document")) {
        share.itemId = Xml::number(document->getAttribute("id"));
        share.folderId = Xml::number(document->getAttribute("folder"));
        const auto stored = storage_->document(share.itemId);
        // The folder named in the request must be the one that holds the document. Zero is refused
        // because folderId 0 marks a folder share everywhere else, and the record would be taken
        // for one.
        if (!stored || stored->folderId != share.folderId || share.folderId == 0 ||
            !storage_->reachable(share.itemId)) {
            return Xml::plainError(404, "No document " + std::to_string(share.itemId) + " in folder " +
                                            std::to_string(share.folderId));
        }
        const auto folder = storage_->container(stored->folderId);
        // Owner 0 means that the folder belongs to no user, so anyone may publish from it. With
        // owner 12, user 13 gets 403 and user 12 passes.
        if (folder && folder->ownerId != 0 && folder->ownerId != userId) {
            return Xml::plainError(403, "Document " + std::to_string(share.itemId) + " is not yours");
        }
        itemName = stored->name;
    } else if (const Poco::XML::Element* folder = body.first("folder")) {
        share.itemId = Xml::number(folder->getAttribute("id"));
        const auto stored = storage_->container(share.itemId);
        if (!stored || !storage_->reachable(share.itemId)) {
            return Xml::plainError(404, "No folder " + std::to_string(share.itemId));
        }
        if (stored->ownerId != 0 && stored->ownerId != userId) {
            return Xml::plainError(403, "Folder " + std::to_string(share.itemId) + " is not yours");
        }
        itemName = stored->name;
    } else {
        return Xml::plainError(400, "The webshare names no folder and no document");
    }
    // All questions to the model are answered by now, so the lock can be taken for storing.
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    share.id = ++lastId_;
    share.created = share.updated = tick();
    itemNames_[share.itemId] = itemName;
    webShares_[share.id] = share;
    return Xml::xmlDocument("<webshares>" + webShareXml(share, true) + "</webshares>");
}

Reply WebShareEndpoints::change(std::uint64_t userId, std::uint64_t webShareId,
                                const std::string& text) {
    const Xml::Body body(text);
    const Poco::XML::Element* element = body.first("webshare");
    if (element == nullptr) {
        return Xml::plainError(400, "No webshare element");
    }
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    const auto found = webShares_.find(webShareId);
    if (found == webShares_.end() || found->second.ownerId != userId) {
        return Xml::plainError(404, "No webshare " + std::to_string(webShareId));
    }
    // Edits go to a copy that is stored only after the words are accepted; a 400 leaves the share
    // and its update time as they were.
    WebShare changed = found->second;
    // Pairs each attribute name with a pointer to the member it sets. Testing for presence and not
    // for content lets an empty attribute clear a field: password="" removes the password, while
    // leaving it out keeps it.
    for (const auto& [attribute, field] :
         {std::pair<const char*, std::string WebShare::*>{"name", &WebShare::name},
          {"password", &WebShare::password},
          {"description", &WebShare::description},
          {"type", &WebShare::type}}) {
        if (element->hasAttribute(attribute)) {
            changed.*field = element->getAttribute(attribute);
        }
    }
    if (!readWords(*element, changed)) {
        return Xml::plainError(400, "Unknown visibility or access");
    }
    changed.updated = tick();
    found->second = changed;
    return Xml::xmlDocument(webShareXml(changed, false));
}

Reply WebShareEndpoints::unpublish(std::uint64_t userId, std::uint64_t webShareId) {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    const auto found = webShares_.find(webShareId);
    if (found == webShares_.end() || found->second.ownerId != userId) {
        return Xml::plainError(404, "No webshare " + std::to_string(webShareId));
    }
    // Favourites of the share stay and are from now on shown without an owner. The item name stays
    // too, as another share of the same item may need it.
    webShares_.erase(found);
    return Reply{200, "Webshare deleted", "text/plain"};
}

// --- Favourites --------------------------------------------------------------------------

std::string WebShareEndpoints::favoriteXml(const Favorite& favorite, bool withShare) const {
    const auto share = webShares_.find(favorite.webShareId);
    // Owner, description and access are read from the share at answer time, so a change to it
    // shows in existing favourites. Without the share they become 0, empty and "read"; name and
    // password are the favourite's own.
    const bool shared = share != webShares_.end();
    std::string xml =
        "<favorite id=\"" + std::to_string(favorite.id) + "\" userId=\"" + std::to_string(favorite.userId) +
        "\" sharingUserId=\"" + std::to_string(shared ? share->second.ownerId : 0) +
        "\" sharingUserName=\"" + Xml::escaped(shared ? share->second.ownerName : "") +
        "\" webShareId=\"" + std::to_string(favorite.webShareId) + "\" name=\"" +
        Xml::escaped(favorite.name) + "\" description=\"" +
        Xml::escaped(shared ? share->second.description : "") + "\" access=\"" +
        (shared ? share->second.access : "read") + "\" password=\"" +
        Xml::escaped(favorite.password) + "\" created=\"" + Xml::isoTime(favorite.created) +
        "\">";
    if (withShare && shared) {
        xml += webShareXml(share->second, true);
    }
    return xml + "</favorite>";
}

Reply WebShareEndpoints::listFavorites(std::uint64_t userId,
                                       const std::map<std::string, std::string>& query) {
    const std::string favoriteName = valueOr(query, "favoritename");
    const std::string sharingUserName = valueOr(query, "sharingusername");
    // Zero stands for no filter here and in the next line, which works because ids handed out
    // start above it.
    const std::uint64_t webShareId = Xml::number(valueOr(query, "webshareid", "0"));
    const std::uint64_t sharingUserId = Xml::number(valueOr(query, "sharinguserid", "0"));
    const std::string order = valueOr(query, "order");
    const bool extended = valueOr(query, "extended") == "true";
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    // Gives a default share with owner 0 and an empty name when the share is gone. Such a
    // favourite fails any filter on the sharing user but can still match by webShareId, which it
    // holds itself.
    const auto ownerOf = [this](const Favorite& favorite) {
        const auto share = webShares_.find(favorite.webShareId);
        return share == webShares_.end() ? WebShare{} : share->second;
    };
    std::vector<Favorite> mine;
    for (const auto& entry : favorites_) {
        const Favorite& favorite = entry.second;
        const WebShare share = ownerOf(favorite);
        // The favourite's name may match in part, but the sharing user's name has to match as a
        // whole, both regardless of case.
        if (favorite.userId == userId && containsIgnoringCase(favorite.name, favoriteName) &&
            (sharingUserName.empty() || Poco::toLower(share.ownerName) == Poco::toLower(sharingUserName)) &&
            (webShareId == 0 || favorite.webShareId == webShareId) &&
            (sharingUserId == 0 || share.ownerId == sharingUserId)) {
            mine.push_back(favorite);
        }
    }
    std::vector<Favorite> listed;
    if (order == "favoritename") {
        listed = page(mine, [](const Favorite& f) { return Poco::toLower(f.name); }, query);
    } else if (order == "sharinguserid") {
        // The key looks the share up again for each comparison, which relies on the lock still
        // being held.
        listed = page(mine, [&](const Favorite& f) { return ownerOf(f).ownerId; }, query);
    } else if (order == "sharingusername") {
        listed = page(mine, [&](const Favorite& f) { return Poco::toLower(ownerOf(f).ownerName); }, query);
    } else {
        listed = page(mine, [](const Favorite& f) { return f.created; }, query);
    }
    std::string xml = "<favorites>";
    for (const Favorite& favorite : listed) {
        xml += favoriteXml(favorite, extended);
    }
    return Xml::xmlDocument(xml + "</favorites>");
}

Reply WebShareEndpoints::getFavorite(std::uint64_t userId, std::uint64_t favoriteId) {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    const auto found = favorites_.find(favoriteId);
    if (found == favorites_.end() || found->second.userId != userId) {
        return Xml::plainError(404, "No favorite " + std::to_string(favoriteId));
    }
    return Xml::xmlDocument(favoriteXml(found->second, true));
}

Reply WebShareEndpoints::subscribe(std::uint64_t userId, const std::string& text) {
    const Xml::Body body(text);
    const Poco::XML::Element* element = body.first("favorite");
    if (element == nullptr) {
        return Xml::plainError(400, "No favorite element");
    }
    const std::uint64_t sharingUserId = Xml::number(element->getAttribute("sharingUserId"));
    const std::string sharingUserName = element->getAttribute("sharingUsername");
    const std::uint64_t webShareId = Xml::number(element->getAttribute("webShareId"));
    const std::string webShareName = element->getAttribute("webShareName");
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    // By id, or else by name below the sharing user.
    const WebShare* share = nullptr;
    for (const auto& entry : webShares_) {
        const WebShare& candidate = entry.second;
        // A nonzero id decides alone, and the name is then ignored. By name, the share's name must
        // match exactly, the sharing user's id and name narrow the search only when given, and the
        // lowest id wins because the map is walked in id order.
        const bool byId = webShareId != 0 && candidate.id == webShareId;
        const bool byName =
            webShareId == 0 && !webShareName.empty() && candidate.name == webShareName &&
            (sharingUserId == 0 || candidate.ownerId == sharingUserId) &&
            (sharingUserName.empty() || Poco::toLower(candidate.ownerName) == Poco::toLower(sharingUserName));
        if (byId || byName) {
            // Points into the map, so it is valid only while the lock is held and the share is not
            // erased.
            share = &candidate;
            break;
        }
    }
    if (share == nullptr) {
        return Xml::plainError(404, "No such webshare");
    }
    // The owner may subscribe to the owner's own private share.
    if (share->ownerId != userId && share->visibility == "private") {
        return Xml::plainError(403, "This webshare is private");
    }
    const std::string password = element->getAttribute("password");
    // A share without a password accepts whatever was sent; one with a password asks it of its
    // owner as well.
    if (!share->password.empty() && password != share->password) {
        return Xml::plainError(403, "Wrong password");
    }
    // Comes after the visibility and password checks, so a request refused there gets 403 even
    // when a subscription exists.
    for (const auto& entry : favorites_) {
        if (entry.second.userId == userId && entry.second.webShareId == share->id) {
            return Xml::plainError(409, "Already subscribed as favorite " + std::to_string(entry.first));
        }
    }
    Favorite favorite;
    favorite.id = ++lastId_;
    favorite.userId = userId;
    favorite.webShareId = share->id;
    // A missing name attribute reads as empty, so both cases take the share's name as it is now; a
    // later rename of the share does not reach the favourite.
    favorite.name = element->getAttribute("name").empty() ? share->name
                                                          : element->getAttribute("name");
    favorite.password = password;
    favorite.created = tick();
    favorites_[favorite.id] = favorite;
    return Xml::xmlDocument(favoriteXml(favorite, true));
}

Reply WebShareEndpoints::unsubscribe(std::uint64_t userId, std::uint64_t favoriteId) {
    std::lock_guard<std::mutex> lock(webSharesMutex_);
    const auto found = favorites_.find(favoriteId);
    // Only the subscriber can remove a favourite; for anyone else, the share's owner included, it
    // counts as missing. The share itself is not touched.
    if (found == favorites_.end() || found->second.userId != userId) {
        return Xml::plainError(404, "No favorite " + std::to_string(favoriteId));
    }
    favorites_.erase(found);
    return Reply{200, "Favorite deleted", "text/plain"};
}

}  // namespace vt::testing
