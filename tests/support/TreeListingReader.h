/*
 * Parses a listing reply into a DOM tree and turns its entries into folder and document records,
 * or its feed into three page totals. Both entry readers give each entry a new folder and document
 * and pass them to one shared routine, which fills one of the two and tells by its result which.
 * Numbers all go through one stream extraction, whose treatment of empty and malformed text
 * decides what the records and totals hold. No state is kept between calls.
 */
#pragma once

// Header only: the fuzz targets include it without the rest of the test support.

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlReading.h"
#include "records/Document.h"
#include "records/Folder.h"

namespace vt {
namespace testing {

// The listing readers as they read a whole parsed tree: every "atom:entry" of the tree walked
// child by child, and the totals as the children of the first "atom:feed". The library reads
// listings in one pass over the parse events; this is the reference it is checked against, so
// it is written without the library's entry and number code (numbers with the stream
// extraction they stand for).
class TreeListingReader {
public:
    // Yields one document per entry, whatever the entry describes. The result of readEntry is
    // ignored, so a folder entry still adds its document, with objectType 1 and only the key
    // values collected on the way. The owner id passed is 0.
    static std::vector<NIMB::Document> documents(const std::string& reply) {
        NIMB::XmlReading::DocumentPtr parsed = NIMB::XmlReading::parseUtf8(reply);
        std::vector<NIMB::Document> documents;
        for (const Poco::XML::Element* entry :
             NIMB::XmlReading::elementsByName(parsed.get(), "atom:entry")) {
            NIMB::Folder folder;
            NIMB::Document document = freshDocument();
            readEntry(entry, folder, document, 0);
            documents.push_back(std::move(document));
        }
        return documents;
    }

    // Splits the entries by readEntry's result, keeping the reply's order within each list. An
    // entry without children counts as a document.
    static std::pair<std::vector<NIMB::Folder>, std::vector<NIMB::Document>> folderDocuments(
        const std::string& reply, std::uint64_t ownerId) {
        NIMB::XmlReading::DocumentPtr parsed = NIMB::XmlReading::parseUtf8(reply);
        std::pair<std::vector<NIMB::Folder>, std::vector<NIMB::Document>> result;
        for (const Poco::XML::Element* entry :
             NIMB::XmlReading::elementsByName(parsed.get(), "atom:entry")) {
            NIMB::Folder folder;
            NIMB::Document document = freshDocument();
            if (readEntry(entry, folder, document, ownerId)) {
                result.first.push_back(std::move(folder));
            } else {
                result.second.push_back(std::move(document));
            }
        }
        return result;
    }

    // Stores what it finds straight into the caller's variables; true once all three were read.
    static bool totals(const std::string& reply, std::uint64_t& totalResults,
                       std::uint64_t& startIndex, std::uint64_t& itemsPerPage) {
        NIMB::XmlReading::DocumentPtr parsed = NIMB::XmlReading::parse(reply);
        const Poco::XML::Element* feed =
            NIMB::XmlReading::firstElementByName(parsed.get(), "atom:feed");
        // Without a feed the caller's three variables keep their values.
        if (feed == nullptr) {
            return false;
        }
        std::uint64_t* const targets[] = {&totalResults, &startIndex, &itemsPerPage};
        int found = 0;
        // The walk ends at the third match, so later siblings are not read.
        for (const Poco::XML::Node* child = feed->firstChild(); child != nullptr && found < 3;
             child = child->nextSibling()) {
            // Matches by namespace and local name, so the prefix used in the reply does not matter
            // here, unlike in readEntry.
            if (!NIMB::XmlReading::isElement(child) ||
                child->namespaceURI() != NIMB::XmlNamespaces::OS) {
                continue;
            }
            const std::string& name = child->localName();
            const int slot = name == "totalResults" ? 0
                             : name == "startIndex" ? 1
                             : name == "itemsPerPage" ? 2
                                                      : -1;
            if (slot < 0) {
                continue;
            }
            ++found;
            extract(NIMB::XmlReading::innerText(child), *targets[slot]);
        }
        return found == 3;
    }

private:
    // The 1 survives only where readEntry leaves the document unfilled, for a childless entry or a
    // folder; a filled document gets 0 or 2.
    static NIMB::Document freshDocument() {
        NIMB::Document document;
        document.objectType = 1;
        return document;
    }

