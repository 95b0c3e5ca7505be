#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A bare HTTPS client for testing the local service without the library's transport: one
// fresh connection per request, no retries. Transport failures throw Poco::Exception.
//
// Thread safety: safe for concurrent use (it holds only settings).
class HttpsTestClient {
public:
    struct Request {
        std::string method = "GET";
        std::string uri = "/v1/";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string contentType;
        std::string body;
        // When digestUser is set: answer digestChallenge (the parameters after "Digest ").
        std::string digestUser;
        std::string digestPassword;
        std::string digestChallenge;
    };
    struct Reply {
        int status = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        std::vector<std::string> headerValues(const std::string& name) const;
    };

    // With an empty `caFile` the server's certificate is not verified; otherwise it must
    // chain to that CA and name `host`.
    explicit HttpsTestClient(std::string host, std::string caFile = "");

    Reply send(const Request& request) const;
    // A SOAP call as the library makes it: POST "/v1/" with "soapAction" and "text/xml".
    Reply soap(const std::string& action, const std::string& body = "") const;

private:
    std::string host_;
    std::string caFile_;
};
