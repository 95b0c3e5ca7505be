/*
 * Turns XML text into a DOM tree or a stream of SAX events, and supplies the searches and value
 * conversions readers apply to the result. Both routes put a depth filter between parser and
 * consumer and look at its overflow flag once parsing has ended, so input that is too deep is
 * dropped piece by piece and then rejected as a whole. Searches step through the tree iteratively.
 * The elements they return are plain pointers into that tree, so the caller must keep the
 * DocumentPtr alive while using them.
 */
#include "parsers/XmlReading.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLFilterImpl.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/XML/XMLException.h>

namespace NIMB {

namespace {

using Poco::XML::Node;

// Sits between the SAX parser and the DOM builder and keeps elements nested deeper than the
// cap (and everything inside them) out of the tree. It does not throw from inside the parser's
// callbacks, which run under a C library; the caller checks overflowed() afterwards.
class DepthLimitFilter : public Poco::XML::XMLFilterImpl {
public:
    DepthLimitFilter(Poco::XML::XMLReader* parent, std::size_t maxDepth)
        : Poco::XML::XMLFilterImpl(parent), maxDepth_(maxDepth) {}

    bool overflowed() const { return overflowed_; }

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname,
                      const Poco::XML::Attributes& attributes) override {
        // Counts first, so the root is level 1 and, with a cap of 256, level 257 is the first to
        // be dropped. Counting goes on inside dropped elements, which is how endElement knows
        // which closing tags belong to them.
        if (++depth_ > maxDepth_) {
            overflowed_ = true;
            return;
        }
        XMLFilterImpl::startElement(uri, localName, qname, attributes);
    }

    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override {
        // Compares before it decrements, mirroring startElement: an element opened as level 257
        // closes while the count is still 257, is swallowed, and leaves 256. Decrementing first
        // would forward an end event whose start the consumer never saw.
        if (depth_-- > maxDepth_) {
            return;
        }
        XMLFilterImpl::endElement(uri, localName, qname);
    }

    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        // Text inside a dropped element must go as well, or it would be attached to the nearest
        // ancestor that was kept. Text directly inside a level 256 element still passes.
        if (depth_ <= maxDepth_) {
            XMLFilterImpl::characters(ch, start, length);
        }
    }

    void ignorableWhitespace(const Poco::XML::XMLChar ch[], int start, int length) override {
        if (depth_ <= maxDepth_) {
            XMLFilterImpl::ignorableWhitespace(ch, start, length);
        }
    }

    void processingInstruction(const Poco::XML::XMLString& target,
                               const Poco::XML::XMLString& data) override {
        if (depth_ <= maxDepth_) {
            XMLFilterImpl::processingInstruction(target, data);
        }
    }

    void skippedEntity(const Poco::XML::XMLString& name) override {
        if (depth_ <= maxDepth_) {
            XMLFilterImpl::skippedEntity(name);
        }
    }

private:
    const std::size_t maxDepth_;
    std::size_t depth_ = 0;
    // Never cleared, so each parse needs a filter of its own.
    bool overflowed_ = false;
};

XmlReading::DocumentPtr parseWith(const std::string& text, const char* encoding) {
    Poco::XML::SAXParser parser;
    // Both features are needed: the first supplies the namespace URI and local name, the second
    // keeps the prefixed name, such as "dc:md5", that hasName compares.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    if (encoding != nullptr) {
        parser.setEncoding(encoding);
    }
    DepthLimitFilter filter(&parser, XmlReading::kMaxDepth);
    Poco::XML::DOMBuilder builder(filter);
    // The smart pointer owns the tree at once, so the throws below release it.
    XmlReading::DocumentPtr document(builder.parseMemoryNP(text.data(), text.size()));
    // Without this check a tree with its deepest parts cut off would be returned as if it were
    // complete.
    if (filter.overflowed()) {
        throw Poco::XML::SAXParseException("element nesting deeper than " +
                                               std::to_string(XmlReading::kMaxDepth) + " levels",
                                           std::string(), std::string(), 0, 0);
    }
    if (document.isNull()) {
        throw Poco::NullPointerException("parser returned no document");
    }
    return document;
}

