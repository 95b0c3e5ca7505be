#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "LocalService.h"

namespace vt::testing {

// What the endpoints of the model share: reading request bodies and writing answers in the
// shapes the client reads. Stateless; safe for concurrent use.
class EndpointXml {
public:
    // A request body, read by element name as the service reads it. Throws the parser's
    // Poco::XML exception for a body that is not XML.
    class Body {
    public:
        explicit Body(const std::string& text);
        std::vector<Poco::XML::Element*> all(const std::string& name) const;
        Poco::XML::Element* first(const std::string& name) const;
        bool has(const std::string& name) const { return first(name) != nullptr; }
        // The "id" attribute of the first element of that name; 0 when there is none.
        std::uint64_t id(const std::string& name) const;
        // The "id" attributes of every element of that name, in document order.
        std::vector<std::uint64_t> ids(const std::string& name) const;
        // Inner text of the first element of that name; empty when there is none.
        std::string text(const std::string& name) const;

    private:
        Poco::AutoPtr<Poco::XML::Document> document_;
    };

    static std::string escaped(const std::string& text);
    // The MD5 digest of `text` in lower-case hex, as the service names content.
    static std::string md5Hex(const std::string& text);
    // A number as the service reads it: no digits give 0.
    static std::uint64_t number(const std::string& text);
    // Seconds since 1970 as an ISO 8601 time in UTC.
    static std::string isoTime(std::uint64_t seconds);

    // The response element of `action` in a SOAP envelope, declaring the "nmb:", "atom:" and
    // "dc:" prefixes.
    static Reply soapAnswer(const std::string& action, const std::string& content);
    // A SOAP fault whose HTTP status equals its code.
    static Reply fault(int code, const std::string& reason, const std::string& detail);
    // A REST failure as the service sends it: the status and a plain text.
    static Reply plainError(int status, const std::string& text);
    // 401 with the service's challenge.
    static Reply refusal(const LocalService& service);
    // The Atom feed of the REST listings (tags, favourites, tag searches): the directory and
    // no-index namespaces declared, the three OpenSearch totals first, then `entries` (whole
    // "atom:entry" elements).
    static std::string atomFeed(const std::string& entries, std::uint64_t total,
                                std::uint64_t startIndex, std::uint64_t itemsPerPage);
    // An XML document (REST answers) with its declaration.
    static Reply xmlDocument(const std::string& root);
};

}  // namespace vt::testing
