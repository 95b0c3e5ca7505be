/*
 * Judges whether a 2xx reply really comes from the service, using the request kind, the content
 * type and, for SOAP, the outline of the XML. The factories fix the kind and the expected element
 * name, and `refusal` then goes from cheap checks to costly ones, parsing only a SOAP body that is
 * held in memory. A refusal is a short reason, which `refusalText` wraps in the marker format that
 * `FailureWording::transportFields` takes apart again.
 */
#include "services/ServiceAnswer.h"

#include <Poco/Exception.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/String.h>

#include "Network/ErrorText.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

const char* const kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kNotTheAnswer = "Not the service's answer: ";

// The media type of a Content-Type value, lower case, without its parameters.
std::string mediaTypeOf(const std::string& contentType) {
    // Without a semicolon `find` gives npos and the whole value is kept; "Text/XML; charset=utf-8"
    // becomes "text/xml".
    return Poco::toLower(Poco::trim(contentType.substr(0, contentType.find(';'))));
}

// The size test keeps the subtraction from wrapping on short types and refuses a bare "+xml";
// "application/soap+xml" passes.
bool isXml(const std::string& mediaType) {
    const std::string suffix = "+xml";
    return mediaType == "text/xml" || mediaType == "application/xml" ||
           (mediaType.size() > suffix.size() &&
            mediaType.compare(mediaType.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Reads the envelope's outline as the parser passes: the root, its Body, and the first
// element inside that Body. The whole text is read (the parser is not stopped from inside),
// so a body that is not well-formed anywhere is caught as well.
class EnvelopeOutline : public Poco::XML::DefaultHandler {
public:
    bool envelope() const { return envelope_; }
    bool body() const { return body_; }
    const std::string& content() const { return content_; }

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString&, const Poco::XML::Attributes&) override {
        ++depth_;
        if (depth_ == 1) {
            // Prefixes vary between senders, so the namespace is compared instead. A SOAP 1.2
            // envelope has a different namespace and does not count.
            envelope_ = localName == "Envelope" && uri == kEnvelopeNamespace;
        } else if (depth_ == 2 && envelope_ && !body_ && localName == "Body" && uri == kEnvelopeNamespace) {
            body_ = true;
            inBody_ = true;
        } else if (depth_ == 3 && inBody_ && content_.empty()) {
            content_ = uri == kEnvelopeNamespace && localName == "Fault" ? std::string("Fault") : localName;
        }
    }
    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                    const Poco::XML::XMLString&) override {
        // Tested before the decrement, while `depth_` is still that of the closing element: 2
        // means a direct child of the root ends.
        if (depth_ == 2) inBody_ = false;
        --depth_;
    }

private:
    int depth_ = 0;
    bool envelope_ = false;
    bool body_ = false;
    bool inBody_ = false;
    std::string content_;
};

}  // namespace

ServiceAnswer ServiceAnswer::soap(const std::string& action) { return ServiceAnswer(Kind::Soap, action + "Response"); }

ServiceAnswer ServiceAnswer::rest() { return ServiceAnswer(Kind::Rest, std::string()); }

ServiceAnswer ServiceAnswer::anything() { return ServiceAnswer(Kind::Anything, std::string()); }

std::optional<std::string> ServiceAnswer::refusal(const Poco::Net::HTTPResponse& head, const std::string& body,
                                                  bool streamed) const {
    const int status = head.getStatus();
    if (kind_ == Kind::Anything || status < 200 || status > 299) return std::nullopt;
    const bool typed = head.has(Poco::Net::HTTPMessage::CONTENT_TYPE);
    const std::string type = typed ? mediaTypeOf(head.getContentType()) : std::string();
    if (kind_ == Kind::Rest) {
        // Comes before the type check, so an empty reply passes whatever type it declares. A
        // streamed body is empty here too, which says nothing about the reply, so its type must
        // decide.
        if (!streamed && body.empty()) return std::nullopt;
        if (typed && (isXml(type) || type == "text/plain")) return std::nullopt;
        return "a reply of type " + (typed ? type : std::string("unknown"));
    }
    // A missing type is no ground for refusal here; the parse below settles it.
    if (typed && !isXml(type)) return "a reply of type " + type + ", not a SOAP envelope";
    if (streamed) return std::nullopt;
    EnvelopeOutline outline;
    try {
        XmlReading::parseEvents(body, outline);
    } catch (const Poco::Exception&) {
        return std::string("not XML, not a SOAP envelope");
    }
    if (!outline.envelope() || !outline.body()) return std::string("no SOAP envelope");
    // Only the local name is compared, so the response element may be in any namespace. For
    // "deleteFolder" it must be "deleteFolderResponse".
    if (outline.content() != "Fault" && outline.content() != response_) {
        return "the envelope holds no " + response_;
    }
    return std::nullopt;
}

std::string ServiceAnswer::refusalText(const std::string& why, const std::string& body) {
    // All three markers must be present and in this order, otherwise `transportFields` uses the
    // entire text as both reason and message.
    return "name:" + std::string(kNotTheAnswer) + why + ";message:" + ErrorText::clipped(body) + ";retries:0";
}

}  // namespace NIMB
