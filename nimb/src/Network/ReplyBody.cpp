#include "Network/ReplyBody.h"

#include <string>

#include <Poco/Net/NetException.h>

namespace NIMB {

namespace {

// Whether the reply to `request` carries a body at all, whatever its head announces.
bool carriesBody(const Poco::Net::HTTPRequest& request, const Poco::Net::HTTPResponse& response) {
    const int status = response.getStatus();
    return request.getMethod() != Poco::Net::HTTPRequest::HTTP_HEAD && status >= 200 &&
           status != 204 && status != 304;
}

}  // namespace

ReplyBody::ReplyBody(Poco::Net::HTTPClientSession& session, const Poco::Net::HTTPRequest& request,
                     Poco::Net::HTTPResponse& response)
    : session_(session),
      response_(response),
      received_(session.receiveResponse(response)),
      carriesBody_(carriesBody(request, response)) {
    // Nothing of the body has been read yet: the reader can still be chosen.
    if (response.getChunkedTransferEncoding() && carriesBody_) {
        chunks_.emplace(session);
        strict_.emplace(&*chunks_);
    }
}

Poco::Net::MessageException ReplyBody::tooLarge(const Poco::Net::HTTPResponse& response, std::int64_t most) {
    return Poco::Net::MessageException("reply too large", "status " + std::to_string(response.getStatus()) +
                                                              ", more than " + std::to_string(most) + " bytes");
}

std::string ReplyBody::readAll(std::int64_t most) {
    if (carriesBody_ && response_.hasContentLength() && response_.getContentLength64() > most) {
        throw tooLarge(response_, most);
    }
    std::string body;
    // Never more than one step past the cap, so that an endless body costs no more than that.
    char step[8192];
    while (stream().good()) {
        stream().read(step, sizeof step);
        body.append(step, static_cast<std::size_t>(stream().gcount()));
        if (static_cast<std::int64_t>(body.size()) > most) throw tooLarge(response_, most);
    }
    // POCO's body stream swallows read errors and an early close: both leave a short body that
    // must not pass for a complete one.
    if (session_.networkException() != nullptr) session_.networkException()->rethrow();
    if (stream().bad() || (carriesBody_ && response_.hasContentLength() &&
                           static_cast<Poco::Int64>(body.size()) != response_.getContentLength64())) {
        throw Poco::Net::MessageException("Incomplete reply body");
    }
    return body;
}

}  // namespace NIMB
