/*
 * Turns web-share and favourite operations into REST requests and their replies into calls on a
 * WebShareEventProtocol. A public method opens a connection with a bound callback member, then
 * sends a path and, for a POST, an XML body made by the static text builders. The reply comes back
 * to that member as ok, body, status and delegate; it goes through a ReplyGuard, which separates
 * failures from admitted replies, and then, where the body matters, through an XmlParser reader.
 * Listing favourites has a second stage: the callback fills a chain object, which is run once the
 * listing's send has returned. No member state links the steps, so whatever a callback needs
 * besides the reply has to be bound when the request is opened.
 */
#include "services/WebShareServiceNetwork.h"

#include <iostream>
#include <type_traits>
#include <utility>
#include <variant>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "Network/HtmlUtils.h"
#include "parsers/XmlParser.h"
#include "records/ItemType.h"
#include "records/OperationCode.h"
#include "services/GetFavoritesHandler.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// Connection::setHttpType codes.
constexpr unsigned int kPost = 2;
constexpr unsigned int kDelete = 4;

using RequestText::escaped;
using RequestText::escapedAttribute;
using RequestText::id;

// Free text in a query passes through here, so that a name such as "a&b" stays one term instead of
// starting another. Text for the XML bodies takes escapedAttribute instead; the two are not
// interchangeable.
std::string queryValue(const std::string& text) { return Html::Utils::encodeURIComponent(text); }

// Ends without a slash, so what a caller appends has to begin with one: userPath(7) + "/webshares"
// gives "/v1/users/7/webshares".
std::string userPath(std::uint64_t userId) { return "/v1/users/" + id(userId); }

// nullptr marks a number without a word, which visibilityAndAccess tests before it appends. The
// order words below use "" for the same case because their result is appended untested, and
// appending a null pointer to a std::string is undefined.
const char* accessWord(std::uint32_t access) {
    switch (access) {
        case 1: return "read";
        case 2: return "update";
        case 3: return "create";
        default: return nullptr;
    }
}

// Order 0 ("created") is the default and never written, so it has no word here.
const char* webShareOrderWord(std::int32_t order) {
    // A number outside 1 to 3 that differs from the default still produces a term: order 7 ends up
    // as "&order=" with nothing behind it.
    switch (order) {
        case 1: return "name";
        case 2: return "visibility";
        case 3: return "updated";
        default: return "";
    }
}

// The numbering is separate from that of webShareOrderWord: 2 means "visibility" there and
// "sharinguserid" here, so an order value cannot be carried from one filter to the other.
const char* favoritesOrderWord(std::int32_t order) {
    switch (order) {
        case 1: return "favoritename";
        case 2: return "sharinguserid";
        case 3: return "sharingusername";
        default: return "";
    }
}

const char* flag(bool value) { return value ? "true" : "false"; }

// The visibility and access attributes of both webshare bodies; a value without a word is
// left out.
std::string visibilityAndAccess(std::uint32_t visibility, std::uint32_t access) {
    // Each attribute brings its own leading space, so the result can follow a closing quote
    // directly, even when it is empty. Visibility 2 with access 1 gives " visibility='friends'
    // access='read'"; visibility 9 with access 1 gives " access='read'".
    std::string attributes;
    if (const char* word = getVisibilityString(visibility)) {
        attributes += std::string(" visibility='") + word + "'";
    }
    if (const char* word = accessWord(access)) {
        attributes += std::string(" access='") + word + "'";
    }
    return attributes;
}

// One wording for every request of this class: the reply body stands for both texts wherever
// the service gave no fault.
const FailureWording& webShareWording() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording{
        [](const ServiceReply& reply) {
            // A transport failure has no HTTP status to pass on, hence code 0; the body then holds
            // the transport's failure text.
            return ServiceError{0, reply.body, reply.body};
        },
        [](const ServiceReply&, const Fault& fault) { return FailureWording::faultFields(fault); },
        [](const ServiceReply& reply) {
            // Here the HTTP status is the code: a 404 with the body "gone" and no fault becomes
            // code 404 with "gone" as reason and as message.
            return ServiceError{reply.status, reply.body, reply.body};
        }};
    // C++ initialises a local static once even when several threads arrive together, so concurrent
    // operations can share this object without a lock.
    return wording;
}

