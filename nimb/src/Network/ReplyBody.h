#pragma once

#include <istream>
#include <optional>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "Network/ChunkedBody.h"

namespace NIMB {

// The body of a reply, read from the session that sent the request. POCO's body stream serves
// a reply with a Content-Length (the caller compares the length); a chunked reply is read by
// ChunkedBody instead, so that a body cut off in good order leaves the stream bad() rather
// than passing for a complete, shorter one.
//
// Thread safety: one thread at a time (callers synchronise), like the session it reads.
class ReplyBody {
public:
    // Receives the response head into `response` (throws what the session throws) and sets up
    // the body behind it.
    ReplyBody(Poco::Net::HTTPClientSession& session, const Poco::Net::HTTPRequest& request,
              Poco::Net::HTTPResponse& response);
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;

    std::istream& stream() { return strict_ ? *strict_ : received_; }

    // Whether the reply to `request` carries a body at all, whatever its head announces.
    static bool carriesBody(const Poco::Net::HTTPRequest& request,
                            const Poco::Net::HTTPResponse& response);

private:
    std::istream& received_;
    std::optional<ChunkedBody> chunks_;
    std::optional<std::istream> strict_;
};

}  // namespace NIMB
