#include "support/ServerBehaviours.h"

#include <chrono>

namespace {

// Not well-formed: a fault check must take it as text, not stumble over it.
const char* const kErrorPage =
    "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>Something broke.<br></body></html>";
// What a reverse proxy answers while the service is down, with status 200.
const char* const kFrontPage =
    "<html><body><h1>Down for maintenance</h1><p>We will be back shortly.</p></body></html>";
constexpr std::int64_t kOversize = 3 * 1024 * 1024;
// A well-formed start of a reply that a reader could take for a whole one if the short body
// went unnoticed.
const char* const kShortBody = "<ok/>";
constexpr std::int64_t kAnnouncedLength = 4096;

}  // namespace

const char* nameOf(Behaviour behaviour) {
    switch (behaviour) {
        case NormalReply: return "NormalReply";
        case SoapFault: return "SoapFault";
        case HtmlError: return "HtmlError";
        case Malformed: return "Malformed";
        case DropAfterRequest: return "DropAfterRequest";
        case StallBeforeTls: return "StallBeforeTls";
        case StallAfterRequest: return "StallAfterRequest";
        case Trickle: return "Trickle";
        case Oversize: return "Oversize";
        case ShortBody: return "ShortBody";
        case ClosedWithoutReply: return "ClosedWithoutReply";
        case FrontPage: return "FrontPage";
    }
    return "?";
}

bool waitsOnTheBounds(Behaviour behaviour) {
    return behaviour == StallBeforeTls || behaviour == StallAfterRequest ||
           behaviour == Trickle || behaviour == ShortBody;
}

void scriptBehaviour(vt::testing::LocalService& service, Behaviour behaviour,
                     const vt::testing::RequestMatch& match) {
    using vt::testing::Reply;
    switch (behaviour) {
        case NormalReply:
            break;
        case SoapFault:
            service.failWith(match, Reply{kFaultStatus, vt::testing::soapFault(
                                                            static_cast<int>(kFaultCode),
                                                            "Conflict", "Changed meanwhile",
                                                            "The item changed meanwhile")});
            break;
        case HtmlError:
            service.failWith(match, Reply{500, kErrorPage, "text/html"});
            break;
        case Malformed:
            service.sendMalformed(match);
            break;
        case DropAfterRequest:
            service.closeConnection(match);
            break;
        case StallBeforeTls:
            service.stallHandshakes();
            break;
        case StallAfterRequest:
            service.neverAnswer(match);
            break;
        case Trickle:
            // Three bytes in the bounds' window at most: far below their slowest rate.
            service.trickle(match, std::chrono::milliseconds(100));
            break;
        case Oversize:
            service.sendOversized(match, kOversize);
            break;
        case ShortBody:
            service.announceLength(match, Reply{200, kShortBody, "text/xml"}, kAnnouncedLength);
            break;
        case ClosedWithoutReply:
            service.sendRaw(match, "");
            break;
        case FrontPage:
            service.failWith(match, Reply{200, kFrontPage, "text/html"});
            break;
    }
}
