#pragma once

#include <optional>
#include <string>

#include <Poco/Net/HTTPResponse.h>

namespace NIMB {

// What a successful (2xx) reply must be to count as the service's answer to the request it
// came for. A front between the library and the service (a maintenance page, a captive portal,
// a catch-all proxy) may answer with 200 and a page of its own; taken as the service's answer,
// a rename or a removal would read as done while the service never saw it.
//
//   - a SOAP request: an XML envelope whose body holds the action's response element
//     ("<action>Response") or a fault;
//   - a REST request: XML, plain text (the service's word on a request with nothing to read)
//     or no body at all;
//   - a raw request (REST or SOAP): anything; its caller reads the reply. So is a request whose reader
//     tells the service's shapes from anything else itself (the account creation).
//
// A reply whose status is not 2xx is not screened here: it is a failure already, and carries
// its status. A reply whose body was streamed to a reader (ReplySink) is screened by its type
// alone; the reader reads its shape.
//
// A value; safe for concurrent use.
class ServiceAnswer {
public:
    static ServiceAnswer soap(const std::string& action);
    static ServiceAnswer rest();
    static ServiceAnswer anything();

    // Why the reply is not the service's answer; nothing when it is one (or not 2xx).
    // `streamed`: the body went to a reader and `body` is empty.
    std::optional<std::string> refusal(const Poco::Net::HTTPResponse& head, const std::string& body,
                                       bool streamed) const;

    // The result callback's body for a refused reply: the transport's failure text, with the
    // refusal as its name and the start of the reply as its message.
    static std::string refusalText(const std::string& why, const std::string& body);

private:
    enum class Kind { Soap, Rest, Anything };
    ServiceAnswer(Kind kind, std::string response) : kind_(kind), response_(std::move(response)) {}

    Kind kind_;
    std::string response_;  // the SOAP response element's local name
};

}  // namespace NIMB
