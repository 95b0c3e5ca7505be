#pragma once

#include <istream>
#include <optional>
#include <string>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "Network/ChunkedBody.h"

namespace NIMB {

// The body of a reply, read from the session that sent the request. POCO's body stream serves
// a reply with a Content-Length (readAll compares the length; a streaming reader compares it
// itself); a chunked reply is read by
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

    // The whole body as text. Throws what the session failed with, or
    // Poco::Net::MessageException when the body broke off or fell short of its Content-Length.
    std::string readAll();

private:
    Poco::Net::HTTPClientSession& session_;
    const Poco::Net::HTTPResponse& response_;
    std::istream& received_;  // first: it receives the head that the members below read
    const bool carriesBody_;
    std::optional<ChunkedBody> chunks_;
    std::optional<std::istream> strict_;
};

}  // namespace NIMB
