/*
 * Reads web shares and favorites out of XML replies. Each public reader parses the text, finds
 * elements by qualified name at any depth and converts them one at a time: presets first, then
 * attributes, then direct child elements. A favorite embeds a share, so its converter calls the
 * share converter for the nested element. When no element matches, the single-record readers throw
 * and the list readers return an empty vector.
 */
#include "parsers/XmlParser.h"

#include <ctime>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Element;

// Whole seconds, the same unit toSeconds returns, so a preset time and a parsed one can share a
// field.
std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// Visibility word to code; the same words the publish request writes. Other words (a
// capitalised one included) leave the code as it was.
void parseVisibility(const std::string& word, std::uint32_t& code) {
    if (word == "public") {
        code = 1;
    } else if (word == "friends") {
        code = 2;
    } else if (word == "private") {
        code = 3;
    } else if (word == "invited") {
        code = 4;
    }
}

// Common body of the list readers: one parse, then `read` on each match in document order. `read`
// has to return something that does not point into the tree, because the tree is released when
// this function returns.
template <typename Read>
std::vector<std::invoke_result_t<Read, const Element*>> readEach(const std::string& answer,
                                                             const std::string& elementName,
                                                             Read read) {
    const XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::vector<std::invoke_result_t<Read, const Element*>> records;
    for (const Element* element : XmlReading::elementsByName(document.get(), elementName)) {
        records.push_back(read(element));
    }
    return records;
}

}  // namespace

// An unknown word leaves `code` alone, so the caller's preset stands: 0 for a share, 1 for a
// favorite.
void parse_access(const std::string& word, std::uint32_t& code) {
    if (word == "read") {
        code = 1;
    } else if (word == "update") {
        code = 2;
    } else if (word == "create") {
        code = 3;
    }
}

// `ownerId` is not taken from the XML; it is stamped on each folder and document listed in the
// share. The share's own "userId" attribute is read separately and may differ.
WebShare XmlParser::nodeToWebshare(const Poco::XML::Element* element, std::uint64_t ownerId) {
    WebShare share;
    // These presets survive when an attribute is absent or its word is unknown, so a share with no
    // "visibility" ends up with 1, the code for "public".
    share.visibility = 1;
    share.access = 0;
    // One clock reading serves both fields, so a share without dates has equal times. A parsed
    // "created" does not carry over: if "updated" is missing, that field keeps the current time.
    share.created = now();
    share.updated = share.created;
    XmlReading::forEachAttribute(element, [&share](const std::string& name,
                                                   const std::string& value) {
        if (name == "id") {
            // Signs are not accepted here: "-1" gives 0, whereas the folder and document ids below
            // go through toUInt64, where "-1" gives the largest value.
            share.id = XmlReading::toUnsignedDecimal(value);
        } else if (name == "userId") {
            share.userId = XmlReading::toUnsignedDecimal(value);
        } else if (name == "name") {
            share.shareName = value;
        } else if (name == "description") {
            share.description = value;
        } else if (name == "visibility") {
            parseVisibility(value, share.visibility);
        } else if (name == "access") {
            parse_access(value, share.access);
        } else if (name == "password") {
            share.password = value;
        } else if (name == "type") {
            share.type = value;
        } else if (name == "created") {
            // The preset covers only a missing attribute; one that is present but unreadable makes
            // toSeconds throw, and the whole reply fails with it.
            share.created = XmlReading::toSeconds(value);
        } else if (name == "updated") {
            share.updated = XmlReading::toSeconds(value);
        } else if (name == "createdState") {
            share.createdState = value;
        }
    });

    XmlReading::forEachChildElement(element, [&](const Element* child) {
        const bool isFolder = XmlReading::hasName(child, "folder");
        if (!isFolder && !XmlReading::hasName(child, "document")) {
            return;
        }
        // A child without "id" counts as nameless too, whatever its "name" says.
        std::uint64_t id = 0;
        std::string name;
        if (child->hasAttribute("id")) {
            id = XmlReading::toUInt64(child->getAttribute("id"));
            name = child->getAttribute("name");
        }
        if (isFolder) {
            Folder folder(name);
            folder.id = id;
            folder.ownerId = ownerId;
            share.folders.push_back(std::move(folder));
        } else {
            Document document(name);
            document.id = id;
            // getAttribute returns an empty string for a missing attribute and toUInt64 reads that
            // as 0, so a document without "folder" gets folder id 0.
            document.folderId = XmlReading::toUInt64(child->getAttribute("folder"));
            document.ownerId = ownerId;
            share.documents.push_back(std::move(document));
        }
    });
    return share;
}

