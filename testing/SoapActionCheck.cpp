#include "SoapActionCheck.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLString.h>

namespace vt::testing {
namespace {

// Finds the element a SOAP body carries while the parser reads the whole body through: the
// first element inside the envelope's first Body, or the root of a body sent without an
// envelope. Read as events, with no document built: every request passes this check before
// its endpoint reads the body, and building the tree twice cost the service as much as its
// answer.
class BodyElementFinder : public Poco::XML::DefaultHandler {
public:
    const std::string& element() const { return element_; }

    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString&, const Poco::XML::Attributes&) override {
        ++depth_;
        if (depth_ == 1) {
            inEnvelope_ = localName == "Envelope";
            if (!inEnvelope_) element_ = localName;
        } else if (depth_ == 2 && inEnvelope_ && !bodySeen_ && localName == "Body") {
            bodySeen_ = true;
            inBody_ = true;
        } else if (depth_ == 3 && inBody_ && !found_) {
            found_ = true;
            element_ = localName;
        }
    }

    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                    const Poco::XML::XMLString&) override {
        if (depth_ == 2) inBody_ = false;
        --depth_;
    }

private:
    int depth_ = 0;
    bool inEnvelope_ = false;  // the root is an envelope
    bool bodySeen_ = false;    // its first Body has begun
    bool inBody_ = false;      // inside that Body, as its child elements start
    bool found_ = false;       // that Body's first element was seen
    std::string element_;
};

// The element a SOAP body carries; empty when there is none. Throws the parser's exception for
// a body that is not XML, wherever in it the fault lies. The parser reads names as the
// endpoints' document parser does, namespaces on.
std::string bodyElementName(const std::string& body) {
    BodyElementFinder finder;
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setContentHandler(&finder);
    parser.parseMemoryNP(body.data(), body.size());
    return finder.element();
}

Reply badRequest(const std::string& detail) {
    return Reply{400, soapFault(400, "Client", "Bad request", detail)};
}

}  // namespace

void SoapActionCheck::exempt(const std::string& action) {
    std::lock_guard<std::mutex> lock(exemptMutex_);
    exempt_.insert(action);
}

std::optional<Reply> SoapActionCheck::refusal(const RecordedRequest& request) const {
    const std::string action = request.soapAction();
    if (action.empty() || request.body.empty()) {
        return std::nullopt;
    }
    {
        std::lock_guard<std::mutex> lock(exemptMutex_);
        if (exempt_.count(action) != 0) {
            return std::nullopt;
        }
    }
    std::string element;
    try {
        element = bodyElementName(request.body);
    } catch (const Poco::Exception&) {
        return badRequest("The request body is not XML");
    }
    if (element != action) {
        return badRequest("The body element <" + element + "> does not match the action \"" +
                          action + "\"");
    }
    return std::nullopt;
}

}  // namespace vt::testing
