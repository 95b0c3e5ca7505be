/*
 * Converts Atom replies into document, folder and stream records, and extracts paging figures and
 * session attributes. Whole listings go to an AtomListingReader, which is built with flags for
 * what to collect, reads the reply and only then hands over its results. A single entry arrives as
 * a DOM node whose child elements are classified and fed to an AtomEntryFields, and its finish
 * step settles whether a folder or a document results. Streams, session attributes and page
 * arithmetic build a tree and look elements up by qualified name. Nothing is kept between calls;
 * results leave through return values and the caller's references.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Poco/Exception.h>

#include "parsers/AtomEntryFields.h"
#include "parsers/AtomListingReader.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

std::uint64_t unsignedOf(const std::string& text) { return AtomEntryFields::numberOf(text); }

// Runs before the first member call on the entry, so a null pointer surfaces as a Poco exception
// instead of being dereferenced.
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

    // Links with length="10" type="a" and then length="20" leave length 20 and type "a", a mix of
    // both.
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

// The fallback covers a missing element and one with empty or blank text, where the extraction
// stops before touching the value. Text that is present but not numeric, such as "abc", stores 0
// instead, which divisorOf then turns into 1 for a page size.
double doubleOf(const Element* element, double fallback) {
    if (element == nullptr) {
        return fallback;
    }
    std::istringstream in(XmlReading::innerText(element));
    // Must come before the extraction: the stream starts with the global locale, which could
    // change the decimal point and digit grouping it accepts.
    in.imbue(std::locale::classic());
    double value = fallback;
    in >> value;
    return value;
}

// Items per page as a divisor: the service never sends 0, but a reply that does must not make
// the arithmetic undefined.
double divisorOf(double itemsPerPage) { return itemsPerPage > 0 ? itemsPerPage : 1; }

// Casting a double outside the 32-bit range is undefined, so the limits are tested before the
// cast: 3e9 gives 2147483647. Both limits are exact as doubles.
std::int32_t toPageNumber(double value) {
    // Tested first because each comparison with NaN is false, so it would pass both range checks
    // and reach the cast.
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

// stoull skips leading white space and stops at the first character that is no digit, so "42abc"
// gives 42. Empty text or text without leading digits raises invalid_argument, and a value over 64
// bits raises out_of_range.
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

}  // namespace

bool XmlParser::nodeToFolderDocument(const Poco::XML::Node* entry, Folder& folder,
                                     Document& document, std::uint64_t ownerId) {
    requireEntry(entry);
    // Returns before finish runs, so folder and document stay exactly as the caller passed them.
    // Child nodes of any type count here: an entry holding only text goes on to finish.
    if (entry->firstChild() == nullptr) {
        return false;
    }
    AtomEntryFields fields;
    XmlReading::forEachChildElement(entry, [&](const Element* child) {
        const AtomEntryFields::Child kind = AtomEntryFields::classify(
            child->nodeName(), child->hasAttributes(), child->namespaceURI());
        // Links and categories carry their data in attributes, so their inner text is not read.
        // For the other kinds the text is gathered only when readsText says it is used.
        if (kind == AtomEntryFields::Child::Link || kind == AtomEntryFields::Child::Category) {
            XmlReading::forEachAttribute(child, [&](const std::string& name,
                                                    const std::string& value) {
                fields.attribute(kind, name, value);
            });
        } else if (AtomEntryFields::readsText(kind)) {
            std::string text = XmlReading::innerText(child);
            fields.text(kind, child->localName(), text, document);
        }
    });
    // The choice waits until the walk is over, as the child that marks a folder may follow the
    // title and dates. Key values have gone straight into document by then, whichever way the
    // choice falls.
    return fields.finish(folder, document, ownerId);
}

Document XmlParser::nodeToDocument(const Poco::XML::Node* entry) {
    Document document = AtomEntryFields::freshDocument();
    Folder folder;
    // The returned flag and the scratch folder are dropped, so a folder entry raises no error
    // here.
    nodeToFolderDocument(entry, folder, document, 0);
    return document;
}

std::vector<Document> XmlParser::xmlToDocuments(const std::string& reply) {
    AtomListingReader reader(AtomListingReader::kEntries);
    reader.read(reply, true);
    return reader.takeDocuments();
}

std::vector<Document> XmlParser::xmlToDocuments(const std::string& reply,
                                                std::uint64_t& totalResults,
                                                std::uint64_t& startIndex,
                                                std::uint64_t& itemsPerPage) {
    AtomListingReader reader(AtomListingReader::kEntries | AtomListingReader::kTotals);
    // A failure here throws before the three totals are touched.
    reader.read(reply, true);
    std::vector<Document> documents = reader.takeDocuments();
    if (AtomListingReader::readsAsUtf8(reply)) {
        // The flag saying whether all three totals were found is dropped, so callers should
        // initialise the totals before the call.
        reader.storeTotals(totalResults, startIndex, itemsPerPage);
    } else {
        // The totals are read in the encoding the reply declares, which may fail where the
        // UTF-8 reading of the entries did not: that takes a reading of its own.
        fetchOpenSearchTotals(reply, totalResults, startIndex, itemsPerPage);
    }
    return documents;
}

std::pair<std::vector<Folder>, std::vector<Document>> XmlParser::xmlToFolderDocuments(
    const std::string& reply, std::uint64_t ownerId) {
    // The record the entry is not is dropped, so a folder entry's keys are lost.
    AtomListingReader reader(AtomListingReader::kEntries, ownerId);
    reader.read(reply, true);
    return reader.takeFolderDocuments();
}

DocumentStream XmlParser::nodeToDocumentStream(const Poco::XML::Node* entry) {
    requireEntry(entry);
    DocumentStream stream;
    LinkFields link;
    XmlReading::forEachChildElement(entry, [&](const Element* child) {
        // Names are compared with their prefix as written, so the same elements under another
        // prefix are passed over. A repeated child overwrites the earlier one.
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
    // Copied after the walk because several links may each supply a part. An entry without links
    // gets length 0 and empty strings here.
    stream.length = link.length;
    stream.mimeType = std::move(link.mimeType);
    stream.link = std::move(link.href);
    return stream;
}

std::vector<DocumentStream> XmlParser::xmlToStreams(const std::string& reply) {
    // The entries in the loop are raw pointers into this tree, so the document has to outlive it.
    // An exception from one entry abandons the whole list.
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
    // Stored only once the whole reply has parsed, as a tree-built reading would.
    AtomListingReader reader(AtomListingReader::kTotals);
    reader.read(reply, false);
    return reader.storeTotals(totalResults, startIndex, itemsPerPage);
}

void XmlParser::parseSessionResult(const std::string& reply, std::uint64_t& folderId,
                                   std::uint64_t& documentId, std::string& sessionId) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    const Element* session = XmlReading::firstElementByName(parsed.get(), "document-session");
    if (session == nullptr) {
        return;
    }
    // Outputs are written as the attributes are met, so an unreadable id can throw after another
    // output has already changed. An absent attribute leaves its output alone.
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

// A result of 0 may mean a missing element, text without a number or a true total of 0.
std::uint64_t XmlParser::getTotalSize(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    const Element* total = XmlReading::firstElementByName(parsed.get(), "os:totalResults");
    return total == nullptr ? 0 : unsignedOf(XmlReading::innerText(total));
}

std::int32_t XmlParser::getCurrentPage(const std::string& reply) {
    XmlReading::DocumentPtr parsed = XmlReading::parse(reply);
    double startIndex = 0;
    double itemsPerPage = 1;
    // Without a total the other two elements are ignored and the result is 0 / 1, page 0.
    if (XmlReading::firstElementByName(parsed.get(), "os:totalResults") != nullptr) {
        itemsPerPage =
            doubleOf(XmlReading::firstElementByName(parsed.get(), "os:itemsPerPage"), itemsPerPage);
        startIndex =
            doubleOf(XmlReading::firstElementByName(parsed.get(), "os:startIndex"), startIndex);
    }
    // Pages count from 0: a start index of 45 with 20 per page gives 2.25, hence page 2.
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
    // Rounded up so that a partly filled last page counts: 45 results at 20 per page give 2.25,
    // hence 3 pages, while 40 give exactly 2.
    const std::int32_t pages = toPageNumber(std::ceil(totalResults / divisorOf(itemsPerPage)));
    // An empty result still counts as one page, matching the answer for a reply without a total.
    return pages == 0 ? 1 : pages;
}

}  // namespace NIMB