// Ties the failures of one request to its callback, id and operation code. The lambda copies all
// three, so the guard does not depend on the caller's locals, but `events` stays a plain pointer:
// the callback object must live as long as the guard may report.
ReplyGuard guardFor(WebShareEventProtocol* events, std::uint64_t requestId,
                    std::uint32_t operation) {
    return ReplyGuard(webShareWording(), [events, requestId, operation](const ServiceError& e) {
        events->onWebShareError(requestId, ItemType::Container, operation, kReportedState, e.code,
                                e.reason, e.message);
    });
}

// Runs `read` on an admitted reply and hands its value to `report`. A reply the reader cannot
// take becomes one error with code 0 and, as both texts, the body (text that is not XML) or
// the reader's complaint. `announce`, when set, names the handler in the line written to
// standard output before such an error, as the creating requests have always done.
template <typename Read, typename Report>
void handleRead(const ReplyGuard& guard, const ServiceReply& reply, Read&& read, Report&& report,
                const char* announce = nullptr) {
    using Value = std::decay_t<decltype(read(reply))>;
    using Outcome = std::variant<Value, ServiceError>;
    // Builds the one error shape for unreadable replies, with the same text as reason and as
    // message. The output line carries the kind of failure but not the text, so the reply body is
    // not written to standard output from here.
    const auto refused = [announce](const char* kind, std::string text) {
        if (announce != nullptr) {
            std::cout << "NIMB::WebShareServiceNetwork::" << announce << ": " << kind << std::endl;
        }
        return ServiceError{0, text, text};
    };
    // Two steps: the first turns an admitted reply into a value or an error, the second reports
    // whichever it was. A reading failure travels between them as a variant, so the exceptions
    // caught below do not reach the guard.
    guard.handle(
        reply,
        [&](const ServiceReply& admitted) -> Outcome {
            // The handlers go from the most derived type to the most general: XMLException is a
            // Poco::Exception, which is a std::exception. In another order the body would no
            // longer become the error text. The try covers `read` alone, so an exception thrown by
            // the callback's own code is not mistaken for an unreadable reply.
            try {
                // Picks the first alternative by position, so the value cannot be converted into
                // the error alternative by accident.
                return Outcome(std::in_place_index<0>, read(admitted));
            } catch (const Poco::XML::XMLException&) {
                // A reply that is the bare text "Busy" thus reaches the callback as code 0 with
                // "Busy" as both texts, which tells more than the parser's complaint about it.
                return refused("XMLException", admitted.body);
            } catch (const Poco::Exception& error) {
                // displayText() joins the exception's name and its message; what() on a Poco
                // exception gives the name without the message.
                return refused("exception", error.displayText());
            } catch (const std::exception& error) {
                // Takes failures of the standard library during reading, such as std::bad_alloc.
                // Anything thrown that does not derive from std::exception passes through.
                return refused("exception", error.what());
            }
        },
        [&](Outcome& outcome) {
            // Looked up by type, which compiles only while the two alternatives differ: a reader
            // cannot itself return a ServiceError.
            if (const auto* error = std::get_if<ServiceError>(&outcome)) {
                guard.fail(*error);
            } else {
                // The value is handed over as a modifiable reference into the outcome, which lets
                // the reports move vectors and records out instead of copying them.
                report(std::get<0>(outcome));
            }
        });
}

// The reply of one reading request: `report(events, value)` with what `read` returned, nothing
// for a delegate of another kind.
template <typename Read, typename Report>
void answer(EventProtocol* delegate, std::uint64_t requestId, std::uint32_t operation,
            const ServiceReply& reply, Read&& read, Report&& report,
            const char* announce = nullptr) {
    // The cast also yields null for a null delegate. In both cases the reply is dropped entirely,
    // its failures included, since there is no callback of the right kind to tell.
    if (auto* events = dynamic_cast<WebShareEventProtocol*>(delegate)) {
        // The lambdas capture by reference, down to the locals of the calling callback member.
        // That holds because the guard is used up within this call; keeping it for later would
        // leave the references dangling.
        handleRead(guardFor(events, requestId, operation), reply, std::forward<Read>(read),
                   [&](auto& value) { report(*events, value); }, announce);
    }
}