// Next node after `node` in document order, staying below `root`; no recursion, so any depth
// of tree is safe.
Node* nextBelow(const Node* node, const Node* root) {
    if (Node* child = node->firstChild()) {
        return child;
    }
    // No child, so climb until some ancestor has a next sibling. With root r in
    // <r><a><b/></a><c/></r>, b climbs to a and yields c; c climbs to r and the walk ends.
    // Stopping at `root` keeps the walk out of root's own siblings.
    while (node != nullptr && node != root) {
        if (Node* sibling = node->nextSibling()) {
            return sibling;
        }
        node = node->parentNode();
    }
    return nullptr;
}

}  // namespace

XmlReading::DocumentPtr XmlReading::parse(const std::string& text) {
    return parseWith(text, nullptr);
}

XmlReading::DocumentPtr XmlReading::parseUtf8(const std::string& text) {
    return parseWith(text, "UTF-8");
}

void XmlReading::parseEvents(const std::string& text, Poco::XML::ContentHandler& handler) {
    parseEvents(text, handler, nullptr, false);
}

// The handler receives events as parsing goes along, before malformed or too deeply nested text is
// reported. A reader must therefore discard whatever it has gathered if this throws.
void XmlReading::parseEvents(const std::string& text, Poco::XML::ContentHandler& handler,
                             Poco::XML::LexicalHandler* lexical, bool utf8) {
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    if (utf8) {
        parser.setEncoding("UTF-8");
    }
    DepthLimitFilter filter(&parser, kMaxDepth);
    filter.setContentHandler(&handler);
    if (lexical != nullptr) {
        // The filter hands the property to the parser, as it does for the tree builder.
        filter.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                           static_cast<void*>(lexical));
    }
    // Started on the filter, not on the parser: the filter registers itself with the parser and
    // then forwards events. Parsing through `parser` directly would bypass the depth cap.
    filter.parseMemoryNP(text.data(), text.size());
    if (filter.overflowed()) {
        throw Poco::XML::SAXParseException(
            "element nesting deeper than " + std::to_string(kMaxDepth) + " levels", std::string(),
            std::string(), 0, 0);
    }
}

bool XmlReading::mayHoldElement(const std::string& text, const std::string& qualifiedName) {
    // A plain byte search, so a name that occurs only in text or a comment also gives true; that
    // merely costs a parse that finds nothing. In UTF-16 a zero byte sits beside each ASCII
    // letter, so the name search would miss and the NUL test answers instead.
    return text.find(qualifiedName) != std::string::npos ||
           text.find("<!DOCTYPE") != std::string::npos ||
           text.find('\0') != std::string::npos;
}

bool XmlReading::isElement(const Poco::XML::Node* node) {
    return node != nullptr && node->nodeType() == Poco::XML::Node::ELEMENT_NODE;
}

bool XmlReading::hasName(const Poco::XML::Node* node, const std::string& qualifiedName) {
    return isElement(node) && node->nodeName() == qualifiedName;
}

bool XmlReading::hasNamespaceName(const Poco::XML::Node* node, const std::string& namespaceUri,
                                  const std::string& localName) {
    return isElement(node) && node->namespaceURI() == namespaceUri &&
           node->localName() == localName;
}

std::vector<Poco::XML::Element*> XmlReading::elementsByName(const Poco::XML::Node* root,
                                                            const std::string& qualifiedName) {
    if (root == nullptr) {
        throw Poco::NullPointerException("no document to search for " + qualifiedName);
    }
    std::vector<Poco::XML::Element*> found;
    // Begins at the first child, so `root` itself is not a candidate even if it has the name. The
    // walk also descends into matches, so a match nested in another is listed after it.
    for (Node* node = root->firstChild(); node != nullptr; node = nextBelow(node, root)) {
        if (hasName(node, qualifiedName)) {
            found.push_back(static_cast<Poco::XML::Element*>(node));
        }
    }
    return found;
}

Poco::XML::Element* XmlReading::firstElementByName(const Poco::XML::Node* root,
                                                   const std::string& qualifiedName) {
    // Unlike elementsByName, a null root is not an error here; the caller cannot tell it from a
    // search without a match.
    if (root == nullptr) {
        return nullptr;
    }
    for (Node* node = root->firstChild(); node != nullptr; node = nextBelow(node, root)) {
        if (hasName(node, qualifiedName)) {
            return static_cast<Poco::XML::Element*>(node);
        }
    }
    return nullptr;
}

