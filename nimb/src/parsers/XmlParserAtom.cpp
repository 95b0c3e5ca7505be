#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The unsigned extraction `std::istream >> std::uint64_t` performs, without building a
// stream per number (a listing reads several per entry): blanks skipped, optional sign, digits
// up to the first other character. A minus sign wraps the value, more than 64 bits gives the
// largest value, no digit gives 0. Text that is empty or only blanks leaves `value` as it was,
// exactly as the stream's sentry would; the totals rely on that.
void readUnsigned(const std::string& text, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t result = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (result > (kMax - digit) / 10) {
            overflow = true;
        } else {
            result = result * 10 + digit;
        }
    }
    if (overflow) {
        value = kMax;
    } else {
        value = negative ? (~result + 1) : result;
    }
}

std::uint64_t unsignedOf(const std::string& text) {
    std::uint64_t value = 0;
    readUnsigned(text, value);
    return value;
}

// A fresh document as the entry readers start one: `objectType` 1 until an entry says what
// it is.
Document freshDocument() {
    Document document;
    document.objectType = 1;
    return document;
}

void requireEntry(const Node* entry) {
    if (entry == nullptr) {
        throw Poco::NullPointerException("no Atom entry to read");
    }
}

// Link attributes of every "atom:link" of an entry, whatever its "rel": a later link's
// attribute overwrites an earlier one's, one it lacks keeps the earlier value.
struct LinkFields {
    std::uint64_t length = 0;
    std::string mimeType;
    std::string href;

    void read(const Node* link) {
        XmlReading::forEachAttribute(link, [this](const std::string& name,
                                                  const std::string& value) {
            if (name == "length") {
                length = unsignedOf(value);
            } else if (name == "type") {
                mimeType = value;
            } else if (name == "href") {
                href = value;
            }
        });
    }
};

double doubleOf(const Element* element, double fallback) {
    if (element == nullptr) {
        return fallback;
    }
    std::istringstream in(XmlReading::innerText(element));
    in.imbue(std::locale::classic());
    double value = fallback;
    in >> value;
    return value;
}

// Items per page as a divisor: the service never sends 0, but a reply that does must not make
// the arithmetic undefined.
double divisorOf(double itemsPerPage) { return itemsPerPage > 0 ? itemsPerPage : 1; }

std::int32_t toPageNumber(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::uint64_t sessionIdNumber(const std::string& attribute, const std::string& text) {
    // std::stoull is the conversion the service's ids have always been read with; its own
    // exceptions are no reader failure a reply handler knows, so they become one.
    try {
        return std::stoull(text, nullptr, 10);
    } catch (const std::invalid_argument&) {
        throw Poco::SyntaxException("document-session " + attribute + " is not a number (stoull)",
                                    text);
    } catch (const std::out_of_range&) {
        throw Poco::SyntaxException(
            "document-session " + attribute + " exceeds 64 bits (stoull)", text);
    }
}

enum class Total { Results = 0, StartIndex = 1, ItemsPerPage = 2 };

// Collects, in order, the OpenSearch totals among the direct children of the first
// "atom:feed" (matched by namespace URI, any prefix), with each one's inner text, up to the
// third. A child's inner text is all text below it, nested elements included.
class OpenSearchTotalsHandler : public Poco::XML::DefaultHandler {
public:
    bool feedFound() const { return feedDepth_ != 0; }
    bool complete() const { return matches_.size() == 3; }
    const std::vector<std::pair<Total, std::string>>& matches() const { return matches_; }

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes&) override {
        ++depth_;
        if (feedClosed_ || complete() || reading_) {
            return;
        }
        if (feedDepth_ == 0) {
            if (qname == "atom:feed") {
                feedDepth_ = depth_;
            }
            return;
        }
        if (depth_ != feedDepth_ + 1 || uri != XmlNamespaces::OS) {
            return;
        }
        if (localName == "totalResults") {
            current_ = Total::Results;
        } else if (localName == "startIndex") {
            current_ = Total::StartIndex;
        } else if (localName == "itemsPerPage") {
            current_ = Total::ItemsPerPage;
        } else {
            return;
        }
        reading_ = true;
        text_.clear();
    }

    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                    const Poco::XML::XMLString&) override {
        if (reading_ && depth_ == feedDepth_ + 1) {
            matches_.emplace_back(current_, std::move(text_));
            reading_ = false;
        } else if (feedDepth_ != 0 && depth_ == feedDepth_) {
            feedClosed_ = true;
        }
        --depth_;
    }

    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        if (reading_) {
            text_.append(ch + start, static_cast<std::size_t>(length));
        }
    }