// The reply of a request whose body is not read: `report(events)` on success.
template <typename Report>
void answer(EventProtocol* delegate, std::uint64_t requestId, std::uint32_t operation,
            const ServiceReply& reply, Report&& report) {
    // Chosen over the overload above by argument count: five here, six or seven there. With no
    // reader there is no parsing step that could fail, so an admitted reply is a success whatever
    // its body contains.
    if (auto* events = dynamic_cast<WebShareEventProtocol*>(delegate)) {
        guardFor(events, requestId, operation).handle(reply, [&] { report(*events); });
    }
}

// Adapts the parser to the ServiceReply argument that handleRead passes to its readers. The
// favourites parsers take the body alone, while the web-share parsers also need the user id and
// are therefore wrapped in capturing lambdas at their callers.
std::vector<Favorite> readFavorites(const ServiceReply& reply) {
    return XmlParser::xmlToFavorites(reply.body);
}

// Serves both the single fetch and the subscription, whose replies each hold one favourite.
Favorite readFavorite(const ServiceReply& reply) { return XmlParser::xmlToFavorite(reply.body); }

}  // namespace

// Has external linkage, unlike accessWord, because the header offers it to other code. Callers
// have to test for nullptr before they build a string from the result.
const char* getVisibilityString(std::uint32_t visibility) {
    switch (visibility) {
        case 1: return "public";
        case 2: return "friends";
        case 3: return "private";
        case 4: return "invited";
        default: return nullptr;
    }
}

// --- Request texts -----------------------------------------------------------------------

std::string WebShareServiceNetwork::webSharesQuery(const WebShareFilter& filter) {
    // A default-constructed filter is the yardstick, so a field set explicitly to its default
    // value cannot be told from an untouched one and adds no term. Changing a default in
    // WebShareFilter therefore changes which requests carry the term. With the order set to 1 and
    // all else at its default the result is "resources=true&order=name".
    const WebShareFilter defaults;
    std::string query = "resources=true";
    // The sequence of these tests is the sequence of the terms on the wire. Since the text is
    // pinned byte for byte by tests, moving a block counts as a change of the request.
    if (filter.offset != defaults.offset) {
        query += "&offset=" + id(filter.offset);
    }
    if (filter.count != defaults.count) {
        query += "&count=" + id(filter.count);
    }
    if (filter.desc != defaults.desc) {
        query += std::string("&desc=") + flag(filter.desc);
    }
    if (filter.name != defaults.name) {
        query += "&name=" + queryValue(filter.name);
    }
    if (filter.order != defaults.order) {
        query += std::string("&order=") + webShareOrderWord(filter.order);
    }
    if (filter.visibility != defaults.visibility) {
        // After the cast a negative value would be a large unsigned one and get nullptr like any
        // unknown number. The term is then written with an empty value, because the null pointer
        // itself must not be appended.
        const char* word = getVisibilityString(static_cast<std::uint32_t>(filter.visibility));
        query += std::string("&visibility=") + (word != nullptr ? word : "");
    }
    return query;
}

