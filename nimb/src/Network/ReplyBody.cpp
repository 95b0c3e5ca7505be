#include "Network/ReplyBody.h"

namespace NIMB {

ReplyBody::ReplyBody(Poco::Net::HTTPClientSession& session, const Poco::Net::HTTPRequest& request,
                     Poco::Net::HTTPResponse& response)
    : received_(session.receiveResponse(response)) {
    // Nothing of the body has been read yet: the reader can still be chosen.
    if (response.getChunkedTransferEncoding() && carriesBody(request, response)) {
        chunks_.emplace(session);
        strict_.emplace(&*chunks_);
    }
}

bool ReplyBody::carriesBody(const Poco::Net::HTTPRequest& request,
                            const Poco::Net::HTTPResponse& response) {
    const int status = response.getStatus();
    return request.getMethod() != Poco::Net::HTTPRequest::HTTP_HEAD && status >= 200 &&
           status != 204 && status != 304;
}

}  // namespace NIMB
