/*
 * Turns an Atom reply into Tag values. The text is parsed into a tree, each "atom:entry" at any
 * depth becomes one tag, and the tag's fields come from the entry's direct children, matched by
 * qualified name. Malformed XML or an unreadable date ends the call with an exception, so the
 * caller gets the full list or nothing.
 */
#include <Poco/Exception.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

std::vector<Tag> XmlParser::xmlToTags(const std::string& reply) {
    XmlReading::DocumentPtr document = XmlReading::parse(reply);
    std::vector<Tag> tags;
    for (const Poco::XML::Element* entry : XmlReading::elementsByName(document.get(), "atom:entry")) {
        tags.push_back(nodeToTag(entry));
    }
    return tags;
}

Tag XmlParser::nodeToTag(const Poco::XML::Node* entry) {
    // forEachChildElement quietly does nothing for null, so without this check a null entry would
    // come back as an empty tag.
    if (entry == nullptr) {
        throw Poco::NullPointerException("no tag entry to read");
    }
    // Built nameless and named afterwards, so the lower-case name stays empty.
    Tag tag;
    XmlReading::forEachChildElement(entry, [&tag](const Poco::XML::Element* child) {
        const std::string& name = child->nodeName();
        // The fixed names come first: "dc:md5" is in the directory namespace but is no key.
        if (name == "atom:title") {
            tag.name = XmlReading::innerText(child);
        } else if (name == "atom:published") {
            tag.created = XmlReading::toSeconds(XmlReading::innerText(child));
        } else if (name == "atom:updated") {
            tag.updated = XmlReading::toSeconds(XmlReading::innerText(child));
        } else if (name == "dc:md5") {
            tag.md5 = XmlReading::innerText(child);
        } else if (name == "atom:id") {
            tag.atomId = XmlReading::innerText(child);
        } else if (child->namespaceURI() == XmlNamespaces::DC) {
            tag.addKeyValue(child->localName(), XmlReading::innerText(child), true);
        }
    });
    return tag;
}

}  // namespace NIMB
