/*
 * Answers a request with a plain-text account of itself. attach() exempts the action from the SOAP
 * body check and adds answer() as a route; answer() decides whether a request is its own, and
 * describe() lays out the text.
 */
#include "EchoEndpoint.h"

namespace vt::testing {

void EchoEndpoint::attach(LocalService& service) {
    // It reflects whatever it gets, so its action may carry any body.
    service.acceptAnySoapBody(kAction);
    service.route(&EchoEndpoint::answer);
}

std::optional<Reply> EchoEndpoint::answer(const RecordedRequest& request) {
    const std::string action = request.soapAction();
    // Without a '?', find gives npos and substr keeps the whole uri.
    const std::string path = request.uri.substr(0, request.uri.find('?'));
    const std::string prefix = kPath;
    // The added slash keeps "/v1/echoes" out while "/v1/echo/a" passes; a request with another
    // action is declined even on this path.
    const bool rest = action.empty() &&
                      (path == prefix || path.compare(0, prefix.size() + 1, prefix + "/") == 0);
    if (!rest && action != kAction) {
        return std::nullopt;
    }
    return Reply{200,
                 describe(request.method, request.uri, request.header("Content-Type").value_or(""),
                          action, request.authenticated ? request.authenticatedUser : "",
                          request.body),
                 "text/plain"};
}

std::string EchoEndpoint::describe(const std::string& method, const std::string& uri,
                                   const std::string& contentType, const std::string& action,
                                   const std::string& user, const std::string& body) {
    return method + " " + uri + "\nContent-Type: " + contentType + "\nsoapAction: " + action +
           "\nUser: " + user + "\n\n" + body;
}

}  // namespace vt::testing