std::string WebShareServiceNetwork::favoritesQuery(const FavoritesFilter& filter) {
    // Compares with a default filter as webSharesQuery does. The offset that starts the text also
    // lets each later term begin with "&" unconditionally: offset 0 with web share 12 as the only
    // other change gives "offset=0&webshareid=12".
    const FavoritesFilter defaults;
    // The offset is always written, unlike every other term.
    std::string query = "offset=" + id(filter.offset);
    if (filter.count != defaults.count) {
        query += "&count=" + id(filter.count);
    }
    if (filter.desc != defaults.desc) {
        query += std::string("&desc=") + flag(filter.desc);
    }
    if (filter.extended != defaults.extended) {
        query += std::string("&extended=") + flag(filter.extended);
    }
    if (filter.favoriteName != defaults.favoriteName) {
        // The query terms are all lower case, whereas subscribeBody spells similar attributes in
        // mixed case, so the names cannot be shared between the two.
        query += "&favoritename=" + queryValue(filter.favoriteName);
    }
    if (filter.sharingUserName != defaults.sharingUserName) {
        query += "&sharingusername=" + queryValue(filter.sharingUserName);
    }
    if (filter.webShareId != defaults.webShareId) {
        query += "&webshareid=" + id(filter.webShareId);
    }
    if (filter.sharingUserId != defaults.sharingUserId) {
        query += "&sharinguserid=" + id(filter.sharingUserId);
    }
    if (filter.order != defaults.order) {
        query += std::string("&order=") + favoritesOrderWord(filter.order);
    }
    return query;
}

// Name, password and description are written even when empty, unlike visibility and access. The
// values sit inside single quotes, so the builder relies on escapedAttribute to keep a quote in a
// name from ending its attribute.
std::string WebShareServiceNetwork::publishBody(std::uint64_t folderId, std::uint64_t itemId,
                                                const std::string& name, std::uint32_t access,
                                                std::uint32_t visibility,
                                                const std::string& description,
                                                const std::string& password) {
    std::string body = "<webshare name='" + escapedAttribute(name) + "' password='" + escapedAttribute(password) +
                       "' description='" + escapedAttribute(description) + "'" +
                       visibilityAndAccess(visibility, access) + ">";
    // A document is named with its folder; a folder (parent 0) on its own. The share's name
    // is written as the item's name too: the service takes it from there.
    if (folderId != 0) {
        body += "<document id='" + id(itemId) + "' folder='" + id(folderId) + "' name='" +
                escapedAttribute(name) + "'/>";
    } else {
        body += "<folder id='" + id(itemId) + "' name='" + escapedAttribute(name) + "'/>";
    }
    body += "</webshare>";
    return body;
}

// Sends the whole set of properties, not a difference: an empty password or description is written
// as an empty attribute, so the body cannot express "leave this as it is". Visibility and access
// are the exception, as a number without a word drops its attribute.
std::string WebShareServiceNetwork::changeBody(const std::string& name, std::uint32_t visibility,
                                               std::uint32_t access, const std::string& password,
                                               const std::string& description,
                                               const std::string& type) {
    return "<webshare name='" + escapedAttribute(name) + "' password='" + escapedAttribute(password) +
           "' description='" + escapedAttribute(description) + "'" +
           visibilityAndAccess(visibility, access) + " type='" + escapedAttribute(type) +
           "'></webshare>";
}

// Double quotes here, where the webshare bodies use single ones.
std::string WebShareServiceNetwork::subscribeBody(std::uint64_t sharingUserId,
                                                  const std::string& sharingUserName,
                                                  std::uint64_t webShareId,
                                                  const std::string& webShareName,
                                                  const std::string& password,
                                                  const std::string& name) {
    // The share can be named by ids, by names or by a mixture, and 0 or an empty string leaves the
    // attribute out; nothing here checks that enough was given. User 7 with the share name "Trip"
    // and the rest empty gives <favorite sharingUserId="7" webShareName="Trip" password=""
    // name=""/>.
    std::string body = "<favorite";
    if (sharingUserId != 0) {
        body += " sharingUserId=\"" + id(sharingUserId) + "\"";
    }
    if (!sharingUserName.empty()) {
        body += " sharingUsername=\"" + escapedAttribute(sharingUserName) + "\"";
    }
    if (webShareId != 0) {
        body += " webShareId=\"" + id(webShareId) + "\"";
    }
    if (!webShareName.empty()) {
        body += " webShareName=\"" + escapedAttribute(webShareName) + "\"";
    }
    body += " password=\"" + escapedAttribute(password) + "\" name=\"" + escapedAttribute(name) + "\"/>";
    return body;
}

// --- Requests ----------------------------------------------------------------------------