// Takes the first match in document order and ignores later ones. Callers face two exception
// families: Poco exceptions for text that does not parse, and std::runtime_error for well-formed
// text without a "webshare".
WebShare XmlParser::xmlToWebshare(const std::string& answer, std::uint64_t ownerId) {
    const XmlReading::DocumentPtr document = XmlReading::parse(answer);
    const Element* element = XmlReading::firstElementByName(document.get(), "webshare");
    if (element == nullptr) {
        throw std::runtime_error("[WebShareParser] Missing webshare");
    }
    return nodeToWebshare(element, ownerId);
}

std::vector<WebShare> XmlParser::xmlToWebshares(const std::string& answer,
                                                std::uint64_t ownerId) {
    // The search covers all depths, so shares nested inside other elements, such as a "favorite",
    // are listed too. They all receive the same `ownerId`.
    return readEach(answer, "webshare",
                    [ownerId](const Element* element) { return nodeToWebshare(element, ownerId); });
}

Favorite XmlParser::nodeToFavorite(const Poco::XML::Element* element) {
    Favorite favorite;
    // The preset equals the code for "read", so a favorite with a missing or unknown "access" word
    // counts as readable only.
    favorite.access = 1;
    favorite.created = now();
    // Until a "webshare" child says otherwise the embedded share is all zeros, its
    // visibility included (unlike a share read from an element).
    favorite.webShare.visibility = 0;
    favorite.webShare.access = 0;
    XmlReading::forEachAttribute(element, [&favorite](const std::string& name,
                                                      const std::string& value) {
        if (name == "id") {
            favorite.id = XmlReading::toUnsignedDecimal(value);
        } else if (name == "userId") {
            favorite.userId = XmlReading::toUnsignedDecimal(value);
        } else if (name == "sharingUserId") {
            favorite.sharingUserId = XmlReading::toUnsignedDecimal(value);
        } else if (name == "sharingUserName") {
            favorite.sharingUserName = value;
        } else if (name == "name") {
            favorite.favoriteName = value;
        } else if (name == "description") {
            favorite.description = value;
        } else if (name == "password") {
            favorite.password = value;
        } else if (name == "access") {
            parse_access(value, favorite.access);
        } else if (name == "created") {
            favorite.created = XmlReading::toSeconds(value);
        }
        // "webShareId" is not kept: the nested web share carries its own id.
    });
    // Has to follow the attribute pass: the sharing user's id read there is handed on as the owner
    // of the nested folders and documents.
    XmlReading::forEachChildElement(element, [&favorite](const Element* child) {
        if (XmlReading::hasName(child, "webshare")) {
            // Replaces the embedded share as a whole, so the zeros set above give way to
            // nodeToWebshare's own presets, such as visibility 1. If there are several "webshare"
            // children, the last one stays.
            favorite.webShare = nodeToWebshare(child, favorite.sharingUserId);
        }
    });
    return favorite;
}

std::vector<Favorite> XmlParser::xmlToFavorites(const std::string& answer) {
    return readEach(answer, "favorite",
                    [](const Element* element) { return nodeToFavorite(element); });
}

Favorite XmlParser::xmlToFavorite(const std::string& answer) {
    const XmlReading::DocumentPtr document = XmlReading::parse(answer);
    const Element* element = XmlReading::firstElementByName(document.get(), "favorite");
    if (element == nullptr) {
        throw std::runtime_error("[WebShareParser] Missing favorite");
    }
    return nodeToFavorite(element);
}

}  // namespace NIMB