private:
    std::size_t depth_ = 0;
    std::size_t feedDepth_ = 0;  // 0 until the first feed opens
    bool feedClosed_ = false;
    bool reading_ = false;  // inside a total, at any depth below it
    Total current_ = Total::Results;
    std::string text_;
    std::vector<std::pair<Total, std::string>> matches_;
};

}  // namespace

bool XmlParser::nodeToFolderDocument(const Poco::XML::Node* entry, Folder& folder,
                                     Document& document, std::uint64_t ownerId) {
    requireEntry(entry);
    if (entry->firstChild() == nullptr) {
        return false;
    }
    std::string name;
    LinkFields link;
    std::uint64_t childFolder = 0;
    std::uint64_t parentFolder = 0;
    std::uint64_t documentId = 0;
    std::uint64_t created = 0;
    std::uint64_t updated = 0;
    std::string md5;
    std::string atomId;
    bool categorised = false;

    for (const Node* child = entry->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!XmlReading::isElement(child)) {
            continue;
        }
        const std::string& tag = child->nodeName();
        const bool hasAttributes = child->hasAttributes();
        if (tag == "atom:title") {
            // Drops any category term appended before it.
            name = XmlReading::innerText(child);
        } else if (tag == "atom:link" && hasAttributes) {
            link.read(child);
        } else if (tag == "dc:childFolder") {
            childFolder = unsignedOf(XmlReading::innerText(child));
        } else if (tag == "dc:folder") {
            parentFolder = unsignedOf(XmlReading::innerText(child));
        } else if (tag == "dc:document") {
            documentId = unsignedOf(XmlReading::innerText(child));
        } else if (tag == "atom:published") {
            created = XmlReading::toSeconds(XmlReading::innerText(child));
        } else if (tag == "atom:updated") {
            updated = XmlReading::toSeconds(XmlReading::innerText(child));
        } else if (tag == "dc:md5") {
            md5 = XmlReading::innerText(child);
        } else if (tag == "atom:id") {
            atomId = XmlReading::innerText(child);
        } else if (tag == "atom:category" && hasAttributes) {
            XmlReading::forEachAttribute(child, [&](const std::string& attribute,
                                                    const std::string& value) {
                if (attribute == "term") {
                    name += value;
                    categorised = true;
                }
            });
        } else {
            // Metadata keys, matched by namespace whatever the prefix. They go to the document
            // even when the entry turns out to be a folder.
            const std::string& uri = child->namespaceURI();
            if (uri == XmlNamespaces::DC) {
                document.addKeyValue(child->localName(), XmlReading::innerText(child), true);
            } else if (uri == XmlNamespaces::NI) {
                document.addKeyValue(child->localName(), XmlReading::innerText(child), false);
            }
        }
    }

    if (childFolder != 0) {
        folder.name = std::move(name);
        folder.id = childFolder;
        folder.parentId = parentFolder;
        folder.created = created;
        folder.updated = updated;
        folder.ownerId = ownerId;
        return true;
    }
    document.name = std::move(name);
    document.length = link.length;
    document.mimeType = std::move(link.mimeType);
    document.link = std::move(link.href);
    document.folderId = parentFolder;
    document.id = documentId;
    document.created = created;
    document.updated = updated;
    document.md5 = std::move(md5);
    document.atomId = std::move(atomId);
    document.objectType = categorised ? 2 : 0;
    document.ownerId = ownerId;
    return false;
}

Document XmlParser::nodeToDocument(const Poco::XML::Node* entry) {
    Document document = freshDocument();
    Folder folder;
    nodeToFolderDocument(entry, folder, document, 0);
    return document;
}

std::vector<Document> XmlParser::xmlToDocuments(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parseUtf8(reply);
    const std::vector<Element*> entries = XmlReading::elementsByName(parsed.get(), "atom:entry");
    std::vector<Document> documents;
    documents.reserve(entries.size());
    for (const Element* entry : entries) {
        documents.push_back(nodeToDocument(entry));
    }
    return documents;
}

std::pair<std::vector<Folder>, std::vector<Document>> XmlParser::xmlToFolderDocuments(
    const std::string& reply, std::uint64_t ownerId) {
    XmlReading::DocumentPtr parsed = XmlReading::parseUtf8(reply);
    std::pair<std::vector<Folder>, std::vector<Document>> result;
    for (const Element* entry : XmlReading::elementsByName(parsed.get(), "atom:entry")) {
        Folder folder;
        Document document = freshDocument();
        // The record the entry is not is dropped, so a folder entry's keys are lost.
        if (nodeToFolderDocument(entry, folder, document, ownerId)) {
            result.first.push_back(std::move(folder));
        } else {
            result.second.push_back(std::move(document));
        }
    }
    return result;
}