void WebShareServiceNetwork::listMyWebShares(std::uint64_t userId, const WebShareFilter& filter,
                                             WebShareEventProtocol* callback,
                                             std::uint64_t requestId) {
    // The bound values fill the callback's leading parameters in the order given here; ok, body,
    // status and delegate come with the reply. The ids are all plain 64-bit numbers, so in the
    // callbacks that take two of them a swapped pair would still compile and report the wrong id.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::listMyWebSharesCallback, requestId,
                             userId));
    ServiceRequest::sendGet(connection, userPath(userId) + "/webshares/?" + webSharesQuery(filter));
}

void WebShareServiceNetwork::getWebShareContent(std::uint64_t userId, std::uint64_t webShareId,
                                                WebShareEventProtocol* callback,
                                                std::uint64_t requestId) {
    // This operation and getFavorite are not part of WebShareService, so a caller needs the
    // concrete class to reach them.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::getWebShareContentCallback,
                             requestId, userId));
    ServiceRequest::sendGet(connection, userPath(userId) + "/webshares/" + id(webShareId));
}

void WebShareServiceNetwork::publishWebShare(std::uint64_t userId, std::uint64_t folderId,
                                             std::uint64_t itemId, std::string name,
                                             std::uint32_t access, std::uint32_t visibility,
                                             std::string description, std::string password,
                                             std::string /*unused*/,
                                             WebShareEventProtocol* callback,
                                             std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::publishWebShareCallback, requestId,
                             userId));
    // Access and visibility share one type, so a swap goes unnoticed by the compiler: access 1
    // with visibility 3 means read and private, while the swapped pair would mean create and
    // public.
    ServiceRequest::sendRest(
        connection, kPost, userPath(userId) + "/webshares", "application/xml",
        publishBody(folderId, itemId, name, access, visibility, description, password));
}

void WebShareServiceNetwork::unpublishWebShare(std::uint64_t userId, std::uint64_t publishId,
                                               WebShareEventProtocol* callback,
                                               std::uint64_t requestId) {
    // The share's id is bound as well as written into the path, because the reply's body is not
    // read and the report has no other source for it.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::unpublishWebShareCallback, requestId,
                             userId, publishId));
    ServiceRequest::sendRest(connection, kDelete, userPath(userId) + "/webshares/" + id(publishId),
                             "", "");
}

void WebShareServiceNetwork::changeProperties(std::uint64_t userId, std::uint64_t webShareId,
                                              std::string name, std::uint32_t visibility,
                                              std::uint32_t access, std::string password,
                                              std::string description, std::string type,
                                              WebShareEventProtocol* callback,
                                              std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::changePropertiesCallback, requestId,
                             userId, webShareId));
    // The id in the path is what makes this POST a change; the same method on "/webshares" without
    // an id publishes a new share. Visibility precedes access here, in line with changeBody.
    ServiceRequest::sendRest(connection, kPost, userPath(userId) + "/webshares/" + id(webShareId),
                             "application/xml",
                             changeBody(name, visibility, access, password, description, type));
}

void WebShareServiceNetwork::listMyFavorites(std::uint64_t userId, const FavoritesFilter& filter,
                                             WebShareEventProtocol* callback,
                                             std::uint64_t requestId) {
    // The chain lives on this stack frame and the callback gets its address, which works because
    // the exchange ends before this method returns. Declared before the connection, it is also
    // destroyed after it. Making the request asynchronous would require giving the chain another
    // owner.
    GetFavoritesHandler chain(this, userId, callback, requestId);
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::listMyFavoritesCallback, requestId,
                             &chain));
    // The listing's callback runs during this call. The chain is run afterwards in any case, but
    // it has been given a list only if the listing was admitted and could be read.
    ServiceRequest::sendGet(connection, userPath(userId) + "/favorites/?" + favoritesQuery(filter));
    // The listing's exchange is over: fetch one favourite after the other from here.
    chain.run();
}

void WebShareServiceNetwork::getFavorite(std::uint64_t userId, std::uint64_t favoriteId,
                                         WebShareEventProtocol* callback,
                                         std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::getFavoriteCallback, requestId,
                             userId));
    ServiceRequest::sendGet(connection, userPath(userId) + "/favorites/" + id(favoriteId));
}

