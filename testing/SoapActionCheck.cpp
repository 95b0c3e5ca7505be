#include "SoapActionCheck.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>

namespace vt::testing {
namespace {

// The first element among `parent`'s children, or nullptr.
Poco::XML::Element* firstElement(Poco::XML::Node* parent) {
    for (Poco::XML::Node* child = parent->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE) {
            return static_cast<Poco::XML::Element*>(child);
        }
    }
    return nullptr;
}

// The element a SOAP body carries: the first inside the envelope's Body, or the root of a
// body sent without an envelope. Empty when there is none.
std::string bodyElementName(const std::string& body) {
    Poco::AutoPtr<Poco::XML::Document> document = Poco::XML::DOMParser().parseString(body);
    Poco::XML::Element* root = document->documentElement();
    if (root == nullptr) {
        return {};
    }
    if (root->localName() != "Envelope") {
        return root->localName();
    }
    for (Poco::XML::Node* child = root->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE && child->localName() == "Body") {
            Poco::XML::Element* element = firstElement(child);
            return element == nullptr ? std::string() : element->localName();
        }
    }
    return {};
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
