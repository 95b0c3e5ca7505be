#include "model/EndpointXml.h"

#include <cstdlib>
#include <ctime>

#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DigestEngine.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/MD5Engine.h>
#include <Poco/Timestamp.h>

#include "ServiceContract.h"

namespace vt::testing {

EndpointXml::Body::Body(const std::string& text) {
    Poco::XML::DOMParser parser;
    document_ = parser.parseString(text);
}

std::vector<Poco::XML::Element*> EndpointXml::Body::all(const std::string& name) const {
    Poco::AutoPtr<Poco::XML::NodeList> list = document_->getElementsByTagName(name);
    std::vector<Poco::XML::Element*> found;
    for (unsigned long i = 0; i < list->length(); ++i) {
        found.push_back(static_cast<Poco::XML::Element*>(list->item(i)));
    }
    return found;
}

Poco::XML::Element* EndpointXml::Body::first(const std::string& name) const {
    const std::vector<Poco::XML::Element*> found = all(name);
    return found.empty() ? nullptr : found.front();
}

std::uint64_t EndpointXml::Body::id(const std::string& name) const {
    const Poco::XML::Element* element = first(name);
    return element == nullptr ? 0 : number(element->getAttribute("id"));
}

std::vector<std::uint64_t> EndpointXml::Body::ids(const std::string& name) const {
    std::vector<std::uint64_t> found;
    for (const Poco::XML::Element* element : all(name)) {
        found.push_back(number(element->getAttribute("id")));
    }
    return found;
}

std::string EndpointXml::Body::text(const std::string& name) const {
    const Poco::XML::Element* element = first(name);
    return element == nullptr ? std::string() : element->innerText();
}

std::string EndpointXml::escaped(const std::string& text) { return xmlEscaped(text); }

std::uint64_t EndpointXml::number(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::string EndpointXml::isoTime(std::uint64_t seconds) {
    return Poco::DateTimeFormatter::format(
        Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(seconds)),
        Poco::DateTimeFormat::ISO8601_FORMAT);
}

std::string EndpointXml::md5Hex(const std::string& text) {
    Poco::MD5Engine md5;
    md5.update(text);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

Reply EndpointXml::soapAnswer(const std::string& action, const std::string& content) {
    return Reply{200,
                 "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                 "<SOAP-ENV:Body><nmb:" + action + "Response xmlns:nmb=\"" +
                     ServiceContract::kServiceNamespace +
                     "\" xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"" +
                     ServiceContract::kDirectoryNamespace + "\">" + content + "</nmb:" + action +
                     "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>"};
}

Reply EndpointXml::fault(int code, const std::string& reason, const std::string& detail) {
    return Reply{code, soapFault(code, reason, reason, detail)};
}

Reply EndpointXml::plainError(int status, const std::string& text) {
    return Reply{status, text, "text/plain"};
}

Reply EndpointXml::refusal(const LocalService& service) {
    Reply reply{401, "", ""};
    reply.headers.emplace_back("WWW-Authenticate", "Digest " + service.challengeParameters());
    return reply;
}

std::string EndpointXml::atomFeed(const std::string& entries, std::uint64_t total,
                                  std::uint64_t startIndex, std::uint64_t itemsPerPage) {
    return std::string("<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\" "
                       "xmlns:os=\"http://a9.com/-/spec/opensearch/1.1/\" xmlns:dc=\"") +
           ServiceContract::kDirectoryNamespace + "\" xmlns:ni=\"" +
           ServiceContract::kNoIndexNamespace + "\">\n<os:totalResults>" + std::to_string(total) +
           "</os:totalResults>\n<os:startIndex>" + std::to_string(startIndex) +
           "</os:startIndex>\n<os:itemsPerPage>" + std::to_string(itemsPerPage) +
           "</os:itemsPerPage>\n" + entries + "</atom:feed>";
}

Reply EndpointXml::xmlDocument(const std::string& root) {
    return Reply{200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root, "application/xml"};
}

}  // namespace vt::testing