void WebShareServiceNetwork::subscribeToWebShare(std::uint64_t userId,
                                                 std::uint64_t sharingUserId,
                                                 std::string sharingUserName,
                                                 std::uint64_t webShareId,
                                                 std::string webShareName, std::string password,
                                                 std::string name,
                                                 WebShareEventProtocol* callback,
                                                 std::uint64_t requestId) {
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::subscribeToWebShareCallback,
                             requestId, userId));
    // The arguments go user first, then share, each as id before name. The callback is not given
    // these ids: its report is built from the favourite that the service returns.
    ServiceRequest::sendRest(connection, kPost, userPath(userId) + "/favorites", "application/xml",
                             subscribeBody(sharingUserId, sharingUserName, webShareId,
                                           webShareName, password, name));
}

void WebShareServiceNetwork::unsubscribeFromWebShare(std::uint64_t userId,
                                                     std::uint64_t subscribeId,
                                                     WebShareEventProtocol* callback,
                                                     std::uint64_t requestId) {
    // The id is that of the favourite, not of the web share it points to; it names the resource in
    // the path and comes back unchanged in the report.
    auto connection = ServiceRequest::open(
        userId, callback,
        ServiceRequest::bind(this, &WebShareServiceNetwork::unsubscribeFromWebShareCallback,
                             requestId, userId, subscribeId));
    ServiceRequest::sendRest(connection, kDelete,
                             userPath(userId) + "/favorites/" + id(subscribeId), "", "");
}

// --- Replies: reading --------------------------------------------------------------------

void WebShareServiceNetwork::listMyWebSharesCallback(std::uint64_t requestId,
                                                     std::uint64_t userId, bool ok,
                                                     std::string body, unsigned int status,
                                                     EventProtocol* delegate) {
    // The user id is needed twice: the parser takes it along with the body, and the report repeats
    // it. A reply that lists no shares is a success here and reports an empty vector, whereas
    // publishWebShareCallback treats the same result as an error.
    answer(
        delegate, requestId, OperationCode::ListMyWebShares, replyOf(ok, body, status),
        [userId](const ServiceReply& r) { return XmlParser::xmlToWebshares(r.body, userId); },
        [&](WebShareEventProtocol& events, std::vector<WebShare>& shares) {
            events.onListMyWebShares(requestId, 1, userId, std::move(shares));
        });
}

void WebShareServiceNetwork::getWebShareContentCallback(std::uint64_t requestId,
                                                        std::uint64_t userId, bool ok,
                                                        std::string body, unsigned int status,
                                                        EventProtocol* delegate) {
    answer(
        delegate, requestId, OperationCode::GetWebShare, replyOf(ok, body, status),
        [userId](const ServiceReply& r) { return XmlParser::xmlToWebshare(r.body, userId); },
        [&](WebShareEventProtocol& events, WebShare& share) {
            events.onGetWebShare(requestId, 3, userId, std::move(share));
        });
}

void WebShareServiceNetwork::listMyFavoritesCallback(std::uint64_t requestId,
                                                     GetFavoritesHandler* chain, bool ok,
                                                     std::string body, unsigned int status,
                                                     EventProtocol* delegate) {
    // On success the callback hears nothing yet, which is why the report ignores its first
    // argument; the list just moves into the chain. A failure is reported from here at once, under
    // the listing's own operation code.
    answer(delegate, requestId, OperationCode::ListMyFavorites, replyOf(ok, body, status),
           readFavorites, [&](WebShareEventProtocol&, std::vector<Favorite>& listed) {
               chain->setListed(std::move(listed));
           });
}

void WebShareServiceNetwork::getFavoriteCallback(std::uint64_t requestId, std::uint64_t userId,
                                                 bool ok, std::string body, unsigned int status,
                                                 EventProtocol* delegate) {
    answer(delegate, requestId, OperationCode::GetFavorite, replyOf(ok, body, status),
           readFavorite, [&](WebShareEventProtocol& events, Favorite& favorite) {
               events.onGetFavorite(requestId, 3, userId, std::move(favorite));
           });
}

