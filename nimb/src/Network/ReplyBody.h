#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include "Network/ChunkedBody.h"
#include "Network/ReplySink.h"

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

    // The most bytes of a reply that is read whole into memory (SOAP and REST replies,
    // listings, upload replies), and of a download into memory whose caller set no limit of
    // its own. A server decides how much it sends; without a cap one endless or huge reply
    // takes all the memory of the process.
    static constexpr std::int64_t kLargestReply = 64 * 1024 * 1024;

    std::istream& stream() { return strict_ ? *strict_ : received_; }

    // The whole body as text, at most `most` bytes. Throws what the session failed with, or
    // Poco::Net::MessageException when the body broke off or fell short of its Content-Length,
    // or when it is longer than `most` ("reply too large" with the reply's status; a body
    // announced as longer is refused before any of it is read). The text is sized from the
    // announced length, so it is not grown by copying.
    std::string readAll(std::int64_t most = kLargestReply);

    // Whether the reply is one a sink may take: a successful one with a body.
    bool streamable() const;
    // Hands the body to `sink` piece by piece as it arrives: what readAll reads, without
    // keeping it. False when the sink refused the reply (the rest is left unread); throws
    // what readAll throws for a body that broke off or fell short.
    bool streamTo(ReplySink& sink);

    // The error of a reply longer than `most` bytes.
    static Poco::Net::MessageException tooLarge(const Poco::Net::HTTPResponse& response, std::int64_t most);

private:
    // Throws when the body read so far (`read` bytes) is not the whole of it.
    void requireComplete(std::int64_t read);

    Poco::Net::HTTPClientSession& session_;
    const Poco::Net::HTTPResponse& response_;
    std::istream& received_;  // first: it receives the head that the members below read
    const bool carriesBody_;
    std::optional<ChunkedBody> chunks_;
    std::optional<std::istream> strict_;
};

}  // namespace NIMB
