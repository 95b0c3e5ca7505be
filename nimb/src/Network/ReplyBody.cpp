#include "Network/ReplyBody.h"

#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>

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

std::string ReplyBody::readAll() {
    std::string body;
    Poco::StreamCopier::copyToString(stream(), body, 8192);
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