// --- Replies: creating -------------------------------------------------------------------

void WebShareServiceNetwork::publishWebShareCallback(std::uint64_t requestId,
                                                     std::uint64_t userId, bool ok,
                                                     std::string body, unsigned int status,
                                                     EventProtocol* delegate) {
    // The one report that may still refuse an admitted reply, so it keeps its guard at hand.
    auto* events = dynamic_cast<WebShareEventProtocol*>(delegate);
    // Performs the delegate test that `answer` makes for the other callbacks, with the same
    // effect: no report at all.
    if (events == nullptr) {
        return;
    }
    const ReplyGuard guard = guardFor(events, requestId, OperationCode::PublishWebShare);
    // Calls handleRead directly because `answer` builds its guard internally and passes on just
    // the callback, which would leave the report below no means to fail through the same wording
    // and operation code.
    handleRead(
        guard, replyOf(ok, body, status),
        [userId](const ServiceReply& r) { return XmlParser::xmlToWebshares(r.body, userId); },
        [&](std::vector<WebShare>& shares) {
            // Must come before back(), which is undefined on an empty vector. The reply was
            // well-formed, so this error bypasses `refused` and leaves no line on standard output.
            if (shares.empty()) {
                guard.fail(ServiceError{0, "Got no webshares", "Got no webshares"});
                return;
            }
            // The service may echo several; the new one comes last.
            events->onPublishItem(requestId, 1, userId, std::move(shares.back()));
        },
        "publishWebShareCallback");
}

void WebShareServiceNetwork::subscribeToWebShareCallback(std::uint64_t requestId,
                                                         std::uint64_t userId, bool ok,
                                                         std::string body, unsigned int status,
                                                         EventProtocol* delegate) {
    // The name passed last makes an unreadable reply leave a line on standard output, as it does
    // for publishing; the reading requests omit it.
    answer(
        delegate, requestId, OperationCode::SubscribeToWebShare, replyOf(ok, body, status),
        readFavorite,
        [&](WebShareEventProtocol& events, Favorite& favorite) {
            events.onSubscribeToItem(requestId, 1, userId, std::move(favorite));
        },
        "subscribeToWebShareCallback");
}

// --- Replies: status only (the body is not read) -----------------------------------------

void WebShareServiceNetwork::unpublishWebShareCallback(std::uint64_t requestId,
                                                       std::uint64_t userId,
                                                       std::uint64_t webShareId, bool ok,
                                                       std::string body, unsigned int status,
                                                       EventProtocol* delegate) {
    answer(delegate, requestId, OperationCode::UnpublishWebShare, replyOf(ok, body, status),
           [&](WebShareEventProtocol& events) {
               events.onUnpublishItem(requestId, 1, userId, webShareId);
           });
}

void WebShareServiceNetwork::changePropertiesCallback(std::uint64_t requestId,
                                                      std::uint64_t userId,
                                                      std::uint64_t webShareId, bool ok,
                                                      std::string body, unsigned int status,
                                                      EventProtocol* delegate) {
    // Since the body is ignored, the report confirms which share was changed but not the values
    // the service stored; a caller that needs those has to fetch the share again.
    answer(delegate, requestId, OperationCode::ChangeWebShareProperties,
           replyOf(ok, body, status), [&](WebShareEventProtocol& events) {
               events.onPropertiesChanged(requestId, 3, userId, webShareId);
           });
}

void WebShareServiceNetwork::unsubscribeFromWebShareCallback(std::uint64_t requestId,
                                                             std::uint64_t userId,
                                                             std::uint64_t favoriteId, bool ok,
                                                             std::string body,
                                                             unsigned int status,
                                                             EventProtocol* delegate) {
    // The same favourite id that went into the DELETE path is reported, so the caller can drop its
    // own record of the subscription without another listing.
    answer(delegate, requestId, OperationCode::UnsubscribeFromWebShare, replyOf(ok, body, status),
           [&](WebShareEventProtocol& events) {
               events.onUnsubscribeFromItem(requestId, 1, userId, favoriteId);
           });
}

}  // namespace NIMB