DocumentStream XmlParser::nodeToDocumentStream(const Poco::XML::Node* entry) {
    requireEntry(entry);
    DocumentStream stream;
    LinkFields link;
    XmlReading::forEachChildElement(entry, [&](const Element* child) {
        const std::string& tag = child->nodeName();
        if (tag == "atom:title") {
            stream.name = XmlReading::innerText(child);
        } else if (tag == "atom:link" && child->hasAttributes()) {
            link.read(child);
        } else if (tag == "atom:published") {
            stream.created = XmlReading::toSeconds(XmlReading::innerText(child));
        } else if (tag == "atom:updated") {
            stream.updated = XmlReading::toSeconds(XmlReading::innerText(child));
        } else if (tag == "atom:id") {
            stream.atomId = XmlReading::innerText(child);
        } else if (tag == "dc:stream") {
            stream.streamId = XmlReading::toUInt64(XmlReading::innerText(child));
        }
    });
    stream.length = link.length;
    stream.mimeType = std::move(link.mimeType);
    stream.link = std::move(link.href);
    return stream;
}

std::vector<DocumentStream> XmlParser::xmlToStreams(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    std::vector<DocumentStream> streams;
    for (const Element* entry : XmlReading::elementsByName(parsed.get(), "atom:entry")) {
        streams.push_back(nodeToDocumentStream(entry));
    }
    return streams;
}

bool XmlParser::fetchOpenSearchTotals(const std::string& reply, std::uint64_t& totalResults,
                                      std::uint64_t& startIndex, std::uint64_t& itemsPerPage) {
    // Read from parse events: the three numbers do not need the tree of a whole listing.
    OpenSearchTotalsHandler handler;
    XmlReading::parseEvents(reply, handler);
    if (!handler.feedFound()) {
        return false;
    }
    std::uint64_t* const targets[] = {&totalResults, &startIndex, &itemsPerPage};
    // Stored only once the whole reply has parsed, as a tree-built reading would.
    for (const auto& [total, text] : handler.matches()) {
        // Straight into the caller's variable: an empty element keeps the caller's value.
        readUnsigned(text, *targets[static_cast<int>(total)]);
    }
    return handler.complete();
}

void XmlParser::parseSessionResult(const std::string& reply, std::uint64_t& folderId,
                                   std::uint64_t& documentId, std::string& sessionId) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    const Element* session = XmlReading::firstElementByName(parsed.get(), "document-session");
    if (session == nullptr) {
        return;
    }
    XmlReading::forEachAttribute(session, [&](const std::string& name, const std::string& value) {
        if (name == "sessionId") {
            sessionId = value;
        } else if (name == "documentId") {
            documentId = sessionIdNumber(name, value);
        } else if (name == "folderId") {
            folderId = sessionIdNumber(name, value);
        }
    });
}

std::uint64_t XmlParser::getTotalSize(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    const Element* total = XmlReading::firstElementByName(parsed.get(), "os:totalResults");
    return total == nullptr ? 0 : unsignedOf(XmlReading::innerText(total));
}

std::int32_t XmlParser::getCurrentPage(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    double startIndex = 0;
    double itemsPerPage = 1;
    if (XmlReading::firstElementByName(parsed.get(), "os:totalResults") != nullptr) {
        itemsPerPage =
            doubleOf(XmlReading::firstElementByName(parsed.get(), "os:itemsPerPage"), itemsPerPage);
        startIndex =
            doubleOf(XmlReading::firstElementByName(parsed.get(), "os:startIndex"), startIndex);
    }
    return toPageNumber(std::floor(startIndex / divisorOf(itemsPerPage)));
}

std::int32_t XmlParser::getTotalPages(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    const Element* total = XmlReading::firstElementByName(parsed.get(), "os:totalResults");
    if (total == nullptr) {
        return 1;
    }
    const double totalResults = doubleOf(total, 0);
    const double itemsPerPage =
        doubleOf(XmlReading::firstElementByName(parsed.get(), "os:itemsPerPage"), 1);
    const std::int32_t pages = toPageNumber(std::ceil(totalResults / divisorOf(itemsPerPage)));
    return pages == 0 ? 1 : pages;
}

}  // namespace NIMB