    // Reads leading digits, so "12abc" gives 12. Text without a number stores 0 and an overflow
    // stores the largest value, but empty or blank text leaves `value` untouched, which lets a
    // total keep what the caller had put there.
    static void extract(const std::string& text, std::uint64_t& value) {
        std::istringstream in(text);
        // Keeps the global locale, with its digit grouping, out of the result.
        in.imbue(std::locale::classic());
        in >> value;
    }

    // Starts from 0, so empty text gives 0 here instead of an earlier value.
    static std::uint64_t number(const std::string& text) {
        std::uint64_t value = 0;
        extract(text, value);
        return value;
    }

    // Returns true when it filled `folder`, false when the entry belongs to `document`. Fields are
    // gathered in locals first, because the element that decides between the two may stand
    // anywhere in the entry.
    static bool readEntry(const Poco::XML::Node* entry, NIMB::Folder& folder,
                          NIMB::Document& document, std::uint64_t ownerId) {
        using NIMB::XmlReading;
        // The document stays as freshDocument made it, without even the owner id.
        if (entry->firstChild() == nullptr) {
            return false;
        }
        std::string name;
        std::uint64_t length = 0;
        std::string mimeType;
        std::string href;
        std::uint64_t childFolder = 0;
        std::uint64_t parentFolder = 0;
        std::uint64_t documentId = 0;
        std::uint64_t created = 0;
        std::uint64_t updated = 0;
        std::string md5;
        std::string atomId;
        bool categorised = false;
        for (const Poco::XML::Node* child = entry->firstChild(); child != nullptr;
             child = child->nextSibling()) {
            if (!XmlReading::isElement(child)) {
                continue;
            }
            // The qualified name, prefix included. An element in the DC namespace under another
            // prefix misses the named branches and ends up as a key value below.
            const std::string& tag = child->nodeName();
            const bool hasAttributes = child->hasAttributes();
            if (tag == "atom:title") {
                name = XmlReading::innerText(child);
            } else if (tag == "atom:link" && hasAttributes) {
                // With several links, each attribute keeps the last value seen, so the length may
                // come from one link and the href from another.
                XmlReading::forEachAttribute(child, [&](const std::string& attribute,
                                                        const std::string& value) {
                    if (attribute == "length") {
                        length = number(value);
                    } else if (attribute == "type") {
                        mimeType = value;
                    } else if (attribute == "href") {
                        href = value;
                    }
                });
            } else if (tag == "dc:childFolder") {
                childFolder = number(XmlReading::innerText(child));
            } else if (tag == "dc:folder") {
                parentFolder = number(XmlReading::innerText(child));
            } else if (tag == "dc:document") {
                documentId = number(XmlReading::innerText(child));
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
                        // Appends to the name read so far: title "Plan" and then term "A" give
                        // "PlanA". A title that follows the category replaces the whole name,
                        // though the entry stays categorised.
                        name += value;
                        categorised = true;
                    }
                });
            } else if (child->namespaceURI() == NIMB::XmlNamespaces::DC) {
                // Reached only by elements the branches above did not take, so dc:folder or dc:md5
                // never becomes a key value. The pair goes to the document even if the entry
                // proves to be a folder.
                document.addKeyValue(child->localName(), XmlReading::innerText(child), true);
            } else if (child->namespaceURI() == NIMB::XmlNamespaces::NI) {
                document.addKeyValue(child->localName(), XmlReading::innerText(child), false);
            }
        }
        // A missing, zero or non-numeric child folder id makes the entry a document. For a folder,
        // the link, checksum and category flag are dropped.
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
        document.length = length;
        document.mimeType = std::move(mimeType);
        document.link = std::move(href);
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
};

}  // namespace testing
}  // namespace vt