Poco::XML::Element* XmlReading::firstChildElement(const Poco::XML::Node* node) {
    if (node == nullptr) {
        return nullptr;
    }
    for (Node* child = node->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (isElement(child)) {
            return static_cast<Poco::XML::Element*>(child);
        }
    }
    return nullptr;
}

std::vector<Poco::XML::Element*> XmlReading::childElements(const Poco::XML::Node* node) {
    std::vector<Poco::XML::Element*> children;
    forEachChildElement(node, [&children](Poco::XML::Element* child) { children.push_back(child); });
    return children;
}

std::string XmlReading::innerText(const Poco::XML::Node* node) {
    std::string text;
    if (node == nullptr) {
        return text;
    }
    const auto isText = [](const Node* candidate) {
        const unsigned short type = candidate->nodeType();
        return type == Node::TEXT_NODE || type == Node::CDATA_SECTION_NODE;
    };
    // A text node has no children, so the walk below would yield nothing for it; its own value is
    // the answer.
    if (isText(node)) {
        return node->nodeValue();
    }
    // Markup between the pieces leaves no trace: <t>a<b>c</b><![CDATA[d]]></t> reads as "acd", and
    // comments add nothing.
    for (Node* current = node->firstChild(); current != nullptr;
         current = nextBelow(current, node)) {
        if (isText(current)) {
            text += current->nodeValue();
        }
    }
    return text;
}

// Saturates at the signed limit, 9223372036854775807, so values in the upper half of the unsigned
// range come through intact only with toUnsignedDecimal.
std::uint64_t XmlReading::toUInt64(const std::string& text) {
    // Wrapping a negative value into the unsigned field is the agreed reading of ids.
    return static_cast<std::uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

std::int32_t XmlReading::toInt32(const std::string& text) {
    // The result for large numbers depends on the width of long: with 64 bits "4294967297" is cut
    // to 1, with 32 bits strtol already stops at 2147483647.
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::uint64_t XmlReading::toUnsignedDecimal(const std::string& text) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    std::size_t position = 0;
    // The cast matters because isspace is undefined for negative values, which bytes above 127 are
    // where char is signed.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    std::uint64_t value = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        const auto digit = static_cast<std::uint64_t>(text[position] - '0');
        // Tests for overflow before multiplying, since the product itself would wrap. With value
        // 1844674407370955161 the digit 5 still fits and gives exactly the largest number, while
        // the digit 6 lowers the bound to 1844674407370955160 and saturates.
        if (value > (kLargest - digit) / 10) {
            return kLargest;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t XmlReading::toSeconds(const std::string& text) {
    Poco::DateTime dateTime;
    int zoneDifferential = 0;
    Poco::DateTimeParser::parse(text, dateTime, zoneDifferential);
    // The text's own offset counts: "12:00:00+02:00" is 10:00 UTC.
    dateTime.makeUTC(zoneDifferential);
    // Integer division drops fractions of a second, so 12:00:00.9 and 12:00:00 give the same
    // result.
    return static_cast<std::uint64_t>(dateTime.timestamp().epochMicroseconds() / 1000000);
}

bool XmlReading::toFlag(const std::string& text) { return text == "true"; }

void XmlReading::checkDepth(std::size_t depth) {
    // The cap itself is allowed: 256 passes and 257 throws, matching the filter used while
    // parsing.
    if (depth > kMaxDepth) {
        throw Poco::XML::XMLException("XML nesting deeper than " + std::to_string(kMaxDepth) +
                                      " levels");
    }
}

XmlReading::DepthGuard::DepthGuard(std::size_t& depth) : depth_(depth) {
    // Checks before counting because a constructor that throws gets no destructor call;
    // incrementing first would leave the caller's counter one too high.
    checkDepth(depth_ + 1);
    ++depth_;
}

// Also runs while an exception unwinds the walk, so the counter returns to its value from before
// the guard.
XmlReading::DepthGuard::~DepthGuard() { --depth_; }

}  // namespace NIMB
