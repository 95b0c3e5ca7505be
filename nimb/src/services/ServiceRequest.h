#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Network/Connection.h"
#include "Network/EventProtocol.h"
#include "parsers/XmlUtils.h"
#include "services/ReplyGuard.h"
#include "services/ServiceAnswer.h"

namespace NIMB {

// The sending half of every request of this layer, written once; ReplyGuard is the reply
// half. A request method opens a connection with its result callback, adds what only it
// needs (a header), and sends:
//
//     auto connection = ServiceRequest::open(userId, delegate,
//         ServiceRequest::bind(this, &FolderServiceNetwork::removeCallback, requestId));
//     ServiceRequest::sendSoap(connection, "deleteFolder", "<deleteFolder>...</deleteFolder>");
//
// Every send screens the reply for what the request expects (ServiceAnswer): one that is not
// the service's answer reaches the callback as a failure, which its guard reports.
// Every send runs the exchange on the calling thread and returns after the result callback
// has run (with the reply, or with ok false once the transport has given up), so a request
// method returns after its report. The callback receives (bound values..., ok, body, status,
// delegate) and turns them into a ServiceReply for its guard.
//
// Stateless; safe for concurrent use.
class ServiceRequest {
public:
    // A connection of a logged-in user (an anonymous one for a user that never logged in),
    // with the delegate (and so its "X-Client-Id" header) and the one-shot result callback.
    static std::shared_ptr<Connection> open(std::uint64_t userId, EventProtocol* delegate,
                                            Connection::ResultCallback callback);
    // The same with explicit digest credentials, for the requests made before a log-in.
    static std::shared_ptr<Connection> open(const std::string& userName,
                                            const std::string& password, EventProtocol* delegate,
                                            Connection::ResultCallback callback);

    // Writes the envelope around `element` (one element named after the action) and posts it.
    // Its answer is the action's response envelope unless `answer` says otherwise.
    static void sendSoap(const std::shared_ptr<Connection>& connection, const std::string& action,
                         const std::string& element);
    static void sendSoap(const std::shared_ptr<Connection>& connection, const std::string& action,
                         const std::string& element, const ServiceAnswer& answer);
    // GET of `uri` with content type "text/xml".
    static void sendGet(const std::shared_ptr<Connection>& connection, const std::string& uri);
    // Any REST method (Connection::setHttpType codes) with a body of its own, no envelope.
    static void sendRest(const std::shared_ptr<Connection>& connection, unsigned int httpType,
                         const std::string& uri, const std::string& contentType,
                         const std::string& body,
                         const ServiceAnswer& answer = ServiceAnswer::rest());

    // The caller's request target, percent-encoded part by part (Html::Utils::encodeRequestTarget),
    // into `target`. A target that cannot be sent is reported through the connection's
    // callback as a failure, once, and false returned: nothing is sent then.
    static bool encodeTarget(const std::shared_ptr<Connection>& connection, const std::string& uri,
                             std::string& target);

    // A result callback that calls `(object->*method)(bound..., ok, body, status, delegate)`.
    template <typename Object, typename Method, typename... Bound>
    static Connection::ResultCallback bind(Object* object, Method method, Bound... bound) {
        return [object, method, bound...](bool ok, std::string body, unsigned int status,
                                          EventProtocol* delegate) {
            (object->*method)(bound..., ok, std::move(body), status, delegate);
        };
    }
};

// Short forms for the texts every request body is written from.
namespace RequestText {
inline std::string id(std::uint64_t value) { return std::to_string(value); }
inline std::string escaped(const std::string& text) { return Xml::Utils::escapeXml(text); }
// For an attribute value: tabs and line breaks survive as character references.
inline std::string escapedAttribute(const std::string& text) {
    return Xml::Utils::escapeXmlAttribute(text);
}
}  // namespace RequestText

}  // namespace NIMB
