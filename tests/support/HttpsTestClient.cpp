/*
 * Makes one HTTPS request to port 443 of the host and returns the whole reply. Each send() builds
 * its own TLS context and session from the two stored settings, so calls share no connection or
 * state; soap() only fills in a Request and hands it to send(). Reply headers are kept as a list
 * of pairs, so a repeated name keeps all its values, which headerValues() then finds whatever
 * their case.
 */
#include "support/HttpsTestClient.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPAuthenticationParams.h>
#include <Poco/Net/HTTPDigestCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

HttpsTestClient::HttpsTestClient(std::string host, std::string caFile)
    : host_(std::move(host)), caFile_(std::move(caFile)) {}

std::vector<std::string> HttpsTestClient::Reply::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [headerName, value] : headers) {
        if (Poco::icompare(headerName, name) == 0) {
            values.push_back(value);
        }
    }
    return values;
}

HttpsTestClient::Reply HttpsTestClient::send(const Request& request) const {
    const auto mode =
        caFile_.empty() ? Poco::Net::Context::VERIFY_NONE : Poco::Net::Context::VERIFY_RELAXED;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, "", "", caFile_, mode, 9, false,
        "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
    Poco::Net::HTTPSClientSession session(host_, 443, context);
    session.setTimeout(Poco::Timespan(20, 0));

    Poco::Net::HTTPRequest httpRequest(request.method, request.uri,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [name, value] : request.headers) {
        // add() rather than set(): a name given twice goes out as two header lines.
        httpRequest.add(name, value);
    }
    if (!request.contentType.empty()) {
        httpRequest.setContentType(request.contentType);
    }
    // Set for an empty body too (as 0), because the length tells the server where the request
    // ends.
    httpRequest.setContentLength(static_cast<std::streamsize>(request.body.size()));
    // Comes after the method and URI are in place, since the digest is computed over both.
    if (!request.digestUser.empty()) {
        Poco::Net::HTTPDigestCredentials credentials(request.digestUser, request.digestPassword);
        Poco::Net::HTTPAuthenticationParams challenge;
        challenge.fromAuthInfo(request.digestChallenge);
        credentials.authenticate(httpRequest, challenge);
    }
    session.sendRequest(httpRequest) << request.body;

    Poco::Net::HTTPResponse httpResponse;
    std::istream& body = session.receiveResponse(httpResponse);
    Reply reply;
    reply.status = httpResponse.getStatus();
    for (const auto& header : httpResponse) {
        reply.headers.emplace_back(header.first, header.second);
    }
    // The stream belongs to the session, so the body has to be copied out before the session ends
    // with this call.
    Poco::StreamCopier::copyToString(body, reply.body);
    return reply;
}

HttpsTestClient::Reply HttpsTestClient::soap(const std::string& action,
                                             const std::string& body) const {
    Request request;
    request.method = "POST";
    request.uri = "/v1/";
    request.headers = {{"soapAction", action}};
    request.contentType = "text/xml";
    request.body = body;
    return send(request);
}
