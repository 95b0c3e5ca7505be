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
    constexpr std::size_t kStep = 64 * 1024;
    if (carriesBody_ && response_.hasContentLength()) {
        // One step more, so that a body longer than announced is seen without a regrowth.
        body.reserve(static_cast<std::size_t>(response_.getContentLength64()) + kStep);
    }
    std::size_t size = 0;
    while (stream().good()) {
        body.resize(size + kStep);  // within the reserved length, no copy
        stream().read(&body[size], static_cast<std::streamsize>(kStep));
        size += static_cast<std::size_t>(stream().gcount());
        if (static_cast<std::int64_t>(size) > most) throw tooLarge(response_, most);
    }
    body.resize(size);
    requireComplete(static_cast<std::int64_t>(size));
    return body;
}

bool ReplyBody::streamable() const {
    const int status = response_.getStatus();
    return carriesBody_ && status >= 200 && status <= 299;
}

bool ReplyBody::streamTo(ReplySink& sink) {
    sink.open(static_cast<unsigned int>(response_.getStatus()),
              carriesBody_ && response_.hasContentLength() ? response_.getContentLength64() : -1);
    char step[64 * 1024];
    std::int64_t read = 0;
    while (stream().good()) {
        stream().read(step, sizeof step);
        const auto size = static_cast<std::size_t>(stream().gcount());
        read += static_cast<std::int64_t>(size);
        if (size > 0 && !sink.take(step, size)) {
            return false;
        }
    }
    requireComplete(read);
    return true;
}

void ReplyBody::requireComplete(std::int64_t read) {
    // POCO's body stream swallows read errors and an early close: both leave a short body that
    // must not pass for a complete one.
    if (session_.networkException() != nullptr) session_.networkException()->rethrow();
    if (stream().bad() || (carriesBody_ && response_.hasContentLength() &&
                           read != response_.getContentLength64())) {
        throw Poco::Net::MessageException("Incomplete reply body");
    }
}

}  // namespace NIMB
