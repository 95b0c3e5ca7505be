#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/LexicalHandler.h>

namespace NIMB {

// The reading rules every reply and event reader shares. Readers use these instead of calling
// the DOM directly, so that every reply is read the same way and none can be made to recurse
// without bound.
//
// Stateless; safe for concurrent use.
class XmlReading {
public:
    using DocumentPtr = Poco::AutoPtr<Poco::XML::Document>;

    // Deepest element nesting a reply may have. Deeper input is rejected while parsing, so a
    // parsed document can be walked (and freed) recursively without exhausting the stack.
    static constexpr std::size_t kMaxDepth = 256;

    // --- Parsing -------------------------------------------------------------------------
    // Parses the whole text with namespace processing on and qualified names kept. Throws
    // Poco::XML::SAXParseException (a Poco::XML::XMLException) for text that is not
    // well-formed, for empty text and for nesting deeper than kMaxDepth.
    static DocumentPtr parse(const std::string& text);
    // Same, but reads the text as UTF-8 whatever the XML declaration names.
    static DocumentPtr parseUtf8(const std::string& text);
    // The same parse (same settings, same depth cap, same exceptions) reported to `handler`
    // as events instead of built into a tree: for readers that want a few values of a large
    // reply. Element events deeper than kMaxDepth never reach the handler.
    static void parseEvents(const std::string& text, Poco::XML::ContentHandler& handler);
    // Same, with comments and CDATA bounds reported to `lexical` too (they reach it
    // unfiltered, as they reach the tree builder) and, with `utf8`, the text read as parseUtf8
    // reads it: a reader that stands in for a tree gets the events the tree is built from.
    static void parseEvents(const std::string& text, Poco::XML::ContentHandler& handler,
                            Poco::XML::LexicalHandler* lexical, bool utf8);
    // False only when parsing `text` cannot yield an element of that qualified name, so a
    // reader that has nothing to read without one may skip the parse. Names cannot come from
    // character references, so the name must be in the bytes unless a document type
    // declaration (entities) or a NUL byte (an encoding wider than one byte) says otherwise.
    static bool mayHoldElement(const std::string& text, const std::string& qualifiedName);

    // --- Names ---------------------------------------------------------------------------
    // Elements are matched by the qualified name exactly as written ("dc:id", "atom:entry"),
    // not by namespace URI: a reply that binds another prefix is not recognised.
    static bool isElement(const Poco::XML::Node* node);
    static bool hasName(const Poco::XML::Node* node, const std::string& qualifiedName);
    // For the few places that match by namespace, whatever the prefix.
    static bool hasNamespaceName(const Poco::XML::Node* node, const std::string& namespaceUri,
                                 const std::string& localName);

    // --- Finding elements ----------------------------------------------------------------
    // Every element below `root` with that qualified name, in document order. Throws
    // Poco::NullPointerException for a null root.
    static std::vector<Poco::XML::Element*> elementsByName(const Poco::XML::Node* root,
                                                           const std::string& qualifiedName);
    // The first of those, or null.
    static Poco::XML::Element* firstElementByName(const Poco::XML::Node* root,
                                                  const std::string& qualifiedName);
    // Child elements only: white-space text nodes, comments and processing instructions
    // between them are skipped, so indented and compact replies read alike.
    static Poco::XML::Element* firstChildElement(const Poco::XML::Node* node);
    static std::vector<Poco::XML::Element*> childElements(const Poco::XML::Node* node);
    // visit(Poco::XML::Element*) for each child element in order.
    template <typename Visit>
    static void forEachChildElement(const Poco::XML::Node* node, Visit&& visit);
    // visit(const std::string& name, const std::string& value) for each attribute, first to
    // last. Names compare exactly (case matters); callers ignore names they do not know.
    template <typename Visit>
    static void forEachAttribute(const Poco::XML::Node* node, Visit&& visit);

    // --- Values --------------------------------------------------------------------------
    // Concatenated text of all descendant text and CDATA nodes, untrimmed.
    static std::string innerText(const Poco::XML::Node* node);
    // Ids and counts: strtoll base 10 (leading blanks, sign, digits up to the first other
    // character; no digit gives 0; saturates), stored unsigned, so "-1" is the largest value.
    static std::uint64_t toUInt64(const std::string& text);
    // 32-bit codes: strtol base 10, truncated to 32 bits.
    static std::int32_t toInt32(const std::string& text);
    // Unsigned decimal without a sign: leading white space skipped, digits up to the first
    // other character; no digit (a sign included) gives 0; saturates at the largest value.
    static std::uint64_t toUnsignedDecimal(const std::string& text);
    // Seconds since 1970-01-01 00:00:00 UTC of any date format Poco::DateTimeParser knows,
    // with the text's zone offset applied. Throws Poco::SyntaxException for unreadable text.
    static std::uint64_t toSeconds(const std::string& text);
    // True only for exactly "true".
    static bool toFlag(const std::string& text);

    // --- Recursive walks -----------------------------------------------------------------
    // Throws Poco::XML::XMLException when `depth` exceeds kMaxDepth.
    static void checkDepth(std::size_t depth);
    // Counts one level of a recursive walk for as long as it lives:
    //     void walk(Node* n, std::size_t& depth) { XmlReading::DepthGuard guard(depth); ... }
    class DepthGuard {
    public:
        explicit DepthGuard(std::size_t& depth);
        ~DepthGuard();
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        std::size_t& depth_;
    };
};

template <typename Visit>
void XmlReading::forEachChildElement(const Poco::XML::Node* node, Visit&& visit) {
    if (node == nullptr) {
        return;
    }
    for (Poco::XML::Node* child = node->firstChild(); child != nullptr;
         child = child->nextSibling()) {
        if (isElement(child)) {
            visit(static_cast<Poco::XML::Element*>(child));
        }
    }
}

template <typename Visit>
void XmlReading::forEachAttribute(const Poco::XML::Node* node, Visit&& visit) {
    if (node == nullptr) {
        return;
    }
    // attributes() hands out a new reference-counted map (null for non-elements).
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes(node->attributes());
    if (attributes.isNull()) {
        return;
    }
    const unsigned long count = attributes->length();
    for (unsigned long i = 0; i < count; ++i) {
        const Poco::XML::Node* attribute = attributes->item(i);
        visit(attribute->nodeName(), attribute->nodeValue());
    }
}

}  // namespace NIMB
