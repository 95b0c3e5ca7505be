#pragma once

#include <memory>
#include <optional>
#include <string>

#include "LocalService.h"

namespace vt::testing {

// A raw endpoint that answers every request below "/v1/echo" (any method) and every SOAP
// action "echo" with a description of what it received, so that a client's raw requests can
// be checked end to end:
//
//     <method> <address as sent>
//     Content-Type: <content type, or nothing>
//     soapAction: <action, or nothing>
//     User: <authenticated user name, or nothing>
//
//     <body>
//
// as "text/plain" with status 200. Lines end in "\n"; the body follows unchanged.
//
//     EchoEndpoint::attach(service);
//
// Thread safety: stateless; safe for concurrent use.
class EchoEndpoint {
public:
    static constexpr const char* kPath = "/v1/echo";
    static constexpr const char* kAction = "echo";

    // Installs the route on `service` (newest, so it answers before older ones).
    static void attach(LocalService& service);

    // The answer to `request`, or nullopt when the request is not for this endpoint.
    static std::optional<Reply> answer(const RecordedRequest& request);
    // The text the endpoint answers for what it received.
    static std::string describe(const std::string& method, const std::string& uri,
                                const std::string& contentType, const std::string& action,
                                const std::string& user, const std::string& body);
};

}  // namespace vt::testing
